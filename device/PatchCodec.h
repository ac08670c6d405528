#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

class DevicePatch;

/** The pedal's patch block "PTCF" and the tagged-chunk primitives around it.

    A block: tag "PTCF", u32 total length, u32 generation mask, u32 unit count N, u64
    capability mask, 2 bytes not used here, the 10-byte name, N u32 effect ids, then chunks
    (tag, u32 length L, L data bytes): "TXE1"/"TXJ1" comment texts (NUL padded, L a multiple
    of 4), "EDTB" (N records of 24 bytes), "PRM2" (26 patch values, 32 bytes) or "PPRM" (12
    values, 11 bytes). Little-endian throughout. A ".qptc" patch file is one block.

    Blocks come from outside (the pedal, files the user drops): every read is bounds-checked
    and the decoders return false or null instead of throwing. Functions keep no state and
    run on any thread; the caller owns the blocks and records it passes.
*/

/** A tag as the codec compares it: the four bytes read as a little-endian u32. */
constexpr uint32_t makeChunkTag (const char (&text)[5]) noexcept
{
    return static_cast<uint32_t> (static_cast<uint8_t> (text[0])) |
           static_cast<uint32_t> (static_cast<uint8_t> (text[1])) << 8 |
           static_cast<uint32_t> (static_cast<uint8_t> (text[2])) << 16 |
           static_cast<uint32_t> (static_cast<uint8_t> (text[3])) << 24;
}

constexpr uint32_t tagPtcf = makeChunkTag ("PTCF"); // 0x46435450
constexpr uint32_t tagEdtb = makeChunkTag ("EDTB");
constexpr uint32_t tagPrm2 = makeChunkTag ("PRM2");
constexpr uint32_t tagPprm = makeChunkTag ("PPRM");
constexpr uint32_t tagTxe1 = makeChunkTag ("TXE1");
constexpr uint32_t tagTxj1 = makeChunkTag ("TXJ1");

/** Fixed layout of the block header. */
struct PatchBlockLayout
{
    static constexpr uint32_t lengthOffset = 0x04;
    static constexpr uint32_t generationMaskOffset = 0x08;
    static constexpr uint32_t unitCountOffset = 0x0C;
    static constexpr uint32_t capabilityMaskOffset = 0x10;
    static constexpr uint32_t nameOffset = 0x1A;
    static constexpr uint32_t nameLength = 10;
    static constexpr uint32_t effectIdsOffset = 0x24;
    static constexpr uint32_t edtbRecordSize = 24;
    static constexpr uint32_t prm2DataSize = 32; // 256 bits
    static constexpr uint32_t pprmDataSize = 11; // 86 bits
    static constexpr uint32_t prm2ValueCount = 26;
    static constexpr uint32_t pprmValueCount = 12;
};

//==============================================================================
// Byte primitives. The caller guarantees that the bytes exist.

/** Little-endian loads at any alignment. */
uint32_t readUInt32 (const void* p) noexcept;
uint64_t readUInt64 (const void* p) noexcept;

/** Little-endian store at any alignment. */
void writeUInt32 (uint32_t value, void* p) noexcept;

/** The bytes up to the first zero byte or maxLength, whichever comes first; empty when
    maxLength is below 1. */
std::string bytesToString (const void* p, int maxLength);

/** Copies min (text length, width) bytes of text into the field and zero-fills the rest of
    the width (no terminator when the text fills the field). */
void stringToField (const std::string& text, void* field, int width);

//==============================================================================
// Bit fields: consecutive fields of the given widths packed from bit 0 of the first byte;
// bit b is bit (b mod 8) of byte (b div 8); a field's lowest bit is its value's least
// significant bit. Widths are 1 to 32.

/** The value of the field of `width` bits starting at bit `bit`. Reads only the bytes that
    hold the field; they must lie within the data. */
uint32_t readBitField (const uint8_t* data, uint32_t bit, int width) noexcept;

/** Reads `count` consecutive fields of the width table into values. */
void unpackBitFields (const uint8_t* data, uint32_t* values, int count, const int* widths) noexcept;

