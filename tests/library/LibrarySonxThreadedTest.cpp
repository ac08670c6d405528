// The library's edits against the real controller and the emulated pedal of each kind: a
// reorder writes exactly the moved slots and its undo the same ones, a write that the pedal
// fails gives a failed completion, and a backup restored into a renamed slot is undone back
// to the renamed patch while the pool reopens from disk unchanged.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/library/LibraryTestSupport.h"

#include "library/SonxLibraryController.h"
#include "library/patches/ChangeDevicePatchNameComment.h"
#include "library/patches/PatchPoolStore.h"
#include "library/patches/ReplaceAllDevicePatchesUndoAction.h"
#include "library/patches/WritePatchToDeviceUndoAction.h"
#include "library/patches/WritePatchesToDeviceUndoAction.h"

#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <future>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
// Codes of the requests that the fixture sends itself; the load request carries a slot address,
// the others are sent bare.
constexpr uint64_t patchInfoCode = 0x44, patchLoadCode = 0x46, supportPatchCode = 0x48, supportQmfCode = 0x55;
constexpr int waitMs = 5000;

// Runs each test against a connected controller whose patch list has been loaded from the emulated
// pedal. The library controller and the listener's registration both refer to the controller owned
// by cc, which sets the order of setup and teardown.
class LibrarySonxThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());
        sonx().editingPatchIndex = -1;
        sonx().inEditorPage = false;

        // Each request is run to its end before the next one. They precede the loads because
        // load() depends on the patch layout.
        for (auto code : {patchInfoCode, supportPatchCode, supportQmfCode})
            ASSERT_NE (cc->run (ConnectedController::request (code)), nullptr) << cc->lastError;

        // Emptied first so that the list holds just what the loads below bring in.
        sonx().patches.clear();
        for (uint32_t n = 0; n < sonx().patchLayout.patchCount; ++n)
            ASSERT_NE (load (n), nullptr) << "patch " << n << ": " << cc->lastError;
        // The tests address slots up to 7, so fewer than eight patches would make them index past
        // the end.
        ASSERT_GE (sonx().patches.size(), 8u);

        controller = std::make_unique<SonxLibraryController> (sonx());
        // Registered after the loads, so that the listener records the tests' edits and not the
        // setup.
        registration = std::make_unique<Registration> (sonx(), listener);
    }

    void TearDown() override
    {
        // Both sides finish their work before the error list is read; an error raised by a late
        // reply would otherwise be missed.
        EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
        EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        // The registration and the library controller go before cc, since both refer to the
        // controller it owns.
        registration.reset();
        controller.reset();
        cc.reset();
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }

    // Converts a slot number to bank, row and column and sends each as two 7-bit bytes, low part
    // first. A bank of 130 goes out as 2 and 1, since 130 is 1 * 128 + 2. Returns null if the
    // request fails.
    std::shared_ptr<const CommandResult> load (uint32_t number)
    {
        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx().patchLayout, number, &bank, &row, &column);
        return cc->run (ConnectedController::withFixed (
            patchLoadCode, {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7), (uint8_t)(row & 0x7F), (uint8_t)(row >> 7),
                            (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)}));
    }

    // Returns a copy taken through withState(), so a test can keep it as a snapshot while the
    // pedal's own list changes.
    std::vector<EmulatedPatch> pedalPatches()
    {
        return pedal().withState ([] (PedalResponder& r) { return r.patches; });
    }

    // Reads the name from the pedal, not from the controller's list. A slot out of range throws
    // instead of reading past the end.
    std::string pedalName (uint32_t slot)
    {
        return pedal().withState ([slot] (PedalResponder& r) { return r.patches.at (slot).name(); });
    }

    /** Performs the action as one edit on the message thread. */
    void perform (juce::UndoableAction* action)
    {
        ASSERT_TRUE (runOnMessageThread (
            [&]
            {
                // Starting a transaction for each action makes one undo() take back exactly that
                // action. The UndoManager owns the action from perform() on and deletes it, so
                // callers pass a fresh new object.
                undo.beginNewTransaction();
                undo.perform (action);
            }));
    }

    /** Waits until the pedal and the controller have finished the writes in flight: a request
        run to its end after them, so that their replies have been handled too. */
    void settle()
    {
        ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        // The queue is checked after the pedal has gone idle, and the pedal is then checked once
        // more, because a command leaving the queue in between gives it new work. A failed
        // assertion returns from this helper only; the test itself goes on.
        ASSERT_TRUE (waitUntil ([&] { return sonx().getCommandManager().isQueueEmpty(); }, waitMs));
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    }

    void undoOnMessageThread()
    {
        // undo() returns false when there is nothing to take back, which the inner expectation
        // reports.
        ASSERT_TRUE (runOnMessageThread ([&] { EXPECT_TRUE (undo.undo()); }));
    }

    std::unique_ptr<ConnectedController> cc;
    std::unique_ptr<SonxLibraryController> controller;
    RecordingDelegate listener;
    std::unique_ptr<Registration> registration;
    // Keeps about ten units of history, but at least the latest transaction whatever its size, so
    // the last edit can still be undone.
    juce::UndoManager undo{10, 1};
};
} // namespace

