/*
 * Connects a pair of MIDI ports to the program's callbacks by turning a list of name fragments
 * into exact device names, then into port indexes. Opening runs on the message thread when there
 * is one: search, open the output, open the input, and start the input last. Two locks split the
 * work: lifecycleLock keeps opening and closing apart, while portsLock covers only brief access to
 * the held pointers and the send itself. Ports are moved out of the members before they are
 * destroyed, so a callback that sends meanwhile is not blocked by portsLock.
 */
#include "device/MidiManager.h"

#include "device/DebugLog.h"

#include <stdexcept>

MidiManager::MidiManager (std::vector<std::string> names, std::shared_ptr<MidiPortLayer> layer)
    : ports (layer != nullptr ? std::move (layer) : MidiPortLayer::getDefault()), portNames (std::move (names))
{
}

MidiManager::~MidiManager()
{
    auto held = takePorts();
    held.input.reset();
    held.output.reset();
}

bool MidiManager::isDevicePresent()
{
    return !findPortName (true).empty() && !findPortName (false).empty();
}

// Row order outranks device order: with rows "B", "A" and devices "A1", "B1", the result is "B1".
std::string MidiManager::findPortName (bool inputs)
{
    const auto rows = getPortNames();
    const auto devices = inputs ? ports->getInputNames() : ports->getOutputNames();

    for (const auto& row : rows)
    {
        const auto text = juce::String::fromUTF8 (row.c_str(), static_cast<int> (row.size()));
        for (const auto& device : devices)
            if (device.isNotEmpty() && device.contains (text))
                return device.toStdString();
    }
    return {};
}

void MidiManager::open()
{
    clearErrors();

    // The catch stays inside the function handed to the message thread, so no exception crosses
    // JUCE's dispatch. Passing this is sound because the call blocks until run returns.
    auto run = [] (void* context) -> void*
    {
        auto* self = static_cast<MidiManager*> (context);
        try
        {
            self->openPorts();
        }
        catch (...)
        {
            debugLog ("ERROR opening Midi port!");
        }
        return nullptr;
    };

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->callFunctionOnMessageThread (run, this);
    else
        run (this);
}

void MidiManager::openPorts()
{
    const auto inputName = findPortName (true);
    const auto outputName = findPortName (false);

    // An empty name is "nothing matched": never open a device merely because its name is
    // empty too.
    auto indexOf = [] (const juce::StringArray& names, const std::string& wanted)
    { return wanted.empty() ? -1 : names.indexOf (juce::String (wanted), false); };

    // The search above runs before this lock; indexes are taken from a fresh list just before each
    // open, since positions can shift. Among equal names the first is used.
    std::lock_guard<std::mutex> lifecycle (lifecycleLock);

    // Each freshly opened port replaces the one held before, which is closed at once.
    auto previousOutput = ports->openOutput (indexOf (ports->getOutputNames(), outputName));
    {
        // After the swap previousOutput holds the old port, which is destroyed once portsLock is
        // released.
        std::lock_guard<std::mutex> guard (portsLock);
        std::swap (output, previousOutput);
    }
    previousOutput.reset();

    auto previousInput = ports->openInput (indexOf (ports->getInputNames(), inputName), this);
    {
        std::lock_guard<std::mutex> guard (portsLock);
        std::swap (input, previousInput);
    }
    previousInput.reset();

    std::string failure;
    // If both opens failed, only the output's error is reported.
    if (output == nullptr)
        failure = "Error opening output MIDI port: " + outputName;
    else if (input == nullptr)
        failure = "Error opening input MIDI port: " + inputName;

    if (!failure.empty())
    {
        closePorts (takePorts());
        report (failure);
        throw std::runtime_error (failure);
    }

    // Started last, so a callback that replies at once finds the output in place.
    input->start();
}

void MidiManager::close()
{
    std::lock_guard<std::mutex> lifecycle (lifecycleLock);
    closePorts (takePorts());
}

void MidiManager::send (const juce::MidiMessage& message)
{
    // Held throughout the send, so takePorts cannot remove the output midway.
    std::lock_guard<std::mutex> guard (portsLock);
    if (output != nullptr)
        output->sendMessageNow (message);
}

void MidiManager::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    callSync ([source, &message] (juce::MidiInputCallback*& callback)
              { callback->handleIncomingMidiMessage (source, message); });
}

void MidiManager::setPortNames (std::vector<std::string> names)
{
    std::lock_guard<std::mutex> guard (namesLock);
    portNames = std::move (names);
}

std::vector<std::string> MidiManager::getPortNames() const
{
    std::lock_guard<std::mutex> guard (namesLock);
    return portNames;
}

bool MidiManager::isOpen() const
{
    std::lock_guard<std::mutex> guard (portsLock);
    return output != nullptr && input != nullptr;
}

// Leaves both members null, so a repeated close gets empty pointers and does nothing.
MidiManager::HeldPorts MidiManager::takePorts()
{
    std::lock_guard<std::mutex> guard (portsLock);
    HeldPorts held;
    held.output = std::move (output);
    held.input = std::move (input);
    return held;
}

void MidiManager::closePorts (HeldPorts held)
{
    // The output first (its destruction ends any background sending), then the input
    // (its destruction stops it and waits for a running callback).
    held.output.reset();
    held.input.reset();
}
