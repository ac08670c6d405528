// The ".qpcd" clip file: what the writer lays down, what the reader takes back, and the files
// the reader must refuse whole because their counts do not fit their size.
#include "controller/PatchClip.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Gives a slot block with one repeated byte, so a test can tell blocks apart by their fill. The
// default of 24 bytes is this suite's usual slot size, not a limit of the format.
juce::MemoryBlock record (uint8_t fill, size_t size = 24)
{
    // A block built with a size alone holds undefined bytes, so the fill below must cover its
    // whole length before any comparison.
    juce::MemoryBlock block (size);
    std::memset (block.getData(), fill, size);
    return block;
}

std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    // Copies the raw memory into a vector, which outlives the block and can be indexed and cut
    // into ranges by file offset.
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return {p, p + block.getSize()};
}

/** A hand-made file: header with N, T, then `data` bytes of slot data and the id part. */
std::vector<uint8_t> handMade (uint8_t n, uint32_t t, size_t dataBytes, int idCount, int idBytes)
{
    // Everything starts as zero, so the bytes not set below (the rest of the two masks, the four
    // bytes from 23) read as zero.
    std::vector<uint8_t> file (31, 0);
    file[0] = 0x02; // generation mask 2
    file[4] = 0x01; // capability mask 1
    // Four letters without a terminator; the zeros left in bytes 16 to 21 end the name, so it
    // reads back as "Hand".
    std::memcpy (&file[12], "Hand", 4);
    file[22] = n;
    // Low byte first: T = 1000 (0x3E8) becomes E8 03 00 00. T is written as given and is
    // independent of dataBytes, which is how a case can state a size that the file does not have.
    for (int i = 0; i < 4; ++i)
        file[27 + (size_t)i] = (uint8_t)(t >> (8 * i));
    file.resize (file.size() + dataBytes, 0x5A);

    // A negative count leaves out the id part including its count byte, so the file ends right
    // after the slot data. idBytes is likewise independent of idCount, to allow too few or too
    // many id bytes.
    if (idCount >= 0)
    {
        file.push_back ((uint8_t)idCount);
        file.resize (file.size() + (size_t)idBytes, 0x11);
    }

    return file;
}
} // namespace

