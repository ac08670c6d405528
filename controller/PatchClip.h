#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

class QmfEffect;

/** A run of consecutive effects cut out of a patch with their settings: the in-memory form of
    a ".qpcd" clip file.

    The file, little-endian: u32 generation mask, u64 capability mask, the name in 10 bytes
    (zero-padded, no terminator when it fills them), a block count N (byte), four unused
    bytes, the total slot-data size T (u32), the T bytes of the N equal blocks, an id count M
    (byte) and M u32 effect ids.

    A value type without a lock; the functions keep no state and run on any thread. */
struct PatchClip
{
    /** The longest clip file read (far above any clip the pedal's slots can hold). */
    static constexpr int64_t maxFileSize = 1 << 20;

    /** The file's fixed layout. */
    static constexpr size_t nameOffset = 12;
    static constexpr size_t nameLength = 10;
    static constexpr size_t blockCountOffset = 22;
    static constexpr size_t slotDataSizeOffset = 27;
    static constexpr size_t slotDataOffset = 31;

    uint32_t generationMask = 0;
    uint64_t capabilityMask = 0;
    std::string name;
    std::vector<juce::MemoryBlock> slotData; // one "EDTB" record per unit position, all of one size
    std::vector<uint32_t> effectIds;         // one per unit position; 1 = second position of a wide effect
    std::vector<QmfEffect*> effects;         // resolved against the connected model; not owned

    /** The file's bytes for this clip. Counts are written as their low 8 bits. */
    juce::MemoryBlock toFileData() const;

    /** Decodes a clip file's bytes into masks, name, slotData and effectIds (effects is not
        touched). Every count and length is checked against the data's size: a slot-data
        size that the block count does not split into equal, non-empty blocks, or anything
        running past the end refuses the data whole with a reason in error, leaving the record as it was.
        Decoded fields are appended to what the record holds; callers pass a fresh one. */
    bool fromFileData (const void* data, size_t size, std::string& error);
};
