// The patch page off-screen over the core's stand-in controller: the buttons' enabled state by
// device state, the layout of the bottom strip, rows dragged out of the window as files, and a
// backup that the pool cannot hold whole.
#include "library/FakeLibraryController.h"
#include "library/patches/PatchPageComponent.h"
#include "library/patches/UndoHistory.h"

#include "LibraryTestSupport.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sonorix::test;

namespace
{
// Keeps the texts the page would show so that tests can compare them. The null result gives the
// page no progress window, so a backup runs to its end with nothing on screen to close.
struct RecordingPage : PatchPageComponent
{
    using PatchPageComponent::PatchPageComponent;

    void showNotice (const juce::String& message) override { notices.add (message); }

    juce::Component* showProgress (const juce::String& message) override
    {
        progress.add (message);
        return nullptr;
    }

    juce::StringArray notices, progress;
};

// Each test gets a new page that has heard no device state yet, so a test that needs the device
// announces Connected first. Components are used inside runOnMessageThread, and the results are
// copied out to local variables for the checks.
class PatchPageComponentThreaded : public testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<DevicePatch> patches;
        for (int i = 0; i < 6; ++i)
        {
            // Name and number both follow the index, so "P4" in a file or pool entry shows that it
            // came from row 4.
            patches.push_back (makePatch ("P" + std::to_string (i)));
            patches.back().number = (uint32_t)i;
        }
        fake.setPatches (patches);
        fake.setDeviceName ("Model");

        runOnMessageThread (
            [&]
            {
                page = std::make_unique<RecordingPage> (fake, library.root(), library.legacy());
                page->setSize (1000, 600);
            });
    }

    void TearDown() override
    {
        // The page goes first, and on the message thread, because it was built on the fake and the
        // library. After that the fake can finish work already begun.
        runOnMessageThread ([&] { page.reset(); });
        fake.waitUntilIdle (5000);
    }

    // The state goes from the fake through its broadcaster to the message thread. The waits follow
    // that path and need this order: first the deliveries, then whatever they left for the message
    // thread. Read sooner, the buttons could still show the previous state.
    void announce (DeviceState state)
    {
        fake.setState (state);
        fake.getBroadcaster().waitForDeliveries (5000);
        flushMessageThread();
    }

    std::pair<bool, bool> enabled()
    {
        std::pair<bool, bool> e;
        runOnMessageThread ([&] { e = {page->getBackupButton().isEnabled(), page->getRestoreButton().isEnabled()}; });
        return e;
    }

    TemporaryLibrary library;
    FakeLibraryController fake;
    std::unique_ptr<RecordingPage> page;
};
} // namespace

TEST_F (PatchPageComponentThreaded, TheButtonsFollowTheDeviceStateWhicheverIsShown)
{
    EXPECT_EQ (enabled(), std::make_pair (false, false));

    struct Step
    {
        DeviceState state;
        bool enabled;
    };
    // One sequence, not separate cases: Connected enables the buttons, Disconnected, Unloading and
    // AllInitializing disable them, and the others leave them alone. Error expects true because it
    // follows Connected, and Offline expects false because it follows AllInitializing, so moving a
    // step can change the right answer.
    const Step steps[] = {
        {DeviceState::Loading, false},    {DeviceState::Connected, true},        {DeviceState::Error, true},
        {DeviceState::UpgradingFx, true}, {DeviceState::AllInitializing, false}, {DeviceState::Offline, false},
        {DeviceState::Connected, true},   {DeviceState::UpdatingFirmware, true}, {DeviceState::Unloading, false},
        {DeviceState::Connected, true},   {DeviceState::Disconnected, false}};

    for (const auto& step : steps)
    {
        announce (step.state);
        EXPECT_EQ (enabled(), std::make_pair (step.enabled, step.enabled)) << deviceStateName (step.state);
    }
}

