// The impulse-response import apart from its views: the WAV check every file passes before
// anything is sent, the slot table's rows and drop arithmetic, and the loop that hands the
// files to the controller (against the core's fake).
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/FakeLibraryController.h"
#include "library/ir/IRImport.h"
#include "library/ir/IRSlotTable.h"
#include "library/ir/WavFileCheck.h"

#include <gtest/gtest.h>

using namespace sonorix::test;
using Problem = WavFileCheck::Problem;

namespace
{
// The length comes from the string, so zero bytes inside it are kept. A plain literal, however,
// ends at its first zero on conversion: "RIFF\x10\x00" arrives as 5 bytes. Cases that need their
// zeros therefore pass an explicit length, such as 32 or 20.
juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Writes the value in little-endian order, as RIFF stores its sizes: 57 at offset 40 becomes 39 00
// 00 00 in hex in bytes 40 to 43. The block is taken by value, so the caller's stays unchanged; at
// + 4 must not exceed its size.
juce::MemoryBlock withInt (juce::MemoryBlock block, size_t at, uint32_t value)
{
    auto* p = static_cast<uint8_t*> (block.getData());
    for (int b = 0; b < 4; ++b)
        p[at + (size_t)b] = (uint8_t)(value >> (8 * b));
    return block;
}
} // namespace

TEST (WavFileCheck, AcceptsOnlyWholeRiffWaveFilesWithinTheLimit)
{
    // 44 bytes are the headers alone: 12 for RIFF and WAVE, 24 for the "fmt " chunk and 8 for the
    // "data" header. Removing 8 bytes at offset 36 leaves the first two.
    auto noData = wavBytes (44);
    noData.removeSection (36, 8); // the "data" chunk's header gone: a file of "fmt " only

    juce::MemoryBlock oddChunk = wavBytes (60);
    // The chunk has an 8-byte header and 3 bytes of content, so the file ends at 60 + 11 = 71
    // where a padded one would end at 72. The literal is split because "a" would otherwise be read
    // as another digit of the hex escape before it.
    oddChunk.append ("LIST\x03\x00\x00\x00"
                     "abc",
                     11); // odd last chunk without its pad byte

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        Problem expected;
    };

    // In a 100-byte file the data starts at 44, so 56 bytes remain and a size of 57 is one too
    // many. The size near 4 GB sits in the "fmt " chunk, whose content starts at 20: added in 32
    // bits, 0xFFFFFFF0 + 20 wraps to 4 and would look as if it were inside the file.
    const Case cases[] = {
        {"a small valid file", wavBytes(), Problem::none},
        {"exactly 81,920 bytes", wavBytes (81920), Problem::none},
        {"81,921 bytes", wavBytes (81921), Problem::tooLarge},
        {"an odd last chunk without its pad byte", oddChunk, Problem::none},
        {"empty", {}, Problem::empty},
        {"a truncated header", bytesOf ("RIFF\x10\x00"), Problem::truncatedHeader},
        {"not RIFF", bytesOf ("RIFX....WAVEfmt "), Problem::notWave},
        {"RIFF but not WAVE", bytesOf ("RIFF....AVI fmt "), Problem::notWave},
        {"\"data\" beyond the end", withInt (wavBytes (100), 40, 57), Problem::chunkBeyondEnd},
        {"a chunk size near 4 GB", withInt (wavBytes (100), 16, 0xFFFFFFF0u), Problem::chunkBeyondEnd},
        {"half a chunk header at the end",
         []
         {
             // Three bytes after the last chunk cannot hold the 8-byte header of another one, and
             // the check reports them like a chunk that runs past the end.
             auto b = wavBytes (60);
             b.append ("dat", 3);
             return b;
         }(),
         Problem::chunkBeyondEnd},
        {"a \"fmt \" chunk too short",
         bytesOf (std::string ("RIFF\x18\x00\x00\x00WAVEfmt \x04\x00\x00\x00\x01\x00\x01\x00"
                               "data\x00\x00\x00\x00",
                               32)),
         Problem::missingFormat},
        {"no \"data\" chunk", noData, Problem::missingData},
        {"no \"fmt \" chunk", bytesOf (std::string ("RIFF\x0c\x00\x00\x00WAVEdata\x00\x00\x00\x00", 20)),
         Problem::missingFormat},
    };

    TemporaryLibrary library;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same bytes go through the memory check and, written to disk, through the file check,
        // which must agree. A description is empty exactly when there is no problem, so a refusal
        // cannot reach the user without a text.
        EXPECT_EQ (WavFileCheck::checkBytes (c.bytes.getData(), c.bytes.getSize()), c.expected);
        EXPECT_EQ (WavFileCheck::checkFile (writeFile (library.base, "case.wav", c.bytes)), c.expected);
        EXPECT_EQ (WavFileCheck::describe (c.expected).isEmpty(), c.expected == Problem::none);
    }

    // A file that is not there is reported as unreadable, which is distinct from a file that
    // exists with 0 bytes.
    EXPECT_EQ (WavFileCheck::checkFile (library.base.getChildFile ("missing.wav")), Problem::unreadable);
}

