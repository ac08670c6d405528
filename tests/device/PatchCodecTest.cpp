/*
 * Checks the patch codec by building binary patch blocks, decoding them into a DevicePatch and
 * comparing bytes and fields both ways. Most tests share one path: a PatchBlockBuilder describes a
 * block, parsePatchBlock reads it, and storeNameAndComment or packBitFields turns the result back
 * into bytes that must equal the builder's. Refusals start from a filled sentinel record, so that
 * a partial write shows up. The interface language is global state set through PatchSeams, which
 * the fixture resets around each test. The file loader is tested last, on real files in a
 * temporary folder.
 */
#include "support/PatchBlockBuilder.h"

#include "device/DevicePatch.h"
#include "device/PatchCodec.h"
#include "device/PatchSeams.h"
#include "device/SharedConstants.h"

#include <gtest/gtest.h>

#include <random>

using sonorix::test::bytesOf;
using sonorix::test::PatchBlockBuilder;

namespace
{
using Bytes = std::vector<uint8_t>;

juce::MemoryBlock blockOf (const Bytes& b)
{
    return juce::MemoryBlock (b.data(), b.size());
}

Bytes textBytes (const std::string& s)
{
    return Bytes (s.begin(), s.end());
}

void setEnglish (bool english)
{
    // The flag is captured by value because the stored callback is called after this function has
    // returned.
    PatchSeams::setIsEnglish ([english] { return english; });
}

/** Every test starts and ends with every seam unset. */
class PatchCodecTestBase : public ::testing::Test
{
protected:
    // Resetting on both sides means that a language left by an earlier test cannot leak in, and
    // that none leaks out. GoogleTest runs TearDown after a failed ASSERT too, so a test may set a
    // seam and never restore it.
    void SetUp() override { PatchSeams::resetAll(); }
    void TearDown() override { PatchSeams::resetAll(); }
};

// The ids must stay below 0x20000000, because a unit record stores the effect id in 29 bits. The
// top byte is the category: 0x1E in the rhythm id is the one whose units must decode as off.
constexpr uint32_t effectA = 0x0B000123;
constexpr uint32_t effectB = 0x01000456;
constexpr uint32_t rhythm = 0x1E000010;

/** A 9-slot "PRM2" patch with some of everything. */
PatchBlockBuilder typicalPatch()
{
    PatchBlockBuilder b;
    b.generationMask = 2;
    b.capabilityMask = 0x8000000100000003ull;
    b.name = "Lead Tone";
    // The 1 is no effect of its own. It continues the id before it and makes effectB double-width,
    // so these nine ids decode to eight units. The zeros are empty slots, which still take a
    // record each.
    b.effectIds = {effectA, effectB, 1, 0, rhythm, 0, 0, 0, 0};
    b.englishComment = std::string ("Hello");

    std::vector<PatchBlockBuilder::Record> records;

    for (auto id : b.effectIds)
    {
        PatchBlockBuilder::Record r;
        // Every record is stored as on, even for empty slots and the rhythm effect. The decode
        // test can then show that the decoder itself switches those units off.
        r.on = true;
        r.effectId = id;

        // The values differ per id and per index, so swapped records or parameters are noticed.
        // The masks keep them inside 12 bits for the first five, 8 bits up to index 15 and 1 bit
        // for the last three. A wider value would be cut in packing and would no longer equal the
        // decoded one.
        for (int i = 0; i < 19; ++i)
            r.params[static_cast<size_t> (i)] =
                static_cast<uint32_t> ((id + static_cast<uint32_t> (i) * 37) & (i < 5     ? 0xFFF
                                                                                : i >= 16 ? 1
                                                                                          : 0xFF));

        records.push_back (r);
    }

    b.records = records;

    // Each value is cut to the width of its own field before it is stored. Tests compare decoded
    // values directly with b.values, which works only if nothing is lost in packing.
    for (size_t i = 0; i < prm2FieldWidths.size(); ++i)
        b.values[i] = static_cast<uint32_t> ((0x9E3779B9u * (i + 1)) & ((1u << prm2FieldWidths[i]) - 1));

    return b;
}

/** A record that every test can compare against to see that it was left alone. */
DevicePatch sentinelPatch()
{
    // The fields get values that typicalPatch does not use, so an overwrite changes something. Two
    // units against three ids is deliberate: BlocksWithoutUnitsOrValuesKeepThoseParts recognises
    // the untouched list by its size of 2.
    DevicePatch p;
    p.number = 17;
    p.unitCount = 3;
    p.name = "Untouched";
    p.comment = "keep me";
    p.effectIds = {7, 8, 9};
    p.unitParams.resize (2);
    p.unitParams[0].effectId = 7;
    p.values[0] = 0x55;
    p.capabilityMask = 0x42;
    p.generationMask = 0x10;
    p.unitCountByte = 3;
    p.rawBlock = std::make_shared<juce::MemoryBlock> (4, true);
    return p;
}

void expectSamePatch (const DevicePatch& a, const DevicePatch& b, const std::string& what)
{
    EXPECT_EQ (a.number, b.number) << what;
    EXPECT_EQ (a.unitCount, b.unitCount) << what;
    EXPECT_EQ (a.name, b.name) << what;
    EXPECT_EQ (a.comment, b.comment) << what;
    EXPECT_EQ (a.effectIds, b.effectIds) << what;
    // Units are compared by their number only.
    EXPECT_EQ (a.unitParams.size(), b.unitParams.size()) << what;
    EXPECT_EQ (a.values, b.values) << what;
    EXPECT_EQ (a.capabilityMask, b.capabilityMask) << what;
    EXPECT_EQ (a.generationMask, b.generationMask) << what;
    EXPECT_EQ (a.unitCountByte, b.unitCountByte) << what;
    // This compares the shared pointers, not the bytes. A refused parse must leave the very same
    // block in place, and an equal copy would fail here.
    EXPECT_EQ (a.rawBlock, b.rawBlock) << what;
}

/** Offset of the first chunk with the tag found by walking the builder's chunk list. */
size_t chunkOffset (const Bytes& block, uint32_t tag)
{
    // The chunk list starts right after the id list, which holds four bytes for each unit. With
    // nine units that is 36 bytes past effectIdsOffset.
    size_t p = PatchBlockLayout::effectIdsOffset + 4 * readUInt32 (block.data() + PatchBlockLayout::unitCountOffset);

    // At least eight bytes must remain, four for the tag and four for the length, before either is
    // read.
    while (p + 8 <= block.size())
    {
        if (readUInt32 (block.data() + p) == tag)
            return p;

        // Stepping by header plus data length lands on the next tag and never looks inside data,
        // so a tag spelled in a text is not matched. The lengths are taken as they are, so the
        // function is meant for well-formed blocks from the builder.
        p += 8 + readUInt32 (block.data() + p + 4);
    }

    // ADD_FAILURE does not stop the test, so the caller carries on with offset 0 and may report
    // further failures that follow from this one.
    ADD_FAILURE() << "no such chunk";
    return 0;
}

using PatchChunks = PatchCodecTestBase;
using PatchBitFields = PatchCodecTestBase;
using PatchBlockDecode = PatchCodecTestBase;
using PatchBlockRoundTrip = PatchCodecTestBase;
using PatchFile = PatchCodecTestBase;
} // namespace

