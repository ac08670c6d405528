// The impulse-response page in a real window on the X display, over the core's fake: the
// progress and error windows of an import, a drop whose files fail the WAV check (nothing
// sent), a page destroyed while an import runs, the pool's own check of dropped files, a pool
// drag onto the slot table, the menu and "Rename IR". Skipped without a display.
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/FakeLibraryController.h"
#include "library/ir/IRPageComponent.h"
#include "library/ir/IRPoolItem.h"
#include "library/ir/IRPropertiesComponent.h"
#include "library/patches/UndoHistory.h"

#include "app/SonxDialogComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace sonorix::test;

namespace
{
// The tests work out pointer positions from these two numbers instead of asking the list, so they
// have to match its layout. The row with index r starts at y = 35 + r * 56, so row 2 covers 147 to
// 202.
constexpr int headerHeight = 35, rowHeight = 56;

// Holds copies of the texts, so a test can check them on its own thread even after the window has
// closed.
struct Notice
{
    juce::String title, message;
};

/** The notices open now, as modal dialog windows. Message thread. */
std::vector<Notice> openNotices()
{
    // Only dialog windows whose content is a SonxDialogComponent count. An open popup menu or the
    // "Rename IR" dialog is modal too, but is left out.
    std::vector<Notice> notices;
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (i)))
            if (auto* notice = dynamic_cast<SonxDialogComponent*> (window->getContentComponent()))
                notices.push_back ({window->getName(), notice->getMessage()});
    return notices;
}

// Each test gets a page on the desktop over a fake controller. The test body runs on its own
// thread and reaches the page through runOnMessageThread, so the message thread stays free to run
// the import's callbacks while the body waits.
class IRPageWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body but not TearDown, which therefore has to cope with
        // a page that was never made.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";

        // The tests count on row 2 being the first user row, and on an untouched user row showing
        // "U" and its one-based number: row 2 reads "U03", row 5 reads "U06".
        controller.setImpulseResponseSlots (slotTable (12, 2));
        runOnMessageThread (
            [this]
            {
                // The history is shared by the whole process. Edits left by an earlier test would
                // make canUndo() true before this test has done anything.
                getUndoManager().clearUndoHistory();
                page = std::make_unique<IRPageComponent> (controller, library.root());
                page->setBounds (20, 20, 1200, 700);
                page->addToDesktop (0);
                page->setVisible (true);
                page->getList().reloadRows();
            });
    }

    void TearDown() override
    {
        runOnMessageThread (
            [this]
            {
                // The page goes before the dialogs that are still open. Cancelling a modal
                // component is finished by a later message, so the flush below is needed before
                // the next test counts windows.
                page.reset();
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            });
        flushMessageThread();
        controller.holdUploads (false);
    }

    // With the default size the file passes the import checks. The tests pass 81921 or 100000 to
    // get one that is refused for its size.
    juce::File wav (const juce::String& name, size_t bytes = 108)
    {
        return writeFile (library.base.getChildFile ("drop"), name, wavBytes (bytes));
    }

    juce::StringArray paths (std::initializer_list<juce::File> files)
    {
        juce::StringArray out;
        for (const auto& f : files)
            out.add (f.getFullPathName());
        return out;
    }

    /** Drops on the lower half of row (so the first slot is row). */
    void dropFiles (const juce::StringArray& files, int row)
    {
        runOnMessageThread (
            [&]
            {
                // The enter call comes before the drop, in the order a real drag would make them.
                // The helper returns as soon as the drop is handled, while the import may still be
                // running, so callers go on to settle() or wait for a held upload.
                auto& list = page->getList();
                // For row 2 this is 35 + 112 + 42 = 189, which is 42 pixels into a 56 pixel row
                // and so clearly in its lower half.
                const int y = headerHeight + row * rowHeight + rowHeight * 3 / 4;
                list.fileDragEnter (files, 300, y);
                list.filesDropped (files, 300, y);
            });
    }

    std::vector<std::string> uploads() const
    {
        std::vector<std::string> out;
        // rfind with position 0 is a test for a prefix. It keeps entries such as
        // "uploadImpulseResponse 2 Hall" (slot, then name) in call order and drops the other calls
        // the page makes.
        for (const auto& call : controller.getCalls())
            if (call.rfind ("uploadImpulseResponse", 0) == 0)
                out.push_back (call);
        return out;
    }

    std::vector<Notice> notices()
    {
        std::vector<Notice> out;
        runOnMessageThread ([&] { out = openNotices(); });
        return out;
    }

    /** Waits for the import job and the hop back. */
    void settle()
    {
        // A timeout here fails the test but only leaves this helper; the caller carries on with
        // its own checks. The second flush picks up messages that were posted while the first was
        // being handled, such as the closing of a window.
        ASSERT_TRUE (page->getList().waitForJobs (5000));
        flushMessageThread();
        flushMessageThread();
    }

    std::string rowName (int row)
    {
        // Column 3 holds the slot's name. The text is turned into a std::string on the message
        // thread, so nothing of the component is used outside it.
        std::string name;
        runOnMessageThread ([&] { name = page->getList().getCellText (3, row).toStdString(); });
        return name;
    }

    // The page uses both the library folder and the controller, so it is declared last and would
    // be destroyed first.
    TemporaryLibrary library;
    FakeLibraryController controller;
    std::unique_ptr<IRPageComponent> page;
};
} // namespace