TEST (PatchClip, WritesTheFileLayoutLittleEndian)
{
    PatchClip clip;
    clip.generationMask = 0x01020304;
    clip.capabilityMask = 0x1122334455667788ull;
    clip.name = "ABCDEFGHIJKL";
    // Different fills show both the order of the blocks and where the second one starts.
    clip.slotData = {record (0xA1), record (0xB2)};
    clip.effectIds = {0x0B000010, 1};

    const auto bytes = bytesOf (clip.toFileData());

    // Header, two blocks of 24, the id count byte and two ids of four bytes: 88 bytes. The
    // assertion stops the test here, since the fixed offsets below need that length.
    ASSERT_EQ (bytes.size(), 31u + 48u + 1u + 8u);
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    // The 64-bit mask fills bytes 4 to 11, lowest byte first, so its two end bytes are enough to
    // show the order.
    EXPECT_EQ (bytes[4], 0x88);
    EXPECT_EQ (bytes[11], 0x11);
    EXPECT_EQ (std::string (bytes.begin() + 12, bytes.begin() + 22), "ABCDEFGHIJ"); // no terminator
    EXPECT_EQ (bytes[22], 2);
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin() + 23, bytes.begin() + 27), (std::vector<uint8_t> (4, 0)));
    // The total size of the slot data, 2 * 24 = 48, not the size of one block.
    EXPECT_EQ (bytes[27], 48);
    EXPECT_EQ (bytes[31], 0xA1);
    EXPECT_EQ (bytes[31 + 24], 0xB2);
    // The id count follows the slot data: 31 + 48 = 79, and the ids start at 80.
    EXPECT_EQ (bytes[79], 2);
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin() + 80, bytes.begin() + 84), (std::vector<uint8_t>{0x10, 0, 0, 0x0B}));
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin() + 84, bytes.end()), (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST (PatchClip, ReadsBackWhatItWrote)
{
    struct Case
    {
        const char* what;
        std::string name, expectedName;
        int blocks;
        std::vector<uint32_t> ids;
    };

    const Case cases[] = {
        {"short name, one effect", "Lead", "Lead", 1, {0x01000020}},
        {"long name is cut to ten bytes", "ABCDEFGHIJKL", "ABCDEFGHIJ", 3, {0x0B000010, 1, 0x1F000001}},
        {"empty clip", "", "", 0, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PatchClip clip;
        // Both masks have their top and bottom bits set, so a value cut short or read in the wrong
        // byte order would not compare equal.
        clip.generationMask = 0x80000001;
        clip.capabilityMask = 0xFFFF000000000001ull;
        clip.name = c.name;

        // Blocks are filled with 0x10, 0x11, 0x12, so swapped blocks would fail the comparison
        // below.
        for (int i = 0; i < c.blocks; ++i)
            clip.slotData.push_back (record ((uint8_t)(0x10 + i)));

        clip.effectIds = c.ids;
        const auto data = clip.toFileData();

        // A fresh record, so what is compared below can have come from the file alone.
        PatchClip back;
        std::string error;
        ASSERT_TRUE (back.fromFileData (data.getData(), data.getSize(), error)) << error;
        EXPECT_EQ (back.generationMask, clip.generationMask);
        EXPECT_EQ (back.capabilityMask, clip.capabilityMask);
        EXPECT_EQ (back.name, c.expectedName);
        EXPECT_EQ (back.effectIds, c.ids);
        // Must hold before the loop, which indexes both vectors with the same counter.
        ASSERT_EQ (back.slotData.size(), clip.slotData.size());

        for (size_t i = 0; i < clip.slotData.size(); ++i)
            EXPECT_TRUE (back.slotData[i] == clip.slotData[i]) << "block " << i;
    }
}

TEST (PatchClip, AcceptsFilesWhoseCountsFitTheirSize)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        size_t blocks, blockSize, ids;
    };

    // The second case has N = 0 with T = 8: the reader has to step over the eight bytes to find
    // the id count at 39. In the last case one id uses four of the nine bytes and five are left
    // over.
    const Case cases[] = {
        {"32 bytes: no blocks, no data, no ids", handMade (0, 0, 0, 0, 0), 0, 0, 0},
        {"no blocks but slot data is skipped", handMade (0, 8, 8, 1, 4), 0, 0, 1},
        {"two blocks of 24", handMade (2, 48, 48, 2, 8), 2, 24, 2},
        {"bytes after the last id are ignored", handMade (1, 24, 24, 1, 9), 1, 24, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PatchClip clip;
        std::string error;
        ASSERT_TRUE (clip.fromFileData (c.file.data(), c.file.size(), error)) << error;
        EXPECT_EQ (clip.name, "Hand");
        EXPECT_EQ (clip.generationMask, 2u);
        EXPECT_EQ (clip.slotData.size(), c.blocks);
        EXPECT_EQ (clip.effectIds.size(), c.ids);

        // With no blocks this loop does not run, so the blockSize of the first two cases is not
        // compared.
        for (const auto& block : clip.slotData)
            EXPECT_EQ (block.getSize(), c.blockSize);
    }
}

TEST (PatchClip, RefusesABadFileWholeAndLeavesTheRecordAlone)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
    };

    // The wrapping size is the subtle one: 31 + 0xFFFFFFF0 in 32 bits gives 15, which would seem
    // to fit the 60-byte file. Three ids need 12 bytes where 8 are present, 25 bytes do not divide
    // by two, and two bytes cannot give four blocks even one byte each.
    const Case cases[] = {
        {"shorter than the header", std::vector<uint8_t> (30, 0)},
        {"slot data size beyond the end", handMade (1, 1000, 24, -1, 0)},
        {"slot data size wraps around", handMade (1, 0xFFFFFFF0u, 24, 1, 4)},
        {"ends before the id count", handMade (1, 24, 24, -1, 0)},
        {"ids run past the end", handMade (1, 24, 24, 3, 8)},
        {"blocks do not share the data evenly", handMade (2, 25, 25, 0, 0)},
        {"more blocks than bytes", handMade (4, 2, 2, 0, 0)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PatchClip clip;
        // Values set beforehand show that a refused file changes nothing. This matters most for
        // files that fail late, such as the one whose ids run past the end, where the name and
        // blocks before them are readable.
        clip.name = "kept";
        clip.effectIds = {7};
        std::string error;
        EXPECT_FALSE (clip.fromFileData (c.file.data(), c.file.size(), error));
        EXPECT_FALSE (error.empty());
        EXPECT_EQ (clip.name, "kept");
        EXPECT_EQ (clip.effectIds, std::vector<uint32_t>{7});
        EXPECT_TRUE (clip.slotData.empty());
    }
}
