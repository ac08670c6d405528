// The impulse-response page from end to end in a window, with the real controller and the
// embedded emulated pedal: three WAVs dropped on the pool, their group dragged onto the first
// user row, a user slot renamed in place, an over-long WAV refused, and a pool rename undone.
// Skipped without a display.
#include "tests/controller/PedalSession.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/SonxLibraryController.h"
#include "library/ir/IRPageComponent.h"
#include "library/ir/IRPoolItem.h"
#include "library/ir/IRPropertiesComponent.h"
#include "library/patches/UndoHistory.h"

#include "app/SonxDialogComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;

namespace
{
using T = MessageTemplates;

// The folder gets an unused name and is deleted with all its content at the end. The pool's root
// lies inside it, so the page has to be gone before this object is.
struct TemporaryLibrary
{
    TemporaryLibrary() { base.createDirectory(); }
    ~TemporaryLibrary() { base.deleteRecursively(); }
    juce::File root() const { return base.getChildFile ("QORV Sonorix"); }
    juce::File base =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ir-e2e", "", false);
};

/** The messages of the notices open now. Message thread. */
juce::StringArray openNotices()
{
    // The casts pass over modal components that are not dialog windows and dialogs with other
    // content, such as the properties dialog, so only notices are counted.
    juce::StringArray notices;
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (i)))
            if (auto* notice = dynamic_cast<SonxDialogComponent*> (window->getContentComponent()))
                notices.add (notice->getMessage());
    return notices;
}
} // namespace

