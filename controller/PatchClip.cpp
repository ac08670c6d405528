/*
 * Turns a clip into the bytes of its file and back. Both directions follow one field order, so
 * they have to change together with the offsets in the struct. The reader checks every length
 * against the data's size first and fills the record only after the last check.
 */
#include "controller/PatchClip.h"

#include "device/PatchCodec.h"

juce::MemoryBlock PatchClip::toFileData() const
{
    juce::MemoryOutputStream out; // writes its numbers little-endian
    out.writeInt (static_cast<int> (generationMask));
    out.writeInt64 (static_cast<juce::int64> (capabilityMask));

    char field[nameLength]{};
    stringToField (name, field, static_cast<int> (nameLength));
    out.write (field, nameLength);

    uint64_t total = 0;

    for (const auto& block : slotData)
        total += block.getSize();

    // The fields so far take 4 + 8 + 10 = 22 bytes, so this byte lands at blockCountOffset; the
    // four zero bytes after it put the size at 27 and the data at 31.
    out.writeByte (static_cast<char> (slotData.size() & 0xFF));
    out.writeInt (0);
    out.writeInt (static_cast<int> (total & 0xFFFFFFFF));

    for (const auto& block : slotData)
        out.write (block.getData(), block.getSize());

    out.writeByte (static_cast<char> (effectIds.size() & 0xFF));

    for (auto id : effectIds)
        out.writeInt (static_cast<int> (id));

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
    const auto total = static_cast<size_t> (readUInt32 (bytes + slotDataSizeOffset));

    // Subtracting from size, which is at least 31 here, avoids a sum that could overflow for a
    // large total.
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

    // The 1 stands for the count byte itself: with size 50 and total 10 the count is at 41, which
    // leaves 50 - 41 - 1 = 8 bytes, room for two ids.
    if (idCount * 4 > size - idCountOffset - 1)
    {
        error = "the clip file's effect ids run past its end";
        return false;
    }

    generationMask = readUInt32 (bytes);
    capabilityMask = readUInt64 (bytes + 4);
    name = bytesToString (bytes + nameOffset, static_cast<int> (nameLength));

    if (blockCount != 0)
    {
        const auto blockSize = total / blockCount;

        // Two blocks in 200 bytes give a block size of 100, read from offsets 31 and 131.
        for (size_t i = 0; i < blockCount; ++i)
            slotData.emplace_back (bytes + slotDataOffset + i * blockSize, blockSize);
    }

    for (size_t i = 0; i < idCount; ++i)
        effectIds.push_back (readUInt32 (bytes + idCountOffset + 1 + 4 * i));

    return true;
}