TEST_P (LibrarySonxThreaded, MovingSlotTwoToFiveWritesExactlySlotsTwoToFiveAndItsUndoTheSame)
{
    // Taken from the pedal, so the comparisons below cover the whole stored patches and not just
    // the controller's view of them.
    const auto original = pedalPatches();
    auto reordered = sonx().getPatchesCopy();
    const auto moved = reordered[2];
    reordered.erase (reordered.begin() + 2);
    reordered.insert (reordered.begin() + 5, moved);

    // Entry i of from is the original slot whose patch slot i must now hold; slots beyond the list
    // must be unchanged. {0, 1, 3, 4, 5, 2} therefore expects old patch 3 in slot 2 and old patch
    // 2 in slot 5, and an empty list expects the original order.
    const auto expectPedal = [&] (const std::vector<size_t>& from)
    {
        const auto now = pedalPatches();
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_TRUE (now[i] == original[i < from.size() ? from[i] : i]) << "slot " << i;
    };

    // Both counts run from the connection on, so the checks are made relative to their values
    // before the edit.
    const auto writesBefore = pedal().countReceived (T::patchData);
    const auto changedBefore = listener.count ("patchesChanged");
    perform (new ReplaceAllDevicePatchesUndoAction (*controller, reordered));
    ASSERT_TRUE (listener.waitFor ("patchesChanged", changedBefore + 1, waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    // Four patch messages, one each for slots 2, 3, 4 and 5; rewriting the whole list would send
    // at least eight.
    EXPECT_EQ (pedal().countReceived (T::patchData), writesBefore + 4);
    expectPedal ({0, 1, 3, 4, 5, 2});

    const auto list = sonx().getPatchesCopy();
    // After the write the controller's list has to be consistent again: numbers equal to
    // positions, and no patch still marked as moved.
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].number, i);
        EXPECT_FALSE (list[i].moved) << "slot " << i;
    }

    undoOnMessageThread();
    ASSERT_TRUE (listener.waitFor ("patchesChanged", changedBefore + 2, waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    // Four writes for the move and four for its undo.
    EXPECT_EQ (pedal().countReceived (T::patchData), writesBefore + 8);
    expectPedal ({});
    EXPECT_EQ (sonx().getPatchesCopy()[2].name, moved.name);
}

TEST_P (LibrarySonxThreaded, AWriteThatThePedalFailsGivesAFailedCompletion)
{
    TemporaryLibrary library;
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
    {
        auto patch = sonx().getPatchesCopy()[(size_t)i];
        patch.name = "File" + std::to_string (i);
        // The new name has to be stored into the patch before the file is written, since slot 3 is
        // later expected to show it on the pedal.
        patch.storeNameAndComment();
        files.push_back (writeBlock (library.root().getChildFile ("f" + juce::String (i) + ".qptc"), patch));
    }

    // First a write that succeeds, then one whose second step the pedal refuses.
    for (const bool fail : {false, true})
    {
        SCOPED_TRACE (fail ? "failed step" : "all steps");
        pedal().clearFaults();
        if (fail)
            pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, -1, 1));

        // Shared with the callback because the undo manager keeps the action, and the callback
        // with it, beyond this pass of the loop.
        auto done = std::make_shared<std::promise<bool>>();
        auto outcome = done->get_future();
        const auto changedBefore = listener.count ("patchesChanged");
        const auto writesBefore = pedal().countReceived (T::patchData);
        perform (new WritePatchesToDeviceUndoAction (*controller, files, 3,
                                                     [done] (bool written) { done->set_value (written); }));

        // Asserted before get(), so a completion that never comes ends the test instead of
        // blocking it.
        ASSERT_EQ (outcome.wait_for (std::chrono::milliseconds (waitMs)), std::future_status::ready);
        EXPECT_EQ (outcome.get(), !fail);
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        // The patch written before the refused step is on the pedal: the views hear of it either way.
        EXPECT_EQ (listener.count ("patchesChanged"), changedBefore + 1);
        EXPECT_EQ (pedalName (3), "File0");
        // After the refused step the remaining file is skipped.
        EXPECT_EQ (pedal().countReceived (T::patchData), writesBefore + (fail ? 2 : 3));
        // Checked in both passes: audio has to be on after the batch, whether it ran through or
        // stopped at the refused step.
        EXPECT_TRUE (pedal().withState ([] (PedalResponder& r) { return r.audioEnabled; }));
    }
    pedal().clearFaults();
}

