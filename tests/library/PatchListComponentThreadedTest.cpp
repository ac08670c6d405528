// The device patch list and its save dialog off-screen, over the core's stand-in controller:
// rows by device state, selection on the patch page and in editor mode, the key throttle,
// the in-place edits, the reorder and file drops with their undo, the painted rows, and the
// save dialog's texts, stepping and saves.
#include "library/FakeLibraryController.h"
#include "library/patches/PatchListComponent.h"
#include "library/patches/PatchListRules.h"
#include "library/patches/SavePatchDialogComponent.h"
#include "library/patches/UndoHistory.h"

#include "LibraryTestSupport.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace sonorix::test;

namespace
{
/** The list with the dialogs replaced by a script: the answer of "Save Changes" and the
    notices it would have shown. */
struct ScriptedList : PatchListComponent
{
    using PatchListComponent::PatchListComponent;

    // Records the slot selected at the moment of asking, which shows that the question comes
    // before the selection moves on.
    SaveAnswer askToSave() override
    {
        asked.push_back (getSelectedSlot());
        return answer;
    }

    void showNotice (const juce::String& message) override { notices.add (message); }

    // The caller gets a plain pointer while this object keeps ownership, so the window lives until
    // closeProgress or the next showProgress.
    juce::Component* showProgress (const juce::String& message) override
    {
        progress.add (message);
        progressWindow = std::make_unique<juce::Component>();
        return progressWindow.get();
    }

    void closeProgress (juce::Component* window) override
    {
        // Only the current window is closed; a null progressWindow afterwards proves that the list
        // handed back the pointer it was given.
        if (window == progressWindow.get())
            progressWindow.reset();
    }

    SaveAnswer answer = SaveAnswer::saved;
    std::vector<int> asked;
    juce::StringArray notices, progress;
    std::unique_ptr<juce::Component> progressWindow;
};

// Counts delivered change messages. JUCE delivers them later on the message thread and merges
// those still pending, so the count is read after settle().
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Names are a letter plus the index and comments are "c" plus the index: patch 3 is "D3" with
// "c3". The letter starts again after 26, so patch 26 is "A26".
std::vector<DevicePatch> namedPatches (int n)
{
    std::vector<DevicePatch> list;
    for (int i = 0; i < n; ++i)
    {
        list.push_back (
            makePatch (std::string (1, (char)('A' + i % 26)) + std::to_string (i), "c" + std::to_string (i)));
        // Numbers count from zero, like the slots.
        list.back().number = (uint32_t)i;
    }
    return list;
}

class PatchListComponentThreaded : public testing::Test
{
protected:
    void SetUp() override
    {
        fake.setPatches (namedPatches (10));
        // The undo history is shared by the whole process, so edits left by an earlier test would
        // otherwise be undone in this one.
        runOnMessageThread ([] { getUndoManager().clearUndoHistory(); });
    }

    void TearDown() override
    {
        runOnMessageThread (
            [this]
            {
                // The list is a component and is destroyed on the message thread, before the
                // controller it refers to.
                list.reset();
                getUndoManager().clearUndoHistory();
            });
        // Jobs still running use the controller, which is destroyed with the fixture right after
        // this.
        fake.waitUntilIdle (5000);
    }

    void makeList (bool editorMode)
    {
        runOnMessageThread (
            [&]
            {
                list = std::make_unique<ScriptedList> (editorMode, fake);
                // A header of 35 pixels and six whole rows of 56. With ten patches the last four
                // rows lie below the visible part; the pixel tests rely on these sizes.
                list->setSize (900, 35 + 56 * 6);
                // The counter is never removed as a listener, so the list has to be destroyed
                // before it, as TearDown does.
                list->addChangeListener (&changes);
            });
        connect();
    }

    /** Announces Connected and waits until the list has its rows. */
    void connect()
    {
        // The rows are filled in after the announcement, not within this call, hence the polling
        // below. Patches must be set before this, as their count is what the wait compares with.
        fake.setState (DeviceState::Connected);
        ASSERT_TRUE (waitUntil ([&] { return rowCount() == (int)fake.getPatchesCopy().size(); }));
    }

    int rowCount()
    {
        // Stays -1, which no real row count equals, unless the read on the message thread took
        // place.
        int n = -1;
        runOnMessageThread ([&] { n = list->getNumRows(); });
        return n;
    }

