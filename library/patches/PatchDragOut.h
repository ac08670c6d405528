#pragma once

#include "device/DevicePatch.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The files that rows of the device patch list become when they are dragged out of the
    window: written into exportFolder ("Patches" / "Temp"), one patch as one ".qptc" file named
    after it, several as a folder "New Patch Group <%Y%m%d %H-%M-%S>" holding "1 - <name>.qptc",
    "2 - <name>.qptc", ... in row order. Names pass the library's safe-name rule, so nothing is
    written outside the export folder. Message thread; blocks for file I/O. */
struct PatchDragOut
{
    /** The patches of rows (ascending; rows outside patches are left out) written for a drag at
        time: the one file or the folder, or nothing when no row is usable or nothing could be
        written. Makes exportFolder when missing. */
    static juce::StringArray prepare (const std::vector<DevicePatch>& patches, const std::vector<int>& rows,
                                      const juce::File& exportFolder, juce::Time time);
};
