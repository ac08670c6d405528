#include "controller/PatchClip.h"

#include <algorithm>

namespace
{
void appendLE (juce::MemoryOutputStream& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte (static_cast<char> ((value >> (8 * i)) & 0xFF));
}

uint64_t readLE (const uint8_t* p, int bytes)
{
    uint64_t value = 0;

    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];

    return value;
}
} // namespace

juce::MemoryBlock PatchClip::toFileData() const
{
    juce::MemoryOutputStream out;
    appendLE (out, generationMask, 4);
    appendLE (out, capabilityMask, 8);

    char field[nameLength] {};
    std::copy_n (name.data(), std::min (name.size(), nameLength), field);
    out.write (field, nameLength);

    uint64_t total = 0;

    for (const auto& block : slotData)
        total += block.getSize();

    appendLE (out, slotData.size() & 0xFF, 1);
    appendLE (out, 0, 4);
    appendLE (out, total & 0xFFFFFFFF, 4);

    for (const auto& block : slotData)
        out.write (block.getData(), block.getSize());

    appendLE (out, effectIds.size() & 0xFF, 1);

    for (auto id : effectIds)
        appendLE (out, id, 4);

    return out.getMemoryBlock();
}

bool PatchClip::fromFileData (const void* data, size_t size, std::string& error)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    if (bytes == nullptr || size < slotDataOffset)
    {
        error = "the clip file is too short for its header";
        return false;
    }

    const auto blockCount = static_cast<size_t> (bytes[blockCountOffset]);
    const auto total = static_cast<size_t> (readLE (bytes + slotDataSizeOffset, 4));

    if (total > size - slotDataOffset)
    {
        error = "the clip file's slot data runs past its end";
        return false;
    }

    // A file without blocks skips its slot data; blocks must share the data evenly.
    if (blockCount != 0 && (total < blockCount || total % blockCount != 0))
    {
        error = "the clip file's slot data does not split into its blocks";
        return false;
    }

    const size_t idCountOffset = slotDataOffset + total;

    if (idCountOffset >= size)
    {
        error = "the clip file ends before its effect ids";
        return false;
    }

    const auto idCount = static_cast<size_t> (bytes[idCountOffset]);

    if (idCount * 4 > size - idCountOffset - 1)
    {
        error = "the clip file's effect ids run past its end";
        return false;
    }

    generationMask = static_cast<uint32_t> (readLE (bytes, 4));
    capabilityMask = readLE (bytes + 4, 8);

    const auto* nameField = reinterpret_cast<const char*> (bytes + nameOffset);
    name.assign (nameField, static_cast<size_t> (std::find (nameField, nameField + nameLength, '\0') - nameField));

    if (blockCount != 0)
    {
        const auto blockSize = total / blockCount;

        for (size_t i = 0; i < blockCount; ++i)
            slotData.emplace_back (bytes + slotDataOffset + i * blockSize, blockSize);
    }

    for (size_t i = 0; i < idCount; ++i)
        effectIds.push_back (static_cast<uint32_t> (readLE (bytes + idCountOffset + 1 + 4 * i, 4)));

    return true;
}
