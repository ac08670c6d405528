/*
 * Turns chosen rows into paths that a drag can carry. Valid rows are collected first, then written
 * as one file or into one new folder, whose path is returned. An empty array stands for failure at
 * each stage, so the caller has one thing to test.
 */
#include "library/patches/PatchDragOut.h"

#include "library/LibraryNames.h"
#include "library/patches/PatchPoolStore.h"

juce::StringArray PatchDragOut::prepare (const std::vector<DevicePatch>& patches, const std::vector<int>& rows,
                                         const juce::File& exportFolder, juce::Time time)
{
    std::vector<const DevicePatch*> chosen;

    for (const auto row : rows)
        if (row >= 0 && row < (int)patches.size())
            chosen.push_back (&patches[(size_t)row]);

    if (chosen.empty() || !exportFolder.createDirectory())
        return {};

    if (chosen.size() == 1)
    {
        const auto file = writePatchFile (*chosen.front(), exportFolder, false, {});
        return file.existsAsFile() ? juce::StringArray (file.getFullPathName()) : juce::StringArray();
    }

    auto folder = LibraryNames::childInside (
        exportFolder, LibraryNames::toFileNameComponent ("New Patch Group " + time.formatted ("%Y%m%d %H-%M-%S")));

    if (folder == juce::File())
        return {};

    // Two drags within one second get the same time stamp; a sibling name keeps their files apart.
    if (folder.exists())
        folder = folder.getNonexistentSibling (false);

    if (!folder.createDirectory())
        return {};

    bool any = false;

    // The write stands to the left of ||, so it still runs for later patches once any is true.
    for (size_t k = 0; k < chosen.size(); ++k)
        any = writePatchFile (*chosen[k], folder, false, juce::String ((int)k + 1) + " - ").existsAsFile() || any;

    // A folder that received at least one file is kept and dragged, even if other writes failed.
    if (!any)
    {
        folder.deleteRecursively();
        return {};
    }

    return juce::StringArray (folder.getFullPathName());
}
