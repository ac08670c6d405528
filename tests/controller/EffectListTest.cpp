// The pedal's effect-list file: its reader and the editor that the effect-list writes use to
// find and change entries, on small files built in the test.
#include "tests/controller/EffectListFixture.h"

#include "controller/EffectListEditor.h"
#include "controller/EffectListEntry.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

juce::MemoryBlock joined (const juce::MemoryBlock& a, const std::string& tail)
{
    juce::MemoryBlock out (a);
    out.append (tail.data(), tail.size());
    return out;
}

TEST (EffectListFile, ReaderFindsEveryEntryWithANonZeroIdInFileOrder)
{
    const ListBlock drives { 0x01, { { 0x01000010, "DRIVE.QM2" }, { 0x01000020, "FUZZ.QM2", "1.10", false } } };
    const ListBlock delays { 0x0B, { { 0x0B000010, "ECHO.QM2", "2.00", true, true } } };
    const ListBlock empty { 0x05, {} };
    const ListBlock onlyZero { 0x07, { { 0, "NONE.QM2" } } };

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        std::vector<uint32_t> ids;
    };

    const Case cases[] = {
        { "no bytes", {}, {} },
        { "three bytes", bytesOf (">>>"), {} },
        { "no block tag", bytesOf (std::string (200, 'x')), {} },
        { "an entry of id 0 only", listFile ({ onlyZero }), {} },
        { "two blocks", listFile ({ drives, delays }), { 0x01000010, 0x01000020, 0x0B000010 } },
        { "an empty block first", listFile ({ empty, delays }), { 0x0B000010 } },
        { "bytes before the first block", listFile ({ delays }, "HEADER>>"), { 0x0B000010 } },
        // The block end is followed by bytes that would make an entry with a non-zero id.
        { "bytes after the last block end", joined (listFile ({ empty }), std::string (30, '\x01')), {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (idsOf (parseEffectListBlock (c.file)), c.ids) << c.what;
}

TEST (EffectListFile, ReaderTakesNothingFromAnEntryCutShortByTheEndOfTheFile)
{
    const auto whole = listFile ({ { 0x01, { { 0x01000010, "DRIVE.QM2" }, { 0x01000020, "FUZZ.QM2" } } } });

    // Cut inside the second entry (its id bytes are gone): only the first lies inside the file.
    juce::MemoryBlock cut (whole.getData(), whole.getSize() - 4 - 10);
    EXPECT_EQ (idsOf (parseEffectListBlock (cut)), (std::vector<uint32_t> { 0x01000010 }));
}

TEST (EffectListFile, EntryFieldsRoundTripAndTextsEndAtTheirFirstNul)
{
    const ListEntry full { 0x1A0000FF, "ABCDEFGHIJKLM", "9.99", false, true, { 1, 2, 3 } };
    const auto entries = parseEffectListBlock (listFile ({ { 0x1A, { full, { 0x1A000001, "A.QM2", "1" } } } }));
    ASSERT_EQ (entries.size(), 2u);

    EXPECT_EQ (entries[0].getFileName(), "ABCDEFGHIJKLM");
    EXPECT_EQ (entries[0].getVersionText(), "9.99");
    EXPECT_EQ (entries[0].active, 0);
    EXPECT_EQ (entries[0].favorite, 1);
    EXPECT_EQ (entries[0].reserved, (std::array<uint8_t, 3> { 1, 2, 3 }));
    EXPECT_EQ (entries[1].getFileName(), "A.QM2");
    EXPECT_EQ (entries[1].getVersionText(), "1");

    // A name longer than the field is cut to its 13 bytes.
    EXPECT_EQ (EffectListEntry::make ("ABCDEFGHIJKLMNOP.QM2", "12345", false, 1, {}).getFileName(), "ABCDEFGHIJKLM");
    EXPECT_EQ (EffectListEntry::make ("A.QM2", "12345", false, 1, {}).getVersionText(), "1234");
}

TEST (EffectListFile, NewEntryGoesBehindTheLastLaterEntryWithALowerIdAndNeverBeforeTheFirstComparedOne)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> block;
        uint32_t id;
        bool alreadyListed;
        size_t index; // entry index the new one takes
    };

    const Case cases[] = {
        { "behind 0x18", { 0x0B000010, 0x0B000018, 0x0B000030 }, 0x0B000020, false, 2 },
        { "first compared is not the first", { 0x0B000010, 0x0B000030 }, 0x0B000020, false, 0 },
        { "behind the last lower one, not the first higher one", { 0x0B000010, 0x0B000018, 0x0B000030, 0x0B000019 },
          0x0B000020, false, 4 },
        { "id 0 entries do not count", { 0x0B000010, 0, 0x0B000030 }, 0x0B000020, false, 0 },
        { "listed first", { 0x0B000020, 0x0B000030 }, 0x0B000020, true, 0 },
        { "listed later", { 0x0B000010, 0x0B000030, 0x0B000020 }, 0x0B000020, true, 0 },
    };

    for (const auto& c : cases)
    {
        ListBlock block { 0x0B, {} };
        for (auto id : c.block)
            block.entries.push_back ({ id, "E.QM2" });

        auto file = listFile ({ block });
        EffectListEditor editor (file);
        const auto first = editor.findFirstEntry (0x0B);
        ASSERT_TRUE (first.has_value()) << c.what;

        const auto insertion = editor.findInsertion (*first, c.id);
        EXPECT_EQ (insertion.alreadyListed, c.alreadyListed) << c.what;

        if (! c.alreadyListed)
            EXPECT_EQ (insertion.position, *first + c.index * EffectListEntry::size) << c.what;
    }
}