//==============================================================================
TEST_F (PatchChunks, BytePrimitives)
{
    // Reading from index 1 covers unaligned addresses, and the AA in front must not show up. The
    // lowest address holds the lowest byte, so 01 02 03 04 reads as 0x04030201.
    const Bytes b{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ (readUInt32 (b.data() + 1), 0x04030201u);
    EXPECT_EQ (readUInt64 (b.data() + 1), 0x8807060504030201ull);

    // The EE bytes on either side are guards: a write that is too wide or badly placed changes one
    // of them.
    Bytes out (6, 0xEE);
    writeUInt32 (0x11223344, out.data() + 1);
    EXPECT_EQ (out, (Bytes{0xEE, 0x44, 0x33, 0x22, 0x11, 0xEE}));

    // The text ends at the first zero byte or at the maximum, whichever comes first. A maximum of
    // zero or below gives an empty string, and must not be turned into a huge unsigned length.
    const struct
    {
        const char* bytes;
        int max;
        std::string expected;
    } strings[] = {
        {"abc\0def", 7, "abc"}, {"abcdef", 4, "abcd"}, {"abc", 0, ""}, {"abc", -3, ""}, {"\0bc", 3, ""},
    };

    for (const auto& s : strings)
        EXPECT_EQ (bytesToString (s.bytes, s.max), s.expected) << s.bytes << " / " << s.max;

    // A short text is filled up with zeros and a long one is cut. A text of exactly the field's
    // size gets no terminator, so readers must bound the field by its size. The fifth byte is a
    // guard beyond the 4-byte field.
    const struct
    {
        std::string text;
        Bytes field;
    } fields[] = {
        {"ab", {'a', 'b', 0, 0, 0xEE}},
        {"abcd", {'a', 'b', 'c', 'd', 0xEE}},
        {"abcdefg", {'a', 'b', 'c', 'd', 0xEE}},
        {"", {0, 0, 0, 0, 0xEE}},
    };

    for (const auto& f : fields)
    {
        Bytes field (5, 0xEE);
        stringToField (f.text, field.data(), 4);
        EXPECT_EQ (field, f.field) << f.text;
    }
}

TEST_F (PatchChunks, FindChunkAndFindLastTag)
{
    PatchBlockBuilder b;
    b.effectIds = {effectA};
    b.englishComment = std::string ("first");
    b.extraChunks = {{tagTxe1, PatchBlockBuilder::paddedText ("second")}};
    const auto bytes = b.buildBytes();
    const auto block = blockOf (bytes);
    const size_t first = chunkOffset (bytes, tagTxe1);
    // Extra chunks come last in the block, so the second comment starts 16 bytes before the end: 8
    // bytes of header and 8 of data.
    const size_t second = bytes.size() - 8 - 8; // the last chunk: "second" padded to 8 bytes

    uint32_t length = 0, offset = 0;
    auto* data = findChunk (block, 0, tagTxe1, length, &offset);
    ASSERT_NE (data, nullptr);
    // The offset handed back is that of the data, 8 bytes past the tag, and matches the returned
    // pointer. The length is 8 for the five letters of "first", because the builder pads texts to
    // a multiple of four.
    EXPECT_EQ (offset, first + 8);
    EXPECT_EQ (length, 8u);
    EXPECT_EQ (bytesToString (data, 8), "first");

    // Starting one byte past the first tag is enough to skip that chunk and find the next one with
    // the same tag.
    data = findChunk (block, static_cast<int> (first + 1), tagTxe1, length, &offset);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (offset, second + 8);
    EXPECT_EQ (bytesToString (data, static_cast<int> (length)), "second");

    int tagOffset = -1;
    auto* last = findLastTag (block, tagTxe1, &tagOffset);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last, static_cast<const uint8_t*> (block.getData()) + second);
    // The two results differ on purpose: the pointer is at the tag itself, while the offset is
    // just behind it, where the length field starts.
    EXPECT_EQ (tagOffset, static_cast<int> (second + 4));

    // Nothing found: null, and the outs keep their values.
    length = 77;
    offset = 88;
    tagOffset = 99;
    EXPECT_EQ (findChunk (block, 0, tagPprm, length, &offset), nullptr);
    // Only three bytes are left from this start, too few even for a tag.
    EXPECT_EQ (findChunk (block, static_cast<int> (bytes.size() - 3), tagTxe1, length, &offset), nullptr);
    EXPECT_EQ (findLastTag (block, tagPprm, &tagOffset), nullptr);
    EXPECT_EQ (length, 77u);
    EXPECT_EQ (offset, 88u);
    EXPECT_EQ (tagOffset, 99);
    EXPECT_EQ (findChunk (juce::MemoryBlock(), 0, tagTxe1, length), nullptr);
    EXPECT_EQ (findLastTag (juce::MemoryBlock (3, true), tagTxe1), nullptr);
}

TEST_F (PatchChunks, FindChunkPassesOverChunksThatRunPastTheEnd)
{
    // "EDTB" with a length of 200 inside a 24-byte block, then a real one of length 4.
    Bytes bytes;
    PatchBlockBuilder::appendChunk (bytes, tagEdtb, {});
    // The first header now claims 200 bytes of data that do not exist. The search must go on from
    // there instead of giving up or returning it.
    writeUInt32 (200, bytes.data() + 4);
    PatchBlockBuilder::appendChunk (bytes, tagEdtb, {1, 2, 3, 4});
    const auto block = blockOf (bytes);

    uint32_t length = 0, offset = 0;
    ASSERT_NE (findChunk (block, 0, tagEdtb, length, &offset), nullptr);
    // The refused chunk is an 8-byte header without data, so the second header starts at 8 and its
    // data at 16.
    EXPECT_EQ (offset, 16u);
    EXPECT_EQ (length, 4u);

    // A tag in the last bytes has no room for its length field.
    Bytes tail (6, 0);
    // The tag takes bytes 2 to 5, the last four of the block. findChunk needs a length field
    // behind it and returns null, while findLastTag needs only the tag and still finds it.
    writeUInt32 (tagEdtb, tail.data() + 2);
    EXPECT_EQ (findChunk (blockOf (tail), 0, tagEdtb, length), nullptr);
    EXPECT_NE (findLastTag (blockOf (tail), tagEdtb), nullptr);
}