//==============================================================================
TEST (IRSlotTable, RowsComeFromTheImpulseResponseRecordsAndTheSlotList)
{
    struct Case
    {
        const char* what;
        LibraryController::ImpulseResponseSlots slots;
        std::vector<std::string> names;
        std::vector<bool> inUse;
        int factoryCount;
    };

    // Only the first two of four records keep an entry in the slot list. Row 3 then shows the name
    // of its own record, and the use count of 3 in record 2 has to mark that row, and no other, as
    // in use.
    auto moreRecordsThanNames = slotTable (4, 1);
    moreRecordsThanNames.slotNames.resize (2);
    moreRecordsThanNames.records[3].name = "OWN NAME";
    moreRecordsThanNames.records[2].useCount = 3;

    auto noSlotList = slotTable (3, 0, true);
    noSlotList.slotNames.clear();

    // The entry exists but is empty, unlike the missing entries above. It must stay empty and not
    // fall back to the record, as an empty name is how a slot without an IR name appears.
    auto emptyName = slotTable (2, 0);
    emptyName.slotNames[1].clear();

    const Case cases[] = {
        {"names from the slot list, other records skipped",
         slotTable (3, 2, true),
         {"F01", "F02", "U03"},
         {false, false, false},
         2},
        {"more records than names",
         moreRecordsThanNames,
         {"F01", "U02", "IR2", "OWN NAME"},
         {false, false, true, false},
         1},
        {"an empty slot list and no factory slots", noSlotList, {"IR0", "IR1", "IR2"}, {false, false, false}, 0},
        {"an empty name stays empty", emptyName, {"U01", ""}, {false, false}, 0},
        {"no records", {}, {}, {}, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        IRSlotTable table;
        // A new table reports 50 factory slots until its first reload; after that the count
        // follows the data, down to 0 when there are no records.
        EXPECT_EQ (table.getFactoryCount(), 50);
        table.reload (c.slots);
        // The loop below indexes the expected names and flags by row, so a wrong row count has to
        // end the test here.
        ASSERT_EQ (table.getNumRows(), (int)c.names.size());
        EXPECT_EQ (table.getFactoryCount(), c.factoryCount);

        for (int r = 0; r < table.getNumRows(); ++r)
        {
            EXPECT_EQ (table.getRow (r)->name, c.names[(size_t)r]) << r;
            EXPECT_EQ (table.getRow (r)->inUse, c.inUse[(size_t)r]) << r;
            EXPECT_EQ (table.isFactoryRow (r), r < c.factoryCount) << r;
        }
    }
}

TEST (IRSlotTable, SlotNumbersHaveAtLeastThreeDigits)
{
    // Rows count from 0 and the text from 1: row 8 gives "009". Three digits are a minimum, not a
    // limit, so row 999 gives "1000" uncut.
    for (const auto& [row, text] : std::vector<std::pair<int, const char*>>{
             {0, "001"}, {8, "009"}, {49, "050"}, {122, "123"}, {998, "999"}, {999, "1000"}, {1233, "1234"}})
        EXPECT_EQ (IRSlotTable::slotNumberText (row), text) << row;
}

TEST (IRSlotTable, ADropTargetsTheRowAboveTheNearestBoundaryAndOnlyUserRows)
{
    constexpr int rowHeight = 56;
    // The two points lie three quarters and one quarter down a row, clear of its middle at 28. For
    // row 50 they are y 2842 and y 2814, on either side of the middle at 2828.
    const auto lowerHalf = [] (int row) { return row * rowHeight + rowHeight * 3 / 4; };
    const auto upperHalf = [] (int row) { return row * rowHeight + rowHeight / 4; };

    struct Case
    {
        const char* what;
        int rows, factory, y, count;
        int firstSlot;
        int loaded;
        std::vector<int> outlined;
    };

    // The y snaps to the nearest row boundary and the row above it is the target. 2842 gives
    // boundary 51 and slot 50; 2814 gives boundary 50 and row 49, a factory row, so nothing is
    // loaded. The count is cut at the table's end: two files on row 59 of 60 load one. A y far
    // below the rows counts as the last boundary, 60.
    const Case cases[] = {
        {"three items over the lower half of the first user row", 60, 50, lowerHalf (50), 3, 50, 3, {50, 51, 52}},
        {"the same over its upper half", 60, 50, upperHalf (50), 3, -1, 0, {}},
        {"no factory slots, upper half of row 0", 10, 0, upperHalf (0), 1, -1, 0, {}},
        {"no factory slots, lower half of row 0", 10, 0, lowerHalf (0), 1, 0, 1, {0}},
        {"two files over the lower half of the last row", 60, 50, lowerHalf (59), 2, 59, 1, {59}},
        {"two files over the upper half of the last row", 60, 50, upperHalf (59), 2, 58, 2, {58, 59}},
        {"a pointer above the rows", 60, 0, -200, 1, -1, 0, {}},
        {"a pointer far below the rows", 60, 50, 100 * rowHeight, 2, 59, 1, {59}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        IRSlotTable table;
        table.reload (slotTable (c.rows, c.factory));
        const int index = table.insertionIndexAt (c.y, rowHeight, true);
        EXPECT_EQ (table.firstTargetSlot (index), c.firstSlot);
        // The number loaded and the outlined rows are computed from the same index and count, so
        // what the user sees outlined has to be what the drop will fill.
        EXPECT_EQ (table.targetCount (index, c.count), c.loaded);

        std::vector<int> outlined;
        for (int r = 0; r < c.rows; ++r)
            if (table.isOutlined (r, index, c.count))
                outlined.push_back (r);
        EXPECT_EQ (outlined, c.outlined);
    }

    IRSlotTable table;
    table.reload (slotTable (60, 0));
    // With the last argument false there is no insertion point, whatever the y, and the -1 passes
    // on through firstTargetSlot as no target.
    EXPECT_EQ (table.insertionIndexAt (lowerHalf (3), rowHeight, false), -1);
    EXPECT_EQ (table.firstTargetSlot (-1), -1);
}

//==============================================================================
class IRImportLoop : public testing::Test
{
protected:
    // Of the 12 slots the first 4 are factory slots, so the tests may load into 4 to 11. The three
    // files are valid WAVs named take1 to take3.
    void SetUp() override
    {
        controller.setImpulseResponseSlots (slotTable (12, 4));
        for (int i = 0; i < 3; ++i)
            files.push_back (writeFile (library.base, "take" + juce::String (i + 1) + ".wav", wavBytes()));
    }

    // The fake records its calls as text; only those that begin with the upload's name are kept,
    // in the order they were made. An attempt that failed is in this list as well.
    std::vector<std::string> uploads() const
    {
        std::vector<std::string> out;
        for (const auto& call : controller.getCalls())
            if (call.rfind ("uploadImpulseResponse", 0) == 0)
                out.push_back (call);
        return out;
    }

    std::vector<std::string> names() { return controller.getImpulseResponseSlots().slotNames; }

    TemporaryLibrary library;
    FakeLibraryController controller;
    std::vector<juce::File> files;
};

TEST_F (IRImportLoop, FilesGoIntoConsecutiveSlotsUnderTheirNames)
{
    // The job holds files, names and first slot. With no names given, each file goes up under its
    // own name without the extension, as a drop from the desktop does.
    IRImportJob fileDrop{files, {}, 5};
    const auto outcome = IRImport::run (fileDrop, controller, {});
    EXPECT_EQ (outcome.loaded, 3);
    EXPECT_FALSE (outcome.failed);
    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 5 take1", "uploadImpulseResponse 6 take2",
                                                    "uploadImpulseResponse 7 take3"}));

    // Forgetting the earlier calls lets uploads() show the second job alone. That job brings its
    // own names, which take the place of the file names, and ends exactly on the last slot, 11.
    controller.clearRecords();
    IRImportJob poolDrop{{files[0], files[1]}, {"Cabinet 4x12 Vintage", "Room"}, 10};
    EXPECT_EQ (IRImport::run (poolDrop, controller, {}).loaded, 2);
    // The name is handed to the controller in full; it is cut only where it is stored.
    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 10 Cabinet 4x12 Vintage",
                                                    "uploadImpulseResponse 11 Room"}));
    EXPECT_EQ (names()[10], "Cabinet 4"); // the pedal keeps 9 bytes
}

