/*
 * Decodes patch blocks into DevicePatch records and rewrites chunk text inside a block.
 * loadPatchFile hands a file's bytes to parsePatchBlock, which checks the header, walks the chunk
 * list, validates the chunks it will use and only then fills the record, leaving packed data to
 * decodeEdtbChunk and unpackBitFields. replaceChunkText follows the same list to resize one chunk,
 * while findChunk, findLastTag and extractJsonAfterTag scan byte by byte and need no header. The
 * chunk walks compute positions in 64 bits, so a huge length field can't wrap past a bounds check.
 */
#include "device/PatchCodec.h"

#include "device/DevicePatch.h"
#include "device/PatchSeams.h"
#include "device/SharedConstants.h"
#include "device/ShiftJis.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
using Layout = PatchBlockLayout;

const uint8_t* bytesOf (const juce::MemoryBlock& block) noexcept
{
    return static_cast<const uint8_t*> (block.getData());
}

/** A chunk of a patch block: where its data starts and how long it is. */
struct ChunkRef
{
    bool found = false;
    // Counted from the start of the whole block, not from the chunk's tag.
    uint32_t dataOffset = 0;
    uint32_t length = 0;
};

/** The chunks of a patch block that the decoder reads, found by walking the chunk list. */
struct PatchChunks
{
    ChunkRef comment, edtb, prm2, pprm;
};

/** Walks the chunk list in [start, end): each chunk is a tag, a length and its data.
    False when a chunk runs past end; fewer than 8 bytes left at the end are ignored. */
bool walkChunks (const uint8_t* data, uint64_t start, uint64_t end, uint32_t commentTag, PatchChunks& chunks)
{
    // The first chunk of each tag wins; later duplicates are stepped over. The narrowing cast
    // loses nothing, because parsePatchBlock passes an end taken from a u32 field.
    auto note = [] (ChunkRef& ref, uint64_t dataOffset, uint32_t length)
    {
        if (!ref.found)
            ref = {true, static_cast<uint32_t> (dataOffset), length};
    };

    for (uint64_t p = start; p + 8 <= end;)
    {
        const uint32_t tag = readUInt32 (data + p);
        const uint32_t length = readUInt32 (data + p + 4);

        if (p + 8 + length > end)
            return false;

        if (tag == commentTag)
            note (chunks.comment, p + 8, length);
        else if (tag == tagEdtb)
            note (chunks.edtb, p + 8, length);
        else if (tag == tagPrm2)
            note (chunks.prm2, p + 8, length);
        else if (tag == tagPprm)
            note (chunks.pprm, p + 8, length);

        // Moves on by at least 8 bytes, so a chunk of length 0 can't stall the loop.
        p += 8 + static_cast<uint64_t> (length);
    }

    return true;
}

/** The end of the id list of a block whose header is readable, or 0 when the header or
    the id list does not fit in `limit` bytes. */
uint64_t idListEnd (const uint8_t* data, uint64_t limit) noexcept
{
    if (limit < Layout::effectIdsOffset)
        return 0;

    // With 3 units the list ends at 36 + 4 * 3 = 48, where the first chunk starts. A valid end is
    // at least 36, which leaves 0 free to mean failure.
    const uint64_t end =
        Layout::effectIdsOffset + 4 * static_cast<uint64_t> (readUInt32 (data + Layout::unitCountOffset));
    return end <= limit ? end : 0;
}

uint32_t fieldMask (int width) noexcept
{
    // Width 5 gives 0x1F. Width 32 is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

uint32_t edtbEffectId (const uint8_t* record) noexcept
{
    // The id is the record's second field, so it starts at the bit where the first one ends.
    // Callers check first that a record exists.
    return readBitField (record, static_cast<uint32_t> (edtbFieldWidths[0]), edtbFieldWidths[1]);
}

// Id of a record that only widens the unit before it and adds no unit of its own.
constexpr uint32_t continuationId = 1;
constexpr uint32_t silentCategory = 0x1E; // rhythm: never reported as switched on
} // namespace