TEST_F (PatchChunks, ExtractJsonAfterTag)
{
    static constexpr uint32_t tag = makeChunkTag ("PRME");

    const auto withTag = [] (const std::string& text)
    {
        // The text before the tag holds a complete object, so a search that began at the start of
        // the block would return "{no}". The tag goes to byte 8, the length to byte 12 and the
        // text to byte 16.
        Bytes b = textBytes ("junk{no}");
        b.resize (b.size() + 8);
        writeUInt32 (tag, b.data() + 8);
        writeUInt32 (static_cast<uint32_t> (text.size()), b.data() + 12);
        b.insert (b.end(), text.begin(), text.end());
        return blockOf (b);
    };

    // The extraction counts braces and knows nothing of JSON strings. For {"t":"}"}rest} the depth
    // goes to 1 at the first brace and back to 0 at the quoted one, so the result stops there. An
    // object that never gets back to depth 0 gives an empty string. Without the tag, only the last
    // four bytes are searched: "a{b}" gives "{b}", but "ab{b" gives nothing.
    const struct
    {
        const char* what;
        juce::MemoryBlock block;
        juce::String expected;
    } cases[] = {
        {"nested object after the tag", withTag ("xx{a:{b:1}}yy"), "{a:{b:1}}"},
        {"braces inside quotes count", withTag ("{\"t\":\"}\"}rest}"), "{\"t\":\"}"},
        {"closing brace before the first opening one is skipped", withTag ("}{q}"), "{q}"},
        {"unbalanced object", withTag ("{a:{b:1}"), ""},
        {"no brace", withTag ("plain text"), ""},
        {"no tag: only the last four bytes are looked at", blockOf (textBytes ("{abc}....a{b}")), "{b}"},
        {"no tag and no object in the last four bytes", blockOf (textBytes ("{abc}....ab{b")), ""},
        {"UTF-8 text", withTag ("{\"n\":\"\xe6\x97\xa5\"}"), juce::String::fromUTF8 ("{\"n\":\"\xe6\x97\xa5\"}")},
        {"empty block", juce::MemoryBlock(), ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (extractJsonAfterTag (c.block, tag), c.expected) << c.what;
}

TEST_F (PatchChunks, ReplaceChunkText)
{
    // The new length is the text rounded up to a multiple of four: 5 letters take 8 bytes, 2 take
    // 4, 8 take 8 and none take 0. The cases cover a block that grows, one that shrinks and a
    // chunk that becomes empty but keeps its header.
    const struct
    {
        const char* what;
        std::string oldText;
        std::string newText;
        uint32_t newLength;
    } cases[] = {
        {"five letters over four", "abcd", "Hello", 8},
        {"empty text removes the old one", "abcdef", "", 0},
        {"a multiple of four gets no terminator", "ab", "12345678", 8},
        {"shorter", "a long comment", "hi", 4},
    };

    for (const auto& c : cases)
    {
        PatchBlockBuilder b;
        b.effectIds = {effectA, 0};
        b.englishComment = c.oldText;
        // A second comment chunk is present, so the byte comparison also shows that other chunks
        // come through the change intact.
        b.japaneseComment = std::string ("\x93\xfa");
        auto block = b.build();
        const auto before = block.getSize();
        // The size of the old data is its padded size. "a long comment" has 14 letters but takes
        // 16 bytes, so replacing it with "hi" makes the block 12 bytes shorter.
        const auto oldLength = PatchBlockBuilder::paddedText (c.oldText).size();

        ASSERT_TRUE (replaceChunkText (block, tagTxe1, c.newText)) << c.what;

        // The result is exactly what the writer would have built with the new text.
        b.englishComment = c.newText;
        EXPECT_EQ (bytesOf (block), b.buildBytes()) << c.what;
        EXPECT_EQ (block.getSize(), before - oldLength + c.newLength) << c.what;
        // The length in the header must follow the new size. The parser refuses a block whose
        // header claims more bytes than there are, and cuts one whose header claims fewer.
        EXPECT_EQ (readUInt32 (static_cast<const uint8_t*> (block.getData()) + 4), block.getSize()) << c.what;
    }
}

TEST_F (PatchChunks, ReplaceChunkTextFindsOnlyRealChunks)
{
    // A name and an effect id that spell a tag must not be taken for the chunk.
    PatchBlockBuilder b;
    b.name = "TXE1xxxx";
    // Both decoys lie before the chunk list, so a plain byte search would hit them first and
    // overwrite the name or the id list.
    b.effectIds = {tagTxe1, 0};
    b.englishComment = std::string ("old");
    auto block = b.build();

    ASSERT_TRUE (replaceChunkText (block, tagTxe1, "new text"));
    b.englishComment = std::string ("new text");
    EXPECT_EQ (bytesOf (block), b.buildBytes());

    // A refusal must leave the block byte for byte as it was, so nothing may be moved or resized
    // before the chunk has been found. The last case claims 1000 ids, which puts the start of the
    // chunk list 4000 bytes on, far outside the block.
    const struct
    {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"no such chunk",
         []
         {
             PatchBlockBuilder x;
             x.englishComment.reset();
             return x.buildBytes();
         }()},
        {"not a patch block", Bytes (64, 0)},
        {"too short for the header", Bytes{'P', 'T', 'C', 'F', 0, 0, 0, 0}},
        {"id list longer than the block",
         []
         {
             auto x = PatchBlockBuilder().buildBytes();
             writeUInt32 (1000, x.data() + PatchBlockLayout::unitCountOffset);
             return x;
         }()},
    };

    for (const auto& r : refused)
    {
        auto target = blockOf (r.bytes);
        EXPECT_FALSE (replaceChunkText (target, tagTxe1, "x")) << r.what;
        EXPECT_EQ (bytesOf (target), r.bytes) << r.what;
    }
}

TEST_F (PatchChunks, ReplaceChunkTextCutsAChunkThatRunsPastTheEnd)
{
    PatchBlockBuilder b;
    b.englishComment = std::string ("12345678");
    // With units and values left out, the comment is the last chunk, so shortening the block cuts
    // into its data: 5 of the 8 bytes remain while its length still says 8.
    b.withEdtb = false;
    b.withValues = false;
    auto bytes = b.buildBytes();
    bytes.resize (bytes.size() - 3); // the comment's data is cut short
    auto block = blockOf (bytes);

    ASSERT_TRUE (replaceChunkText (block, tagTxe1, "abc"));
    // The old data is taken to end where the block ends. The result is then a well-formed block
    // again, with both the chunk length and the header length corrected.
    b.englishComment = std::string ("abc");
    EXPECT_EQ (bytesOf (block), b.buildBytes());
}

//==============================================================================
TEST_F (PatchBitFields, PackedValuesReadBackWithinTheirBytes)
{
    const struct
    {
        const char* what;
        const int* widths;
        int count;
        size_t bytes;
    } tables[] = {
        {"PRM2", prm2FieldWidths.data(), static_cast<int> (prm2FieldWidths.size()), 32},
        {"PPRM", pprmFieldWidths.data(), static_cast<int> (pprmFieldWidths.size()), 11},
        {"EDTB", edtbFieldWidths.data(), static_cast<int> (edtbFieldWidths.size()), 24},
    };

    // The fixed seed gives the same values on every run, so a failing round can be repeated.
    std::mt19937 random (5);

    for (const auto& t : tables)
    {
        for (int round = 0; round < 50; ++round)
        {
            std::vector<uint32_t> values (static_cast<size_t> (t.count)), expected (values.size());

            for (size_t i = 0; i < values.size(); ++i)
            {
                // All ones, zero and random values, some wider than their field.
                values[i] = round == 0 ? 0xFFFFFFFFu : round == 1 ? 0u : static_cast<uint32_t> (random());
                // Packing must cut a value to its field instead of letting the upper bits run into
                // the next one, which the round of all ones shows best. Widths of 32 are handled
                // apart, because shifting a 32-bit value by 32 is undefined in C++.
                expected[i] = t.widths[i] >= 32 ? values[i] : values[i] & ((1u << t.widths[i]) - 1u);
            }

            // Four spare zero bytes follow the fields, to show any write past their end.
            Bytes out (t.bytes + 4, 0);
            packBitFields (out.data(), values.data(), t.count, t.widths);

            for (size_t i = t.bytes; i < out.size(); ++i)
                ASSERT_EQ (out[i], 0) << t.what << ": wrote past the fields";

            // The copy has no spare bytes, so a sanitizer can catch an unpacker that reads a whole
            // word beyond the last field.
            const Bytes exact (out.begin(), out.begin() + static_cast<std::ptrdiff_t> (t.bytes));
            std::vector<uint32_t> back (values.size());
            unpackBitFields (exact.data(), back.data(), t.count, t.widths);
            ASSERT_EQ (back, expected) << t.what << ", round " << round;
        }
    }
}

TEST_F (PatchBitFields, FieldsSitWhereTheLayoutPutsThem)
{
    // On flag in bit 0 of byte 0, the 29-bit effect id from bit 1 to bit 5 of byte 3.
    uint32_t fields[21]{};
    fields[0] = 1;
    fields[1] = 0x1ABCDEF1;
    fields[2] = 0xFFF;
    Bytes record (24, 0);
    packBitFields (record.data(), fields, 21, edtbFieldWidths.data());
    // The low 30 bits hold both fields: the flag in bit 0 and the id shifted up by one. The mask
    // drops bits 30 and 31, which already belong to the first parameter.
    EXPECT_EQ (readUInt32 (record.data()) & 0x3FFFFFFFu, (0x1ABCDEF1u << 1) | 1u);
    EXPECT_EQ (record[3] & 0xC0, 0xC0); // the first parameter's two lowest bits
    // The parameter covers bits 30 to 41, so it starts in byte 3, fills byte 4 and ends in byte 5.
    // That checks a read across two byte borders.
    EXPECT_EQ (readBitField (record.data(), 30, 12), 0xFFFu);

    // The last PRM2 field fills bits 228 to 255 exactly.
    uint32_t values[26]{};
    values[25] = 0x0FEDCBA9;
    Bytes prm2 (32, 0);
    packBitFields (prm2.data(), values, 26, prm2FieldWidths.data());
    // Bit 228 is bit 4 of byte 28, so the last word holds the value shifted up by four,
    // 0xFEDCBA90. Its low four bits belong to the field before, which is zero here.
    EXPECT_EQ (readUInt32 (prm2.data() + 28), 0x0FEDCBA9u << 4);
}

//==============================================================================
TEST_F (PatchBlockDecode, DecodesEveryField)
{
    const auto b = typicalPatch();
    const auto block = b.build();
    DevicePatch patch;

    ASSERT_TRUE (parsePatchBlock (block, patch));

    EXPECT_EQ (patch.unitCount, 9u);
    EXPECT_EQ (patch.unitCountByte, 9);
    EXPECT_EQ (patch.name, "Lead Tone");
    EXPECT_EQ (patch.comment, "Hello");
    EXPECT_EQ (patch.generationMask, 2u);
    EXPECT_EQ (patch.capabilityMask, 0x8000000100000003ull);
    // The id list is kept as stored, with the continuation marker and the empty slots. Only
    // unitParams is condensed.
    EXPECT_EQ (patch.effectIds, b.effectIds);
    EXPECT_EQ (patch.values, b.values);
    ASSERT_NE (patch.rawBlock, nullptr);
    // The record keeps the source bytes, since storeNameAndComment later writes into them.
    EXPECT_EQ (*patch.rawBlock, block);
    EXPECT_TRUE (patch.flaggedEffectIds.empty());

    // Ids A, B, 1, 0, rhythm, 0...: B is double-width, so 8 units for 9 records.
    ASSERT_EQ (patch.unitParams.size(), 8u);
    EXPECT_EQ (patch.unitParams[0].effectId, effectA);
    EXPECT_TRUE (patch.unitParams[0].on);
    EXPECT_FALSE (patch.unitParams[0].doubleWidth);
    EXPECT_EQ (patch.unitParams[1].effectId, effectB);
    EXPECT_TRUE (patch.unitParams[1].doubleWidth);
    EXPECT_EQ (patch.unitParams[2].effectId, 0u);
    EXPECT_FALSE (patch.unitParams[2].on) << "an empty unit is never on";
    EXPECT_EQ (patch.unitParams[3].effectId, rhythm);
    EXPECT_FALSE (patch.unitParams[3].on) << "category 0x1E is never on";

    const auto records = *b.records;
    EXPECT_EQ (patch.unitParams[0].params, std::vector<uint32_t> (records[0].params.begin(), records[0].params.end()));
    // Unit 3 takes its parameters from record 4, because record 2 was used up as the second half
    // of effectB. From there on, unit and record indexes differ by one.
    EXPECT_EQ (patch.unitParams[3].params, std::vector<uint32_t> (records[4].params.begin(), records[4].params.end()));
}

TEST_F (PatchBlockDecode, NameOfTenBytesHasNoTerminator)
{
    PatchBlockBuilder b;
    b.name = "ABCDEFGHIJ";
    const auto bytes = b.buildBytes();
    EXPECT_EQ (bytes[PatchBlockLayout::nameOffset + 9], 'J');
    EXPECT_EQ (bytes[PatchBlockLayout::effectIdsOffset], 'T') << "the comment chunk follows at once";

    DevicePatch patch;
    ASSERT_TRUE (parsePatchBlock (blockOf (bytes), patch));
    EXPECT_EQ (patch.name, "ABCDEFGHIJ");
}

TEST_F (PatchBlockDecode, GenerationPicksTheValueChunk)
{
    std::array<uint32_t, 26> prm2Values{}, pprmValues{};

    // These numbers are compared without a mask, so each one, up to 26, must fit its field.
    for (size_t i = 0; i < 26; ++i)
        prm2Values[i] = static_cast<uint32_t> (i + 1);

    for (size_t i = 0; i < 12; ++i)
        pprmValues[i] = static_cast<uint32_t> (100 + i) & ((1u << pprmFieldWidths[i]) - 1);

    const auto prm2Only = prm2Values;
    std::array<uint32_t, 26> pprmOnly{};
    std::copy (pprmValues.begin(), pprmValues.begin() + 12, pprmOnly.begin());
    std::array<uint32_t, 26> untouched{};
    untouched.fill (0xABCD);

    // Bit 1 selects "PRM2" and wins over bit 0, as mask 3 shows. Masks 0 and 1 select "PPRM". With
    // only higher bits set, neither chunk is read, yet the parse succeeds and the old values stay.
    const struct
    {
        uint32_t generationMask;
        std::array<uint32_t, 26> expected;
    } cases[] = {
        {0, pprmOnly}, {1, pprmOnly}, {2, prm2Only}, {3, prm2Only}, {4, untouched}, {0x80000000u, untouched},
    };

    for (const auto& c : cases)
    {
        PatchBlockBuilder b;
        b.generationMask = c.generationMask;
        b.effectIds = {effectA};
        // The builder's own value chunk is left out and both kinds are added by hand, so the
        // choice depends on the mask and not on which chunk is there.
        b.withValues = false;
        b.extraChunks = {{tagPrm2, PatchBlockBuilder::valueData (tagPrm2, prm2Values)},
                         {tagPprm, PatchBlockBuilder::valueData (tagPprm, pprmValues)}};

        DevicePatch patch;
        // A fill value that neither chunk contains tells values the decoder left alone from values
        // it set to zero.
        patch.values.fill (0xABCD);
        ASSERT_TRUE (parsePatchBlock (b.build(), patch)) << "mask " << c.generationMask;

        // "PPRM" fills the first 12 values and leaves the rest as they were.
        auto expected = c.expected;

        if (c.generationMask <= 1)
            std::fill (expected.begin() + 12, expected.end(), 0xABCD);

        EXPECT_EQ (patch.values, expected) << "mask " << c.generationMask;
    }
}

TEST_F (PatchBlockDecode, CommentOfTheInterfaceLanguage)
{
    const std::string japanese = "\x93\xfa\x96\x7b\x8c\xea"; // Shift-JIS

    // A block must hold the comment of the language in use, and the other language is no
    // substitute. Japanese text is stored as Shift-JIS and handed out as UTF-8.
    const struct
    {
        const char* what;
        bool english;
        bool withEnglish;
        bool withJapanese;
        bool accepted;
        std::string comment;
    } cases[] = {
        {"English reads TXE1", true, true, true, true, "Hello"},
        {"Japanese reads TXJ1, converted", false, true, true, true, "日本語"},
        {"English without TXE1", true, false, true, false, ""},
        {"Japanese without TXJ1 does not fall back", false, true, false, false, ""},
    };

    for (const auto& c : cases)
    {
        setEnglish (c.english);
        auto b = typicalPatch();
        b.englishComment = c.withEnglish ? std::optional<std::string> ("Hello") : std::nullopt;
        b.japaneseComment = c.withJapanese ? std::optional<std::string> (japanese) : std::nullopt;

        auto patch = sentinelPatch();
        const auto before = patch;
        ASSERT_EQ (parsePatchBlock (b.build(), patch), c.accepted) << c.what;

        // Header fields, name and ids are read either way.
        EXPECT_EQ (patch.name, "Lead Tone") << c.what;
        EXPECT_EQ (patch.unitCount, 9u) << c.what;
        EXPECT_EQ (patch.generationMask, 2u) << c.what;
        EXPECT_EQ (patch.effectIds, b.effectIds) << c.what;

        if (c.accepted)
        {
            EXPECT_EQ (patch.comment, c.comment) << c.what;
            EXPECT_EQ (patch.unitParams.size(), 8u) << c.what;
            EXPECT_EQ (patch.values, b.values) << c.what;
        }
        else
        {
            // Comment, units, values and the raw block stay as they were.
            EXPECT_EQ (patch.comment, before.comment) << c.what;
            EXPECT_EQ (patch.unitParams.size(), before.unitParams.size()) << c.what;
            EXPECT_EQ (patch.values, before.values) << c.what;
            EXPECT_EQ (patch.rawBlock, before.rawBlock) << c.what;
        }
    }
}

TEST_F (PatchBlockDecode, CommentEndsAtItsFirstZeroByteOrItsLength)
{
    const struct
    {
        const char* what;
        Bytes data;
        std::string comment;
    } cases[] = {
        {"padded text", {'H', 'e', 'l', 'l', 'o', 0, 0, 0}, "Hello"},
        {"text filling the chunk", {'a', 'b', 'c', 'd'}, "abcd"},
        {"empty chunk", {}, ""},
        {"zero byte inside", {'a', 0, 'b', 'c'}, "a"},
    };

    for (const auto& c : cases)
    {
        PatchBlockBuilder b;
        // The builder's comment is removed so that the hand-made chunk is the only "TXE1" in the
        // block.
        b.englishComment.reset();
        b.extraChunks = {{tagTxe1, c.data}};
        DevicePatch patch;
        ASSERT_TRUE (parsePatchBlock (b.build(), patch)) << c.what;
        EXPECT_EQ (patch.comment, c.comment) << c.what;
    }
}

TEST_F (PatchBlockDecode, RefusesMalformedBlocksAndKeepsTheRecord)
{
    const auto good = typicalPatch().buildBytes();
    const size_t edtb = chunkOffset (good, tagEdtb);
    const size_t prm2 = chunkOffset (good, tagPrm2);
    const size_t comment = chunkOffset (good, tagTxe1);

    // This damages finished bytes in one place, so every other length still agrees. The second
    // helper changes the builder instead, which gives blocks whose lengths are consistent but
    // whose content is wrong.
    const auto with = [&good] (auto change)
    {
        auto b = good;
        change (b);
        return b;
    };

    const auto builtWith = [] (auto change)
    {
        auto b = typicalPatch();
        change (b);
        return b.buildBytes();
    };

    // Several lengths are chosen to overflow 32-bit arithmetic. A count of 0x40000000 times 4
    // wraps to 0, and 0xFFFFFFFF times 4 wraps to 0xFFFFFFFC, which is -4 when signed. A comment
    // length of 0xFFFFFFF8 plus the 8-byte header wraps to 0, so a chunk walk would stand still.
    // Comparing a length with the bytes that remain avoids all of these.
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {'P', 'T', 'C'}},
        {"only the tag", textBytes ("PTCF")},
        {"wrong tag", with ([] (Bytes& b) { b[3] = 'X'; })},
        {"tag not at the start",
         [&good]
         {
             Bytes b (4, 0);
             b.insert (b.end(), good.begin(), good.end());
             return b;
         }()},
        {"length field beyond the data",
         with ([] (Bytes& b) { writeUInt32 (static_cast<uint32_t> (b.size() + 1), b.data() + 4); })},
        {"length field inside the header", with ([] (Bytes& b) { writeUInt32 (0x20, b.data() + 4); })},
        {"length field inside the id list", with ([] (Bytes& b) { writeUInt32 (0x30, b.data() + 4); })},
        {"length field cutting the last chunk",
         with ([] (Bytes& b) { writeUInt32 (static_cast<uint32_t> (b.size() - 1), b.data() + 4); })},
        {"unit count beyond the block", with ([] (Bytes& b) { writeUInt32 (0x40000000, b.data() + 0x0C); })},
        {"unit count of all ones", with ([] (Bytes& b) { writeUInt32 (0xFFFFFFFF, b.data() + 0x0C); })},
        {"comment length beyond the block",
         with ([comment] (Bytes& b) { writeUInt32 (0x7FFFFFFF, b.data() + comment + 4); })},
        {"negative comment length", with ([comment] (Bytes& b) { writeUInt32 (0xFFFFFFF8, b.data() + comment + 4); })},
        {"EDTB length beyond the block", with ([edtb] (Bytes& b) { writeUInt32 (100000, b.data() + edtb + 4); })},
        {"EDTB shorter than its records", builtWith ([] (PatchBlockBuilder& b) { b.records->pop_back(); })},
        {"PRM2 shorter than 32 bytes", builtWith (
                                           [] (PatchBlockBuilder& b)
                                           {
                                               b.withValues = false;
                                               b.extraChunks = {{tagPrm2, Bytes (31, 0)}};
                                           })},
        {"PPRM shorter than 11 bytes", builtWith (
                                           [] (PatchBlockBuilder& b)
                                           {
                                               b.generationMask = 1;
                                               b.withValues = false;
                                               b.extraChunks = {{tagPprm, Bytes (10, 0)}};
                                           })},
        {"PRM2 length beyond the block", with ([prm2] (Bytes& b) { writeUInt32 (33, b.data() + prm2 + 4); })},
        {"continuation before any effect", builtWith (
                                               [] (PatchBlockBuilder& b)
                                               {
                                                   // Id and record are changed together, so the block
                                                   // is refused only because a continuation has no
                                                   // effect before it to widen.
                                                   b.effectIds[0] = 1;
                                                   (*b.records)[0].effectId = 1;
                                               })},
    };

    for (const auto& c : cases)
    {
        auto patch = sentinelPatch();
        const auto before = patch;
        EXPECT_FALSE (parsePatchBlock (blockOf (c.bytes), patch)) << c.what;
        // Unlike with a missing comment, not even the name or the ids may change, so the whole
        // structure has to be checked before the first field is written.
        expectSamePatch (patch, before, c.what);
    }
}

