/*
 * The name's ending alone decides whether a finished write yields the updaterDone template as one
 * MIDI message or an empty list.
 */
#include "emulator/EmulatedUpdater.h"

#include "device/MessageTemplates.h"

bool EmulatedUpdater::isFirmwareFile (const std::string& name)
{
    return juce::String (name).endsWithIgnoreCase (".QUF");
}

std::vector<juce::MidiMessage> EmulatedUpdater::afterFileWritten (const std::string& name)
{
    if (!isFirmwareFile (name))
        return {};

    auto done = MessageTemplates::get (MessageTemplates::updaterDone);
    return {done.toMidiMessage()};
}
