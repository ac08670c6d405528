#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The program's narrow view of the MIDI ports: list the input and output device names
    in the order the system lists them, open one by index, start and stop an input, send
    a message now. MidiManager reaches ports only through this interface, so the same
    search and opening code runs over the system's ports (SystemMidiPorts) and over an
    in-process port set that tests and the emulated pedal control (InProcessMidiPorts).

    Names and indexes are taken fresh at each call: an index is only meaningful for the
    list returned just before it, as with the system's own device lists.
*/
class MidiPortLayer
{
public:
    /** An open input port. Incoming messages reach the callback given at opening, on the
        port layer's input thread, between start() and stop(). */
    class InputPort
    {
    public:
        /** Stops the port (see stop) and releases it. */
        virtual ~InputPort() = default;

        /** Begins delivery of incoming messages to the callback. */
        virtual void start() = 0;

        /** Ends delivery: once this returns, the callback is not running and is not called
            again (unless stop is called from inside the callback itself, which then only
            prevents further calls). May wait for a callback that is running. */
        virtual void stop() = 0;

        /** The device name this port was opened for. */
        virtual juce::String getName() const = 0;
    };

    /** An open output port. */
    class OutputPort
    {
    public:
        /** Releases the port; any background sending ends first. */
        virtual ~OutputPort() = default;

        /** Sends one message at once, on the calling thread. A port whose device has gone
            drops the message. */
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

        /** The device name this port was opened for. */
        virtual juce::String getName() const = 0;
    };

    virtual ~MidiPortLayer() = default;

    /** The names of the input devices present now, in system order. Any thread. */
    virtual juce::StringArray getInputNames() = 0;

    /** The names of the output devices present now, in system order. Any thread. */
    virtual juce::StringArray getOutputNames() = 0;

    /** Opens the input device at this index of getInputNames(); null when the index is out
        of range or the device cannot be opened. The port is not started. */
    virtual std::unique_ptr<InputPort> openInput (int index, juce::MidiInputCallback* callback) = 0;

    /** Opens the output device at this index of getOutputNames(); null when the index is
        out of range or the device cannot be opened. */
    virtual std::unique_ptr<OutputPort> openOutput (int index) = 0;

    /** The port layer that MidiManager uses unless it is given another: the system's ports,
        unless the program's start-up chose another set with setDefault. Any thread. */
    static std::shared_ptr<MidiPortLayer> getDefault();

    /** Replaces the default port layer for managers created afterwards (null restores the
        system's ports). Meant for start-up, before the device part is created. */
    static void setDefault (std::shared_ptr<MidiPortLayer> layer);
};
