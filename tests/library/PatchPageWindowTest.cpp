// The patch page in a real window on the X display, over the real controller and the emulated
// pedal of each kind: Backup All, restore mode by keyboard focus with Restore All, a reorder
// and its Undo on the pedal, the list's menu, the modal "Save Changes" dialog with its saves,
// an injected write failure that ends with a message, pictures of the page and the dialog
// under the build folder, and the whole scenario with the reorder dragged by the pointer and
// undone from the menu through xdotool. Skipped without a display.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/library/LibraryTestSupport.h"

#include "library/LibraryNames.h"
#include "library/SonxLibraryController.h"
#include "library/patches/PatchListComponent.h"
#include "library/patches/PatchPageComponent.h"
#include "library/patches/SavePatchDialogComponent.h"
#include "library/patches/UndoHistory.h"

#include "app/SonorixLookAndFeel.h"
#include "app/SonxDialogComponent.h"

#include "device/MessageTemplates.h"

#include "support/ImageProbe.h"
#include "support/LaunchedProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
constexpr uint64_t patchInfoCode = 0x44, patchLoadCode = 0x46, supportPatchCode = 0x48, supportQmfCode = 0x55;
constexpr int waitMs = 10000;

/** The page with its notices recorded instead of shown. */
struct RecordingPage : PatchPageComponent
{
    using PatchPageComponent::PatchPageComponent;

    void showNotice (const juce::String& message) override { notices.add (message); }

    juce::StringArray notices;
};

/** Where the pictures go: the build folder's "screenshots". */
juce::File screenshotFolder()
{
    auto folder = juce::File (SONORIX_SOURCE_DIR).getChildFile ("build/test/screenshots");
    folder.createDirectory();
    return folder;
}

