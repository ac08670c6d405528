/*
 * Wraps JUCE's MIDI devices as the ports that MidiPortLayer hands out. Callers pick a port by its
 * position in the list of names, and the open functions turn that position into a device
 * identifier. Each port object owns its device and shuts it down when destroyed. A null result
 * means a bad index, a missing callback or a device that would not open.
 */
#include "device/SystemMidiPorts.h"

#include "device/AlsaErrorLog.h"

namespace
{
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;
    for (const auto& info : devices)
        names.add (info.name);
    return names;
}

class SystemInputPort final : public MidiPortLayer::InputPort
{
public:
    explicit SystemInputPort (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}

    // Stops the input before the device is released, whether or not the owner has called stop.
    ~SystemInputPort() override { stop(); }

    void start() override { input->start(); }
    void stop() override { input->stop(); }
    juce::String getName() const override { return input->getName(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemOutputPort final : public MidiPortLayer::OutputPort
{
public:
    explicit SystemOutputPort (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}

    ~SystemOutputPort() override { output->stopBackgroundThread(); }

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    juce::String getName() const override { return output->getName(); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

juce::StringArray SystemMidiPorts::getInputNames()
{
    routeAlsaErrorsToDiagnostics();
    return namesOf (juce::MidiInput::getAvailableDevices());
}

juce::StringArray SystemMidiPorts::getOutputNames()
{
    routeAlsaErrorsToDiagnostics();
    return namesOf (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<MidiPortLayer::InputPort> SystemMidiPorts::openInput (int index, juce::MidiInputCallback* callback)
{
    // The list is read anew, so index counts in the devices present now, not in those an earlier
    // getInputNames saw. With two devices, -1 and 2 are both refused.
    const auto devices = juce::MidiInput::getAvailableDevices();
    if (callback == nullptr || !juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    auto input = juce::MidiInput::openDevice (devices[index].identifier, callback);
    if (input == nullptr)
        return nullptr;
    // The port is handed over without being started; messages reach the callback only after start.
    return std::make_unique<SystemInputPort> (std::move (input));
}

std::unique_ptr<MidiPortLayer::OutputPort> SystemMidiPorts::openOutput (int index)
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (!juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;

    auto output = juce::MidiOutput::openDevice (devices[index].identifier);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<SystemOutputPort> (std::move (output));
}