TEST_F (PatchBlockDecode, EveryTruncationIsRefused)
{
    const auto good = typicalPatch().buildBytes();

    // The full size is left out, since that block is valid. Shorter cuts end inside the header,
    // the name, the id list or a chunk, and the header length then claims more bytes than are
    // there.
    for (size_t n = 0; n < good.size(); ++n)
    {
        // An exact copy, so that the sanitizers see any read past its end.
        const Bytes cut (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (n));
        auto patch = sentinelPatch();
        const auto before = patch;
        ASSERT_FALSE (parsePatchBlock (blockOf (cut), patch)) << "cut to " << n;
        expectSamePatch (patch, before, "cut to " + std::to_string (n));
    }
}

TEST_F (PatchBlockDecode, BlocksWithoutUnitsOrValuesKeepThoseParts)
{
    auto patch = sentinelPatch();
    patch.values.fill (9);

    auto b = typicalPatch();
    // Unit and value chunks are optional: their absence is no error, and the record keeps its old
    // units and values. The name, ids and comment are replaced all the same.
    b.withEdtb = false;
    b.withValues = false;
    ASSERT_TRUE (parsePatchBlock (b.build(), patch));

    EXPECT_EQ (patch.unitParams.size(), 2u) << "units stay";
    EXPECT_EQ (patch.values[25], 9u) << "values stay";
    EXPECT_EQ (patch.comment, "Hello");
    EXPECT_EQ (patch.effectIds, b.effectIds);

    // No units at all: the comment chunk may follow the header at once.
    PatchBlockBuilder empty;
    empty.englishComment = std::string ("none");
    DevicePatch fresh;
    ASSERT_TRUE (parsePatchBlock (empty.build(), fresh));
    EXPECT_EQ (fresh.unitCount, 0u);
    EXPECT_EQ (fresh.comment, "none");
    EXPECT_TRUE (fresh.unitParams.empty());
}