void savePicture (const juce::Image& image, const juce::String& name)
{
    const auto file = screenshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

class ShellProgramPatchPage : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";

        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());
        sonx().editingPatchIndex = -1;
        sonx().inEditorPage = false;

        for (auto code : {patchInfoCode, supportPatchCode, supportQmfCode})
            ASSERT_NE (cc->run (ConnectedController::request (code)), nullptr) << cc->lastError;

        sonx().patches.clear();
        for (uint32_t n = 0; n < sonx().patchLayout.patchCount; ++n)
            ASSERT_NE (load (n), nullptr) << "patch " << n << ": " << cc->lastError;
        ASSERT_GE (sonx().patches.size(), 8u);

        controller = std::make_unique<SonxLibraryController> (sonx());
        ASSERT_TRUE (runOnMessageThread (
            [&]
            {
                getUndoManager().clearUndoHistory();
                juce::LookAndFeel::setDefaultLookAndFeel (&SonorixLookAndFeel::getInstance());
                page = std::make_unique<RecordingPage> (*controller, library.root(), library.legacy());
                page->setSize (1200, 720);
                page->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                page->setVisible (true);
            }));

        // The page hears Connected (the pedal was connected before it listened).
        sonx().setState (DeviceState::Connected);
        ASSERT_TRUE (waitUntil (
            [&]
            {
                bool ready = false;
                runOnMessageThread (
                    [&]
                    {
                        ready = page->getBackupButton().isEnabled() &&
                                page->getPatchList().getNumRows() == (int)sonx().getPatchesCopy().size();
                    });
                return ready;
            },
            waitMs));
    }

    void TearDown() override
    {
        if (cc == nullptr)
            return;

        settle();
        runOnMessageThread (
            [&]
            {
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                page.reset();
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            });
        flushMessageThread();
        EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        controller.reset();
        cc.reset();
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }

    std::shared_ptr<const CommandResult> load (uint32_t number)
    {
        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx().patchLayout, number, &bank, &row, &column);
        return cc->run (ConnectedController::withFixed (
            patchLoadCode, {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7), (uint8_t)(row & 0x7F), (uint8_t)(row >> 7),
                            (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)}));
    }

    std::string pedalName (uint32_t slot)
    {
        return pedal().withState ([slot] (PedalResponder& r) { return r.patches.at (slot).name(); });
    }

    /** Waits until the pedal and the controller have finished the writes in flight. */
    void settle()
    {
        // The sentinel is not "Patch Info": that rewrites the patch layout, which the views read.
        ASSERT_NE (cc->run (ConnectedController::request (supportQmfCode)), nullptr) << cc->lastError;
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        ASSERT_TRUE (waitUntil ([&] { return sonx().getCommandManager().isQueueEmpty(); }, waitMs));
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        flushMessageThread();
    }

    int modalCount()
    {
        int n = 0;
        runOnMessageThread ([&] { n = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
        return n;
    }

    juce::ValueTree findBackup()
    {
        juce::ValueTree found;
        runOnMessageThread (
            [&]
            {
                for (const auto& child : page->getPatchPool().getStore().getRoot())
                    if ((bool)child.getProperty ("isBackup", false))
                        found = child;
            });
        return found;
    }

    /** Runs fn (which starts a backup) and waits until the backup has ended. */
    bool backUp (const std::function<void()>& start)
    {
        runOnMessageThread (start);
        const bool ended = waitUntil (
            [&]
            {
                bool running = true;
                runOnMessageThread ([&] { running = page->isBackupRunning(); });
                return !running;
            },
            waitMs);
        flushMessageThread();
        return ended;
    }

    /** Selects the pool's last top-level item (the newest backup) and focuses the pool's tree. */
    void focusTheNewestBackup()
    {
        runOnMessageThread (
            [&]
            {
                auto& tree = page->getPatchPool().getTreeView();
                auto* root = tree.getRootItem();
                ASSERT_NE (root, nullptr);
                for (int i = 0; i < root->getNumSubItems(); ++i)
                    root->getSubItem (i)->setSelected (i == root->getNumSubItems() - 1, true);
                tree.grabKeyboardFocus();
            });
    }

    bool waitForRestoreMode (bool wanted)
    {
        return waitUntil (
            [&]
            {
                bool restore = !wanted;
                runOnMessageThread ([&] { restore = page->isRestoreMode(); });
                return restore == wanted;
            },
            waitMs);
    }

    /** The dialog window on top of the modal stack, waited for; null when none came. */
    juce::DialogWindow* waitForDialog()
    {
        juce::DialogWindow* window = nullptr;
        waitUntil (
            [&]
            {
                runOnMessageThread (
                    [&] {
                        window = dynamic_cast<juce::DialogWindow*> (
                            juce::ModalComponentManager::getInstance()->getModalComponent (0));
                    });
                return window != nullptr;
            },
            waitMs);
        return window;
    }

    //==============================================================================
    // The pointer and the keys of the X display, moved from outside the program (xdotool).

    static void xdo (const std::string& arguments) { runCommand ("xdotool " + arguments); }

    static std::string at (juce::Point<int> p) { return std::to_string (p.x) + " " + std::to_string (p.y); }

    /** The screen point x pixels from the left of the list's row and dy below the row's top. */
    juce::Point<int> rowPoint (int row, int x, int dy = 28)
    {
        juce::Point<int> p;
        runOnMessageThread (
            [&]
            {
                auto& list = page->getPatchList();
                const auto rowBounds = list.getRowPosition (row, true);
                p = list.localPointToGlobal (juce::Point<int> (x, rowBounds.getY() + dy));
            });
        return p;
    }

    std::vector<int> selectedRows()
    {
        std::vector<int> rows;
        runOnMessageThread ([&] { rows = page->getPatchList().getSelectedPatchRows(); });
        return rows;
    }

    /** Selects the rows with clicks on their number cells (the first alone, the others with Ctrl
        held), then drags them with the pointer, in small steps, to the top of row 0. */
    void dragRowsToTheTop (const std::vector<int>& rows)
    {
        xdo ("mousemove " + at (rowPoint (rows[0], 60)) + " click 1");
        for (size_t i = 1; i < rows.size(); ++i)
            xdo ("mousemove " + at (rowPoint (rows[i], 60)) + " keydown ctrl click 1 keyup ctrl");
        ASSERT_TRUE (waitUntil ([&] { return selectedRows() == rows; }, waitMs));

        const auto from = rowPoint (rows[0], 60);
        const auto to = rowPoint (0, 60, 8); // the upper half of row 0: insertion index 0
        xdo ("mousemove " + at (from) + " mousedown 1");
        constexpr int steps = 24;
        for (int i = 1; i <= steps; ++i)
        {
            const auto p = from + (to - from) * i / steps;
            xdo ("mousemove " + at (p));
            juce::Thread::sleep (15);
        }
        juce::Thread::sleep (200);
        xdo ("mouseup 1");

        // Dropped, and the drag's picture (a window of its own under the pointer) faded out.
        ASSERT_TRUE (waitUntil (
            [&]
            {
                bool dragging = true;
                runOnMessageThread ([&]
                                    { dragging = page->getPatchList().isDragOver() || page->isDragAndDropActive(); });
                return !dragging;
            },
            waitMs));
        flushMessageThread();

        // Under Xvfb the first press after a drop does not reach the list: a click on the page's
        // empty strip below the list and the pool takes it.
        juce::Point<int> strip;
        runOnMessageThread ([&] { strip = page->localPointToGlobal (juce::Point<int> (20, page->getHeight() - 10)); });
        xdo ("mousemove " + at (strip) + " click 1");
        juce::Thread::sleep (100);
        flushMessageThread();
    }

    /** Clicks the pool's last top-level item (the newest backup) with the pointer. */
    void clickTheNewestBackup()
    {
        juce::Point<int> centre;
        runOnMessageThread (
            [&]
            {
                auto& tree = page->getPatchPool().getTreeView();
                auto* root = tree.getRootItem();
                ASSERT_NE (root, nullptr);
                ASSERT_GT (root->getNumSubItems(), 0);
                auto* item = root->getSubItem (root->getNumSubItems() - 1);
                tree.scrollToKeepItemVisible (item);
                centre = tree.localPointToGlobal (item->getItemPosition (true).getCentre());
            });
        xdo ("mousemove " + at (centre) + " click 1");
        flushMessageThread();
    }

    /** Opens the list's menu for row; true once it is open. A window of a test running beside
        this one on the shared display may take the focus for a moment, which closes a menu at
        once: the page is raised first, and the menu opened again while none stays open. */
    bool openListMenu (int row)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            runOnMessageThread (
                [&]
                {
                    page->toFront (true);
                    page->getPatchList().showContextMenu (row);
                });
            if (waitUntil ([&] { return modalCount() == 1; }, waitMs))
                return true;
        }
        return false;
    }

    /** Opens the list's menu with a right click on row and clicks its item (counted from 0). */
    void chooseFromTheMenu (int row, int item)
    {
        xdo ("mousemove " + at (rowPoint (row, 60)) + " click 3");
        ASSERT_TRUE (waitUntil ([&] { return modalCount() == 1; }, waitMs));
        juce::Thread::sleep (400); // the menu takes no click in its first moments

        juce::Point<int> centre;
        runOnMessageThread (
            [&]
            {
                auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
                ASSERT_NE (menu, nullptr);
                ASSERT_EQ (menu->getNumChildComponents(), 4) << "the list's four items";
                centre = menu->getChildComponent (item)->getScreenBounds().getCentre();
            });
        xdo ("mousemove " + at (centre));
        juce::Thread::sleep (150);
        xdo ("click 1");
        ASSERT_TRUE (waitUntil ([&] { return modalCount() == 0; }, waitMs));
        flushMessageThread();
    }

    TemporaryLibrary library;
    std::unique_ptr<ConnectedController> cc;
    std::unique_ptr<SonxLibraryController> controller;
    std::unique_ptr<RecordingPage> page;
};
} // namespace