    /** Waits for the stand-in's jobs and the notices they sent to the message thread. */
    void settle()
    {
        // One pass is not enough: a notice handled in the flush can start another job, whose own
        // notices then need the second pass. Jobs that the list or the save dialog runs itself are
        // not covered, so those tests call waitUntilIdle on them first.
        for (int i = 0; i < 2; ++i)
        {
            fake.waitUntilIdle (5000);
            fake.getBroadcaster().waitForDeliveries (5000);
            flushMessageThread();
        }
    }

    std::vector<std::string> calls()
    {
        auto all = fake.getCalls();
        return all;
    }

    // Matches a whole record, arguments included: "SelectEditingPatch 6" does not match
    // "SelectEditingPatch 60".
    bool called (const std::string& call)
    {
        const auto all = fake.getCalls();
        return std::find (all.begin(), all.end(), call) != all.end();
    }

    juce::Image snapshot()
    {
        juce::Image image;
        // At scale 1 a pixel of the image is a pixel of the list, so tests can use layout
        // coordinates directly.
        runOnMessageThread ([&] { image = list->createComponentSnapshot (list->getLocalBounds(), true, 1.0f); });
        return image;
    }

    // Declared before the list so that it is destroyed after it.
    FakeLibraryController fake;
    std::unique_ptr<ScriptedList> list;
    ChangeCounter changes;
};
} // namespace

TEST_F (PatchListComponentThreaded, TheDeviceStateDecidesTheRowsAndTheNotice)
{
    makeList (false);

    struct Step
    {
        DeviceState state;
        // Often differs from the expected rows, to tell a list that was read again from one that
        // kept its rows.
        int patches; // what the controller holds when the state is announced
        int rows;
        bool notice;
    };

    // The steps build on each other, so their order matters. Loading keeps the 10 rows from
    // makeList although 12 patches are held; UpgradingFx, UpdatingFirmware and Offline keep the 6
    // rows of the Connected step before them although 9 are held.
    const Step steps[] = {
        {DeviceState::Loading, 12, 10, true},         {DeviceState::Connected, 12, 12, false},
        {DeviceState::Disconnected, 12, 0, true},     {DeviceState::Connected, 8, 8, false},
        {DeviceState::Unloading, 8, 0, false},        {DeviceState::Connected, 8, 8, false},
        {DeviceState::AllInitializing, 8, 0, true},   {DeviceState::Error, 6, 0, true},
        {DeviceState::Connected, 6, 6, false},        {DeviceState::UpgradingFx, 9, 6, false},
        {DeviceState::UpdatingFirmware, 9, 6, false}, {DeviceState::Offline, 9, 6, true},
    };

    const juce::Colour noticeGrey ((juce::uint8)166, (juce::uint8)166, (juce::uint8)166);

    for (const auto& step : steps)
    {
        // The patches go in before the state, because the announcement is what makes the list read
        // them.
        fake.setPatches (namedPatches (step.patches));
        fake.setState (step.state);
        settle();
        EXPECT_EQ (rowCount(), step.rows) << deviceStateName (step.state);

        const auto image = snapshot();
        // The notice is recognised by its text colour: more than 20 pixels of this grey mean that
        // it is shown.
        EXPECT_EQ (countColour (image, image.getBounds(), noticeGrey, 2) > 20, step.notice)
            << deviceStateName (step.state);
    }
}

TEST_F (PatchListComponentThreaded, SelectingOnThePatchPageSelectsOnTheDeviceAndSendsAChange)
{
    makeList (false);
    fake.setEditing (2, true); // the patch page never asks to save
    fake.clearRecords();

    runOnMessageThread ([&] { list->selectRow (5); });
    settle();

    // The whole record is compared, so a second selection or any other call would fail the test
    // too.
    EXPECT_EQ (calls(), std::vector<std::string> ({"selectPatchOnDevice 5"}));
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (list->asked.empty());
    EXPECT_EQ (list->getSelectedSlot(), 5);

    // Deselecting all changes nothing.
    runOnMessageThread ([&] { list->deselectAllRows(); });
    settle();
    EXPECT_EQ (list->getSelectedSlot(), 5);
    EXPECT_EQ (calls().size(), 1u);

    // clearSelection and followEditingPatch belong to the editor page.
    runOnMessageThread (
        [&]
        {
            list->selectRow (3);
            list->clearSelection();
            list->followEditingPatch (false);
            // Row 3 is still the one selected row, so both calls had no effect in this mode.
            EXPECT_EQ (list->getSelectedRows().size(), 1);
            EXPECT_TRUE (list->isRowSelected (3));
        });
}