TEST_F (PatchBlockDecode, ZeroExtendedBlockIsCutToItsLength)
{
    // The pedal's dumps are zero-extended to its patch size.
    const auto good = typicalPatch().buildBytes();
    auto padded = good;
    padded.resize (good.size() + 300, 0);

    DevicePatch patch;
    ASSERT_TRUE (parsePatchBlock (blockOf (padded), patch));
    // The header length decides where the block ends, so 300 extra bytes are accepted but not
    // kept. Writing the block out later gives its real size.
    EXPECT_EQ (bytesOf (*patch.rawBlock), good);
}

TEST_F (PatchBlockDecode, TagsInsideTextsAndUnknownChunksAreNotTakenForChunks)
{
    auto b = typicalPatch();
    b.name = "EDTBPRM2";
    // The length of 20 is needed because the text holds zero bytes, at which a plain literal would
    // end. The text imitates chunk headers with small, believable lengths, so a byte search would
    // stop here instead of at the real chunks.
    b.englishComment = std::string ("EDTB\x01\x00\x00\x00PRM2\x02\x00\x00\x00TXE1", 20);
    b.extraChunks = {{makeChunkTag ("XTRA"), textBytes ("PPRM and EDTB inside")}};
    // Unknown chunks are skipped by their length. The 12 zero bytes matter if that goes wrong:
    // read as headers, they look like an empty tag with length 0.
    b.extraChunks.insert (b.extraChunks.begin(), {makeChunkTag ("ZZZZ"), Bytes (12, 0)});

    DevicePatch patch;
    ASSERT_TRUE (parsePatchBlock (b.build(), patch));
    // The decoded comment ends at the first zero byte, right after the 01, although the chunk
    // itself holds 20 bytes.
    EXPECT_EQ (patch.comment, std::string ("EDTB\x01", 5));
    EXPECT_EQ (patch.name, "EDTBPRM2");
    EXPECT_EQ (patch.unitParams.size(), 8u);
    EXPECT_EQ (patch.values, b.values);
}