TEST_P (ShellProgramPatchPage, BackupAllStoresEveryPatchAndClosesItsWindow)
{
    const auto patches = sonx().getPatchesCopy();
    const auto device = juce::String (sonx().getDeviceName());

    ASSERT_TRUE (backUp ([&] { page->getBackupButton().triggerClick(); }));

    EXPECT_TRUE (page->getLastBackupResult().wasOk()) << page->getLastBackupResult().getErrorMessage();
    EXPECT_EQ (page->getBackupWindow(), nullptr);
    EXPECT_EQ (modalCount(), 0);
    EXPECT_TRUE (page->notices.isEmpty());

    const auto backup = findBackup();
    ASSERT_TRUE (backup.isValid());
    EXPECT_TRUE (backup.getProperty ("name").toString().startsWith ("Backup_" + device + "_"));
    ASSERT_EQ (backup.getNumChildren(), (int)patches.size());

    const auto folder = library.root().getChildFile ("Patches");
    for (int i = 0; i < backup.getNumChildren(); ++i)
    {
        const auto file = folder.getChildFile (backup.getChild (i).getProperty ("filename").toString());
        EXPECT_EQ (bytesIn (fileBytes (file)), bytesIn (*patches[(size_t)i].rawBlock)) << i;
    }

    // A patch the controller holds without its block fails the backup, naming the slot, and
    // adds nothing.
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[2].rawBlock = nullptr;
    }
    int groups = 0;
    runOnMessageThread ([&] { groups = page->getPatchPool().getStore().getRoot().getNumChildren(); });
    ASSERT_TRUE (backUp ([&] { page->backupAll(); }));
    EXPECT_TRUE (page->getLastBackupResult().failed());
    ASSERT_EQ (page->notices.size(), 1);
    EXPECT_TRUE (page->notices[0].contains (juce::String (sonx().getPatchSummary (2))));
    int groupsAfter = 0;
    runOnMessageThread ([&] { groupsAfter = page->getPatchPool().getStore().getRoot().getNumChildren(); });
    EXPECT_EQ (groupsAfter, groups);
    EXPECT_EQ (modalCount(), 0);

    // Put the block back for the pedal's later reads.
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[2].rawBlock = patches[2].rawBlock;
    }
}