TEST_F (PatchListComponentThreaded, SelectingInEditorModeOffersToSaveTheEditsOfThePatchLeft)
{
    using Answer = PatchListComponent::SaveAnswer;

    struct Case
    {
        const char* what;
        bool modified, autoSave;
        Answer answer;
        // Whether the question is asked, whether the edits are thrown away, and whether the
        // selection ends on row 6 instead of going back to row 2.
        bool asks, resets, switches;
    };

    // With auto-save the scripted answer is notSaved, yet no reset is expected, so an answer
    // wrongly used would show. A cancelled save discards the edits and still switches; only a
    // dialog that could not be shown keeps the user on the edited patch.
    const Case cases[] = {
        {"unedited", false, false, Answer::saved, false, false, true},
        {"auto-save", true, true, Answer::notSaved, false, false, true},
        {"saved", true, false, Answer::saved, true, false, true},
        {"cancelled", true, false, Answer::notSaved, true, true, true},
        {"no dialog", true, false, Answer::notShown, true, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeList (true);
        // Row 2 is selected before the edits are marked, so this first selection has nothing to
        // ask about.
        runOnMessageThread ([&] { list->selectRow (2); });
        settle();
        ASSERT_EQ (list->getSelectedSlot(), 2);

        // Only now does the patch being left count as edited. Clearing the records drops the calls
        // of the first selection.
        fake.setEditing (2, c.modified);
        fake.setAutoSave (c.autoSave);
        fake.clearRecords();
        list->answer = c.answer;
        list->asked.clear();

        runOnMessageThread ([&] { list->selectRow (6); });
        settle();

        EXPECT_EQ (list->asked, c.asks ? std::vector<int> ({2}) : std::vector<int>());
        EXPECT_EQ (called ("ResetCurrentPatchToUnedited"), c.resets);
        EXPECT_EQ (called ("SelectEditingPatch 6"), c.switches);
        EXPECT_EQ (list->getSelectedSlot(), c.switches ? 6 : 2);
        // Edits survive only where the switch was refused: for "no dialog" this is true and not
        // false, for "saved" it is true and not true, so false.
        EXPECT_EQ (fake.isEditingPatchModified(), c.modified && !c.switches);

        bool stillOnTheEditedRow = false;
        runOnMessageThread ([&] { stillOnTheEditedRow = list->isRowSelected (2) && !list->isRowSelected (6); });
        EXPECT_EQ (stillOnTheEditedRow, !c.switches);
        // Selecting row 2 gives one change and the move to row 6 a second; the refused move in "no
        // dialog" adds none, leaving 1.
        EXPECT_EQ (changes.count, c.switches ? 2 : 1); // each handled choice, for the editor page
        // The counter belongs to the fixture and outlasts the list of each case.
        changes.count = 0;

        runOnMessageThread ([&] { list.reset(); });
    }
}

TEST_F (PatchListComponentThreaded, EditorModeFollowsTheEditingPatchAndClearsFromAnyThread)
{
    makeList (true);
    fake.setEditing (4, false);
    fake.clearRecords();

    runOnMessageThread ([&] { list->followEditingPatch (false); });
    settle();
    // The row was reached without a click or a key, yet it counts as the last clicked one.
    EXPECT_EQ (list->getLastClickedRow(), 4);
    EXPECT_EQ (calls(), std::vector<std::string> ({"SelectEditingPatch 4"}));

    // Already shown: with reselect the controller is asked again, the table left alone.
    fake.clearRecords();
    runOnMessageThread ([&] { list->followEditingPatch (true); });
    settle();
    EXPECT_EQ (calls(), std::vector<std::string> ({"SelectEditingPatch 4"}));

    // From another thread the call is posted, never waited for.
    fake.setEditing (7, false);
    // Called straight from the test's thread, unlike the calls above; settle() then lets the
    // posted work run.
    list->followEditingPatch (false);
    settle();
    EXPECT_EQ (list->getLastClickedRow(), 7);

    list->clearSelection();
    settle();
    // A start value that no selection count can equal, so a read that never ran would show.
    int selected = -2;
    runOnMessageThread ([&] { selected = list->getSelectedRows().size(); });
    EXPECT_EQ (selected, 0);
    EXPECT_EQ (list->getLastClickedRow(), -1);

    // An editing patch outside the list is ignored.
    fake.setEditing (40, false);
    // Ten patches are loaded, so slot 40 has no row and the cleared selection stays cleared.
    runOnMessageThread ([&] { list->followEditingPatch (false); });
    EXPECT_EQ (list->getLastClickedRow(), -1);
}

TEST_F (PatchListComponentThreaded, EditorKeysMoveOneRowPerIntervalUntilTheNewPatchIsAnnounced)
{
    makeList (true);
    runOnMessageThread ([&] { list->selectRow (0); });
    settle();
    fake.clearRecords();

    bool swallowed = false;
    runOnMessageThread (
        [&]
        {
            // Starting from a free throttle makes the first key count. Both presses run in one
            // call on the message thread, so no announcement can be handled between them and the
            // second always meets a busy throttle.
            list->getKeyThrottle().reset();
            list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            swallowed = list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        });
    EXPECT_TRUE (swallowed);
    // Two presses from row 0 end on row 1, not row 2: the second was reported as used but moved
    // nothing.
    EXPECT_EQ (list->getSelectedSlot(), 1);

    // The stand-in announces the new editing patch, which frees the keyboard.
    settle();
    // Zero is the free state, so the next key is accepted without waiting for the interval.
    EXPECT_EQ (list->getKeyThrottle().getLast(), 0u);
    runOnMessageThread ([&] { list->keyPressed (juce::KeyPress (juce::KeyPress::downKey)); });
    settle();
    EXPECT_EQ (list->getSelectedSlot(), 2);
    EXPECT_EQ (calls(), std::vector<std::string> ({"SelectEditingPatch 1", "SelectEditingPatch 2"}));
}

TEST_F (PatchListComponentThreaded, InPlaceEditsGoToThePedalAsOneUndoableEditEach)
{
    using Answer = PatchListComponent::SaveAnswer;

    struct Case
    {
        const char* what;
        bool editorMode;
        int column;
        bool modified, autoSave, saveFails;
        Answer answer;
        // Compared as a whole and in order, so a save that has to come before the write is checked
        // as well.
        std::vector<std::string> expected; // the stand-in's calls
        bool changed;
    };

    // On the editor page a new name is written with nameOnly and needs no save, even over unsaved
    // edits. A new comment first settles those edits: auto-save sends "Save 1 -1", and a failure
    // there stops the edit. In the "dialog saved" case no save call appears, because the scripted
    // dialog only returns its answer.
    const Case cases[] = {
        {"name", false, 2, false, false, false, Answer::saved, {"updatePatch 3", "WritePatch 3 store"}, true},
        {"editor name",
         true,
         2,
         true,
         false,
         false,
         Answer::notSaved,
         {"updatePatch 3", "WritePatch 3 nameOnly"},
         true},
        {"comment", false, 3, true, false, false, Answer::notSaved, {"updatePatch 3", "WritePatch 3 store"}, true},
        {"editor comment, saved first",
         true,
         3,
         true,
         true,
         false,
         Answer::notSaved,
         {"Save 1 -1", "updatePatch 3", "WritePatch 3 store"},
         true},
        {"editor comment, save failed", true, 3, true, true, true, Answer::notSaved, {"Save 1 -1"}, false},
        {"editor comment, dialog saved",
         true,
         3,
         true,
         false,
         false,
         Answer::saved,
         {"updatePatch 3", "WritePatch 3 store"},
         true},
        {"editor comment, cancelled", true, 3, true, false, false, Answer::notSaved, {}, false},
        {"number column", false, 1, false, false, false, Answer::saved, {}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeList (c.editorMode);
        // The patch being edited is the one in the row whose text changes, which is when unsaved
        // edits matter.
        fake.setEditing (3, c.modified);
        fake.setAutoSave (c.autoSave);
        fake.failSaves (c.saveFails);
        fake.clearRecords();
        list->answer = c.answer;

        runOnMessageThread ([&] { list->cellTextEdited (c.column, 3, "Edited"); });
        // The list's own job comes first, since it is what makes the controller calls that
        // settle() then waits for.
        list->waitUntilIdle (5000);
        settle();

        EXPECT_EQ (calls(), c.expected);
        const auto patch = fake.getPatchesCopy()[3];
        // Every column but 2 is checked against the comment, so the number column case shows that
        // the comment stayed "c3".
        const auto edited = c.column == 2 ? patch.name : patch.comment;
        EXPECT_EQ (edited == "Edited", c.changed);
        EXPECT_EQ (list->notices.size(), c.saveFails ? 1 : 0);

        // Each edit is one transaction: undo puts the old text back on the pedal.
        bool undone = false;
        runOnMessageThread ([&] { undone = getUndoManager().undo(); });
        // An edit that was refused must leave nothing to undo, so undo() reports false for it.
        EXPECT_EQ (undone, c.changed);
        settle();
        if (c.changed)
        {
            EXPECT_EQ (c.column == 2 ? fake.getPatchesCopy()[3].name : fake.getPatchesCopy()[3].comment,
                       c.column == 2 ? "D3" : "c3");
        }

        runOnMessageThread (
            [&]
            {
                // The history is emptied along with the list, so the undo of the next case cannot
                // reach this one.
                list.reset();
                getUndoManager().clearUndoHistory();
            });
        // Puts back the original texts and working saves, as the controller is shared by all
        // cases.
        fake.setPatches (namedPatches (10));
        fake.failSaves (false);
    }
}

TEST_F (PatchListComponentThreaded, AReorderDropWritesTheMovedPatchesAndUndoPutsThemBack)
{
    fake.setPatches (namedPatches (5));
    makeList (false);
    fake.clearRecords();

    testing::internal::CaptureStdout();
    runOnMessageThread (
        [&]
        {
            list->selectRow (1);
            // The last argument keeps row 1 selected, so B and D move together.
            list->selectRow (3, false, false);
            list->reorderSelectedRows (0);
        });
    const auto out = testing::internal::GetCapturedStdout();
    settle();

    // Copies go in from the last selected row to the first, then the originals come out. ABCDE
    // becomes DABCDE, then BDABCDE: B was at 1 but the first copy pushed it to 2. Removing 5 and
    // then 3, highest first so that the lower index stays valid, gives BDACE.
    EXPECT_EQ (out, "Insert patch 3 into 0\nInsert patch 2 into 0\nRemove patch: 5\nRemove patch: 3\n");

    std::string order;
    for (const auto& p : fake.getPatchesCopy())
        order += p.name.substr (0, 1);
    EXPECT_EQ (order, "BDACE");
    // E keeps slot 4, so only the four slots whose content changed are written.
    EXPECT_EQ (fake.getWrittenSlots(), std::vector<uint32_t> ({0, 1, 2, 3}));
    EXPECT_FALSE (list->isDragOver());
    EXPECT_EQ (list->getRows()[0].name, "B1");

    fake.clearRecords();
    runOnMessageThread ([&] { getUndoManager().undo(); });
    settle();
    order.clear();
    for (const auto& p : fake.getPatchesCopy())
        order += p.name.substr (0, 1);
    EXPECT_EQ (order, "ABCDE");
    // Undo sends the same four slots again, so the pedal goes back along with the list.
    EXPECT_EQ (fake.getWrittenSlots(), std::vector<uint32_t> ({0, 1, 2, 3}));

    // Onto its own place: nothing is written. With no insertion index: no edit at all.
    fake.clearRecords();
    runOnMessageThread (
        [&]
        {
            list->selectRow (2);
            // Insertion index 3 is the gap right below row 2, so the patch would land where it
            // already is.
            list->reorderSelectedRows (3);
        });
    settle();
    EXPECT_TRUE (fake.getWrittenSlots().empty());

    runOnMessageThread ([&] { list->selectRow (2); });
    // Selecting a row is itself a recorded call on this page. It has to finish and be cleared
    // first, because the check below allows no calls at all.
    settle();
    fake.clearRecords();
    runOnMessageThread ([&] { list->reorderSelectedRows (-1); });
    settle();
    EXPECT_TRUE (fake.getCalls().empty());
}

TEST_F (PatchListComponentThreaded, DroppedFilesAreWrittenFromTheInsertionSlotAndTheWindowClosesEitherWay)
{
    TemporaryLibrary library;
    const auto a = writeBlock (library.base.getChildFile ("a.qptc"), makePatch ("FileA"));
    // The upper-case ending shows that the file type is matched without regard to case.
    const auto b = writeBlock (library.base.getChildFile ("b.QPTC"), makePatch ("FileB"));
    const auto junk = library.base.getChildFile ("junk.qptc");
    // The ending is right but the content is not, so only decoding can reject this file.
    junk.replaceWithText ("not a patch");

    makeList (false);

    // Two files at insertion index 4: slots 3 and 4.
    fake.clearRecords();
    runOnMessageThread (
        [&]
        {
            // The drag position is 35 + 224 + 2 = 261, two pixels into row 4, which gives
            // insertion index 4.
            list->fileDragEnter ({a.getFullPathName(), b.getFullPathName()}, 10, 35 + 56 * 4 + 2);
            EXPECT_EQ (list->getDropRow(), 4);
            EXPECT_EQ (list->getDragCount(), 2);
            // The drop position of 0, 0 is not used: the files still go to the place found while
            // dragging.
            list->filesDropped ({a.getFullPathName(), b.getFullPathName()}, 0, 0);
            // The writes run after filesDropped has returned, so the import is still under way
            // here.
            EXPECT_TRUE (list->isImporting());
        });
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool importing = true;
            // Each poll takes the message thread only briefly, leaving it free between polls for
            // the work that ends the import.
            runOnMessageThread ([&] { importing = list->isImporting(); });
            return !importing;
        }));
    EXPECT_EQ (fake.getWrittenSlots(), std::vector<uint32_t> ({3, 4}));
    EXPECT_EQ (list->progress, juce::StringArray ("Importing patches..."));
    EXPECT_EQ (list->progressWindow, nullptr);
    EXPECT_TRUE (list->notices.isEmpty());
    EXPECT_EQ (list->getRows()[3].name, "FileA");

    // A write that fails still ends the import, and says so.
    fake.failWritesTo (0);
    fake.clearRecords();
    runOnMessageThread (
        [&]
        {
            list->fileDragEnter ({a.getFullPathName()}, 10, 36);
            list->filesDropped ({a.getFullPathName()}, 0, 0);
        });
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool importing = true;
            runOnMessageThread ([&] { importing = list->isImporting(); });
            return !importing;
        }));
    EXPECT_EQ (list->progressWindow, nullptr);
    // No notice was there after the first import, so this one comes from the failed write.
    EXPECT_EQ (list->notices.size(), 1);

    // A file that does not decode: nothing reaches the pedal, and the list says which.
    fake.clearRecords();
    // Removes the notice of the failed write, so that index 0 below is the new one.
    list->notices.clear();
    runOnMessageThread (
        [&]
        {
            list->fileDragEnter ({b.getFullPathName(), junk.getFullPathName()}, 10, 36 + 56 * 5);
            list->filesDropped ({b.getFullPathName(), junk.getFullPathName()}, 0, 0);
            // All files are decoded before any write starts: b is valid and comes first, yet it is
            // not sent either.
            EXPECT_FALSE (list->isImporting());
        });
    settle();
    EXPECT_TRUE (fake.getCalls().empty());
    ASSERT_EQ (list->notices.size(), 1);
    EXPECT_TRUE (list->notices[0].contains ("junk.qptc"));

    // One file that is not a patch refuses the whole drop.
    runOnMessageThread (
        [&]
        {
            EXPECT_FALSE (list->isInterestedInFileDrag ({a.getFullPathName(), "/tmp/x.wav"}));
            EXPECT_TRUE (list->isInterestedInFileDrag ({a.getFullPathName(), b.getFullPathName()}));
        });
}