TEST_F (PatchBlockDecode, DecodingIntoAUsedRecordReplacesItsUnits)
{
    DevicePatch patch;
    ASSERT_TRUE (parsePatchBlock (typicalPatch().build(), patch));
    // secondOn is not part of the block. A decode must neither clear it nor take it from
    // elsewhere, so it is set by hand here and looked for again below.
    patch.unitParams[0].secondOn = true;
    patch.unitParams[1].secondOn = true;
    ASSERT_EQ (patch.unitParams.size(), 8u);

    PatchBlockBuilder smaller;
    smaller.effectIds = {effectB, effectA, 1};
    ASSERT_TRUE (parsePatchBlock (smaller.build(), patch));

    // Three ids with one continuation give two units, so the list must shrink from eight.
    ASSERT_EQ (patch.unitParams.size(), 2u) << "no stale units after the decoded ones";
    EXPECT_EQ (patch.unitParams[0].effectId, effectB);
    // The width follows from the next id alone. effectB is followed by effectA here and is single,
    // while effectA is followed by 1 and becomes double-width.
    EXPECT_FALSE (patch.unitParams[0].doubleWidth) << "the flag is decoded again";
    // The flag belongs to the position in the list: it stays with unit 0 although the effect there
    // has changed.
    EXPECT_TRUE (patch.unitParams[0].secondOn) << "the pedal reports it apart from the block";
    EXPECT_TRUE (patch.unitParams[1].doubleWidth);
    EXPECT_EQ (patch.effectIds, smaller.effectIds);
}

