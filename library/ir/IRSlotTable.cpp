/*
 * Keeps a plain copy of the slot list and turns pointer positions into slots. reload() fills the
 * rows, insertionIndexAt() finds a boundary between rows, and firstTargetSlot() turns that
 * boundary into a row or -1, which targetCount() and isOutlined() both build on, so the outline
 * and the load start at the same row.
 */
#include "library/ir/IRSlotTable.h"

#include <algorithm>

void IRSlotTable::reload (const LibraryController::ImpulseResponseSlots& slots)
{
    rows.clear();
    size_t k = 0;

    for (const auto& record : slots.records)
    {
        // The category sits above the low 24 bits: 0x1B000005 >> 24 is 0x1B.
        if ((record.id >> 24) != impulseResponseCategory)
            continue;

        IRSlotRow row;
        row.name = record.name;

        // k advances only for kept records, so a skipped one uses up no slot name.
        if (k < slots.slotNames.size())
            row.name = slots.slotNames[k++];

        row.inUse = record.useCount > 0;
        rows.push_back (std::move (row));
    }

    factoryCount = slots.factoryCount;
}

const IRSlotRow* IRSlotTable::getRow (int row) const
{
    return row >= 0 && row < getNumRows() ? &rows[(size_t)row] : nullptr;
}

void IRSlotTable::setName (int row, const std::string& name)
{
    if (row >= 0 && row < getNumRows())
        rows[(size_t)row].name = name;
}

int IRSlotTable::insertionIndexAt (int y, int rowHeight, bool insideWidth) const
{
    if (!insideWidth || rowHeight <= 0)
        return -1;

    // Half a row is added to round to the nearest boundary: with rows of 20, y = 29 gives 39 / 20
    // = 1 and y = 30 gives 2.
    const int index = (y + rowHeight / 2) / rowHeight;
    return std::clamp (y + rowHeight / 2 < 0 ? 0 : index, 0, getNumRows());
}

int IRSlotTable::firstTargetSlot (int dropIndex) const
{
    // With 50 factory rows, index 50 would target factory row 49 and is refused; 51 targets row
    // 50.
    if (dropIndex <= factoryCount || dropIndex > getNumRows())
        return -1;

    return dropIndex - 1;
}

int IRSlotTable::targetCount (int dropIndex, int count) const
{
    const int first = firstTargetSlot (dropIndex);

    if (first < 0)
        return 0;

    // With 60 rows and first = 58, a drag of 5 is cut to 2.
    return std::clamp (count, 0, getNumRows() - first);
}

bool IRSlotTable::isOutlined (int row, int dropIndex, int dragCount) const
{
    const int first = firstTargetSlot (dropIndex);
    return first >= 0 && row >= first && row < first + dragCount && row < getNumRows();
}

juce::String IRSlotTable::slotNumberText (int row)
{
    return juce::String (row + 1).paddedLeft ('0', 3);
}
