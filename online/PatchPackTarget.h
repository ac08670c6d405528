#pragma once

#include <juce_core/juce_core.h>

/** Where the news page puts the patches of a downloaded pack: the patch pool implements it.
    The news views know only this one call, so they need not know the patch library.
    Message thread. */
class PatchPackTarget
{
public:
    virtual ~PatchPackTarget() = default;

    /** Adds the ".qptc" files among files as one new group called groupName (not a backup).
        Fails, with a text for the user, when no patch was added or the pool's index could not
        be saved. */
    virtual juce::Result importPatchPack (const juce::StringArray& files, const juce::String& groupName) = 0;
};