//==============================================================================
TEST_F (PatchBlockRoundTrip, StoringUnchangedTextsGivesTheSameBytes)
{
    std::vector<std::pair<std::string, PatchBlockBuilder>> blocks;

    // Lengths 0 to 5 cover every remainder of a division by four, so each possible padding is
    // rewritten at least once. The 31-byte text is filled up to 32.
    for (const char* comment : {"", "a", "ab", "abc", "abcd", "abcde", "A longer comment, 31 bytes long"})
    {
        auto b = typicalPatch();
        b.englishComment = std::string (comment);
        blocks.emplace_back (std::string ("English comment '") + comment + "'", b);
    }

    {
        auto b = typicalPatch();
        b.name = "TenLetters";
        // The bytes for tilde and backslash must come back as they are. Some Shift-JIS tables map
        // these two codes to other characters, which would change the stored bytes.
        b.japaneseComment = std::string ("\x83\x4d\x83\x5e\x81\x5b ~\\");
        blocks.emplace_back ("Japanese comment in TXJ1", b);
    }

    {
        PatchBlockBuilder b; // 11-slot "PPRM" patch, no units set
        b.generationMask = 1;
        b.effectIds.assign (11, 0);
        b.englishComment = std::string ("x");
        b.japaneseComment = std::string();
        blocks.emplace_back ("PPRM patch", b);
    }

    for (bool english : {true, false})
    {
        setEnglish (english);

        for (const auto& [what, builder] : blocks)
        {
            // In Japanese mode a block without a "TXJ1" chunk is refused, so there would be
            // nothing to store.
            if (!english && !builder.japaneseComment)
                continue;

            const auto bytes = builder.buildBytes();
            DevicePatch patch;
            ASSERT_TRUE (parsePatchBlock (blockOf (bytes), patch)) << what;
            patch.storeNameAndComment();
            EXPECT_EQ (bytesOf (*patch.rawBlock), bytes) << what << (english ? " (English)" : " (Japanese)");
        }
    }
}

TEST_F (PatchBlockRoundTrip, PackingTheDecodedValuesGivesTheChunkBytes)
{
    for (uint32_t generationMask : {1u, 2u})
    {
        auto b = typicalPatch();
        b.generationMask = generationMask;
        const auto bytes = b.buildBytes();
        DevicePatch patch;
        ASSERT_TRUE (parsePatchBlock (blockOf (bytes), patch));

        const bool prm2 = generationMask == 2;
        // The 8 skips tag and length, so the comparison starts at the chunk's data.
        const size_t at = chunkOffset (bytes, prm2 ? tagPrm2 : tagPprm) + 8;
        // The buffer has the exact size of the data, 32 bytes for 26 fields or 11 bytes for 12, so
        // unused bits at the end are compared too.
        Bytes packed (prm2 ? 32 : 11, 0);
        packBitFields (packed.data(), patch.values.data(), prm2 ? 26 : 12,
                       prm2 ? prm2FieldWidths.data() : pprmFieldWidths.data());
        EXPECT_EQ (packed, Bytes (bytes.begin() + static_cast<std::ptrdiff_t> (at),
                                  bytes.begin() + static_cast<std::ptrdiff_t> (at + packed.size())))
            << "mask " << generationMask;

        // The units of plain effects pack back into their records as well.
        const size_t edtb = chunkOffset (bytes, tagEdtb) + 8;
        uint32_t fields[21]{};
        // A record has 21 fields: the on flag, the effect id and 19 parameters. Unit 0 suits this
        // check because it is a single record and its on flag is decoded unchanged.
        fields[0] = patch.unitParams[0].on ? 1 : 0;
        fields[1] = patch.unitParams[0].effectId;
        std::copy (patch.unitParams[0].params.begin(), patch.unitParams[0].params.end(), fields + 2);
        Bytes record (24, 0);
        packBitFields (record.data(), fields, 21, edtbFieldWidths.data());
        EXPECT_EQ (record, Bytes (bytes.begin() + static_cast<std::ptrdiff_t> (edtb),
                                  bytes.begin() + static_cast<std::ptrdiff_t> (edtb + 24)));
    }
}