TEST (EffectListFile, SearchesKeepToTheCategoryAndNeverTakeTheBlockEndForAnEntry)
{
    auto file = listFile ({ { 0x01, {} },
                            { 0x01, { { 0x01000010, "DRIVE.QM2" } } },
                            { 0x0B, { { 0x0B000010, "ECHO.QM2" }, { 0x01000010, "ODD.QM2" } } } });
    EffectListEditor editor (file);

    // The first block of the category is empty: its end is not an entry.
    const auto first = editor.findFirstEntry (0x01);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (editor.entryAt (*first).getFileName(), "DRIVE.QM2");

    // By id within a category, or anywhere.
    const auto inDelays = editor.findEntry (0x01000010, 0x0Bu);
    ASSERT_TRUE (inDelays.has_value());
    EXPECT_EQ (editor.entryAt (*inDelays).getFileName(), "ODD.QM2");

    const auto anywhere = editor.findEntry (0x01000010, std::nullopt);
    ASSERT_TRUE (anywhere.has_value());
    EXPECT_EQ (*anywhere, *first);

    EXPECT_FALSE (editor.findEntry (0x0B000010, 0x01u).has_value());
    EXPECT_FALSE (editor.findFirstEntry (0x1A).has_value());
}

TEST (EffectListFile, NewBlockFollowsTheLastBlockEndWithAPlaceholderOfTheId)
{
    const auto before = listFile ({ { 0x01, { { 0x01000010, "DRIVE.QM2" } } } }, "HEAD");
    auto file = joined (before, "TAIL");
    EffectListEditor editor (file);

    const auto placeholder = editor.appendBlock (0x1A000044);
    ASSERT_TRUE (placeholder.has_value());
    ASSERT_EQ (file.getSize(), before.getSize() + 4 + EffectListEditor::newBlockSize);

    const auto* b = static_cast<const uint8_t*> (file.getData());
    const size_t at = before.getSize(); // right after the old block end

    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ (b[at + i], 0) << i;

    EXPECT_EQ (std::string ((const char*) b + at + 22, 4), std::string (">>>\0", 4));
    EXPECT_EQ (b[at + 26], 0x1A);

    for (size_t i = 27; i < 48; ++i)
        EXPECT_EQ (b[at + i], 0) << i;

    EXPECT_EQ (*placeholder, at + 48);
    const auto entry = editor.entryAt (*placeholder);
    EXPECT_TRUE (entry.isPlaceholder());
    const uint8_t idBytes[] = { b[at + 48 + 19], b[at + 48 + 20], b[at + 48 + 21], b[at + 48 + 22] };
    EXPECT_EQ (std::vector<uint8_t> (idBytes, idBytes + 4), (std::vector<uint8_t> { 0x1A, 0x00, 0x00, 0x44 }));
    EXPECT_EQ (std::string ((const char*) b + at + 48 + 26, 4), std::string ("<<<\0", 4));
    EXPECT_EQ (std::string ((const char*) b + file.getSize() - 4, 4), "TAIL");

    // Without any block end there is nowhere to put it.
    auto bare = bytesOf ("no blocks here");
    EffectListEditor none (bare);
    EXPECT_FALSE (none.appendBlock (0x1A000044).has_value());
    EXPECT_EQ (bare.getSize(), 14u);
}
} // namespace
