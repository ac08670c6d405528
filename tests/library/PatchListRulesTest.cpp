/*
 * Checks the patch list's rules through direct calls, without building a page or a controller:
 * where moved rows land, what a drop frames and writes, which drags and keys get through, and how
 * rows are coloured. Several tests feed a table of cases to a function and print the failing
 * input. The reorder tests compare log lines too, since these show the order of the steps and not
 * only the outcome. The drag-out test exports patches into a temporary library and reads back
 * names and bytes.
 */
#include "library/patches/PatchListRules.h"
#include "library/LibraryNames.h"
#include "library/patches/PatchDragOut.h"
#include "library/patches/PatchListReorder.h"

#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
// Each character is one row, so a case reads as a before and an after string. Without a log the
// step lines are dropped.
std::string reorder (const std::string& rows, const std::vector<int>& selected, int insertion,
                     std::vector<std::string>* log = nullptr)
{
    const auto result = PatchListReorder::apply (std::vector<char> (rows.begin(), rows.end()), selected, insertion,
                                                 [log] (const std::string& line)
                                                 {
                                                     if (log != nullptr)
                                                         log->push_back (line);
                                                 });
    return std::string (result.begin(), result.end());
}
} // namespace

// Copies go in from the highest selected row down, then the originals come out, again highest
// first, so the lower indexes stay valid. For rows 1 and 3 to 0: D goes in at 0 (DABCDE) and
// pushes B to 2, so the next line says patch 2 (BDABCDE). The old D is now at 5 and the old B at
// 3; without them the list is BDACE.
TEST (PatchListReorder, MovesTheSelectionInFrontOfTheInsertionRowAndLogsEachStep)
{
    struct Case
    {
        std::string rows;
        std::vector<int> selected;
        // Counts gaps in the list before the move: 0 is above the first row, and 5 is below the
        // last of five.
        int insertion;
        std::string expected;
        // Empty when a case checks the order alone, not when no lines are expected.
        std::vector<std::string> log;
    };

    const Case cases[] = {
        {"ABCDE",
         {1, 3},
         0,
         "BDACE",
         {"Insert patch 3 into 0", "Insert patch 2 into 0", "Remove patch: 5", "Remove patch: 3"}},
        {"ABCDE", {2}, 5, "ABDEC", {"Insert patch 2 into 5", "Remove patch: 2"}},
        {"ABCDE", {0, 4}, 2, "BAECD", {}},
        {"ABCDE", {1, 2, 3}, 5, "AEBCD", {}},
        // Onto its own place (insertion at its row or just below it): the order stays.
        {"ABCDE", {2}, 2, "ABCDE", {}},
        {"ABCDE", {2}, 3, "ABCDE", {}},
        // Nothing selected, or no insertion index known: nothing changes and nothing is logged.
        {"ABCDE", {}, 0, "ABCDE", {}},
        {"ABCDE", {1}, -1, "ABCDE", {}},
        {"ABCDE", {1}, 6, "ABCDE", {}},
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> log;
        EXPECT_EQ (reorder (c.rows, c.selected, c.insertion, &log), c.expected) << c.rows << " at " << c.insertion;

        if (!c.log.empty())
        {
            EXPECT_EQ (log, c.log) << c.expected;
        }

        if (c.selected.empty() || c.insertion < 0 || c.insertion > (int)c.rows.size())
        {
            EXPECT_TRUE (log.empty());
        }
    }
}

TEST (PatchListReorder, TheStandardOutputLogEndsEachLineAndIsFlushed)
{
    testing::internal::CaptureStdout();
    // Logs to nowhere, so the captured text holds just the lines of the next call. That one copies
    // index 0 to the end, giving {1, 2, 3, 1}, then removes index 0.
    reorder ("ABCDE", {1, 3}, 0);
    PatchListReorder::apply (std::vector<int>{1, 2, 3}, {0}, 3, PatchListReorder::writeToStandardOutput);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Insert patch 0 into 3\nRemove patch: 0\n");
}

