/*
 * Converts a model's identity between a struct and its fixed little-endian header. Reading and
 * writing share the same offsets and mirrored byte helpers, so a change to the layout has to be
 * made in both directions.
 */
#include "emulator/EmulatedModelIdentity.h"

#include <algorithm>

namespace
{
constexpr const char* tag = "QMDL";
constexpr size_t nameOffset = 12;
constexpr size_t nameLength = 16;
// 12 + 16 = 28; the four u16 fields from here end at byte 36, the header size.
constexpr size_t layoutOffset = nameOffset + nameLength;

uint32_t u32At (const uint8_t* p) noexcept
{
    // Widened before shifting, as p[3] << 24 would otherwise be done in signed int.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t u16At (const uint8_t* p) noexcept
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

void putU32 (uint8_t* p, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

void putU16 (uint8_t* p, uint16_t v) noexcept
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
} // namespace

std::optional<EmulatedModelIdentity> EmulatedModelIdentity::parse (const juce::MemoryBlock& data)
{
    // Must come first: the reads below go up to byte 35 without a check of their own.
    if (data.getSize() < headerSize)
        return std::nullopt;

    const auto* p = static_cast<const uint8_t*> (data.getData());

    if (!std::equal (p, p + 4, tag) || u32At (p + 4) != formatVersion)
        return std::nullopt;

    EmulatedModelIdentity identity;
    identity.modelId = u32At (p + 8);

    const auto* name = reinterpret_cast<const char*> (p + nameOffset);
    // A name that fills all 16 bytes has no zero, so the search stops at the field's end.
    identity.modelName.assign (name, std::find (name, name + nameLength, '\0'));

    identity.patchCount = u16At (p + layoutOffset);
    identity.blockSize = u16At (p + layoutOffset + 2);
    identity.patchesPerBank = u16At (p + layoutOffset + 4);
    identity.patchesPerRow = u16At (p + layoutOffset + 6);

    if (identity.blockSize == 0)
        return std::nullopt;

    return identity;
}

juce::MemoryBlock EmulatedModelIdentity::toBytes (size_t size) const
{
    // Zero-filled, which pads a short name and the bytes after the header.
    juce::MemoryBlock data (std::max (size, headerSize), true);
    auto* p = static_cast<uint8_t*> (data.getData());

    std::copy_n (tag, 4, p);
    putU32 (p + 4, formatVersion);
    putU32 (p + 8, modelId);
    std::copy_n (modelName.begin(), std::min (nameLength, modelName.size()), p + nameOffset);
    putU16 (p + layoutOffset, patchCount);
    putU16 (p + layoutOffset + 2, blockSize);
    putU16 (p + layoutOffset + 4, patchesPerBank);
    putU16 (p + layoutOffset + 6, patchesPerRow);
    return data;
}
