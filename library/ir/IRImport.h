#pragma once

#include "library/LibraryController.h"
#include "library/ir/WavFileCheck.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** One load of impulse responses into consecutive slots of the pedal. */
struct IRImportJob
{
    std::vector<juce::File> files;
    std::vector<juce::String> names; // one per file for a pool drop; empty for a file drop
    int firstSlot = -1;

    /** The slot name of file i: the pool's name, else the file's name without extension. */
    juce::String nameFor (size_t i) const;
};

/** The import of impulse responses into the pedal's user slots, apart from the views that
    start it: which files a drop carries, the check of every file before anything is sent, and
    the loop that hands the files one by one to the controller. */
class IRImport
{
public:
    /** A file that the check refused, and why. */
    struct Refusal
    {
        juce::File file;
        WavFileCheck::Problem problem = WavFileCheck::Problem::none;
    };

    /** How a job ended. */
    struct Outcome
    {
        int loaded = 0;       // files that reached their slots
        bool failed = false;  // a file failed; the files after it were not tried
        bool stopped = false; // the owner asked to stop before every file was tried
    };

    /** The files of a drop from outside: of the first maxCount paths, those ending in ".wav"
        (letter case ignored), in order. */
    static std::vector<juce::File> filesOfDrop (const juce::StringArray& paths, int maxCount);

    /** True when every path ends in ".wav" (letter case ignored); true for none. */
    static bool allWavFiles (const juce::StringArray& paths);

    /** Checks every file; the refused ones in order. Reads the files (message thread: they are
        at most WavFileCheck::maxBytes each). */
    static std::vector<Refusal> check (const std::vector<juce::File>& files);

    /** One message naming each refused file and its reason. */
    static juce::String describe (const std::vector<Refusal>& refusals);

    /** Sends file i into slot firstSlot + i under its name, in order, stopping at the first
        failure or when stopRequested answers true between two files. Waits for the pedal on
        the calling thread: never the message thread. */
    static Outcome run (const IRImportJob& job, LibraryController& controller,
                        const std::function<bool()>& stopRequested);
};