// The group is the row divided by the patches per row, modulo ten: 39 / 4 gives 9, while 40 / 4
// gives 10 and starts over at 0. A count of zero or less cannot be divided by and gives group 0,
// as does a negative row.
TEST (PatchListRules, ColourGroupsRunByPatchesPerRowThroughTenColoursWithTwoShades)
{
    struct Case
    {
        int row, perRow, group;
    };

    const Case cases[] = {{0, 4, 0},
                          {3, 4, 0},
                          {4, 4, 1},
                          {7, 4, 1},
                          {39, 4, 9},
                          {40, 4, 0},
                          {41, 4, 0},
                          {10, 1, 0},
                          {19, 1, 9},
                          // Before the pedal reported its layout (0, or nonsense), one group.
                          {0, 0, 0},
                          {57, 0, 0},
                          {57, -3, 0},
                          {-1, 4, 0}};

    for (const auto& c : cases)
        EXPECT_EQ (PatchListRules::colourGroup (c.row, c.perRow), c.group) << c.row << " / " << c.perRow;

    // Even and odd rows take the two shades of their group, so 38 and 39 differ within group 9.
    // Row 17 without a layout is odd and in group 0, and so matches row 1.
    EXPECT_EQ (PatchListRules::rowColour (0, 4), juce::Colour (112, 142, 194));
    EXPECT_EQ (PatchListRules::rowColour (1, 4), juce::Colour (99, 120, 155));
    EXPECT_EQ (PatchListRules::rowColour (4, 4), juce::Colour (140, 126, 194));
    EXPECT_EQ (PatchListRules::rowColour (39, 4), juce::Colour (88, 129, 139));
    EXPECT_EQ (PatchListRules::rowColour (38, 4), juce::Colour (104, 165, 179));
    EXPECT_EQ (PatchListRules::rowColour (17, 0), juce::Colour (99, 120, 155));
}

TEST (PatchListRules, DropSlotsAndFrames)
{
    // Three pool patches at insertion 5 frame rows 4 to 6 and write from slot 4.
    EXPECT_EQ (PatchListRules::poolDropFirstSlot (5), 4);
    // The frame starts at insertion - 1 and spans as many rows as there are patches. It must agree
    // with the first slot, or the list would mark other rows than the drop writes.
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ (PatchListRules::isFramedRow (row, 5, 3), row >= 4 && row <= 6) << row;

    // A pool drop at 0 writes nothing; a reorder drag (count 0) frames nothing.
    EXPECT_FALSE (PatchListRules::poolDropFirstSlot (0).has_value());
    EXPECT_FALSE (PatchListRules::poolDropFirstSlot (-1).has_value());
    EXPECT_FALSE (PatchListRules::isFramedRow (4, 5, 0));

    struct Case
    {
        // The first slot is the drop row less one, but not below 0, and the files are cut to the
        // slots left: 99 gives 98, and 100 - 98 leaves room for 2 of 5. Unlike a pool drop, a file
        // drop at 0 does write.
        int dropRow, patchCount, paths, first, written;
    };

    const Case cases[] = {
        {99, 100, 5, 98, 2}, // five files above the last of 100 rows: two, into 98 and 99
        {0, 100, 3, 0, 3},   // at 0 (and at 1) from slot 0
        {1, 100, 3, 0, 3},   {-1, 100, 2, 0, 2}, {50, 100, 0, 49, 0}, {4, 0, 2, 3, 0}, // no patches: nothing
    };

    for (const auto& c : cases)
    {
        juce::StringArray paths;
        // The extensions alternate in case, so a plan that matched one spelling would refuse the
        // drops of several files.
        for (int i = 0; i < c.paths; ++i)
            paths.add ("/tmp/p" + juce::String (i) + (i % 2 == 0 ? ".qptc" : ".QPTC"));

        const auto drop = PatchListRules::planFileDrop (c.dropRow, c.patchCount, paths);
        EXPECT_EQ (drop.first, c.first) << c.dropRow;
        ASSERT_EQ (drop.files.size(), c.written) << c.dropRow;

        for (int i = 0; i < c.written; ++i)
            EXPECT_EQ (drop.files[i], paths[i]);
    }

    // One file that is not a patch refuses the drop whole.
    const auto mixed = PatchListRules::planFileDrop (3, 100, {"/tmp/a.qptc", "/tmp/b.wav", "/tmp/c.qptc"});
    EXPECT_TRUE (mixed.files.isEmpty());
}

