/*
 * Moves 8-bit data in and out of 7-bit groups. Both encodeSysExPayload functions end in
 * packSysEx7Bit and take the checksum over the raw bytes, before packing. The two unpackers decode
 * a group alike but stop differently: one at the end of the packed input, the other also once the
 * wanted size is reached.
 */
#include "device/SysExPacking.h"

#include "device/Crc32.h"

#include <algorithm>
#include <cstring>

uint32_t packSysEx7Bit (uint8_t* out, const uint8_t* in, uint32_t length) noexcept
{
    uint32_t o = 0;

    for (uint32_t start = 0; start < length; start += 7)
    {
        const uint32_t count = std::min<uint32_t> (7, length - start);
        uint8_t header = 0;

        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t b = in[start + i];

            // The first byte's flag lands in bit 6, so the header stays below 0x80 too: 0x81, 0x02
            // pack to 0x40, 0x01, 0x02.
            if ((b & 0x80) != 0)
                header |= static_cast<uint8_t> (0x40 >> i);

            out[o + 1 + i] = static_cast<uint8_t> (b & 0x7F);
        }

        out[o] = header;
        o += count + 1;
    }

    return o;
}

uint32_t unpackSysEx7Bit (uint8_t* out, const uint8_t* packed, uint32_t packedLength) noexcept
{
    uint32_t o = 0;

    for (uint32_t start = 0; start < packedLength; start += 8)
    {
        const uint8_t header = packed[start];
        // Cannot wrap, as start is below packedLength. With packedLength 9 the second group gives
        // 9 - 8 - 1 = 0: a lone header yields nothing.
        const uint32_t count = std::min<uint32_t> (7, packedLength - start - 1);

        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t d = packed[start + 1 + i];
            out[o++] = (header & (0x40 >> i)) != 0 ? static_cast<uint8_t> (d | 0x80) : d;
        }
    }

    return o;
}

bool unpackSysEx7BitToSize (uint8_t* out, const uint8_t* packed, uint32_t packedLength, uint32_t wanted) noexcept
{
    uint32_t o = 0;

    for (uint32_t start = 0; o < wanted && start < packedLength; start += 8)
    {
        const uint8_t header = packed[start];
        const uint32_t available = std::min<uint32_t> (7, packedLength - start - 1);
        const uint32_t count = std::min<uint32_t> (available, wanted - o);

        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t d = packed[start + 1 + i];
            out[o++] = (header & (0x40 >> i)) != 0 ? static_cast<uint8_t> (d | 0x80) : d;
        }
    }

    if (o == wanted)
        return true;

    std::memset (out + o, 0, wanted - o);
    return false;
}

void encodeSysExPayload (const void* data, uint32_t length, juce::MemoryBlock& out, uint32_t& crc)
{
    crc = crc32NoFinalXor (data, length);
    out.setSize (packedSysEx7BitSize (length), false);

    if (length > 0)
        packSysEx7Bit (static_cast<uint8_t*> (out.getData()), static_cast<const uint8_t*> (data), length);
}

juce::MemoryBlock encodeSysExPayload (const juce::MemoryBlock& data, uint32_t size, uint32_t& crc)
{
    // Zero-filled first, so when data is shorter than size the tail is zeros, and these count in
    // the checksum.
    juce::MemoryBlock exact (size, true);
    exact.copyFrom (data.getData(), 0, std::min<size_t> (size, data.getSize()));

    juce::MemoryBlock packed;
    encodeSysExPayload (exact.getData(), size, packed, crc);
    return packed;
}
