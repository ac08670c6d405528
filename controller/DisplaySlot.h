#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The display texts of one parameter index of an effect unit, as the pedal's
    "FX Display Param" reply gives them (index 0 and 1: the unit itself; 2 upwards: its
    parameters). */
struct DisplayItem
{
    std::string nameText;
    std::string valueText;
    uint32_t unitCode = 0;
    uint8_t unitNumber = 0;
    bool flagA = false;
    bool flagB = false;
    bool flagC = false;
};

/** The display texts of one effect unit of the editing patch. */
struct DisplaySlot
{
    uint32_t looperState = 0;
    std::vector<DisplayItem> items; // one per parameter index, grown as replies need
};