TEST_F (IRPageWindow, AnImportShowsItsProgressThenTheNewNames)
{
    // Without the hold the import could finish before the test looks, and the progress window
    // would never be seen.
    controller.holdUploads (true);
    dropFiles (paths ({wav ("Hall.wav"), wav ("Plate.WAV"), wav ("Spring.wav")}), 2);

    ASSERT_TRUE (waitUntil ([&] { return controller.getNumHeldUploads() == 1; }));
    auto open = notices();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_EQ (open[0].title, "QORV Sonorix");
    EXPECT_EQ (open[0].message, "Importing IRs...");

    controller.holdUploads (false);
    settle();
    // The files take consecutive slots from the drop row on, in the order they were dropped. The
    // name is the file name without its extension, whatever the case: "Plate.WAV" becomes "Plate".
    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 2 Hall", "uploadImpulseResponse 3 Plate",
                                                    "uploadImpulseResponse 4 Spring"}));
    EXPECT_TRUE (notices().empty());
    EXPECT_EQ (rowName (2), "Hall");
    EXPECT_EQ (rowName (4), "Spring");
    // The row after the three imported ones keeps its default name.
    EXPECT_EQ (rowName (5), "U06");
}

TEST_F (IRPageWindow, AFailureAtTheSecondOfThreeFilesShowsOneErrorAfterTheReload)
{
    // Slot 3 is where the second file lands when the drop starts at row 2.
    controller.failImpulseResponsesTo (3);
    dropFiles (paths ({wav ("Hall.wav"), wav ("Plate.wav"), wav ("Spring.wav")}), 2);
    settle();

    // The failed upload is in the log because it was tried. "Spring" is missing because the import
    // stops at the first failure.
    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 2 Hall", "uploadImpulseResponse 3 Plate"}));
    const auto open = notices();
    // A single window means that the progress notice has already closed and that the failure was
    // reported once.
    ASSERT_EQ (open.size(), 1u);
    EXPECT_EQ (open[0].title, "Error");
    EXPECT_EQ (open[0].message, "Invalid IR data.");
    // What was sent before the failure stays: row 2 keeps its new name, and rows 3 and 4 still
    // show their defaults.
    EXPECT_EQ (rowName (2), "Hall");
    EXPECT_EQ (rowName (3), "U04");
    EXPECT_EQ (rowName (4), "U05");
}