TEST_P (ShellProgramPatchPage, RestoreModeFollowsThePoolsFocusAndRestoreAllWritesTheBackupBack)
{
    ASSERT_TRUE (backUp ([&] { page->backupAll(); }));

    const auto oldName = pedalName (3);

    // Rename slot 3 in place.
    runOnMessageThread ([&] { page->getPatchList().cellTextEdited (2, 3, "Renamed"); });
    settle();
    EXPECT_EQ (juce::String (pedalName (3)).trimEnd(), "Renamed");

    // Select the backup with the pool focused: "Restore All" and its arrows show.
    focusTheNewestBackup();
    ASSERT_TRUE (waitForRestoreMode (true));
    runOnMessageThread (
        [&]
        {
            EXPECT_TRUE (page->getRestoreButton().isVisible());
            EXPECT_FALSE (page->getBackupButton().isVisible());
            EXPECT_TRUE (page->getArrow (2).isVisible() && page->getArrow (3).isVisible());
            EXPECT_FALSE (page->getArrow (0).isVisible() || page->getArrow (1).isVisible());
            EXPECT_TRUE (page->getRestoreButton().isEnabled());
        });

    runOnMessageThread ([&] { page->getRestoreButton().triggerClick(); });
    ASSERT_TRUE (waitUntil ([&] { return pedalName (3) == oldName; }, waitMs));
    settle();
    ASSERT_TRUE (waitUntil ([&] { return modalCount() == 0; }, waitMs));

    // The focus leaving the pool swaps back.
    runOnMessageThread ([&] { page->getPatchList().grabKeyboardFocus(); });
    ASSERT_TRUE (waitForRestoreMode (false));
    runOnMessageThread ([&] { EXPECT_TRUE (page->getBackupButton().isVisible()); });
}

