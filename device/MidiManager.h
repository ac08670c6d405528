#pragma once

#include "device/ErrorReporter.h"
#include "device/MidiPortLayer.h"
#include "device/ThreadSafeBroadcaster.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** Finds the pedal among the MIDI ports by a list of port-name substrings, opens one input
    and one output, sends messages out, and hands every incoming message to its registered
    callbacks (the command manager).

    The list is searched row by row; within a row the device names are taken in the order
    the port layer lists them, and the first name that contains the row's text (compared
    case-sensitively, code point by code point) wins. Ports are reached only through a
    MidiPortLayer, by default the system's.

    Either both ports are held (open) or neither is (closed). A failed open leaves neither
    and keeps its reason in the error list ("Error opening output MIDI port: <name>" or
    "Error opening input MIDI port: <name>").
*/
class MidiManager : public ErrorReporter,
                    public ThreadSafeBroadcaster<juce::MidiInputCallback*>,
                    public juce::MidiInputCallback
{
public:
    /** Copies the port-name list; no port is held. The ports are reached through the given
        layer (the process's default one unless another is given). */
    explicit MidiManager (std::vector<std::string> portNames,
                          std::shared_ptr<MidiPortLayer> ports = MidiPortLayer::getDefault());

    /** Closes the input and then the output; no callback runs once it has begun. */
    ~MidiManager() override;

    /** True when both an input and an output device match a row (perhaps different rows).
        Any thread; the 2000 ms poll calls it on the message thread. */
    bool isDevicePresent();

    /** The whole name of the first device that matches (inputs for true, outputs for false),
        "" when none does. Any thread. */
    std::string findPortName (bool input);

    /** Clears the error list, then runs openPorts on the message thread and waits for it
        (in place when called there). Never throws: a failure is logged as
        "ERROR opening Midi port!" and its reason stays in the error list. Not to be called
        on the MIDI input thread. */
    void open();

    /** Finds and opens the output and then the input port by exact name, and starts the
        input. Throws std::runtime_error after closing both ports when either cannot be
        opened. Message thread. */
    void openPorts();

    /** Closes the output and then the input, whichever is held. When it returns, no callback
        is running or will run and nothing more is sent. Any thread but the MIDI input thread. */
    void close();

    /** Sends the message at once through the open output; does nothing while closed.
        Any thread; messages from several threads go out one at a time. */
    void send (const juce::MidiMessage& message);

    /** Passes an incoming message to every registered callback in registration order, on
        the calling thread (the MIDI input thread), with no lock held while they run. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Replaces the whole port-name list; the next search uses it. Any thread. */
    void setPortNames (std::vector<std::string> names);

    /** A copy of the port-name list in search order. Any thread. */
    std::vector<std::string> getPortNames() const;

    /** True while both ports are held. Any thread. */
    bool isOpen() const;

private:
    struct HeldPorts
    {
        std::unique_ptr<MidiPortLayer::OutputPort> output;
        std::unique_ptr<MidiPortLayer::InputPort> input;
    };

    HeldPorts takePorts();
    static void closePorts (HeldPorts held);

    const std::shared_ptr<MidiPortLayer> ports;

    mutable std::mutex namesLock;
    std::vector<std::string> portNames;

    // Serialises openPorts and close. Held while a port is destroyed, which waits for a
    // running input callback: so callbacks never open or close.
    std::mutex lifecycleLock;

    // Guards the held pointers: taken by openPorts, close and send while they touch them,
    // never while a port is destroyed.
    mutable std::mutex portsLock;
    std::unique_ptr<MidiPortLayer::OutputPort> output;
    std::unique_ptr<MidiPortLayer::InputPort> input;
};