TEST_F (PatchListComponentThreaded, RowsArePaintedInTheirColourGroupsWithFramesAndMarks)
{
    auto patches = namedPatches (10);
    // Only patch 3 gets flagged effects, so its neighbours serve as the rows without a badge.
    patches[3].flaggedEffectIds = {0x01000010};
    fake.setPatches (patches);
    // The same 2 is passed to rowColour below for the expected colours.
    fake.setPatchesPerRow (2);
    makeList (false);
    runOnMessageThread ([&] { list->selectRow (1); });
    settle();

    const auto image = snapshot();
    const int top = 35;

    for (int row = 0; row < 6; ++row)
    {
        const int y = top + 56 * row;
        // The first column is sampled at 4 pixels from the left. Alpha is set to opaque on the
        // sample, so only the colour itself is compared.
        EXPECT_EQ (image.getPixelAt (4, y + 30).withAlpha ((juce::uint8)255), PatchListRules::rowColour (row, 2))
            << row;
        // The second column starts at x = 128 and must have the same background as the first.
        EXPECT_EQ (image.getPixelAt (128 + 4, y + 8).withAlpha ((juce::uint8)255), PatchListRules::rowColour (row, 2))
            << row;
        // The 4-pixel gaps right of and below each cell.
        EXPECT_NE (image.getPixelAt (126, y + 30), PatchListRules::rowColour (row, 2)) << row;
        // With a pitch of 56 and a gap of 4 the cell ends at y + 52, so y + 54 lies in the gap;
        // likewise x = 126 lies between 124 and 128.
        EXPECT_NE (image.getPixelAt (60, y + 54), PatchListRules::rowColour (row, 2)) << row;

        // The comment area is filled on every second row, starting with row 1.
        const bool commentFilled = image.getPixelAt (600, y + 44) == juce::Colour (33, 38, 45);
        EXPECT_EQ (commentFilled, row % 2 == 1) << row;
    }

    // The selected row's frame, 2 pixels, in the marks' colour.
    const juce::Colour mark (246, 171, 109);
    // One sample on the left edge and one on the top edge of row 1; row 0 above must have no mark
    // on its left edge.
    EXPECT_EQ (image.getPixelAt (0, top + 56 + 30), mark);
    EXPECT_EQ (image.getPixelAt (450, top + 56), mark);
    EXPECT_NE (image.getPixelAt (0, top + 30), mark);

    // The badge of the patch with flagged effects, 16 x 16 at (144, 20) of its row.
    EXPECT_GT (countColour (image, {144, top + 56 * 3 + 20, 16, 16}, juce::Colour (247, 161, 81), 30), 30);
    // The same place in the row above has none of the badge's colour, so the count for row 3 is
    // not due to the background.
    EXPECT_EQ (countColour (image, {144, top + 56 * 2 + 20, 16, 16}, juce::Colour (247, 161, 81), 30), 0);

    // Three files over insertion index 3 frame rows 2 to 4.
    runOnMessageThread ([&] { list->fileDragEnter ({"/a.qptc", "/b.qptc", "/c.qptc"}, 10, top + 56 * 3 + 2); });
    // Row 1 is still selected and keeps its frame, so rows 1 to 4 are marked while rows 0 and 5
    // are not.
    const auto dragged = snapshot();
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ (dragged.getPixelAt (0, top + 56 * row + 30) == mark, row == 1 || (row >= 2 && row <= 4)) << row;
}

