#pragma once

#include "device/DevicePatch.h"
#include "device/PatchCodec.h"
#include "device/SharedConstants.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonorix::test
{
/** Builds "PTCF" patch blocks as the pedal's writers lay them out, for tests, the fuzzer's
    seeds, benchmarks and the emulated pedal's patch memory. Header only, so that any target
    can use it; it packs fields with the codec's own writers.

    Chunk order: "TXE1", "TXJ1", "EDTB", the value chunk ("PPRM" for generation index 0,
    "PRM2" for 1, none above unless forced), then any extra chunks. Text chunks are NUL
    padded to the next multiple of 4, as the codec's writer pads them.
*/
struct PatchBlockBuilder
{
    /** One "EDTB" record. */
    struct Record
    {
        bool on = false;
        uint32_t effectId = 0;
        std::array<uint32_t, 19> params{};
    };

    uint32_t generationMask = 2; // generation index 1: "PRM2"
    uint32_t unitCount = 0;      // taken from effectIds when they are set and this is 0
    uint64_t capabilityMask = 1;
    std::string name;
    std::vector<uint32_t> effectIds;
    std::optional<std::vector<Record>> records;                // default: one record per id, switched on
    std::optional<std::string> englishComment = std::string(); // "TXE1"; nullopt = no chunk
    std::optional<std::string> japaneseComment;                // "TXJ1", Shift-JIS bytes
    std::array<uint32_t, 26> values{};
    bool withEdtb = true;
    bool withValues = true;
    std::optional<uint32_t> forcedValueTag; // tagPrm2 or tagPprm whatever the generation
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extraChunks;

    /** A text chunk's data: the text NUL padded to a multiple of 4. */
    static std::vector<uint8_t> paddedText (const std::string& text)
    {
        std::vector<uint8_t> data (text.begin(), text.end());
        data.resize ((data.size() + 3) & ~size_t (3), 0);
        return data;
    }

    /** The 24 bytes of one "EDTB" record. */
    static std::vector<uint8_t> edtbRecord (const Record& r)
    {
        uint32_t fields[21]{};
        fields[0] = r.on ? 1 : 0;
        fields[1] = r.effectId;

        for (size_t i = 0; i < r.params.size(); ++i)
            fields[2 + i] = r.params[i];

        std::vector<uint8_t> out (PatchBlockLayout::edtbRecordSize, 0);
        packBitFields (out.data(), fields, 21, edtbFieldWidths.data());
        return out;
    }

    /** The data of a "PRM2" (26 values, 32 bytes) or "PPRM" (12 values, 11 bytes) chunk. */
    static std::vector<uint8_t> valueData (uint32_t tag, const std::array<uint32_t, 26>& values)
    {
        const bool prm2 = tag == tagPrm2;
        std::vector<uint8_t> out (prm2 ? PatchBlockLayout::prm2DataSize : PatchBlockLayout::pprmDataSize, 0);
        packBitFields (out.data(), values.data(), prm2 ? 26 : 12,
                       prm2 ? prm2FieldWidths.data() : pprmFieldWidths.data());
        return out;
    }

    static void appendChunk (std::vector<uint8_t>& block, uint32_t tag, const std::vector<uint8_t>& data)
    {
        const auto at = block.size();
        block.resize (at + 8 + data.size());
        writeUInt32 (tag, block.data() + at);
        writeUInt32 (static_cast<uint32_t> (data.size()), block.data() + at + 4);
        std::copy (data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t> (at + 8));
    }

    /** The records that build() writes. */
    std::vector<Record> effectiveRecords() const
    {
        if (records)
            return *records;

        std::vector<Record> made;

        for (auto id : effectIds)
        {
            Record r;
            r.on = id > 1;
            r.effectId = id;
            made.push_back (r);
        }

        return made;
    }

    std::vector<uint8_t> buildBytes() const
    {
        const uint32_t n = unitCount != 0 ? unitCount : static_cast<uint32_t> (effectIds.size());
        std::vector<uint8_t> block (PatchBlockLayout::effectIdsOffset + 4 * effectIds.size(), 0);

        writeUInt32 (tagPtcf, block.data());
        writeUInt32 (generationMask, block.data() + PatchBlockLayout::generationMaskOffset);
        writeUInt32 (n, block.data() + PatchBlockLayout::unitCountOffset);
        writeUInt32 (static_cast<uint32_t> (capabilityMask), block.data() + PatchBlockLayout::capabilityMaskOffset);
        writeUInt32 (static_cast<uint32_t> (capabilityMask >> 32),
                     block.data() + PatchBlockLayout::capabilityMaskOffset + 4);
        stringToField (name, block.data() + PatchBlockLayout::nameOffset, PatchBlockLayout::nameLength);

        for (size_t i = 0; i < effectIds.size(); ++i)
            writeUInt32 (effectIds[i], block.data() + PatchBlockLayout::effectIdsOffset + 4 * i);

        if (englishComment)
            appendChunk (block, tagTxe1, paddedText (*englishComment));

        if (japaneseComment)
            appendChunk (block, tagTxj1, paddedText (*japaneseComment));

        if (withEdtb)
        {
            std::vector<uint8_t> edtb;

            for (const auto& r : effectiveRecords())
            {
                const auto bytes = edtbRecord (r);
                edtb.insert (edtb.end(), bytes.begin(), bytes.end());
            }

            appendChunk (block, tagEdtb, edtb);
        }

        if (withValues)
        {
            const int generation = highestSetBit (generationMask);
            const uint32_t tag = forcedValueTag ? *forcedValueTag : generation == 0 ? tagPprm : tagPrm2;

            if (forcedValueTag || generation <= 1)
                appendChunk (block, tag, valueData (tag, values));
        }

        for (const auto& [tag, data] : extraChunks)
            appendChunk (block, tag, data);

        writeUInt32 (static_cast<uint32_t> (block.size()), block.data() + PatchBlockLayout::lengthOffset);
        return block;
    }

    juce::MemoryBlock build() const
    {
        const auto bytes = buildBytes();
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }
};

/** The bytes of a memory block, for comparisons in tests. */
inline std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (p, p + block.getSize());
}
} // namespace sonorix::test
