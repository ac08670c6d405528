#pragma once

#include <cstdint>
#include <vector>

class DevicePatch;
struct CommandRequest;
struct PatchLayout;

/** Builders of outgoing payloads: numbers in the pedal's 7-bit groups, least significant group
    first, and the patch block built from them. Pure; any thread. */

/** Appends five bytes: bits 0-6, 7-13, 14-20, 21-27 and 28-31 of value. */
void appendUInt32L7 (std::vector<uint8_t>& out, uint32_t value);

/** Appends two bytes: bits 0-6 and 7-13 of value (a 14-bit value). */
void appendUInt16L7 (std::vector<uint8_t>& out, uint32_t value);

/** As appendUInt32L7, but the fifth group is the arithmetic shift of value by 28, cut to
    7 bits, so a negative value ends in a group with its sign bits set (-1 gives 7F 7F 7F 7F 7F). */
void appendInt32L7 (std::vector<uint8_t>& out, int32_t value);

/** The patch block message's payload: the number's three parts and the block size as two
    7-bit groups each, the block zero-extended to the block size in 7-bit packing, and its
    CRC-32 in five 7-bit groups (the layout the patch write command sends). */
std::vector<uint8_t> patchDataPayload (const DevicePatch& patch, const PatchLayout& layout);

/** The eight argument bytes of a parameter message in request.fixedBytes: lead byte 0, unit,
    parameter, value in five 7-bit groups, least significant first. */
void fillParameterBytes (CommandRequest& request, uint8_t unit, uint8_t param, uint32_t value);