/** ORs values 0 .. count - 1, each cut to its width, into out by the bit-field rule. out must
    be zeroed by the caller and hold the sum of the widths rounded up to whole bytes; only
    the bytes that hold each field are touched. */
void packBitFields (uint8_t* out, const uint32_t* values, int count, const int* widths) noexcept;

//==============================================================================
// Tagged chunks, found by a byte-by-byte search (their order does not matter).

/** The data of the first chunk with the tag at position p >= start whose tag, length field
    and data all lie within the block: sets length to its L and, when asked, dataOffset to
    p + 8, and returns a pointer to byte p + 8. An occurrence of the tag whose chunk would
    run past the block's end is passed over. Null when start >= size - 3 or no such chunk
    exists; the outs are then untouched. A negative start counts as 0. */
const uint8_t* findChunk (const juce::MemoryBlock& block, int start, uint32_t tag, uint32_t& length,
                          uint32_t* dataOffset = nullptr) noexcept;

/** The last position p (0 <= p <= size - 4) where the tag stands, as a pointer to the tag;
    when asked, offset is set to p + 4 (the length field's position) only when found.
    The length field itself may lie beyond the block: check before reading it. */
const uint8_t* findLastTag (const juce::MemoryBlock& block, uint32_t tag, int* offset = nullptr) noexcept;

/** The text of the first brace-balanced object after the tag and its length field (braces
    counted everywhere, quotes included); without the tag only the block's last four bytes
    are looked at. Empty when there is no balanced object. */
juce::String extractJsonAfterTag (const juce::MemoryBlock& block, uint32_t tag);

/** Replaces the data of the first chunk with the tag in a "PTCF" block by the text, NUL
    padded to a multiple of 4 (a text of 4, 8, ... bytes gets no terminator); updates the
    chunk's length and the block's length field. Chunks are located by walking the block's
    chunk list from the end of its id list, so neither the name nor the id list nor another
    chunk's data can be taken for the chunk. False, with the block unchanged, when the block
    is not a "PTCF" block with a readable header or holds no such chunk. */
bool replaceChunkText (juce::MemoryBlock& block, uint32_t tag, const std::string& text);

//==============================================================================
// Patch blocks.

/** Decodes a "PTCF" block into the record: header fields, name (raw bytes, at most 10),
    effect ids, the comment of the interface language ("TXE1" when English, else "TXJ1"
    converted from Shift-JIS), the "EDTB" units, the patch values ("PPRM" for generation
    index 0, "PRM2" for 1, none otherwise) and a shared copy of the block cut to its length
    field as the raw block.

    A block that is truncated, oversized or inconsistent (not starting with "PTCF", a
    length field beyond the data or too short for the header and id list, a chunk that runs
    past the length, too few "EDTB" records, a short value chunk, a continuation before any
    effect) gives false and leaves the record as it was. A well-formed block without the
    comment chunk of the interface language gives false after storing the header fields,
    name and effect ids. A block without "EDTB" or without its value chunk is accepted with
    those parts of the record unchanged. */
bool parsePatchBlock (const juce::MemoryBlock& block, DevicePatch& patch);

/** Decodes patch.unitCount records of 24 bytes into patch.unitParams: a record with id 1
    marks the unit before it double-width; every other record becomes the next unit (on
    flag cleared for id 0 and category 0x1E). Units that are overwritten keep their secondOn
    flag; the list ends with the last decoded unit. False, touching nothing, when the
    records do not fit in length or the first record is a continuation. */
bool decodeEdtbChunk (const uint8_t* data, uint32_t length, DevicePatch& patch);

/** The largest patch file that loadPatchFile reads (far above any block the pedal stores). */
constexpr int64_t maxPatchFileSize = 1 << 20;

/** Reads a ".qptc" file whole and decodes it with parsePatchBlock. False, with the record
    untouched, when the file cannot be opened, is empty, is larger than maxPatchFileSize or
    does not decode. Blocks for file I/O; call it where a short file read is fine. */
bool loadPatchFile (const juce::File& file, DevicePatch& patch);