//==============================================================================
uint32_t readUInt32 (const void* p) noexcept
{
    auto* b = static_cast<const uint8_t*> (p);
    // Each byte is widened to unsigned before shifting; a plain uint8_t would become a signed int,
    // and a high byte shifted by 24 could reach its sign bit.
    return static_cast<uint32_t> (b[0]) | static_cast<uint32_t> (b[1]) << 8 | static_cast<uint32_t> (b[2]) << 16 |
           static_cast<uint32_t> (b[3]) << 24;
}

uint64_t readUInt64 (const void* p) noexcept
{
    auto* b = static_cast<const uint8_t*> (p);
    return static_cast<uint64_t> (readUInt32 (b)) | static_cast<uint64_t> (readUInt32 (b + 4)) << 32;
}

void writeUInt32 (uint32_t value, void* p) noexcept
{
    auto* b = static_cast<uint8_t*> (p);

    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t> (value >> (8 * i));
}

std::string bytesToString (const void* p, int maxLength)
{
    if (maxLength < 1)
        return {};

    auto* chars = static_cast<const char*> (p);
    // The search is limited to maxLength, so a field without a terminator is read to its end and
    // no further.
    auto* zero = static_cast<const char*> (std::memchr (chars, 0, static_cast<size_t> (maxLength)));
    return std::string (chars, zero != nullptr ? static_cast<size_t> (zero - chars) : static_cast<size_t> (maxLength));
}

void stringToField (const std::string& text, void* field, int width)
{
    if (width < 1)
        return;

    const auto n = std::min (text.size(), static_cast<size_t> (width));
    auto* out = static_cast<char*> (field);
    std::memcpy (out, text.data(), n);
    std::memset (out + n, 0, static_cast<size_t> (width) - n);
}