TEST (PatchListRules, WhatTheListAcceptsByStateModeAndDescription)
{
    const juce::String descriptions[] = {
        "PatchListRows", "PatchPoolItem", "PatchPoolGroup", "PatchPoolItemIncompatible", "IRPoolItem", ""};
    const DeviceState states[] = {DeviceState::Offline,   DeviceState::Loading,         DeviceState::UpgradingFx,
                                  DeviceState::Connected, DeviceState::Disconnected,    DeviceState::Unloading,
                                  DeviceState::Error,     DeviceState::AllInitializing, DeviceState::UpdatingFirmware};

    for (const auto state : states)
        for (const bool editorMode : {false, true})
        {
            // Of the eighteen combinations tried, nine states by two modes, this is true for one.
            const bool open = state == DeviceState::Connected && !editorMode;

            // Descriptions are matched whole: "PatchPoolItemIncompatible" begins with
            // "PatchPoolItem" and is still refused.
            for (const auto& d : descriptions)
                EXPECT_EQ (PatchListRules::acceptsDrag (state, editorMode, d),
                           open && (d == "PatchListRows" || d == "PatchPoolItem" || d == "PatchPoolGroup"))
                    << deviceStateName (state) << " " << editorMode << " " << d;

            EXPECT_EQ (PatchListRules::acceptsFiles (state, editorMode, {"/x/a.qptc", "/x/B.QPTC", "/x/c.QpTc"}), open);
            EXPECT_EQ (PatchListRules::acceptsFiles (state, editorMode, {}), open);
            EXPECT_FALSE (PatchListRules::acceptsFiles (state, editorMode, {"/x/a.qptc", "/x/b.qpcd"}));
            EXPECT_FALSE (PatchListRules::acceptsFiles (state, editorMode, {"/x/qptc"}));
        }
}

TEST (PatchListRules, KeyThrottleLetsOneKeyThroughPerIntervalAcrossTheCounterWrap)
{
    // A key passes when more than 2000 ms have gone by since the last one let through; exactly
    // 2000 is too soon. A refused key must not move that time: if the one at 4001 did, the key at
    // 4002 would come 1 ms later and be refused, and a held key that repeats could stay blocked.
    PatchListRules::KeyThrottle throttle;

    // The counter starts near 0 after the machine starts: the first keys wait like any other.
    EXPECT_FALSE (throttle.allow (2000));
    EXPECT_TRUE (throttle.allow (2001));
    EXPECT_FALSE (throttle.allow (2001 + 1999));
    EXPECT_FALSE (throttle.allow (2001 + 2000));
    EXPECT_TRUE (throttle.allow (2001 + 2001));
    EXPECT_EQ (throttle.getLast(), 4002u);

    // Across the wrap of the 32-bit counter.
    const uint32_t nearEnd = 0xFFFFFFFFu - 500;
    EXPECT_TRUE (throttle.allow (nearEnd));
    EXPECT_FALSE (throttle.allow (1000)); // 1501 ms later
    EXPECT_TRUE (throttle.allow (1501));  // 2002 ms later

    // The controller's new editing patch frees the keyboard at once.
    throttle.reset();
    EXPECT_TRUE (throttle.allow (5000));
}

TEST (PatchListRules, SaveDialogStepsWrapAndTheSourceSlotStaysInsideTheList)
{
    EXPECT_EQ (PatchListRules::nextSlot (98, 100), 99);
    EXPECT_EQ (PatchListRules::nextSlot (99, 100), 0);
    EXPECT_EQ (PatchListRules::previousSlot (0, 100), 99);
    EXPECT_EQ (PatchListRules::previousSlot (1, 100), 0);
    EXPECT_EQ (PatchListRules::previousSlot (-1, 100), 99);
    EXPECT_EQ (PatchListRules::nextSlot (0, 1), 0);
    EXPECT_EQ (PatchListRules::previousSlot (0, 1), 0);

    struct Case
    {
        int selected, editing, count, source;
    };
    // The selected row wins if it lies within 0 to count - 1, then the edited slot under the same
    // test, else -1. With count 10, selected 10 is one too far, so edited slot 2 is taken; 12 and
    // -1 both fail. With count 0 even row 0 is outside.
    const Case cases[] = {{5, 2, 10, 5},    {-1, 2, 10, 2},   {10, 2, 10, 2},
                          {12, -1, 10, -1}, {-1, 10, 10, -1}, {0, 3, 0, -1}};

    for (const auto& c : cases)
        EXPECT_EQ (PatchListRules::saveSourceSlot (c.selected, c.editing, c.count), c.source)
            << c.selected << " " << c.editing;
}

