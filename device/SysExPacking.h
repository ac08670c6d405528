#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

/** Packing of 8-bit data into System Exclusive data bytes (top bit clear).

    The input is cut into groups of 7 bytes from the start (the last may be shorter).
    Each group becomes a header byte holding the groups' top bits (bit 6 for the first
    byte, down to bit 0 for the seventh) followed by the low 7 bits of each byte. So n
    bytes take n + ceil(n / 7) packed bytes: 7 become 8, 8 become 10, 0 stay 0.

    All functions are reentrant and touch only their arguments. Any thread.
*/

/** The packed length of n input bytes: n + ceil(n / 7). */
constexpr uint32_t packedSysEx7BitSize (uint32_t n) noexcept
{
    return n + (n + 6) / 7;
}

/** The number of bytes that unpacking a packed length gives (a lone header gives none). */
constexpr uint32_t unpackedSysEx7BitSize (uint32_t packedLength) noexcept
{
    return packedLength - (packedLength + 7) / 8;
}

/** Writes the packed form of `length` bytes to `out` and returns its length.
    `out` must hold packedSysEx7BitSize (length) bytes. */
uint32_t packSysEx7Bit (uint8_t* out, const uint8_t* in, uint32_t length) noexcept;

/** Restores 8-bit bytes from `packedLength` packed bytes and returns how many it wrote.
    Groups start every 8 bytes; a short last group holds the bytes after its header up to
    the packed length. `out` must hold unpackedSysEx7BitSize (packedLength) bytes. */
uint32_t unpackSysEx7Bit (uint8_t* out, const uint8_t* packed, uint32_t packedLength) noexcept;

/** Writes exactly `wanted` bytes to `out`, reading as many groups as they need, for
    replies that state their unpacked size. Reads never go past `packedLength`: when the
    packed bytes run out first, the rest of `out` is filled with zero bytes and the result
    is false. True when all `wanted` bytes came from the packed data. */
bool unpackSysEx7BitToSize (uint8_t* out, const uint8_t* packed, uint32_t packedLength, uint32_t wanted) noexcept;

/** Packs `length` bytes into `out` (its content replaced, its size exactly the packed
    length) and stores their checksum (crc32NoFinalXor) in `crc`. The file-system write
    sends each chunk of at most 760 bytes this way. */
void encodeSysExPayload (const void* data, uint32_t length, juce::MemoryBlock& out, uint32_t& crc);

/** Takes `data` as exactly `size` bytes (cut after `size`, or followed by zero bytes up to
    it), stores the checksum of those bytes in `crc` and returns their packed form. The
    caller's block is left as it was. Patch writing passes the block and the pedal's patch
    size. */
juce::MemoryBlock encodeSysExPayload (const juce::MemoryBlock& data, uint32_t size, uint32_t& crc);