//==============================================================================
uint32_t readBitField (const uint8_t* data, uint32_t bit, int width) noexcept
{
    const uint32_t first = bit / 8;
    const uint32_t shift = bit % 8;
    // Rounds up to the bytes touched: bit 13 with width 5 gives shift 5 and (5 + 5 + 7) / 8 = 2
    // bytes, numbers 1 and 2.
    const uint32_t bytes = (shift + static_cast<uint32_t> (width) + 7) / 8;
    // Needs 64 bits: a 32-bit field that starts at shift 7 spans 5 bytes.
    uint64_t v = 0;

    for (uint32_t i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t> (data[first + i]) << (8 * i);

    return static_cast<uint32_t> (v >> shift) & fieldMask (width);
}

void unpackBitFields (const uint8_t* data, uint32_t* values, int count, const int* widths) noexcept
{
    uint32_t bit = 0;

    for (int i = 0; i < count; ++i)
    {
        values[i] = readBitField (data, bit, widths[i]);
        bit += static_cast<uint32_t> (widths[i]);
    }
}

void packBitFields (uint8_t* out, const uint32_t* values, int count, const int* widths) noexcept
{
    uint32_t bit = 0;

    for (int i = 0; i < count; ++i)
    {
        const int width = widths[i];
        const uint32_t shift = bit % 8;
        // The mask keeps an oversized value from spilling into the next field. For example, 0x15
        // with width 5 at bit 13 becomes 0x2A0, which puts 0xA0 into byte 1 and 0x02 into byte 2.
        const uint64_t shifted = static_cast<uint64_t> (values[i] & fieldMask (width)) << shift;
        const uint32_t bytes = (shift + static_cast<uint32_t> (width) + 7) / 8;

        // Neighbouring fields can share a byte, so bits are ORed in rather than assigned.
        for (uint32_t j = 0; j < bytes; ++j)
            out[bit / 8 + j] |= static_cast<uint8_t> (shifted >> (8 * j));

        bit += static_cast<uint32_t> (width);
    }
}

//==============================================================================
const uint8_t* findChunk (const juce::MemoryBlock& block, int start, uint32_t tag, uint32_t& length,
                          uint32_t* dataOffset) noexcept
{
    const uint64_t size = block.getSize();
    const uint64_t from = start < 0 ? 0 : static_cast<uint64_t> (start);

    // The size test comes first because size - 3 is unsigned and would wrap for a tiny block.
    if (size < 4 || from >= size - 3)
        return nullptr;

    const auto* data = bytesOf (block);

    for (uint64_t p = from; p + 8 <= size; ++p)
    {
        if (readUInt32 (data + p) != tag)
            continue;

        const uint32_t l = readUInt32 (data + p + 4);

        // Tag bytes can turn up by chance inside other data, so a candidate that doesn't fit is
        // skipped and the search goes on.
        if (p + 8 + l > size)
            continue;

        length = l;

        if (dataOffset != nullptr)
            *dataOffset = static_cast<uint32_t> (p + 8);

        return data + p + 8;
    }

    return nullptr;
}

const uint8_t* findLastTag (const juce::MemoryBlock& block, uint32_t tag, int* offset) noexcept
{
    const size_t size = block.getSize();

    if (size < 4)
        return nullptr;

    const auto* data = bytesOf (block);

    // Starts one above the last candidate because the condition decrements before the body runs:
    // for size 10, p starts at 7 and the first position tested is 6. This lets an unsigned counter
    // reach 0 and stop.
    for (size_t p = size - 4 + 1; p-- > 0;)
    {
        if (readUInt32 (data + p) == tag)
        {
            if (offset != nullptr)
                *offset = static_cast<int> (p + 4);

            return data + p;
        }
    }

    return nullptr;
}

juce::String extractJsonAfterTag (const juce::MemoryBlock& block, uint32_t tag)
{
    const size_t size = block.getSize();
    const auto* data = bytesOf (block);
    size_t i = 0;

    // Testing size first keeps the subtraction from wrapping. If no tag matches, i stops at size -
    // 4, or stays 0 in a block shorter than 5 bytes.
    while (size >= 5 && size - i >= 5)
    {
        if (readUInt32 (data + i) == tag)
        {
            // Skips tag and length. This may land beyond the end, in which case the loop below
            // doesn't run and the result is empty.
            i += 8;
            break;
        }

        ++i;
    }

    std::string text;
    int depth = 0;

    for (; i < size; ++i)
    {
        const char c = static_cast<char> (data[i]);

        // Depth rises before the copy and falls after it, so both outer braces end up in the text.
        // For {"a":{}} it runs 1, 2, 1, 0 and the last brace returns the object.
        if (c == '{')
            ++depth;

        if (depth > 0)
            text.push_back (c);

        if (c == '}' && depth > 0 && --depth == 0)
        {
            // The bytes come from a file: no assertion on invalid UTF-8 (the decoder takes such
            // bytes as they come and never reads past the string's terminating zero).
            return juce::String (juce::CharPointer_UTF8 (text.c_str()),
                                 juce::CharPointer_UTF8 (text.c_str() + text.size()));
        }
    }

    return {};
}

bool replaceChunkText (juce::MemoryBlock& block, uint32_t tag, const std::string& text)
{
    const uint64_t size = block.getSize();
    const auto* data = bytesOf (block);

    // The cap on the text leaves room for rounding up to a multiple of 4 within a u32 length.
    if (size < Layout::effectIdsOffset || readUInt32 (data) != tagPtcf || text.size() > 0x7FFFFFF0u)
        return false;

    const uint64_t chunksStart = idListEnd (data, size);

    if (chunksStart == 0)
        return false;

    for (uint64_t p = chunksStart; p + 8 <= size;)
    {
        const uint32_t length = readUInt32 (data + p + 4);

        if (readUInt32 (data + p) == tag)
        {
            // Rounds up to a multiple of 4: 5 bytes become 8, 4 stay 4, and an empty text gives a
            // chunk of length 0.
            const auto newLength = static_cast<uint32_t> ((text.size() + 3) & ~static_cast<size_t> (3));
            std::string padded (text);
            padded.resize (newLength, '\0');

            const auto dataStart = static_cast<size_t> (p + 8);
            // A chunk whose length reaches beyond the block is cut at the block's end, so the
            // removal stays in range.
            const auto oldEnd = static_cast<size_t> (std::min<uint64_t> (p + 8 + length, size));

            block.removeSection (dataStart, oldEnd - dataStart);
            block.insert (padded.data(), padded.size(), dataStart);

            // Fetched again because removing and inserting can move the storage, which leaves the
            // earlier data pointer stale. Offset p still holds, as the edits happen after it.
            auto* out = static_cast<uint8_t*> (block.getData());
            writeUInt32 (newLength, out + p + 4);
            writeUInt32 (static_cast<uint32_t> (block.getSize()), out + Layout::lengthOffset);
            return true;
        }

        if (p + 8 + length > size)
            return false;

        p += 8 + static_cast<uint64_t> (length);
    }

    return false;
}

//==============================================================================
bool decodeEdtbChunk (const uint8_t* data, uint32_t length, DevicePatch& patch)
{
    const uint64_t needed = static_cast<uint64_t> (patch.unitCount) * Layout::edtbRecordSize;

    // The size test must come first: it proves that the first record is there before its id is
    // read.
    if (needed > length || (patch.unitCount > 0 && edtbEffectId (data) == continuationId))
        return false;

    // Existing units are reused so that fields not set below, such as secondOn, survive. k counts
    // the units decoded: ids 5, 1, 7 give two units, with 5 double-width.
    std::vector<PatchUnit> units = std::move (patch.unitParams);
    size_t k = 0;
    uint32_t fields[edtbFieldWidths.size()];

    for (uint32_t r = 0; r < patch.unitCount; ++r)
    {
        unpackBitFields (data + r * Layout::edtbRecordSize, fields, static_cast<int> (edtbFieldWidths.size()),
                         edtbFieldWidths.data());

        const uint32_t id = fields[1];

        if (id == continuationId)
        {
            // k is at least 1 here, since a continuation as the first record was refused above.
            units[k - 1].doubleWidth = true;
            continue;
        }

        if (k == units.size())
            units.emplace_back();

        auto& unit = units[k++];
        unit.effectId = id;
        // The top byte of an id is its category: 0x1E000005 >> 24 is 0x1E, so that unit is stored
        // as off whatever its flag says.
        unit.on = fields[0] != 0 && id != 0 && (id >> 24) != silentCategory;
        unit.doubleWidth = false;
        unit.params.assign (fields + 2, fields + edtbFieldWidths.size());
    }

    // Drops units left over from a longer earlier list.
    units.resize (k);
    patch.unitParams = std::move (units);
    return true;
}

bool parsePatchBlock (const juce::MemoryBlock& block, DevicePatch& patch)
{
    // Check everything first, so that a malformed block leaves the record as it was.
    const uint64_t size = block.getSize();
    const auto* data = bytesOf (block);

    if (size < Layout::effectIdsOffset || readUInt32 (data) != tagPtcf)
        return false;

    // The length field, not the buffer size, bounds everything from here on; bytes after it are
    // ignored.
    const uint32_t end = readUInt32 (data + Layout::lengthOffset);

    if (end > size)
        return false;

    const uint64_t chunksStart = idListEnd (data, end);

    if (chunksStart == 0)
        return false;

    const bool english = PatchSeams::isEnglish();
    PatchChunks chunks;

    if (!walkChunks (data, chunksStart, end, english ? tagTxe1 : tagTxj1, chunks))
        return false;

    const uint32_t unitCount = readUInt32 (data + Layout::unitCountOffset);
    const uint32_t generationMask = readUInt32 (data + Layout::generationMaskOffset);
    const int generation = highestSetBit (generationMask);

    // Makes the same checks as decodeEdtbChunk, but before the record is touched. That is why the
    // result of the later call can be ignored.
    if (chunks.edtb.found)
    {
        if (static_cast<uint64_t> (unitCount) * Layout::edtbRecordSize > chunks.edtb.length)
            return false;

        if (unitCount > 0 && edtbEffectId (data + chunks.edtb.dataOffset) == continuationId)
            return false;
    }

    // Other generations have no value chunk; null then skips both the length check and the
    // decoding.
    const ChunkRef* valueChunk = generation == 1 ? &chunks.prm2 : generation == 0 ? &chunks.pprm : nullptr;
    const uint32_t valueBytes = generation == 1 ? Layout::prm2DataSize : Layout::pprmDataSize;

    if (valueChunk != nullptr && valueChunk->found && valueChunk->length < valueBytes)
        return false;

    // The header fields, name and ids, kept even when the comment chunk is missing.
    patch.unitCount = unitCount;
    patch.name = bytesToString (data + Layout::nameOffset, static_cast<int> (Layout::nameLength));
    patch.generationMask = generationMask;
    // Keeps just the low byte of the count: 300 is 0x12C, so this would hold 0x2C, or 44.
    patch.unitCountByte = data[Layout::unitCountOffset];
    patch.capabilityMask = readUInt64 (data + Layout::capabilityMaskOffset);
    // The count can't force a huge allocation, because idListEnd has shown that all the ids lie
    // inside the block.
    patch.effectIds.resize (unitCount);

    for (uint32_t i = 0; i < unitCount; ++i)
        patch.effectIds[i] = readUInt32 (data + Layout::effectIdsOffset + 4 * i);

    if (!chunks.comment.found)
        return false;

    // bytesToString takes an int, so the u32 length is clamped to keep it from turning negative.
    const auto commentLength = static_cast<int> (std::min<uint32_t> (chunks.comment.length, INT_MAX));
    patch.comment = bytesToString (data + chunks.comment.dataOffset, commentLength);

    if (!english)
        patch.comment = convertShiftJis (patch.comment, true);

    if (chunks.edtb.found)
        decodeEdtbChunk (data + chunks.edtb.dataOffset, chunks.edtb.length, patch);

    if (valueChunk != nullptr && valueChunk->found)
    {
        const int* widths = generation == 1 ? prm2FieldWidths.data() : pprmFieldWidths.data();
        const int count = static_cast<int> (generation == 1 ? Layout::prm2ValueCount : Layout::pprmValueCount);
        unpackBitFields (data + valueChunk->dataOffset, patch.values.data(), count, widths);
    }

    // Allocates a new block instead of overwriting the old one, so records that share the earlier
    // block keep their bytes.
    patch.rawBlock = std::make_shared<juce::MemoryBlock> (data, end);
    return true;
}

bool loadPatchFile (const juce::File& file, DevicePatch& patch)
{
    const auto fileSize = file.getSize();

    if (!file.existsAsFile() || fileSize <= 0 || fileSize > maxPatchFileSize)
        return false;

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return false;

    juce::MemoryBlock block;
    // Asks for one byte above the limit, so a file that has grown since the size check is noticed
    // and refused below.
    in.readIntoMemoryBlock (block, static_cast<ssize_t> (maxPatchFileSize + 1));

    if (block.getSize() == 0 || static_cast<int64_t> (block.getSize()) > maxPatchFileSize)
        return false;

    // Decodes into a copy because parsePatchBlock can fail after storing the header fields.
    // Starting from the current record also keeps the parts that the block doesn't carry.
    DevicePatch decoded (patch);

    if (!parsePatchBlock (block, decoded))
        return false;

    patch = std::move (decoded);
    return true;
}
