#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

/** What the emulated pedal (either kind) does with a firmware file written into its file
    system: once the file has been written whole and closed, the pedal installs it at once and
    reports "Updater Done" on its own. Any other file changes nothing.

    Stateless; used by the pedal's responder on the pedal's thread.
*/
class EmulatedUpdater
{
public:
    /** Whether a file of that name is a firmware file: its name ends in ".QUF", in any case. */
    static bool isFirmwareFile (const std::string& name);

    /** The messages the pedal sends on its own after the file of that name has been written and
        closed: "Updater Done" for a firmware file, nothing for any other. */
    static std::vector<juce::MidiMessage> afterFileWritten (const std::string& name);
};