TEST_F (IRPageWindow, ADropWithARefusedFileSendsNothingAndNamesTheFile)
{
    const auto big = wav ("Cathedral.wav", 100000);
    // The extension is right but the content is nine bytes of text, so only a check that reads the
    // file can refuse it.
    const auto fake = writeFile (library.base.getChildFile ("drop"), "Notes.wav", juce::MemoryBlock ("not audio", 9));
    dropFiles (paths ({wav ("Hall.wav"), big, fake}), 2);
    settle();

    // The check covers the whole drop before the first upload, so the valid "Hall.wav" is held
    // back as well.
    EXPECT_TRUE (uploads().empty());
    const auto open = notices();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_EQ (open[0].title, "Error");
    EXPECT_TRUE (open[0].message.contains ("Cathedral.wav")) << open[0].message;
    EXPECT_TRUE (open[0].message.contains ("Notes.wav")) << open[0].message;
    EXPECT_FALSE (open[0].message.contains ("Hall.wav")) << open[0].message;
    EXPECT_EQ (rowName (2), "U03");
}

TEST_F (IRPageWindow, TheEndOfAnImportClosesItsOwnWindowOnly)
{
    controller.holdUploads (true);
    dropFiles (paths ({wav ("Hall.wav")}), 2);
    ASSERT_TRUE (waitUntil ([&] { return controller.getNumHeldUploads() == 1; }));
    // This notice opens after the progress window and is therefore in front of it. An import that
    // closed the frontmost window, or all of them, would take this one away.
    runOnMessageThread (
        [] { SonxDialogComponent::show (new SonxDialogComponent ("Another notice", true, false), "Other", 352, 124); });

    controller.holdUploads (false);
    settle();
    const auto open = notices();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_EQ (open[0].message, "Another notice");
}

TEST_F (IRPageWindow, APageDestroyedDuringAnImportWaitsBoundedAndLeavesNoWindow)
{
    controller.holdUploads (true);
    dropFiles (paths ({wav ("Hall.wav"), wav ("Plate.wav")}), 2);
    ASSERT_TRUE (waitUntil ([&] { return controller.getNumHeldUploads() == 1; }));

    // The pedal answers the running upload a little later; the second file is never tried.
    auto release = std::async (std::launch::async,
                               [&]
                               {
                                   // The delay gives the page's destruction time to begin while
                                   // the upload is still held. The release needs a thread of its
                                   // own, because the test thread is blocked in the call that
                                   // destroys the page.
                                   std::this_thread::sleep_for (std::chrono::milliseconds (300));
                                   controller.holdUploads (false);
                               });

    const auto start = std::chrono::steady_clock::now();
    runOnMessageThread ([&] { page.reset(); }, 10000);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    release.wait();
    // Messages the job may have posted to the message thread are delivered now, after the page has
    // gone, and must neither touch it nor open a window.
    flushMessageThread();

    // The destructor may wait for the running job up to shutdownWaitMs. The extra second allows
    // for a slow machine.
    EXPECT_LT (tookMs, IRListComponent::shutdownWaitMs + 1000);
    EXPECT_TRUE (notices().empty());
    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 2 Hall"}));
}

TEST_F (IRPageWindow, ThePoolImportsTheFilesThatPassAndNamesTheOthersInOneMessage)
{
    runOnMessageThread (
        [&]
        {
            // The pool differs from the slot table here: one refused file does not stop the
            // others. The three that pass go into one new group in their dropped order, and the 44
            // byte file is among them, so a very short file is no reason to refuse.
            auto& pool = page->getPool();
            pool.getRootItem()->filesDropped (
                paths ({wav ("Hall.wav"), wav ("Huge.wav", 81921), wav ("Plate.wav"), wav ("Empty.wav", 44)}), 0);
            const auto root = pool.getStore().getRoot();
            ASSERT_EQ (root.getNumChildren(), 1);
            EXPECT_EQ (childNames (root.getChild (0)), (std::vector<std::string>{"Hall", "Plate", "Empty"}));
        });

    const auto open = notices();
    ASSERT_EQ (open.size(), 1u);
    EXPECT_TRUE (open[0].message.contains ("Huge.wav")) << open[0].message;
    EXPECT_FALSE (open[0].message.contains ("Plate.wav")) << open[0].message;
}