TEST_F (PatchPageComponentThreaded, TheBottomStripHoldsOneButtonBetweenItsArrows)
{
    runOnMessageThread (
        [&]
        {
            const auto& list = page->getPatchList();
            const auto& pool = page->getPatchPool();
            EXPECT_EQ (list.getHeight(), 600 - 40);
            // The pool gets what the list and 4 pixels leave of the 1000, held within 256 to 360:
            // a list 700 wide would leave 292, while one of 500 would leave 496 and be cut to 360.
            EXPECT_EQ (pool.getWidth(), juce::jlimit (256, 360, 1000 - 4 - list.getWidth()));
            EXPECT_GE (list.getWidth(), 500);
            EXPECT_LE (list.getWidth(), 900);

            const int x = list.getRight(); // the divider's left edge
            const int b = 600 - 40;
            // The button is centred on x, 57 pixels to each side. The left arrow ends at x - 83 +
            // 19 = x - 64 and the right one starts at x + 64, so both stand 7 pixels off it.
            EXPECT_EQ (page->getBackupButton().getBounds(), juce::Rectangle<int> (x - 57, b + 8, 114, 23));
            // Both buttons share one place, so only one may be visible at a time. Arrows 0 and 1
            // go with the backup button, 2 and 3 with the restore button.
            EXPECT_EQ (page->getRestoreButton().getBounds(), page->getBackupButton().getBounds());
            EXPECT_EQ (page->getArrow (0).getBounds(), juce::Rectangle<int> (x - 83, b + 9, 19, 18));
            EXPECT_EQ (page->getArrow (1).getBounds(), juce::Rectangle<int> (x + 64, b + 7, 19, 18));
            EXPECT_EQ (page->getArrow (2).getBounds(), juce::Rectangle<int> (x - 83, b + 7, 19, 18));
            EXPECT_EQ (page->getArrow (3).getBounds(), juce::Rectangle<int> (x + 64, b + 9, 19, 18));

            EXPECT_TRUE (page->getBackupButton().isVisible());
            EXPECT_FALSE (page->getRestoreButton().isVisible());
            EXPECT_TRUE (page->getRestoreButton().getTriggeredOnMouseDown());
            EXPECT_TRUE (page->getArrow (0).isVisible() && page->getArrow (1).isVisible());
            EXPECT_FALSE (page->getArrow (2).isVisible() || page->getArrow (3).isVisible());
            EXPECT_FALSE (page->isRestoreMode());
        });
}

TEST_F (PatchPageComponentThreaded, RowsDraggedOutBecomeFilesInsideTheScratchFolder)
{
    announce (DeviceState::Connected);
    const auto temp = library.root().getChildFile ("Patches").getChildFile ("Temp");

    juce::StringArray files;
    bool canMove = false;
    // There is no source component here: the description is enough for the page to export the
    // list's selection.
    const juce::DragAndDropTarget::SourceDetails noDrag (juce::var ("PatchListRows"), nullptr, {});
    runOnMessageThread (
        [&]
        {
            auto& list = page->getPatchList();
            list.selectRow (1);
            list.selectRow (4, false, false);
            // The third argument adds to the selection instead of replacing it. Rows picked as 1,
            // 4, 2 are exported in list order, as 1, 2, 4.
            list.selectRow (2, false, false);
            EXPECT_TRUE (page->shouldDropFilesWhenDraggedExternally (noDrag, files, canMove));
        });

    EXPECT_TRUE (canMove);
    ASSERT_EQ (files.size(), 1);
    const juce::File folder (files[0]);
    EXPECT_EQ (folder.getParentDirectory(), temp);
    EXPECT_TRUE (folder.getFileName().startsWith ("New Patch Group "));
    EXPECT_EQ (fileNames (folder), (std::vector<std::string>{"1 - P1.qptc", "2 - P2.qptc", "3 - P4.qptc"}));

    runOnMessageThread (
        [&]
        {
            page->getPatchList().deselectAllRows();
            // Emptied so that the first drag's folder cannot be taken for a result of the second
            // call. That call still answers true, so only the empty array tells that nothing is to
            // be dropped.
            files.clear();
            EXPECT_TRUE (page->shouldDropFilesWhenDraggedExternally (noDrag, files, canMove));
        });
    EXPECT_TRUE (files.isEmpty());
}