TEST_P (ShellProgramPatchPage, AReorderReachesThePedalAndTheMenusUndoPutsItBack)
{
    const std::string before[] = {pedalName (0), pedalName (1), pedalName (2), pedalName (3), pedalName (4)};

    testing::internal::CaptureStdout();
    runOnMessageThread (
        [&]
        {
            auto& list = page->getPatchList();
            list.selectRow (1);
            list.selectRow (3, false, false);
            list.reorderSelectedRows (0);
        });
    const auto log = testing::internal::GetCapturedStdout();
    settle();

    EXPECT_EQ (log, "Insert patch 3 into 0\nInsert patch 2 into 0\nRemove patch: 5\nRemove patch: 3\n");
    EXPECT_EQ (pedalName (0), before[1]);
    EXPECT_EQ (pedalName (1), before[3]);
    EXPECT_EQ (pedalName (2), before[0]);
    EXPECT_EQ (pedalName (3), before[2]);
    EXPECT_EQ (pedalName (4), before[4]);

    // The list's menu on a right click: four items, "Undo" enabled now.
    ASSERT_TRUE (openListMenu (2));
    runOnMessageThread ([] { juce::PopupMenu::dismissAllActiveMenus(); });
    ASSERT_TRUE (waitUntil ([&] { return modalCount() == 0; }, waitMs));

    runOnMessageThread ([&] { page->getPatchList().menuItemChosen (3, 2); });
    settle();
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (pedalName (i), before[i]) << i;
    EXPECT_EQ (page->getPatchList().getRows()[1].name, sonx().getPatchesCopy()[1].name);
}

TEST_P (ShellProgramPatchPage, SaveChangesIsModalAndSavesIntoTheSlotChosen)
{
    // The editor page's list beside the page, editing slot 2.
    std::unique_ptr<PatchListComponent> editorList;
    runOnMessageThread (
        [&]
        {
            editorList = std::make_unique<PatchListComponent> (true, *controller);
            editorList->refreshRows();
        });
    sonx().editingPatchIndex = 2;

    std::atomic<int> answer{-1};
    juce::MessageManager::callAsync ([&] { answer = editorList->showSaveDialog() ? 1 : 0; });

    juce::Component::SafePointer<juce::DialogWindow> window (waitForDialog());
    ASSERT_NE (window, nullptr);

    SavePatchDialogComponent* dialog = nullptr;
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (window->getName(), "Save Changes");
            dialog = dynamic_cast<SavePatchDialogComponent*> (window->getContentComponent());
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getWidth(), 352);
            EXPECT_EQ (dialog->getHeight(), 124);
            EXPECT_EQ (dialog->getSourceSlot(), 2);
            EXPECT_EQ (window->getTitleBarHeight(), 24);
            savePicture (dialog->createComponentSnapshot (dialog->getLocalBounds()),
                         "save-changes-" +
                             juce::String (GetParam() == PedalProfile::Kind::embedded ? "embedded" : "interface"));
            dialog->getCancelButton().triggerClick();
        });
    ASSERT_TRUE (waitUntil ([&] { return answer.load() == 0; }, waitMs));
    EXPECT_EQ (modalCount(), 0);

    // OK saves the edit buffer into the next slot and reads it back; the dialog ends with 1.
    const auto saves = pedal().countReceived (T::patchSaveRequest);
    answer = -1;
    juce::MessageManager::callAsync ([&] { answer = editorList->showSaveDialog() ? 1 : 0; });
    window = waitForDialog();
    ASSERT_NE (window, nullptr);
    runOnMessageThread (
        [&]
        {
            dialog = dynamic_cast<SavePatchDialogComponent*> (window->getContentComponent());
            ASSERT_NE (dialog, nullptr);
            dialog->getNextButton().triggerClick();
        });
    flushMessageThread();
    runOnMessageThread ([&] { dialog->getOkButton().triggerClick(); });
    ASSERT_TRUE (waitUntil ([&] { return answer.load() == 1; }, waitMs));
    EXPECT_EQ (pedal().countReceived (T::patchSaveRequest), saves + 1);

    // The editor page's form returns at once and answers when the dialog ends.
    answer = -1;
    runOnMessageThread ([&] { editorList->showSaveDialog ([&] (bool saved) { answer = saved ? 1 : 0; }); });
    EXPECT_EQ (answer.load(), -1);
    EXPECT_EQ (modalCount(), 1);
    runOnMessageThread (
        [&]
        {
            auto* modal =
                dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            ASSERT_NE (modal, nullptr);
            EXPECT_EQ (modal->getName(), "Save Changes");
            if (auto* content = dynamic_cast<SavePatchDialogComponent*> (modal->getContentComponent()))
                content->getCancelButton().triggerClick();
        });
    ASSERT_TRUE (waitUntil ([&] { return answer.load() == 0; }, waitMs));

    runOnMessageThread ([&] { editorList.reset(); });
    settle();
}

