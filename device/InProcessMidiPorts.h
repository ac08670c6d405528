#pragma once

#include "device/MidiPortLayer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** A set of MIDI ports that live inside the process: tests and the emulated pedal plug
    "devices" into it and control which port names the program sees.

    A device has an input port (what the device sends reaches the program's input
    callback) and an output port (what the program sends reaches the device's receiver),
    or only one of them. Messages from devices to the program are delivered on one
    thread of the port set's own, in the order they were sent, as the framework's MIDI
    input thread does for the system's ports. Messages from the program to a device reach
    the device's receiver on the sending thread, one at a time per device.

    Plugging a device in takes a few lines:

        auto ports = std::make_shared<InProcessMidiPorts>();
        auto pedal = ports->addDevice ("QORV Vireo In", "QORV Vireo Out",
                                       [&] (const juce::MidiMessage& m) { ... });
        pedal->send (reply);   // reaches the program's open input
        pedal->unplug();       // both names vanish; ports opened before stay dead
        pedal->plug();         // the names come back; the program must open them again

    Shutdown is safe while messages flow: once an input port's stop() (or its
    destruction) returns, its callback is not running and is never called again.
*/
class InProcessMidiPorts final : public MidiPortLayer
{
public:
    /** Receives a message the program sent to a device. */
    using Receiver = std::function<void (const juce::MidiMessage&)>;

    struct State;

    /** One device plugged into the set: the device side of its ports. Created by the set;
        every function may be called from any thread, the receiver included. */
    class Device : public std::enable_shared_from_this<Device>
    {
    public:
        ~Device();

        /** Sends a message to the program. It is delivered on the set's input thread to
            every started input port that the program opened on this device since it was
            last plugged in; with none, or while unplugged, it is dropped. Never waits. */
        void send (const juce::MidiMessage& message);

        /** Takes the device's names off the lists. Ports the program opened on it go dead:
            nothing reaches their callback any more and what is sent to them is dropped,
            even after the device is plugged in again. Messages not yet delivered are lost. */
        void unplug();

        /** Puts the device's names back on the lists, in the place they had. */
        void plug();

        /** True while the device's names are on the lists. */
        bool isPlugged() const;

        /** Replaces the receiver. Waits for a receiver call running on another thread to end,
            so after it returns the old receiver is not called again. */
        void setReceiver (Receiver receiver);

        /** True when the program holds a started input port on this device since it was
            last plugged in: a message sent now would reach it. */
        bool isInputOpen() const;

        /** True when the program holds an output port on this device since it was last
            plugged in. */
        bool isOutputOpen() const;

        /** The name of the device's input port ("" when it has none). */
        juce::String getInputName() const { return inputName; }

        /** The name of the device's output port ("" when it has none). */
        juce::String getOutputName() const { return outputName; }

    private:
        friend class InProcessMidiPorts;
        friend struct State;

        Device (std::shared_ptr<State> state, juce::String inputName, juce::String outputName, bool hasInput,
                bool hasOutput, Receiver receiver);

        void receiveFromProgram (const juce::MidiMessage& message, unsigned generation);

        std::shared_ptr<State> state;
        const juce::String inputName, outputName;
        const bool hasInput, hasOutput;

        // Guarded by the set's lock.
        bool plugged = true;
        bool removed = false;
        unsigned generation = 0;

        std::recursive_mutex receiverLock;
        Receiver receiver;
    };

    InProcessMidiPorts();

    /** Ends the input thread. Messages not yet delivered are dropped; ports still open stay
        valid objects but receive nothing more. Not to be called from a port callback. */
    ~InProcessMidiPorts() override;

    /** Plugs in a device with an input and an output port, listed after those already there. */
    std::shared_ptr<Device> addDevice (const juce::String& inputName, const juce::String& outputName,
                                       Receiver receiver = {});

    /** Plugs in a device that has only an input port (it can send, nothing reaches it). */
    std::shared_ptr<Device> addInputDevice (const juce::String& name);

    /** Plugs in a device that has only an output port (it receives, it cannot send). */
    std::shared_ptr<Device> addOutputDevice (const juce::String& name, Receiver receiver = {});

    /** Unplugs the device for good and drops its receiver (waiting for a running call of it,
        as setReceiver does). */
    void removeDevice (const std::shared_ptr<Device>& device);

    /** Waits until every message sent to the program so far has been delivered or dropped
        and no callback is running. False when timeoutMs passed first. Not from a callback. */
    bool waitUntilDelivered (int timeoutMs);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<InputPort> openInput (int index, juce::MidiInputCallback* callback) override;
    std::unique_ptr<OutputPort> openOutput (int index) override;

private:
    std::shared_ptr<Device> add (const juce::String& inputName, const juce::String& outputName, bool hasInput,
                                 bool hasOutput, Receiver receiver);
    void deliverLoop();

    std::shared_ptr<State> state;
    std::thread deliveryThread;
};