TEST_F (IRImportLoop, AFailureStopsTheJobAndTheLaterFilesAreNotTried)
{
    // With the first slot 5, the failing slot 6 belongs to the second file, so there is one
    // success before the failure and one file left after it.
    controller.failImpulseResponsesTo (6);
    const auto before = names();

    const auto outcome = IRImport::run ({files, {}, 5}, controller, {});
    EXPECT_TRUE (outcome.failed);
    EXPECT_EQ (outcome.loaded, 1);
    // Slot 6 was tried and is listed, slot 7 is not. The file loaded before the failure stays in
    // its slot; nothing is rolled back.
    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 5 take1", "uploadImpulseResponse 6 take2"}));
    EXPECT_EQ (names()[5], "take1");
    EXPECT_EQ (names()[6], before[6]);
    EXPECT_EQ (names()[7], before[7]);
}

TEST_F (IRImportLoop, AStopRequestEndsTheJobBetweenFiles)
{
    int asked = 0;
    // The stop function is asked before each file. The first answer is false (asked is 1), so
    // take1 goes up; the second is true (asked is 2), so the job ends with one file loaded.
    const auto outcome = IRImport::run ({files, {}, 5}, controller, [&] { return ++asked > 1; });
    EXPECT_TRUE (outcome.stopped);
    EXPECT_EQ (outcome.loaded, 1);
    EXPECT_EQ (uploads().size(), 1u);
}