TEST_F (PatchListComponentThreaded, TheSaveDialogStepsRoundTheListAndSavesIntoTheTarget)
{
    makeList (false);
    fake.setPatches (
        []
        {
            auto p = namedPatches (10);
            // The trailing spaces must not show up in the dialog's text, which is expected to be
            // "Last".
            p[9].name = "Last  ";
            return p;
        }());

    std::unique_ptr<SavePatchDialogComponent> dialog;
    runOnMessageThread (
        [&]
        {
            dialog = std::make_unique<SavePatchDialogComponent> (fake, 9);
            dialog->setSize (352, 124);
            // The first pair describes the patch being saved and the second the target, which
            // starts on the same slot. Numbers are shown from one with three digits: slot 9 is
            // "PATCH 010".
            EXPECT_EQ (dialog->getTexts(), juce::StringArray ({"PATCH 010", "Last", "PATCH 010", "Last"}));

            // triggerClick only posts the click, so its effect is checked after the flush, in a
            // later call.
            dialog->getNextButton().triggerClick();
        });
    flushMessageThread();
    runOnMessageThread (
        [&]
        {
            // The step forward from the last slot, 9, wraps round to 0.
            EXPECT_EQ (dialog->getTargetSlot(), 0);
            EXPECT_EQ (dialog->getTexts()[2], "PATCH 001");
            EXPECT_EQ (dialog->getTexts()[3], "A0");
            dialog->getPrevButton().triggerClick();
            // Two steps back from 0 go to 9 and then to 8, so wrapping works in this direction as
            // well.
            dialog->getPrevButton().triggerClick();
        });
    flushMessageThread();
    EXPECT_EQ (dialog->getTargetSlot(), 8);

    // A failed save keeps the dialog open and says so; nothing after the failed step is sent.
    fake.failSaves (true);
    fake.clearRecords();
    runOnMessageThread ([&] { dialog->getOkButton().triggerClick(); });
    flushMessageThread();
    // The save runs as a job of the dialog, so that is waited for before the controller's own
    // work.
    dialog->waitUntilIdle (5000);
    settle();
    EXPECT_EQ (calls(), std::vector<std::string> ({"Save 1 8"}));
    EXPECT_FALSE (dialog->getFailure().isEmpty());
    EXPECT_FALSE (dialog->isSaving());

    fake.failSaves (false);
    fake.clearRecords();
    // Return takes the same path as the OK button, and the dialog is still usable after the
    // failure.
    runOnMessageThread ([&] { dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); });
    flushMessageThread();
    dialog->waitUntilIdle (5000);
    settle();
    // A full save has two steps, both for target slot 8; the failed attempt above stopped after
    // the first.
    EXPECT_EQ (calls(), std::vector<std::string> ({"Save 1 8", "Save 2 8"}));

    // Escape saves nothing.
    fake.clearRecords();
    runOnMessageThread ([&] { EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); });
    flushMessageThread();
    dialog->waitUntilIdle (5000);
    EXPECT_TRUE (fake.getCalls().empty());

    runOnMessageThread ([&] { dialog.reset(); });
}

