#pragma once

#include <cstdint>
#include <vector>

/** Builders of outgoing payload numbers in the pedal's 7-bit groups, least significant group
    first. Pure; any thread. */

/** Appends five bytes: bits 0-6, 7-13, 14-20, 21-27 and 28-31 of value. */
void appendUInt32L7 (std::vector<uint8_t>& out, uint32_t value);

/** Appends two bytes: bits 0-6 and 7-13 of value (a 14-bit value). */
void appendUInt16L7 (std::vector<uint8_t>& out, uint32_t value);

/** As appendUInt32L7, but the fifth group is the arithmetic shift of value by 28, cut to
    7 bits, so a negative value ends in a group with its sign bits set (-1 gives 7F 7F 7F 7F 7F). */
void appendInt32L7 (std::vector<uint8_t>& out, int32_t value);