TEST_P (LibrarySonxThreaded, ARestoredBackupIsUndoneBackToTheRenamedPatchAndThePoolReopensUnchanged)
{
    TemporaryLibrary library;
    PatchPoolStore store (library.root(), library.legacy(), *controller, undo);
    ASSERT_TRUE (store.open().wasOk());

    // Back up every patch of the pedal.
    auto copies = sonx().getPatchesCopy();
    // The pointers refer to elements of copies, which must not be resized or destroyed while they
    // are in use.
    std::vector<DevicePatch*> pointers;
    for (auto& p : copies)
        pointers.push_back (&p);
    juce::String name;
    // The store chooses the group's name and hands it back through the last argument; the lookup
    // below finds the group by it.
    ASSERT_TRUE (runOnMessageThread ([&] { EXPECT_TRUE (store.addGroup (pointers, -1, true, name).wasOk()); }));
    const auto backup = store.getRoot().getChildWithProperty ("name", name);
    ASSERT_EQ (backup.getNumChildren(), (int)copies.size());
    EXPECT_TRUE (name.startsWith ("Backup_" + juce::String (sonx().getDeviceName()) + "_"));

    const auto originalName = pedalName (7);
    ASSERT_FALSE (originalName.empty());

    // Rename slot 7 on the pedal.
    perform (new ChangeDevicePatchNameComment (*controller, 7, "Renamed7", "renamed", false));
    // The pedal showing the name does not mean that its reply has been handled, so settle()
    // follows before the next edit.
    ASSERT_TRUE (waitUntil ([&] { return pedalName (7) == "Renamed7"; }, waitMs));
    settle();

    // Restore slot 7 from the backup, then undo the restore.
    const auto file = store.fileOf (backup.getChild (7));
    ASSERT_TRUE (file.existsAsFile());
    perform (new WritePatchToDeviceUndoAction (*controller, file, 7));
    ASSERT_TRUE (waitUntil ([&] { return pedalName (7) == originalName; }, waitMs));
    settle();
    // The pedal was checked above; this confirms that the controller's own list followed the
    // restore.
    EXPECT_EQ (sonx().getPatchesCopy()[7].name, originalName);

    // Takes back only the restore, as the rename was a transaction of its own. The slot must
    // return to "Renamed7", not to the name it had at the start.
    undoOnMessageThread();
    ASSERT_TRUE (waitUntil ([&] { return pedalName (7) == "Renamed7"; }, waitMs));
    settle();
    EXPECT_EQ (sonx().getPatchesCopy()[7].name, "Renamed7");
    EXPECT_EQ (sonx().getPatchesCopy()[7].comment, "renamed");

    // The pool on disk is the pool in memory.
    PatchPoolStore reopened (library.root(), library.legacy(), *controller, undo);
    ASSERT_TRUE (reopened.open().wasOk());
    // Compares the two trees in depth, with properties and children, though they are separate
    // objects.
    EXPECT_TRUE (reopened.getRoot().isEquivalentTo (store.getRoot()));
    DevicePatch seventh;
    // The library began empty, so the backup is the first group, and its child 7 is the patch of
    // slot 7. Its file must still hold the original name after the rename, the restore and the
    // undo.
    ASSERT_TRUE (loadPatchFile (reopened.fileOf (reopened.getRoot().getChild (0).getChild (7)), seventh));
    EXPECT_EQ (seventh.name, originalName);
}

INSTANTIATE_TEST_SUITE_P (Kinds, LibrarySonxThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), pedalKindName);
