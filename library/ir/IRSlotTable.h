#pragma once

#include "library/LibraryController.h"

#include <string>
#include <vector>

/** One row of the impulse-response slot table: one slot of the pedal. */
struct IRSlotRow
{
    std::string name;   // UTF-8; empty shows as "<EMPTY>"
    bool inUse = false; // a patch of the pedal uses the slot's impulse response
};

/** The rows of the impulse-response slot table and the arithmetic of drops onto it, apart
    from the component that shows them. Row r is slot r; the first factoryCount rows are
    factory slots, which nothing is loaded into.

    A drop is placed by its insertion index: the row boundary nearest to the pointer (0 above
    the first row, the number of rows below the last). The first target row is the row just
    above that boundary, so the lower half of row r and the upper half of row r + 1 both target
    row r. Message thread (the component's); pure otherwise. */
class IRSlotTable
{
public:
    /** The factory count before the first reload. */
    static constexpr int initialFactoryCount = 50;

    /** The category code of the impulse-response records in the controller's effect list. */
    static constexpr uint32_t impulseResponseCategory = 0x1B;

    /** Rebuilds the rows from the controller's copy: one row per category-0x1B record, in
        list order, named after the slot list's k-th name while there is one (k counting the
        rows), else after the record itself; in use when a patch uses the record. The factory
        count becomes the controller's. */
    void reload (const LibraryController::ImpulseResponseSlots& slots);

    /** Empties the rows (the factory count stays). */
    void clear() { rows.clear(); }

    int getNumRows() const noexcept { return (int)rows.size(); }
    int getFactoryCount() const noexcept { return factoryCount; }

    /** The row, or null outside the table. */
    const IRSlotRow* getRow (int row) const;

    /** Sets the row's name; nothing outside the table. */
    void setName (int row, const std::string& name);

    /** Row below factoryCount. */
    bool isFactoryRow (int row) const noexcept { return row < factoryCount; }

    /** The insertion index for a pointer y measured from the top of the first row (the scroll
        offset included), as the framework's list computes it: limited to 0 .. rows; -1 when
        insideWidth is false. */
    int insertionIndexAt (int y, int rowHeight, bool insideWidth) const;

    /** The first slot a drop at dropIndex loads into: dropIndex - 1 when that is a user row;
        -1 (nothing is loaded) otherwise. */
    int firstTargetSlot (int dropIndex) const;

    /** How many of count impulse responses a drop at dropIndex loads: none when it targets no
        user row, else as many as rows remain from the first target row. */
    int targetCount (int dropIndex, int count) const;

    /** Whether row is outlined while a drag of dragCount impulse responses hangs at dropIndex:
        only when dropIndex targets a user row, the rows from the first target row on, as many as
        the drag carries (rows past the end do not exist). */
    bool isOutlined (int row, int dropIndex, int dragCount) const;

    /** The slot number as the table shows it: row + 1, at least three digits. */
    static juce::String slotNumberText (int row);

private:
    std::vector<IRSlotRow> rows;
    int factoryCount = initialFactoryCount;
};
