// The patch-number text that the pedal shows for a slot, by the numbering of its "Patch Info"
// reply, through the name the patch views use.
#include "support/ConnectedController.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
// How one part of a label is written: the offset is added to the part's value before it is turned
// into text, and the width is the least number of characters. Style 0 leaves the part out.
struct Part
{
    uint8_t offset;
    uint32_t style; // 0 none, 1 digits, 2 lower-case letters, 3 upper-case letters
    uint8_t width;
};

PatchLayout layoutOf (uint32_t mode, uint16_t perBank, uint16_t perRow, Part bank, Part row, Part column)
{
    // Spreads the three parts over the layout's flat fields, so a case can state a layout in one
    // line.
    PatchLayout l;
    l.numberingMode = mode;
    l.patchesPerBank = perBank;
    l.patchesPerRow = perRow;
    l.bankOffset = bank.offset;
    l.bankStyle = bank.style;
    l.bankDigits = bank.width;
    l.rowOffset = row.offset;
    l.rowStyle = row.style;
    l.rowDigits = row.width;
    l.columnOffset = column.offset;
    l.columnStyle = column.style;
    l.columnDigits = column.width;
    return l;
}

TEST (PatchNumberLabel, EachModeAndStyleGivesThePedalsText)
{
    // With 100 per bank and 10 per row, number 23 is bank 0, row 2, column 3. Row 2 as a letter is
    // C, and column 3 plus its offset of 1 in two digits is 04, which gives "C-04".
    constexpr Part none{0, 0, 0}, letter{0, 3, 1}, twoDigits{1, 1, 2};
    const auto parts = layoutOf (0, 100, 10, none, letter, twoDigits);

    struct Case
    {
        const char* what;
        PatchLayout layout;
        uint32_t number;
        std::string label;
    };

    // In mode 3 the column shows the whole number, 23 + 1, while the row stays C. With no patches
    // per row a split is impossible and the label falls back to three digits counted from 1.
    // Letters carry on after Z: 26 is AA, and 52, which is 2 * 26, is ba.
    const Case cases[] = {
        {"bank hidden, letter row, two-digit column from 1", parts, 23, "C-04"},
        {"all three parts", layoutOf (0, 100, 10, {0, 1, 1}, letter, twoDigits), 123, "1-C-04"},
        {"whole number as the column", layoutOf (3, 100, 10, none, letter, twoDigits), 23, "C-24"},
        {"a layout that cannot split", layoutOf (0, 100, 0, none, letter, twoDigits), 7, "008"},
        {"plain number", layoutOf (1, 0, 0, none, none, none), 7, "007"},
        {"plain number from 1", layoutOf (2, 0, 0, none, none, none), 7, "008"},
        {"plain numbers keep their digits beyond three", layoutOf (2, 0, 0, none, none, none), 1234, "1235"},
        {"two letters from 26", layoutOf (0, 1000, 1, none, letter, none), 26, "AA"},
        {"two lower-case letters", layoutOf (0, 1000, 1, none, {0, 2, 1}, none), 52, "ba"},
        {"letters right-aligned to the width", layoutOf (0, 1000, 1, none, {0, 3, 3}, none), 1, "  B"},
    };

    // The controller is shared by the tests of the process, so its layout is put back at the end.
    // The checks in the loop do not stop the test, so the restoring line is reached even when a
    // label differs.
    auto& sonx = testController();
    const auto saved = sonx.patchLayout;

    for (const auto& c : cases)
    {
        sonx.patchLayout = c.layout;
        EXPECT_EQ (sonx.getPatchSummary (c.number), c.label) << c.what;
        EXPECT_EQ (sonx.getPatchNumberLabel (c.number), c.label) << c.what;
    }

    sonx.patchLayout = saved;
}
} // namespace