TEST_P (ShellProgramPatchPage, AWriteThePedalFailsEndsTheImportWithAMessage)
{
    const auto file = writeBlock (library.base.getChildFile ("In.qptc"), sonx().getPatchesCopy()[0]);
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, -1, 0, -1));

    runOnMessageThread (
        [&]
        {
            auto& list = page->getPatchList();
            list.fileDragEnter ({file.getFullPathName()}, 10, 35 + 56 * 2 + 2);
            list.filesDropped ({file.getFullPathName()}, 0, 0);
            EXPECT_TRUE (list.isImporting());
            EXPECT_NE (list.getImportWindow(), nullptr);
        });

    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool importing = true;
            runOnMessageThread ([&] { importing = page->getPatchList().isImporting(); });
            return !importing;
        },
        waitMs + 20000));
    flushMessageThread();
    EXPECT_EQ (page->getPatchList().getImportWindow(), nullptr);

    // The failure notice is the one modal window left.
    juce::String shown;
    runOnMessageThread (
        [&]
        {
            if (auto* window = dynamic_cast<juce::DialogWindow*> (
                    juce::ModalComponentManager::getInstance()->getModalComponent (0)))
                if (auto* notice = dynamic_cast<SonxDialogComponent*> (window->getContentComponent()))
                    shown = notice->getMessage();
        });
    EXPECT_EQ (shown, "Not every patch could be written to the device.");
    pedal().clearFaults();
}

TEST_P (ShellProgramPatchPage, PictureOfThePage)
{
    const juce::String kind = GetParam() == PedalProfile::Kind::embedded ? "embedded" : "interface";
    runOnMessageThread ([&] { page->getPatchList().selectRow (1); });
    settle();

    juce::Image image;
    runOnMessageThread ([&] { image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f); });
    savePicture (image, "patch-page-" + kind);

    // The page's own colour in the bottom strip, the buttons in theirs.
    EXPECT_EQ (image.getPixelAt (5, 720 - 5), juce::Colour (26, 30, 36));
    juce::Rectangle<int> button;
    runOnMessageThread ([&] { button = page->getBackupButton().getBounds(); });
    EXPECT_EQ (button.getWidth(), 114);
    EXPECT_EQ (button.getHeight(), 23);
    EXPECT_EQ (button.getY(), 720 - 40 + 8);
    EXPECT_GT (countColour (image, button, juce::Colour (56, 66, 79), 12), 500);
    EXPECT_GT (countColour (image, {0, 35 + 56, 900, 56}, juce::Colour (246, 171, 109), 2), 100);
}

INSTANTIATE_TEST_SUITE_P (ShellProgram, ShellProgramPatchPage,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), pedalKindName);

