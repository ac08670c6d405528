// The stand-in controller keeps the controller's threads: batch writes run on a thread of
// their own and announce patchesChanged synchronously there before their completion; a
// failed step gives a failed completion and no announcement; a reorder writes only the moved
// slots, and so does its undo.
#include "tests/library/LibraryTestSupport.h"

#include "support/MessageThread.h"

#include "library/FakeLibraryController.h"
#include "library/patches/ReplaceAllDevicePatchesUndoAction.h"
#include "library/patches/WritePatchesToDeviceUndoAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace sonorix::test;

namespace
{
// Upper bound in milliseconds for the waits below; a wait ends as soon as its condition holds.
constexpr int waitMs = 3000;

/** Notes the threads on which patchesChanged and deviceStateChanged arrive. */
struct ThreadNotingListener : SonorixDeviceDelegate
{
    // Runs on whichever thread the controller announces from, hence the lock around the push.
    void patchesChanged() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        patchesThreads.push_back (std::this_thread::get_id());
    }

    void deviceStateChanged() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        stateThreads.push_back (std::this_thread::get_id());
    }

    // Locks by itself so that it can be polled while a writer thread is still adding entries. A
    // caller already holding the lock must not call it, as std::mutex is not recursive.
    size_t patchesCount()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return patchesThreads.size();
    }

    std::mutex lock;
    std::vector<std::thread::id> patchesThreads, stateThreads;
};

// Builds n patches named "Slot 0" upwards whose number equals their index, the state that a
// reorder has to restore after moving them.
std::vector<DevicePatch> pedalList (size_t n)
{
    std::vector<DevicePatch> list;
    for (size_t i = 0; i < n; ++i)
    {
        auto patch = makePatch ("Slot " + std::to_string (i));
        patch.number = (uint32_t)i;
        list.push_back (patch);
    }
    return list;
}

// Reduces a list to its names in order, so one comparison checks both content and position and a
// failure prints readable text.
std::vector<std::string> names (const std::vector<DevicePatch>& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back (p.name);
    return out;
}

/** The outcome of a batch write and the thread it came on. */
struct Completion
{
    // The callback holds a pointer to this object, which must outlive the write. It may run only
    // once, since a promise accepts a single value.
    LibraryController::WriteCompletion callback()
    {
        return [this] (bool written)
        {
            // Stored before the promise is fulfilled: whoever has returned from wait() can then
            // read the thread without a lock.
            thread = std::this_thread::get_id();
            result.set_value (written);
        };
    }

    // Can be called once per object, because get_future() throws on a second call.
    bool wait()
    {
        auto future = result.get_future();
        EXPECT_EQ (future.wait_for (std::chrono::milliseconds (waitMs)), std::future_status::ready);
        return future.get();
    }

    std::promise<bool> result;
    std::thread::id thread;
};
} // namespace

TEST (FakeLibraryControllerThreaded, BatchWritesAnnounceOnTheirWriterAndTellTheirOutcome)
{
    TemporaryLibrary library;
    FakeLibraryController controller;
    ThreadNotingListener listener;
    // Registered before the patches are set, so the count of exactly 1 below also shows that
    // setPatches() announces nothing.
    ASSERT_TRUE (controller.addListener (&listener));
    controller.setPatches (pedalList (8));

    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (writeBlock (library.root().getChildFile ("f" + juce::String (i) + ".qptc"),
                                     makePatch ("File " + std::to_string (i))));

    Completion done;
    // Three files from slot 4 on fill slots 4, 5 and 6; slots 0 to 3 and 7 must keep their
    // patches.
    WritePatchesToDeviceUndoAction action (controller, files, 4, done.callback());
    ASSERT_TRUE (action.perform());
    EXPECT_TRUE (done.wait());
    ASSERT_TRUE (controller.waitUntilIdle (waitMs));
    // One announcement for the whole batch, not one for each of the three slots.
    ASSERT_EQ (listener.patchesCount(), 1u);
    // Equal ids show that announcement and completion ran on the same thread, and the next line
    // that it was not the test's.
    EXPECT_EQ (listener.patchesThreads[0], done.thread);
    EXPECT_NE (done.thread, std::this_thread::get_id());
    EXPECT_EQ (names (controller.getPatchesCopy()), (std::vector<std::string>{"Slot 0", "Slot 1", "Slot 2", "Slot 3",
                                                                              "File 0", "File 1", "File 2", "Slot 7"}));

    // The undo writes the kept patches back to their own numbers.
    ASSERT_TRUE (action.undo());
    ASSERT_TRUE (controller.waitUntilIdle (waitMs));
    EXPECT_EQ (names (controller.getPatchesCopy()), names (pedalList (8)));
    // The record keeps growing: 4, 5, 6 from perform() and again 4, 5, 6 from the undo.
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{4, 5, 6, 4, 5, 6}));

    // A failed step: a failed completion and no announcement.
    controller.failWritesTo (5);
    Completion failed;
    WritePatchesToDeviceUndoAction failing (controller, files, 4, failed.callback());
    ASSERT_TRUE (failing.perform());
    EXPECT_FALSE (failed.wait());
    ASSERT_TRUE (controller.waitUntilIdle (waitMs));
    // One announcement came from the first write and one from its undo; the failed batch adds
    // none.
    EXPECT_EQ (listener.patchesCount(), 2u);

    // State changes reach the listener on a thread of their own.
    controller.setState (DeviceState::Offline);
    // The notice arrives asynchronously, so it is polled for, with the lock held because the other
    // thread may be pushing at that moment.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            const std::lock_guard<std::mutex> guard (listener.lock);
            return !listener.stateThreads.empty();
        }));
    EXPECT_NE (listener.stateThreads[0], std::this_thread::get_id());
    EXPECT_TRUE (controller.removeListener (&listener));
}

TEST (FakeLibraryControllerThreaded, AReorderWritesOnlyTheMovedSlotsAndSoDoesItsUndo)
{
    FakeLibraryController controller;
    ThreadNotingListener listener;
    ASSERT_TRUE (controller.addListener (&listener));
    const auto original = pedalList (10);
    controller.setPatches (original);

    auto reordered = original;
    // Copied out first, since erase() shifts the later elements over this position.
    const auto moved = reordered[2];
    reordered.erase (reordered.begin() + 2);
    // The order becomes 0, 1, 3, 4, 5, 2, 6 and so on: only slots 2 to 5 hold a different patch
    // than before.
    reordered.insert (reordered.begin() + 5, moved);

    ReplaceAllDevicePatchesUndoAction action (controller, reordered);
    ASSERT_TRUE (runOnMessageThread ([&] { action.perform(); }));
    ASSERT_TRUE (waitUntil ([&] { return listener.patchesCount() == 1; }, waitMs));
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{2, 3, 4, 5}));
    const auto after = controller.getPatchesCopy();
    EXPECT_EQ (names (after), names (reordered));
    // The moved patch went in still carrying number 2; after the write each number must match its
    // slot again, so it now reads 5.
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ (after[i].number, i);

    // Clears the controller's record of written slots but not the listener's count, which is why
    // the wait below expects 2.
    controller.clearRecords();
    ASSERT_TRUE (runOnMessageThread ([&] { action.undo(); }));
    ASSERT_TRUE (waitUntil ([&] { return listener.patchesCount() == 2; }, waitMs));
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{2, 3, 4, 5}));
    EXPECT_EQ (names (controller.getPatchesCopy()), names (original));
    ASSERT_TRUE (controller.waitUntilIdle (waitMs));
    EXPECT_TRUE (controller.removeListener (&listener));
}