TEST (IRPageEndToEndThreaded, PoolToPedalRenameRefusalAndUndo)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    PedalSession s (PedalProfile::Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NE (s.cc.run (ConnectedController::request (CommandCodes::fxParamInfoCode)), nullptr);
    ASSERT_NE (s.cc.run (ConnectedController::request (CommandCodes::irInfoCode)), nullptr);
    // The replies are followed by a wait until each effect's fetch is done, since the list's rows
    // come from these records.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            for (const auto* e : s.sonx().effectList.copyEffects())
                if (!e->isFetchDone())
                    return false;
            return true;
        }));

    SonxLibraryController controller (s.sonx());
    TemporaryLibrary library;
    const auto drop = library.base.getChildFile ("drop");
    const int firstUser = s.profile().factoryIrCount;
    // In list coordinates: 35 for the header, the factory rows at 56 each, and 40 to land in the
    // lower half of the first user row, which makes that row the target.
    const int firstUserY = 35 + firstUser * 56 + 40;
    std::unique_ptr<IRPageComponent> page;
    const auto pedalNames = [&] { return s.pedal().withState ([] (PedalResponder& r) { return r.irNames; }); };
    const auto settle = [&]
    {
        // To be called from the test thread: the jobs may need the message thread, which must not
        // be held while waiting. The second flush handles messages that were posted during the
        // first.
        ASSERT_TRUE (page->getList().waitForJobs (20000));
        flushMessageThread();
        flushMessageThread();
    };

    // Three WAVs dropped on the pool make "New IR Group 1"; the group dragged onto the first
    // user row loads the three slots.
    runOnMessageThread (
        [&]
        {
            // The undo history is shared, so it is emptied first; the undo at the end can then
            // only meet steps made by this test.
            getUndoManager().clearUndoHistory();
            page = std::make_unique<IRPageComponent> (controller, library.root());
            page->setBounds (20, 20, 1300, 800);
            page->addToDesktop (0);
            page->setVisible (true);
            page->getList().reloadRows();

            auto& pool = page->getPool();
            pool.getRootItem()->filesDropped ({writeFile (drop, "Alpha.wav", wavBytes (4000)).getFullPathName(),
                                               writeFile (drop, "Beta.wav", wavBytes (5000)).getFullPathName(),
                                               writeFile (drop, "Gamma.wav", wavBytes (6000)).getFullPathName()},
                                              0);
            ASSERT_EQ (pool.getStore().getRoot().getNumChildren(), 1);
            EXPECT_EQ (pool.getStore().getRoot().getChild (0).getProperty ("name").toString(), "New IR Group 1");
            // The drag details below carry a kind and the tree view, not the group itself, so the
            // group has to be the selected item of that tree for the drop to find it.
            pool.getRootItem()->getSubItem (0)->setSelected (true, true);

            const juce::DragAndDropTarget::SourceDetails details ("IRPoolGroup", &pool.getTreeView(),
                                                                  {300, firstUserY});
            auto& list = page->getList();
            ASSERT_TRUE (list.isInterestedInDragSource (details));
            list.itemDragEnter (details);
            // The notice is read in the same turn of the message thread as the drop. The thread is
            // busy until this block ends, so nothing posted by the job can close the notice before
            // the check.
            list.itemDropped (details);
            EXPECT_EQ (openNotices(), juce::StringArray ("Importing IRs..."));
        });
    settle();

    auto names = pedalNames();
    EXPECT_EQ (names[(size_t)firstUser], "Alpha");
    EXPECT_EQ (names[(size_t)firstUser + 2], "Gamma");
    runOnMessageThread (
        [&]
        {
            // The progress notice has closed by itself when the job is done, with no error notice
            // in its place.
            EXPECT_TRUE (openNotices().isEmpty());
            EXPECT_EQ (page->getList().getCellText (3, firstUser + 1), "Beta");

            // A user slot renamed in place.
            page->getList().setCellText (3, firstUser + 1, "Renamed");
        });
    settle();
    EXPECT_EQ (pedalNames()[(size_t)firstUser + 1], "Renamed");

    // A WAV of 100,000 bytes dropped on a slot is refused with its name; the pedal is unchanged.
    const auto starts = s.pedal().countReceived (T::startIrLoad);
    // Read again, because the imports and the rename have changed the names since the last copy;
    // the count of starts is taken here for the same reason.
    names = pedalNames();
    runOnMessageThread (
        [&]
        {
            const juce::StringArray files{writeFile (drop, "Huge.wav", wavBytes (100000)).getFullPathName()};
            page->getList().fileDragEnter (files, 300, firstUserY);
            page->getList().filesDropped (files, 300, firstUserY);
            // The refusal is already open when filesDropped returns, since the file is checked
            // before anything is sent: 100,000 bytes against a limit of 81,920.
            const auto notices = openNotices();
            ASSERT_EQ (notices.size(), 1);
            EXPECT_TRUE (notices[0].contains ("Huge.wav")) << notices[0];
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        });
    // Settling first gives a wrongly started job the time to show up in the two checks that
    // follow.
    settle();
    EXPECT_EQ (s.pedal().countReceived (T::startIrLoad), starts);
    EXPECT_EQ (pedalNames(), names);

    // An IR renamed in the pool and undone from the menu: the old name is back and saved.
    runOnMessageThread (
        [&]
        {
            auto& pool = page->getPool();
            // A ValueTree is a handle to shared data, so this node is the store's own first IR and
            // not a copy of it.
            auto node = pool.getStore().getRoot().getChild (0).getChild (0);
            pool.showProperties (node);
            auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (window, nullptr);
            auto* dialog = dynamic_cast<IRPropertiesComponent*> (window->getContentComponent());
            ASSERT_NE (dialog, nullptr);
            dialog->getEditor().setText ("Alpha Two");
            // triggerClick only posts the click. The new name is therefore checked in a second
            // block, after a flush has delivered it.
            dialog->getOkButton().triggerClick();
        });
    flushMessageThread();
    runOnMessageThread (
        [&]
        {
            auto& pool = page->getPool();
            auto node = pool.getStore().getRoot().getChild (0).getChild (0);
            EXPECT_EQ (node.getProperty ("name").toString(), "Alpha Two");
            // The node read before the undo shows the old name afterwards, because it shares its
            // data with the store.
            IRPoolItem::menuItemChosen (3, &pool, node);
            EXPECT_EQ (node.getProperty ("name").toString(), "Alpha");

            juce::MemoryBlock saved;
            // The index file is read straight after the undo, with no wait between, so the undo
            // must have written it by the time the menu call returns.
            ASSERT_TRUE (pool.getStore().getIndexFile().loadFileAsData (saved));
            const auto tree = PoolIndexFile::parse (saved.getData(), saved.getSize());
            EXPECT_EQ (tree.getChild (0).getChild (0).getProperty ("name").toString(), "Alpha");
            // The page goes on the message thread, before the controller, the temporary folder and
            // the session that it works on.
            page.reset();
        });
    flushMessageThread();
}