TEST_P (ShellProgramPatchPage, BackupRenameReorderUndoRestoreAndDragOut)
{
    if (runCommand ("command -v xdotool").empty())
        GTEST_SKIP() << "xdotool is missing (scripts/setup.sh installs it)";

    const auto original = sonx().getPatchesCopy();

    // Backup All.
    ASSERT_TRUE (backUp ([&] { page->getBackupButton().triggerClick(); }));
    ASSERT_TRUE (page->getLastBackupResult().wasOk());

    // Rename slot 3 in place: a double-click on its name opens the editor; the new name is
    // typed over the old one and Return ends the edit.
    auto nameCell = [&]
    {
        juce::Label* cell = nullptr;
        runOnMessageThread ([&] { cell = dynamic_cast<juce::Label*> (page->getPatchList().getCellComponent (2, 3)); });
        return cell;
    };
    ASSERT_NE (nameCell(), nullptr);
    xdo ("mousemove " + at (rowPoint (3, 200)) + " click --repeat 2 --delay 60 1");
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool editing = false;
            runOnMessageThread ([&] { editing = nameCell()->isBeingEdited(); });
            return editing;
        },
        waitMs));
    xdo ("key --clearmodifiers ctrl+a");
    xdo ("type --delay 20 Renamed");
    xdo ("key --clearmodifiers Return");
    ASSERT_TRUE (waitUntil ([&] { return juce::String (pedalName (3)).trimEnd() == "Renamed"; }, waitMs));
    settle();

    // Rows 2 and 4 dragged to the top with the pointer: the log shows the steps; "Undo" from
    // the list's menu puts them back.
    const std::string before[] = {pedalName (0), pedalName (1), pedalName (2), pedalName (3), pedalName (4)};
    testing::internal::CaptureStdout();
    dragRowsToTheTop ({2, 4});
    const auto log = testing::internal::GetCapturedStdout();
    settle();
    EXPECT_EQ (log, "Insert patch 4 into 0\nInsert patch 3 into 0\nRemove patch: 6\nRemove patch: 4\n");
    EXPECT_EQ (pedalName (0), before[2]);
    EXPECT_EQ (pedalName (1), before[4]);
    EXPECT_EQ (pedalName (2), before[0]);
    EXPECT_EQ (pedalName (3), before[1]);
    EXPECT_EQ (pedalName (4), before[3]);

    chooseFromTheMenu (0, 2); // "Undo"
    settle();
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (pedalName (i), before[i]) << i;

    // A click on the backup selects it and takes the keyboard focus into the pool: "Restore
    // All" writes it back; slot 3 has its old name again.
    clickTheNewestBackup();
    ASSERT_TRUE (waitForRestoreMode (true));
    runOnMessageThread ([&] { page->getRestoreButton().triggerClick(); });
    ASSERT_TRUE (waitUntil ([&] { return pedalName (3) == original[3].name; }, waitMs));
    settle();
    ASSERT_TRUE (waitUntil ([&] { return modalCount() == 0; }, waitMs));

    // Three rows dragged out: a numbered folder in "Patches" / "Temp".
    juce::StringArray files;
    bool canMove = false;
    runOnMessageThread (
        [&]
        {
            auto& list = page->getPatchList();
            list.selectRow (0);
            list.selectRow (1, false, false);
            list.selectRow (2, false, false);
            const juce::DragAndDropTarget::SourceDetails details (juce::var ("PatchListRows"), &list, {});
            EXPECT_TRUE (page->shouldDropFilesWhenDraggedExternally (details, files, canMove));
        });
    ASSERT_EQ (files.size(), 1);
    const juce::File folder (files[0]);
    EXPECT_EQ (folder.getParentDirectory(), library.root().getChildFile ("Patches").getChildFile ("Temp"));
    EXPECT_TRUE (folder.getFileName().startsWith ("New Patch Group "));
    const auto names = fileNames (folder);
    ASSERT_EQ (names.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ (names[k], std::to_string (k + 1) + " - " +
                                 LibraryNames::toFileNameComponent (juce::String (original[k].name)).toStdString() +
                                 ".qptc");
}