TEST_F (IRImportLoop, ADropKeepsTheWavFilesOfItsFirstPathsAndTheCheckNamesEachRefusal)
{
    const auto upper = writeFile (library.base, "LOUD CAB.WAV", wavBytes());
    const auto big = writeFile (library.base, "big.wav", wavBytes (100000));
    const auto text = writeFile (library.base, "notes.wav", bytesOf ("just some text, not audio"));

    juce::StringArray paths{files[0].getFullPathName(), library.base.getChildFile ("readme.txt").getFullPathName(),
                            upper.getFullPathName(), files[1].getFullPathName()};
    // A single other file makes the whole list fail, an empty list passes, and the extension is
    // compared without regard to case.
    EXPECT_FALSE (IRImport::allWavFiles (paths));
    EXPECT_TRUE (IRImport::allWavFiles ({}));
    EXPECT_TRUE (IRImport::allWavFiles ({upper.getFullPathName()}));

    // The limit of 3 applies to the paths before the others are dropped: take1, readme.txt and
    // LOUD CAB.WAV are looked at, the text file is left out and two remain. The fourth path is not
    // reached although it is a WAV.
    const auto dropped = IRImport::filesOfDrop (paths, 3);
    ASSERT_EQ (dropped.size(), 2u);
    EXPECT_EQ (dropped[1], upper);
    EXPECT_EQ ((IRImportJob{dropped, {}, 0}).nameFor (1), "LOUD CAB");

    EXPECT_TRUE (IRImport::check (dropped).empty());
    // Only the refused files come back, in the order given: 100,000 bytes is over the limit of
    // 81,920, and the text file does not begin with RIFF in spite of its extension.
    const auto refusals = IRImport::check ({files[0], big, text});
    ASSERT_EQ (refusals.size(), 2u);
    EXPECT_EQ (refusals[0].problem, Problem::tooLarge);
    EXPECT_EQ (refusals[1].problem, Problem::notWave);

    // The message pairs each refused file's name with its reason and leaves out the file that
    // passed.
    const auto message = IRImport::describe (refusals);
    EXPECT_TRUE (message.contains ("big.wav: " + WavFileCheck::describe (Problem::tooLarge))) << message;
    EXPECT_TRUE (message.contains ("notes.wav: " + WavFileCheck::describe (Problem::notWave))) << message;
    EXPECT_FALSE (message.contains ("take1")) << message;
}