TEST_F (PatchBlockRoundTrip, NewNameAndCommentReachEveryCopy)
{
    const auto original = typicalPatch().buildBytes();
    DevicePatch patch;
    ASSERT_TRUE (parsePatchBlock (blockOf (original), patch));
    // Copying a record shares its raw block instead of duplicating it. The new texts are written
    // into that shared block, so every copy of the record sees them.
    const DevicePatch copy = patch;

    patch.name = "Renamed";
    patch.comment = "A new comment";
    patch.storeNameAndComment();

    // The pointer must not change even though the comment needs more room. If the store made a new
    // block, the copy would keep the old texts.
    ASSERT_EQ (copy.rawBlock, patch.rawBlock);
    DevicePatch reread;
    ASSERT_TRUE (parsePatchBlock (*copy.rawBlock, reread));
    EXPECT_EQ (reread.name, "Renamed");
    EXPECT_EQ (reread.comment, "A new comment");
    EXPECT_EQ (reread.effectIds, patch.effectIds);
    EXPECT_EQ (reread.values, patch.values);
    EXPECT_EQ (reread.unitParams.size(), patch.unitParams.size());

    // A name longer than the field keeps its first 10 bytes.
    patch.name = "Much too long a name";
    patch.storeNameAndComment();
    ASSERT_TRUE (parsePatchBlock (*copy.rawBlock, reread));
    EXPECT_EQ (reread.name, "Much too l");

    // Without a block nothing happens.
    DevicePatch blockless;
    // Records that were never decoded have no raw block. The call must accept that and must not
    // create one.
    blockless.name = "x";
    blockless.storeNameAndComment();
    EXPECT_EQ (blockless.rawBlock, nullptr);
}

TEST_F (PatchBlockRoundTrip, JapaneseCommentsTravelAsShiftJis)
{
    setEnglish (false);
    auto b = typicalPatch();
    b.englishComment = std::string ("English stays");
    // The chunk is there but empty. Storing can therefore fill it, since it replaces existing
    // chunks and the Japanese parse needs one to be present.
    b.japaneseComment = std::string();
    DevicePatch patch;
    ASSERT_TRUE (parsePatchBlock (b.build(), patch));

    patch.comment = "日本語のパッチ ~";
    patch.name = "日本語の名前"; // 18 bytes of UTF-8: the block keeps the first 10 raw bytes
    patch.storeNameAndComment();

    const auto bytes = bytesOf (*patch.rawBlock);
    const size_t txj1 = chunkOffset (bytes, tagTxj1);
    // Seven double-byte characters and two single-byte ones make 16 bytes. That is a multiple of
    // four, so no terminator follows and the text must be read by its length.
    EXPECT_EQ (readUInt32 (bytes.data() + txj1 + 4), 16u);
    EXPECT_EQ (bytesToString (bytes.data() + txj1 + 8, 16),
               "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x70\x83\x62\x83\x60 ~");
    const size_t txe1 = chunkOffset (bytes, tagTxe1);
    // Only the comment of the current language is rewritten, and the English one keeps its bytes.
    EXPECT_EQ (bytesToString (bytes.data() + txe1 + 8, 16), "English stays");

    DevicePatch reread;
    ASSERT_TRUE (parsePatchBlock (*patch.rawBlock, reread));
    EXPECT_EQ (reread.comment, "日本語のパッチ ~");
    // Ten bytes hold three characters of three bytes and the first byte of the fourth. The name is
    // cut by bytes, not by characters, so it can end in an incomplete UTF-8 sequence.
    EXPECT_EQ (reread.name, std::string ("日本語の名前").substr (0, 10));

    setEnglish (true);
    ASSERT_TRUE (parsePatchBlock (*patch.rawBlock, reread));
    EXPECT_EQ (reread.comment, "English stays");
}

//==============================================================================
TEST_F (PatchFile, LoadPatchFile)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("PatchFileTest");
    // The folder has a fixed name, and a failed ASSERT below leaves the test before its final
    // cleanup. Files from such a run are removed here.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    const auto good = typicalPatch().build();
    auto noComment = typicalPatch();
    noComment.englishComment.reset();

    const auto write = [&folder] (const char* name, const juce::MemoryBlock& data)
    {
        auto f = folder.getChildFile (name);

        // Writing no bytes would delete the file: make an empty one instead.
        if (data.getSize() == 0)
        {
            EXPECT_TRUE (f.create().wasOk());
        }
        else
        {
            EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        }

        return f;
    };

    // The huge file is a good patch extended with zeros, which the parser alone would accept. Only
    // the size limit, passed by one byte, refuses it. The files are written while this table is
    // built, before the first load.
    const struct
    {
        const char* what;
        juce::File file;
        bool loaded;
    } cases[] = {
        {"a patch file", write ("good.qptc", good), true},
        {"missing file", folder.getChildFile ("missing.qptc"), false},
        {"empty file", write ("empty.qptc", {}), false},
        {"a folder", folder, false},
        {"not a patch", write ("text.qptc", juce::MemoryBlock ("just some text", 14)), false},
        {"no comment of the language", write ("nocomment.qptc", noComment.build()), false},
        {"larger than any patch",
         write ("huge.qptc",
                [&good]
                {
                    juce::MemoryBlock m (good);
                    m.setSize (static_cast<size_t> (maxPatchFileSize) + 1, true);
                    return m;
                }()),
         false},
    };

    for (const auto& c : cases)
    {
        auto patch = sentinelPatch();
        const auto before = patch;
        ASSERT_EQ (loadPatchFile (c.file, patch), c.loaded) << c.what;

        if (c.loaded)
        {
            EXPECT_EQ (patch.name, "Lead Tone") << c.what;
            EXPECT_EQ (*patch.rawBlock, good) << c.what;
        }
        else
        {
            // This holds for the file without a comment as well, where parsePatchBlock alone would
            // already have replaced the name and ids. A failed load must leave the caller's record
            // as it was.
            expectSamePatch (patch, before, c.what);
        }
    }

    folder.deleteRecursively();
}