TEST (PatchListRules, PageButtonsFollowTheDeviceState)
{
    struct Case
    {
        DeviceState state;
        // No value means that the state leaves the buttons as they were, so it must not be treated
        // as false.
        std::optional<bool> enabled;
    };

    const Case cases[] = {{DeviceState::Connected, true},
                          {DeviceState::Disconnected, false},
                          {DeviceState::Unloading, false},
                          {DeviceState::AllInitializing, false},
                          {DeviceState::Offline, std::nullopt},
                          {DeviceState::Loading, std::nullopt},
                          {DeviceState::UpgradingFx, std::nullopt},
                          {DeviceState::Error, std::nullopt},
                          {DeviceState::UpdatingFirmware, std::nullopt}};

    for (const auto& c : cases)
        EXPECT_EQ (PatchListRules::pageButtonsEnabled (c.state), c.enabled) << deviceStateName (c.state);

    EXPECT_TRUE (PatchListRules::isRestoreMode (true, true));
    EXPECT_FALSE (PatchListRules::isRestoreMode (true, false));
    EXPECT_FALSE (PatchListRules::isRestoreMode (false, true));
}

TEST (PatchDragOut, OneRowIsOneFileSeveralAreANumberedFolderAndNamesStayInside)
{
    TemporaryLibrary library;
    const auto temp = library.root().getChildFile ("Patches").getChildFile ("Temp");
    const std::vector<DevicePatch> patches = {makePatch ("Clean"), makePatch ("../../x"), makePatch ("Lead  "),
                                              makePatch ("a/b:c")};
    // juce::Time counts months from 0, so 11 is December and the folder's name has 1227.
    const auto time = juce::Time (2026, 11, 27, 4, 5, 6);

    EXPECT_TRUE (PatchDragOut::prepare (patches, {}, temp, time).isEmpty());
    EXPECT_TRUE (PatchDragOut::prepare (patches, {7, -1}, temp, time).isEmpty());

    const auto one = PatchDragOut::prepare (patches, {1}, temp, time);
    ASSERT_EQ (one.size(), 1);
    const juce::File single (one[0]);
    // This patch is named "../../x". Used unchanged as a file name it would lead out of the
    // folder.
    EXPECT_EQ (single.getParentDirectory(), temp);
    EXPECT_TRUE (single.hasFileExtension (".qptc"));
    EXPECT_EQ (bytesIn (fileBytes (single)), bytesIn (*patches[1].rawBlock));

    const auto three = PatchDragOut::prepare (patches, {0, 2, 3}, temp, time);
    // Several rows give one path, the folder's, and not a path for each file.
    ASSERT_EQ (three.size(), 1);
    const juce::File folder (three[0]);
    EXPECT_EQ (folder.getParentDirectory(), temp);
    EXPECT_EQ (folder.getFileName(), "New Patch Group 20261227 04-05-06");

    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    // A directory search promises no order, so the names are sorted first. The numbers count the
    // exported patches, not their slots: rows 0, 2 and 3 become 1, 2 and 3.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "1 - Clean.qptc|2 - Lead.qptc|3 - a_b_c.qptc");

    // Nothing was written outside the export folder.
    EXPECT_EQ (library.root().getChildFile ("Patches").findChildFiles (juce::File::findFiles, false, "*").size(), 0);
    EXPECT_EQ (library.base.findChildFiles (juce::File::findFiles, false, "*").size(), 0);

    // A second drag in the same second gets a folder of its own.
    const auto again = PatchDragOut::prepare (patches, {0, 2}, temp, time);
    ASSERT_EQ (again.size(), 1);
    EXPECT_NE (again[0], three[0]);
}