TEST_F (PatchListComponentThreaded, LeavingTheEditorPageAsksOnlyOverUnsavedEditsThenReselectsTheClickedPatch)
{
    using Answer = PatchListComponent::SaveAnswer;

    struct Case
    {
        const char* what;
        bool editorMode, clicked, modified, autoSave;
        Answer answer;
        // Whether the save question comes up, and whether the clicked patch is selected again for
        // editing.
        bool asks, reselects;
    };

    const Case cases[] = {
        {"patch page", false, true, true, false, Answer::saved, false, false},
        {"no row clicked", true, false, true, false, Answer::saved, false, false},
        {"unedited", true, true, false, false, Answer::saved, false, false},
        {"auto-save", true, true, true, true, Answer::saved, false, false},
        {"saved", true, true, true, false, Answer::saved, true, true},
        {"cancelled", true, true, true, false, Answer::notSaved, true, true},
        // No dialog could be shown: nothing was asked, so the edited patch stays as it is.
        {"no dialog", true, true, true, false, Answer::notShown, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeList (c.editorMode);

        if (c.clicked)
            runOnMessageThread (
                [&]
                {
                    // A made-up left-alone mouse event, needed only to call the click handler
                    // without a real mouse.
                    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                                  0.0f, 0.0f, 0.0f, list.get(), list.get(),
                                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                                  false);
                    list->listBoxItemClicked (4, click);
                });
        // The edits are marked after the click, so the click itself finds nothing to ask about,
        // and its calls are cleared before the page is left.
        fake.setEditing (4, c.modified);
        fake.setAutoSave (c.autoSave);
        fake.clearRecords();
        list->answer = c.answer;
        list->asked.clear();

        runOnMessageThread ([&] { list->editorPageLeft(); });
        settle();

        EXPECT_EQ (list->asked.size(), c.asks ? 1u : 0u);
        EXPECT_EQ (called ("SelectEditingPatch 4"), c.reselects);
        // Unlike a move to another row, leaving the page never sends the reset, not even after a
        // cancelled save.
        EXPECT_FALSE (called ("ResetCurrentPatchToUnedited"));

        runOnMessageThread ([&] { list.reset(); });
    }
}

TEST_F (PatchListComponentThreaded, NewPatchesRebuildTheRowsAndTheEditorListHasThePatchReadAgain)
{
    for (const bool editorMode : {false, true})
    {
        SCOPED_TRACE (editorMode ? "editor page" : "patch page");
        makeList (editorMode);
        fake.clearRecords();
        // The count drops from 10 to 7, so rows that were not rebuilt would show.
        fake.setPatches (namedPatches (7));

        runOnMessageThread ([&] { list->patchesChanged(); });
        settle();

        EXPECT_EQ (rowCount(), 7);
        // The patch page must not ask for this, so the expected value is the mode itself.
        EXPECT_EQ (called ("setReselectPending"), editorMode);

        runOnMessageThread ([&] { list.reset(); });
        // The next round starts from ten patches again.
        fake.setPatches (namedPatches (10));
    }
}