TEST_F (IRPageWindow, PoolItemsDroppedOnTheFirstUserRowGoThereUnderTheirPoolNames)
{
    runOnMessageThread (
        [&]
        {
            auto& pool = page->getPool();
            juce::String name;
            pool.getStore().addFiles ({wav ("one.wav"), wav ("two.wav"), wav ("three.wav")}, -1, name);
            // Only the tree's property changes, not the file, so the upload list below shows that
            // the slot takes the pool name and not the file name "two".
            pool.getStore().getRoot().getChild (0).getChild (1).setProperty ("name", "Second IR", nullptr);
            auto* group = pool.getRootItem()->getSubItem (0);
            // The drag details carry just a kind and the tree view, with nothing to say which
            // items are meant. The list has to find them through the selection, so this comes
            // before the drag.
            group->setSelected (true, true);

            auto& list = page->getList();
            // y is 35 + 112 + 45 = 192, in the lower half of row 2, as in dropFiles().
            const juce::DragAndDropTarget::SourceDetails details ("IRPoolGroup", &pool.getTreeView(),
                                                                  {300, headerHeight + 2 * rowHeight + 45});
            ASSERT_TRUE (list.isInterestedInDragSource (details));
            list.itemDragEnter (details);
            // The one selected group counts as the three IRs inside it.
            EXPECT_EQ (list.getDragCount(), 3);
            list.itemDropped (details);
            EXPECT_FALSE (list.isDragging());
        });
    settle();

    EXPECT_EQ (uploads(), (std::vector<std::string>{"uploadImpulseResponse 2 one", "uploadImpulseResponse 3 Second IR",
                                                    "uploadImpulseResponse 4 three"}));
    EXPECT_EQ (rowName (3), "Second IR");
    EXPECT_TRUE (notices().empty());
}

TEST_F (IRPageWindow, TheMenuAndRenameIROpenAsWindows)
{
    juce::Component::SafePointer<juce::DialogWindow> dialog;
    runOnMessageThread (
        [&]
        {
            auto& pool = page->getPool();
            juce::String name;
            pool.getStore().addFiles ({wav ("one.wav")}, -1, name);
            auto* item = dynamic_cast<IRPoolItem*> (pool.getRootItem()->getSubItem (0));
            ASSERT_NE (item, nullptr);

            // The call returns while the menu is still open. dismissAllActiveMenus() returns true
            // only if there was a menu to dismiss, which proves that it opened, and it clears the
            // way for the count of one modal window below.
            item->showPopupMenu();
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

            pool.showProperties (item->getNode());
            auto* modal = juce::ModalComponentManager::getInstance();
            ASSERT_EQ (modal->getNumModalComponents(), 1);
            dialog = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (0));
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getName(), "Rename IR");
            EXPECT_EQ (dialog->getTitleBarHeight(), 24);
            auto* content = dynamic_cast<IRPropertiesComponent*> (dialog->getContentComponent());
            ASSERT_NE (content, nullptr);
            EXPECT_EQ (content->getWidth(), 352);
            EXPECT_EQ (content->getHeight(), 128);

            content->getEditor().setText ("Renamed");
            // triggerClick() only posts a message, so the rename and the closing happen after this
            // lambda, in the flushes that follow.
            content->getOkButton().triggerClick();
        });
    flushMessageThread();
    flushMessageThread();

    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            EXPECT_EQ (page->getPool().getStore().getRoot().getChild (0).getProperty ("name").toString(), "Renamed");
            EXPECT_TRUE (getUndoManager().canUndo());
        });
}

TEST_F (IRPageWindow, ANameCellTakesAtMostNineCharacters)
{
    runOnMessageThread (
        [&]
        {
            auto& list = page->getList();
            auto* cell = dynamic_cast<juce::Label*> (list.getCellComponent (3, 2));
            ASSERT_NE (cell, nullptr);
            cell->showEditor();
            auto* editor = cell->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            // The length limit counts the text that stays, so the old name is selected first to
            // make room for all nine new characters. insertTextAtCaret() goes through the editor's
            // input filter as typing does, while setText() would pass it by.
            editor->selectAll();
            editor->insertTextAtCaret ("ABCDEFGHIJKL");
            EXPECT_EQ (editor->getText(), "ABCDEFGHI");
            // True discards the edit, so the cell keeps its old name.
            cell->hideEditor (true);
        });
}
