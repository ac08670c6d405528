/*
 * Makes the patch table's decisions as functions of their arguments: row colours, which drags are
 * welcome, which slots a drop covers, and which slot comes next or gets saved. Drop positions are
 * insertion indexes, and the first slot covered is the one before the index. Only KeyThrottle
 * keeps state between calls.
 */
#include "library/patches/PatchListRules.h"

namespace
{
const juce::uint8 evenShades[10][3] = {{112, 142, 194}, {140, 126, 194}, {166, 118, 194}, {206, 106, 156},
                                       {253, 142, 105}, {253, 186, 105}, {208, 233, 115}, {121, 193, 115},
                                       {105, 178, 179}, {104, 165, 179}};
const juce::uint8 oddShades[10][3] = {{99, 120, 155},  {123, 113, 159}, {138, 105, 157}, {165, 97, 131},
                                      {210, 135, 110}, {210, 165, 110}, {177, 193, 114}, {106, 155, 102},
                                      {89, 137, 139},  {88, 129, 139}};

bool isPatchFile (const juce::String& path)
{
    // Judges the name alone, without opening the file; the extension's case is ignored.
    return juce::File::createFileWithoutCheckingPath (path).hasFileExtension (".qptc");
}
} // namespace

int PatchListRules::colourGroup (int row, int perRow)
{
    // Guards the division below against a zero perRow.
    if (perRow <= 0 || row < 0)
        return 0;

    // With 4 patches per row, row 9 is in group 2, and row 40 starts again at group 0.
    return (row / perRow) % 10;
}

juce::Colour PatchListRules::rowColour (int row, int perRow)
{
    const auto& c = (row % 2 == 0 ? evenShades : oddShades)[colourGroup (row, perRow)];
    return juce::Colour (c[0], c[1], c[2]);
}

std::optional<int> PatchListRules::poolDropFirstSlot (int dropRow)
{
    // Index 0 has no slot before it, so a pool drop there has no target; index 3 gives slot 2.
    if (dropRow <= 0)
        return std::nullopt;

    return dropRow - 1;
}

int PatchListRules::fileDropFirstSlot (int dropRow)
{
    // Unlike a pool drop, files dropped at index 0 are taken, at slot 0 just as for index 1.
    return juce::jmax (dropRow, 1) - 1;
}

bool PatchListRules::isFramedRow (int row, int dropRow, int count)
{
    // dropRow 3 with count 2 frames rows 2 and 3.
    return count > 0 && row >= dropRow - 1 && row < dropRow - 1 + count;
}

PatchListRules::FileDrop PatchListRules::planFileDrop (int dropRow, int patchCount, const juce::StringArray& paths)
{
    FileDrop drop;
    drop.first = fileDropFirstSlot (dropRow);

    for (const auto& path : paths)
        if (!isPatchFile (path))
            return drop;

    // Files beyond the last slot are left out: with 10 patches and dropRow 9, first is 8, so only
    // two of five files fit. A negative limit adds none.
    const int limit = juce::jmin (patchCount - drop.first, paths.size());

    for (int i = 0; i < limit; ++i)
        drop.files.add (paths[i]);

    return drop;
}

bool PatchListRules::acceptsDrag (DeviceState state, bool editorMode, const juce::String& description)
{
    return state == DeviceState::Connected && !editorMode &&
           (description == listRowsDescription || description == poolItemDescription ||
            description == poolGroupDescription);
}

bool PatchListRules::acceptsFiles (DeviceState state, bool editorMode, const juce::StringArray& paths)
{
    if (state != DeviceState::Connected || editorMode)
        return false;

    for (const auto& path : paths)
        if (!isPatchFile (path))
            return false;

    return true;
}

bool PatchListRules::KeyThrottle::allow (uint32_t now)
{
    // Unsigned subtraction survives the counter's wrap: from 4294967290 to 10 is 16 ms. A refused
    // key leaves last alone, so a held key still gets through periodically.
    if ((uint32_t)(now - last.load()) < intervalMs + 1)
        return false;

    last.exchange (now);
    return true;
}

int PatchListRules::nextSlot (int target, int patchCount)
{
    if (patchCount <= 0)
        return target;

    // Wraps: with 10 patches, slot 9 leads to 0.
    return target + 1 >= patchCount ? 0 : target + 1;
}

int PatchListRules::previousSlot (int target, int patchCount)
{
    if (patchCount <= 0)
        return target;

    // Slot 0 and targets past the end both lead to the last slot.
    if (target <= 0 || target > patchCount)
        target = patchCount;

    return target - 1;
}

int PatchListRules::saveSourceSlot (int selectedRow, int editingIndex, int patchCount)
{
    // The handled row wins over the editing patch; -1 means nothing can be saved.
    if (selectedRow >= 0 && selectedRow < patchCount)
        return selectedRow;

    if (editingIndex >= 0 && editingIndex < patchCount)
        return editingIndex;

    return -1;
}

std::optional<bool> PatchListRules::pageButtonsEnabled (DeviceState state)
{
    switch (state)
    {
        case DeviceState::Connected:
            return true;
        case DeviceState::Disconnected:
        case DeviceState::Unloading:
        case DeviceState::AllInitializing:
            return false;
        default:
            // States such as Loading give no verdict, neither enabled nor disabled.
            return std::nullopt;
    }
}
