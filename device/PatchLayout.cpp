/*
 * Converts between flat patch numbers and bank, row and column, using the sizes in the layout.
 */
#include "device/PatchLayout.h"

bool splitPatchNumber (const PatchLayout& layout, uint32_t number, uint32_t* bank, uint32_t* row, uint32_t* column)
{
    if (layout.patchesPerBank == 0 || layout.patchesPerRow == 0)
        return false;

    // With 50 patches per bank and 10 per row, number 123 gives bank 2, rest 23, row 2, column 3.
    const uint32_t rest = number % layout.patchesPerBank;

    if (bank != nullptr)
        *bank = number / layout.patchesPerBank;

    if (row != nullptr)
        *row = rest / layout.patchesPerRow;

    if (column != nullptr)
        *column = rest % layout.patchesPerRow;

    return true;
}

uint32_t joinPatchNumber (const PatchLayout& layout, uint32_t bank, uint32_t row, uint32_t column)
{
    return bank * layout.patchesPerBank + row * layout.patchesPerRow + column;
}
