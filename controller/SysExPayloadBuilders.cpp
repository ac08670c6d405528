/*
 * Builds outgoing message bytes from numbers and patches, keeping the top bit of each number's
 * bytes clear, as SysEx data requires. patchDataPayload chains the pieces: it splits the patch
 * number, writes the header fields, then the packed block and last the CRC. The append functions
 * only add to the end of the vector, so the order of calls is the order on the wire.
 */
#include "controller/SysExPayloadBuilders.h"

#include "device/CommandRequest.h"
#include "device/DevicePatch.h"
#include "device/PatchLayout.h"
#include "device/SysExPacking.h"

void appendUInt32L7 (std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back (static_cast<uint8_t> (value & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 7) & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 14) & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 21) & 0x7F));
    // Four bits are left after the shift, so no mask is needed.
    out.push_back (static_cast<uint8_t> (value >> 28));
}

void appendUInt16L7 (std::vector<uint8_t>& out, uint32_t value)
{
    // Bits from 14 up are dropped. 300 gives 2C 02, since 300 = 2 * 128 + 44.
    out.push_back (static_cast<uint8_t> (value & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 7) & 0x7F));
}

void appendInt32L7 (std::vector<uint8_t>& out, int32_t value)
{
    const auto bits = static_cast<uint32_t> (value);
    out.push_back (static_cast<uint8_t> (bits & 0x7F));
    out.push_back (static_cast<uint8_t> ((bits >> 7) & 0x7F));
    out.push_back (static_cast<uint8_t> ((bits >> 14) & 0x7F));
    out.push_back (static_cast<uint8_t> ((bits >> 21) & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 28) & 0x7F)); // arithmetic: keeps the sign bits
}

std::vector<uint8_t> patchDataPayload (const DevicePatch& patch, const PatchLayout& layout)
{
    uint32_t bank = 0, row = 0, column = 0;
    splitPatchNumber (layout, patch.number, &bank, &row, &column);

    std::vector<uint8_t> payload;
    appendUInt16L7 (payload, bank);
    appendUInt16L7 (payload, row);
    appendUInt16L7 (payload, column);
    appendUInt16L7 (payload, layout.blockSize);

    const juce::MemoryBlock raw = patch.rawBlock != nullptr ? *patch.rawBlock : juce::MemoryBlock();
    uint32_t crc = 0;
    // Packing also sets crc, so it must run before the CRC is appended. A patch without a raw
    // block goes in as an empty one.
    const auto packed = encodeSysExPayload (raw, layout.blockSize, crc);
    const auto* bytes = static_cast<const uint8_t*> (packed.getData());
    payload.insert (payload.end(), bytes, bytes + packed.getSize());
    appendUInt32L7 (payload, crc);
    return payload;
}

void fillParameterBytes (CommandRequest& request, uint8_t unit, uint8_t param, uint32_t value)
{
    auto& bytes = request.fixedBytes;
    bytes[0] = 0;
    bytes[1] = unit;
    bytes[2] = param;
    bytes[3] = static_cast<uint8_t> (value & 0x7F);
    bytes[4] = static_cast<uint8_t> ((value >> 7) & 0x7F);
    bytes[5] = static_cast<uint8_t> ((value >> 14) & 0x7F);
    bytes[6] = static_cast<uint8_t> ((value >> 21) & 0x7F);
    bytes[7] = static_cast<uint8_t> (value >> 28);
}
