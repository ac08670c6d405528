#pragma once

#include "library/ir/IRPoolStore.h"

#include <vector>

/** The files that a drag of pool items out of the program's window hands to the system,
    written into "ImpulseResponses" / "Temp" (made anew for every drag): one IR as a copy named
    after it, otherwise one folder (named after the one selected group, or "New IR Group " with
    the date and time) of copies numbered "1 - name", "2 - name", ... Every name passes the
    library's safe-name rule, so nothing is written outside "Temp", and a copy is taken only from
    a file inside "ImpulseResponses". Copy failures leave the copy out. Message thread. */
class IRPoolDragOut
{
public:
    /** "ImpulseResponses" / "Temp" of the store. */
    static juce::File scratchFolder (const IRPoolStore& store);

    /** Writes the copies for the selection's nodes and entries; the paths to hand over. */
    static juce::StringArray prepare (const IRPoolStore& store, const std::vector<juce::ValueTree>& nodes,
                                      const std::vector<juce::ValueTree>& entries, juce::Time now);
};
