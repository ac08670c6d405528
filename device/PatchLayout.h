#pragma once

#include <cstdint>

/** The numbering and block layout of the pedal's patch memory, as its "Patch Info" reply
    gives it (the controller keeps one). Fields in the order the controller declares them;
    the reply carries them in another order. All zero until the pedal has answered. */
struct PatchLayout
{
    uint16_t patchCount = 0;     // patches 0 .. patchCount - 1
    uint16_t patchesPerBank = 0; // divisor of the bank part of a patch number
    uint16_t patchesPerRow = 0;  // divisor of the row part; also programs per MIDI bank
    uint16_t blockSize = 0;      // bytes of a patch block as the pedal stores it
    uint8_t bankOffset = 0;      // first displayed value of each number part
    uint8_t rowOffset = 0;
    uint8_t columnOffset = 0;
    uint32_t numberingMode = 0; // display mode of patch numbers
    uint32_t bankStyle = 0;     // digit style of each part
    uint32_t rowStyle = 0;
    uint32_t columnStyle = 0;
    uint8_t bankDigits = 0; // number of digits of each part
    uint8_t rowDigits = 0;
    uint8_t columnDigits = 0;
};

/** Splits a patch number into bank (number div patchesPerBank), row and column (the rest
    div and mod patchesPerRow). False, with the outs untouched, when either size is 0.
    Each out may be null. */
bool splitPatchNumber (const PatchLayout& layout, uint32_t number, uint32_t* bank, uint32_t* row, uint32_t* column);

/** bank * patchesPerBank + row * patchesPerRow + column. */
uint32_t joinPatchNumber (const PatchLayout& layout, uint32_t bank, uint32_t row, uint32_t column);