TEST_F (PatchPageComponentThreaded, ABackupOfPatchesNotReadFromTheDeviceNamesThemAndAddsNothing)
{
    announce (DeviceState::Connected);
    auto patches = fake.getPatchesCopy();
    patches[1].rawBlock = nullptr;
    patches[4].rawBlock = nullptr;
    fake.setPatches (patches);

    runOnMessageThread ([&] { page->backupAll(); });
    // The backup can outlast the call that starts it, so its end is polled for. Each poll is brief
    // and leaves the message thread free in between.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool running = true;
            runOnMessageThread ([&] { running = page->isBackupRunning(); });
            return !running;
        }));

    EXPECT_EQ (page->progress, juce::StringArray ("Creating Backup"));
    ASSERT_EQ (page->notices.size(), 1);
    // Slots are shown counted from 1 in three digits, so indexes 1 and 4 read 002 and 005. One
    // notice names both: the check does not stop at the first.
    EXPECT_TRUE (page->notices[0].endsWith ("002, 005")) << page->notices[0];
    // Starts at -1, so a 0 can only have come from the store.
    int groups = -1;
    runOnMessageThread ([&] { groups = page->getPatchPool().getStore().getRoot().getNumChildren(); });
    EXPECT_EQ (groups, 0);
    // The refusal comes before the pool's index is saved.
    EXPECT_FALSE (library.root().getChildFile ("Patches").getChildFile ("PatchPool.db").exists());
}

TEST_F (PatchPageComponentThreaded, SaveToPatchPoolMakesOneGroupOfSeveralRowsOrOneLoosePatch)
{
    announce (DeviceState::Connected);

    runOnMessageThread (
        [&]
        {
            auto& list = page->getPatchList();
            list.selectRow (0);
            list.selectRow (3, false, false);
            list.selectRow (5, false, false);
            // Three selected rows make one group. Below, selectRow with its defaults drops the
            // earlier selection, so the same item stores row 2 alone, without a group.
            list.menuItemChosen (1, 0);

            list.selectRow (2);
            list.menuItemChosen (1, 2);
        });

    juce::ValueTree root;
    // A deep copy made on the message thread, so the loops below do not read a tree that the page
    // still uses.
    runOnMessageThread ([&] { root = page->getPatchPool().getStore().getRoot().createCopy(); });
    ASSERT_EQ (root.getNumChildren(), 2);

    std::vector<std::string> kinds;
    for (const auto& child : root)
        kinds.push_back (child.getType().toString().toStdString() + " " + std::to_string (child.getNumChildren()));
    // Sorted so that the check does not depend on where the store puts new entries. The number is
    // the count of children: none for the loose patch, three for the group.
    std::sort (kinds.begin(), kinds.end());
    EXPECT_EQ (kinds, (std::vector<std::string>{"Patch 0", "PatchGroup 3"}));

    for (const auto& child : root)
        if (child.getType().toString() == "PatchGroup")
            EXPECT_EQ (childNames (child), (std::vector<std::string>{"P0", "P3", "P5"}));
        else
            EXPECT_EQ (child.getProperty ("name").toString(), "P2");
    EXPECT_TRUE (page->notices.isEmpty());
}

TEST_F (PatchPageComponentThreaded, ABackupThatThePoolCannotHoldWholeIsTakenBackAndNamesTheSlot)
{
    announce (DeviceState::Connected);
    auto patches = fake.getPatchesCopy();
    const char garbage[] = "not a patch block";
    // The block is not null, so the patch counts as read and fails only when the pool takes it in.
    // Slots 0 and 1 come before it with good blocks, and anything stored for them has to go again
    // too.
    patches[2].rawBlock = std::make_shared<juce::MemoryBlock> (garbage, sizeof (garbage));
    fake.setPatches (patches);

    runOnMessageThread ([&] { page->backupAll(); });
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool running = true;
            runOnMessageThread ([&] { running = page->isBackupRunning(); });
            return !running;
        }));

    ASSERT_EQ (page->notices.size(), 1);
    EXPECT_TRUE (page->notices[0].endsWith (": 003")) << page->notices[0];
    int groups = -1;
    runOnMessageThread ([&] { groups = page->getPatchPool().getStore().getRoot().getNumChildren(); });
    EXPECT_EQ (groups, 0);
    // Unlike the backup with missing blocks, this one may have saved the index already, so that
    // file may remain. A patch file left behind would fail the name check below.
    EXPECT_TRUE (fileNames (library.root().getChildFile ("Patches")).size() <= 1u); // at most the index
    for (const auto& name : fileNames (library.root().getChildFile ("Patches")))
        EXPECT_EQ (name, "PatchPool.db");
}
