// The patch pool's modal windows on the X display: both properties dialogs with the keys routed
// as the display's key events are (Return and Escape), the item menu, and the backup restore's
// window, which closes when the write ends, with a notice when it failed. With SONORIX_SCREENSHOTS
// set to a folder, the panel and both dialogs are also written there as pictures. Skipped
// without a display.
#include "tests/library/LibraryTestSupport.h"

#include "support/MessageThread.h"

#include "library/FakeLibraryController.h"
#include "library/patches/PatchGroupPropertiesComponent.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/PatchPropertiesComponent.h"
#include "library/patches/UndoHistory.h"

#include "app/SonorixLookAndFeel.h"
#include "app/SonxDialogComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace sonorix::test;

namespace
{
/** The dialog window that is modal now, or null. */
juce::DialogWindow* modalWindow()
{
    // Gives null as well when what is modal is not a dialog window, such as a menu.
    return dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** Sends a key through the window's peer, as a key event of the display reaches the program:
    to the focused component first, then up its parents. */
void pressKey (juce::Component& window, int keyCode)
{
    // A component that is not on the desktop has no peer, and the key is then dropped.
    if (auto* peer = window.getPeer())
        peer->handleKeyPress (juce::KeyPress (keyCode));
}

// Tests run on their own thread, and whatever touches a component is passed to the message thread
// with runOnMessageThread. Answers come back through variables captured by reference. Waiting is
// done on the test's thread, by asking again and again, because a wait on the message thread would
// block the very events it waits for.
class ShellProgramPatchPool : public testing::Test
{
protected:
    void SetUp() override
    {
        // Leaves before any component exists. gtest still calls TearDown after a skip, so that has
        // to work with no panel and no window.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        runOnMessageThread ([] { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel()); });
    }

    void TearDown() override
    {
        // First, so that no write is still running when the panel is destroyed.
        controller.waitUntilIdle (5000);
        runOnMessageThread (
            [this]
            {
                // Menus and dialogs go before the panel they were opened from, and the panel
                // before the window that is its parent.
                juce::PopupMenu::dismissAllActiveMenus();
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                panel.reset();
                window.reset();
            });
        // Cancelled modal components are finished by later messages. These have to run before the
        // look and feel is taken away.
        flushMessageThread();
        runOnMessageThread ([] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); });
    }

    static SonorixLookAndFeel& lookAndFeel()
    {
        // One object for all tests, made at the first call, so it outlives each component that
        // draws with it.
        static SonorixLookAndFeel laf;
        return laf;
    }

    /** The panel in a window of its own on the display (message thread). */
    void showPanel()
    {
        panel = std::make_unique<PatchPoolComponent> (controller, library.root(), library.legacy());
        window = std::make_unique<juce::Component>();
        window->setBounds (40, 40, 360, 480);
        window->addAndMakeVisible (*panel);
        // The panel fills the window from its origin, so a point in the window is the same point
        // in the panel. The mouse test relies on this.
        panel->setBounds (0, 0, 360, 480);
        // Creates the peer, without which neither keys nor mouse events can be sent.
        window->addToDesktop (0);
        window->setVisible (true);
    }

    // Appends a group through the panel and hands back its node. Each pair is a patch's name and
    // the effect ids given to makePatch. Message thread only.
    juce::ValueTree addGroup (std::vector<std::pair<std::string, std::vector<uint32_t>>> patches, bool backup)
    {
        std::vector<DevicePatch> records;
        for (const auto& [name, ids] : patches)
            records.push_back (makePatch (name, {}, ids));
        // Addresses are taken only after the records are complete, since a growing vector may move
        // them.
        std::vector<DevicePatch*> pointers;
        for (auto& r : records)
            pointers.push_back (&r);
        juce::String name;
        // An earlier selection must not influence where the group goes.
        panel->getTreeView().clearSelectedItems();
        auto root = panel->getStore().getRoot();
        // The number of children as index means the end. With one group present the new one goes
        // to index 1, and the last child read afterwards is that group, because the root handle
        // sees the change.
        EXPECT_TRUE (panel->addGroup (pointers, root.getNumChildren(), backup, name).wasOk());
        return root.getChild (root.getNumChildren() - 1);
    }

    static std::vector<DevicePatch> devicePatches (int count)
    {
        std::vector<DevicePatch> list;
        for (int i = 0; i < count; ++i)
        {
            list.push_back (makePatch ("Slot" + std::to_string (i)));
            // The number is the position in the list, counted from 0.
            list.back().number = (uint32_t)i;
        }
        return list;
    }

    /** Writes the component as a picture into the SONORIX_SCREENSHOTS folder, when set. */
    static void screenshot (juce::Component& c, const juce::String& name)
    {
        const auto* folder = std::getenv ("SONORIX_SCREENSHOTS");
        if (folder == nullptr)
            return;
        juce::File dir (folder);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        // juce::FileOutputStream appends to an existing file, so a picture from an earlier run has
        // to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // The component is drawn into an image of its own, so other windows on the display do not
        // show in it.
        juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    TemporaryLibrary library;
    FakeLibraryController controller;
    // TearDown empties both pointers on the message thread, so nothing is left for the fixture's
    // destructor to take down on the test's thread.
    std::unique_ptr<PatchPoolComponent> panel;
    std::unique_ptr<juce::Component> window;
};
} // namespace

TEST_F (ShellProgramPatchPool, TheGroupDialogIsModalAndReturnConfirmsWhileEscapeCancels)
{
    // A tree made by hand is enough, as this dialog is launched without a panel or store.
    juce::ValueTree group ("PatchGroup");
    group.setProperty ("name", "Live", nullptr);
    group.appendChild (juce::ValueTree ("Patch"), nullptr);
    std::atomic<int> result{-1}; // set on the message thread, read here

    // Escape comes first because both rounds share the group: the name must still be "Live" after
    // it. Return then changes it to "Stage", which would spoil the check the other way round.
    for (const int key : {juce::KeyPress::escapeKey, juce::KeyPress::returnKey})
    {
        // -1 means no answer yet. Both answers, 0 for cancelled and 1 for confirmed, are at least
        // 0, which is what the wait below looks for.
        result = -1;
        runOnMessageThread ([&] { PatchGroupPropertiesComponent::launch (group, [&] (int r) { result = r; }); });
        ASSERT_TRUE (waitUntil (
            [&]
            {
                bool shown = false;
                runOnMessageThread ([&] { shown = modalWindow() != nullptr && modalWindow()->isShowing(); });
                return shown;
            }));
        runOnMessageThread (
            [&]
            {
                auto* w = modalWindow();
                // An ASSERT inside a lambda leaves only the lambda. It guards the lines after it
                // here, while the test itself goes on.
                ASSERT_NE (w, nullptr);
                EXPECT_EQ (w->getName(), "Patch Group Properties");
                EXPECT_EQ (w->getContentComponent()->getWidth(), 352);
                EXPECT_EQ (w->getContentComponent()->getHeight(), 176);
                EXPECT_EQ (w->getTitleBarHeight(), 24);
                auto* content = dynamic_cast<PatchGroupPropertiesComponent*> (w->getContentComponent());
                ASSERT_NE (content, nullptr);
                screenshot (*w, "group-properties");
                // The key goes to the name editor first, so the test also shows that the editor
                // lets both keys through to the dialog.
                content->getNameEditor().grabKeyboardFocus();
                content->getNameEditor().setText ("Stage");
                pressKey (*w, key);
            });
        ASSERT_TRUE (waitUntil ([&] { return result.load() >= 0; }));
        EXPECT_EQ (result.load(), key == juce::KeyPress::returnKey ? 1 : 0);
        // The new text was in the editor in both rounds, but only Return carries it over to the
        // group.
        EXPECT_EQ (group.getProperty ("name").toString(), key == juce::KeyPress::returnKey ? "Stage" : "Live");
    }
}

TEST_F (ShellProgramPatchPool, ThePatchDialogTakesReturnOnlyInTheCommentAndEscapeOutsideIt)
{
    auto patch = makePatch ("Clean", "old");
    std::atomic<int> result{-1}; // set on the message thread, read here
    runOnMessageThread ([&] { PatchPropertiesComponent::launch (patch, 9, [&] (int r) { result = r; }); });
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool shown = false;
            runOnMessageThread ([&] { shown = modalWindow() != nullptr && modalWindow()->isShowing(); });
            return shown;
        }));

    runOnMessageThread (
        [&]
        {
            auto* w = modalWindow();
            ASSERT_NE (w, nullptr);
            EXPECT_EQ (w->getName(), "Patch Properties");
            EXPECT_EQ (w->getContentComponent()->getHeight(), 347);
            auto* content = dynamic_cast<PatchPropertiesComponent*> (w->getContentComponent());
            ASSERT_NE (content, nullptr);
            screenshot (*w, "patch-properties");

            content->getNameEditor().grabKeyboardFocus();
            pressKey (*w, juce::KeyPress::returnKey); // does nothing
            content->getCommentEditor().grabKeyboardFocus();
            // With the caret at the end, Return gives "old" and then the line break. At the start
            // it would put the break before the text.
            content->getCommentEditor().moveCaretToEnd();
            pressKey (*w, juce::KeyPress::returnKey); // a new line
            pressKey (*w, juce::KeyPress::escapeKey); // kept by the comment editor
        });
    // Lets messages caused by the three keys arrive. Without this, a dialog about to close could
    // still show -1 and pass.
    ASSERT_TRUE (flushMessageThread());
    EXPECT_EQ (result.load(), -1);

    runOnMessageThread (
        [&]
        {
            auto* w = modalWindow();
            ASSERT_NE (w, nullptr);
            auto* content = dynamic_cast<PatchPropertiesComponent*> (w->getContentComponent());
            EXPECT_EQ (content->getCommentEditor().getText(), "old\n");
            // The same Escape that the comment editor kept now closes the dialog, because the
            // focus is in the name editor.
            content->getNameEditor().grabKeyboardFocus();
            pressKey (*w, juce::KeyPress::escapeKey);
        });
    ASSERT_TRUE (waitUntil ([&] { return result.load() >= 0; }));
    EXPECT_EQ (result.load(), 0);
    // The editor held "old" with a line break when the dialog was cancelled, and the patch has
    // none of it.
    EXPECT_EQ (patch.comment, "old") << "Escape changes nothing";
}

TEST_F (ShellProgramPatchPool, TheMenuOpensOnAnItemAndTheRestoreWindowClosesWhenTheWriteEnds)
{
    // Ten slots on the device, more than the two patches of the backup need.
    controller.setPatches (devicePatches (10));
    juce::ValueTree backup, group;
    runOnMessageThread (
        [&]
        {
            showPanel();
            group = addGroup ({{"Plain", {0x02000010, 0, 0}}, {"Flagged", {0x01000010, 0, 0}}}, false);
            backup = addGroup ({{"b1", {0x02000010, 0, 0}}, {"b2", {0x02000010, 0, 0}}}, true);
            panel->findItemFor (group)->setOpen (true);
            // The second argument clears the rest of the selection. restoreBackup() takes no
            // argument and works on what is selected, so the backup has to be the only item.
            panel->findItemFor (backup)->setSelected (true, true);
            panel->findItemFor (backup)->showPopupMenu();
        });
    ASSERT_TRUE (flushMessageThread());
    bool menuShown = false;
    // Tells whether a menu was open and closes it in the same call. The menu has to go, since it
    // would otherwise be the modal component when the next step looks for the dialog.
    runOnMessageThread ([&] { menuShown = juce::PopupMenu::dismissAllActiveMenus(); });
    EXPECT_TRUE (menuShown);

    // Success: the window goes once the write has ended.
    runOnMessageThread (
        [&]
        {
            panel->restoreBackup();
            // Checked in the same message as the call, so nothing the write's end posts to this
            // thread can have closed the window yet.
            EXPECT_TRUE (panel->restoringBackup);
            EXPECT_NE (dynamic_cast<SonxDialogComponent*> (
                           modalWindow() != nullptr ? modalWindow()->getContentComponent() : nullptr),
                       nullptr);
        });
    ASSERT_TRUE (controller.waitUntilIdle (5000));
    // An idle controller only means that the write is over. The panel hears of it on the message
    // thread, so the window can take a little longer to go.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool open = true;
            runOnMessageThread ([&] { open = panel->restoringBackup || modalWindow() != nullptr; });
            return !open;
        }));
    // b1 and b2 go to the first two slots in order, and the other eight are not written.
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{0, 1}));

    // Failure: the window goes too and a notice tells it.
    controller.failWritesTo (1);
    // The backup is still selected from before, so the same one is written again. This time slot
    // 1, the second patch, fails.
    runOnMessageThread ([&] { panel->restoreBackup(); });
    ASSERT_TRUE (controller.waitUntilIdle (5000));
    // Waits for the text and not for a window: the restore window and the notice have the same
    // content type, so finding one would not tell which of them is open.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            juce::String message;
            runOnMessageThread (
                [&]
                {
                    if (auto* w = modalWindow())
                        if (auto* notice = dynamic_cast<SonxDialogComponent*> (w->getContentComponent()))
                            message = notice->getMessage();
                });
            return message == "The backup could not be written to the device.";
        }));
    runOnMessageThread ([&] { EXPECT_FALSE (panel->restoringBackup); });
}

TEST_F (ShellProgramPatchPool, ABackupWithoutDeviceSlotsOpensNoWindow)
{
    runOnMessageThread (
        [&]
        {
            // The controller was given no patches, so there is nowhere to write the backup.
            showPanel();
            auto backup = addGroup ({{"b1", {0x02000010, 0, 0}}, {"b2", {0x02000010, 0, 0}}}, true);
            panel->findItemFor (backup)->setSelected (true, true);
            panel->restoreBackup();
            // Both checks can follow directly, since a successful start sets the flag and opens
            // the window before restoreBackup() returns.
            EXPECT_FALSE (panel->restoringBackup);
            EXPECT_EQ (modalWindow(), nullptr);
        });
}

TEST_F (ShellProgramPatchPool, ThePanelPaintsItsBodyStripAndRows)
{
    // Set before the panel exists, so its rows know the flagged effect from the start.
    controller.setFlaggedEffects ({0x01000010});
    runOnMessageThread (
        [&]
        {
            showPanel();
            auto group = addGroup ({{"Plain", {0x02000010, 0, 0}},
                                    {"Flagged", {0x01000010, 0, 0}},
                                    {"TooBig", std::vector<uint32_t> (12, 0x02000010)}},
                                   false);
            panel->findItemFor (group)->setOpen (true);
            panel->findItemFor (group.getChild (0))->setSelected (true, true);
            // The tree reaches the right and bottom edges: 8 + 352 = 360 and 48 + 432 = 480, the
            // size of the panel.
            EXPECT_EQ (panel->getTreeView().getBounds(), juce::Rectangle<int> (8, 48, 352, 432));
        });
    ASSERT_TRUE (flushMessageThread()); // the tree view lays its rows out asynchronously
    runOnMessageThread (
        [&]
        {
            // One pixel of the picture is one unit of the panel, so the points below can be read
            // as layout positions. The colours are compared exactly, which means they have to lie
            // on plain areas, away from text and edges.
            const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
            screenshot (*panel, "patch-pool");
            // Above the tree, which starts at y 48, and below the strip.
            EXPECT_EQ (image.getPixelAt (200, 40).getARGB(), juce::Colour (41, 47, 57).getARGB()) << "body";
            EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), juce::Colour (54, 66, 79).getARGB()) << "strip";
            EXPECT_EQ (image.getPixelAt (2, 31).getARGB(), juce::Colour (41, 47, 57).getARGB()) << "below the strip";
            // Rows of 26 from y 48: the group, then its patches; the selected second row.
            EXPECT_EQ (image.getPixelAt (340, 48 + 26 + 13).getARGB(), juce::Colour (54, 66, 80).getARGB())
                << "selected row";
            // The middle of the third row, y 48 + 52 + 13 = 113, which is not selected and shows
            // the body's colour. The selected row was read at y 87.
            EXPECT_EQ (image.getPixelAt (340, 48 + 2 * 26 + 13).getARGB(), juce::Colour (41, 47, 57).getARGB());
        });
}

namespace
{
/** A mouse event through the window's peer at a point of the window (message thread). */
void mouseAt (juce::Component& window, juce::Point<int> p, bool down, bool right = false)
{
    // The right flag counts only while the button is down. A move or a release carries no button.
    auto mods = down ? juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier
                                                 : juce::ModifierKeys::leftButtonModifier)
                     : juce::ModifierKeys();
    // The event has its own modifiers, but code that asks for the current ones reads this shared
    // value. Both have to agree, or a drag could look as if the button had been let go.
    juce::ModifierKeys::currentModifiers = mods;
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}
} // namespace

TEST_F (ShellProgramPatchPool, APatchDraggedWithTheMouseMovesIntoAnotherGroupAndTheRightButtonOpensTheMenu)
{
    juce::ValueTree first, second;
    runOnMessageThread (
        [&]
        {
            showPanel();
            first = addGroup ({{"a", {0x02000010, 0, 0}}, {"b", {0x02000010, 0, 0}}}, false);
            second = addGroup ({{"c", {0x02000010, 0, 0}}, {"d", {0x02000010, 0, 0}}}, false);
            panel->findItemFor (first)->setOpen (true);
            panel->findItemFor (second)->setOpen (true);
        });
    // mouseAt() uses the window's peer without checking it, so the peer has to exist before the
    // first step.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool showing = false;
            runOnMessageThread ([&] { showing = window->isShowing() && window->getPeer() != nullptr; });
            return showing;
        }));
    // The tree view lays out its rows in a later message. Until then, the points below would hit
    // nothing.
    ASSERT_TRUE (flushMessageThread());

    // Rows of 26 from y 48: first, a, b, second, c, d. "a" goes just above "c", into "second".
    const juce::Point<int> from (100, 48 + 26 + 13), to (100, 48 + 4 * 26 + 3);
    // Each event gets its own turn of the message loop, so that what it sets off has happened
    // before the next one comes.
    const auto step = [&] (juce::Point<int> p, bool down)
    {
        runOnMessageThread ([&] { mouseAt (*window, p, down); });
        flushMessageThread();
    };
    // The pointer is placed on the row first, without a button, so that the press is a change at
    // the same point.
    step (from, false);
    step (from, true);
    // A drag begins only once the pointer has moved with the button down, so the way is cut into
    // ten parts. From y 87 to y 155 is 68, about 7 for each step. The last lies 3 below the top of
    // row "c", near enough to its edge to mean the gap above it.
    for (int i = 1; i <= 10; ++i)
        step (from + (to - from) * i / 10, true);
    step (to, false);
    // The drop is finished after the release, by messages of its own. Reading the groups earlier
    // could still show the old order.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool active = true;
            runOnMessageThread ([&] { active = panel->isDragAndDropActive(); });
            return !active;
        }));

    runOnMessageThread (
        [&]
        {
            // Both handles still refer to their groups after the move. "first" stays a group
            // although only one patch is left in it.
            juce::StringArray inFirst, inSecond;
            for (const auto& n : first)
                inFirst.add (n.getProperty ("name").toString());
            for (const auto& n : second)
                inSecond.add (n.getProperty ("name").toString());
            EXPECT_EQ (inFirst.joinIntoString (" "), "b");
            EXPECT_EQ (inSecond.joinIntoString (" "), "a c d");
            EXPECT_TRUE (panel->getStore().getIndexFile().existsAsFile()) << "the move was saved";
        });

    // The right button on a row opens the item's menu.
    runOnMessageThread ([&] { juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false); });
    // The middle of the first row, y 61, which belongs to the group "first".
    const juce::Point<int> row (100, 48 + 13);
    step (row, false);
    // Sent without step(), which only knows the left button.
    runOnMessageThread ([&] { mouseAt (*window, row, true, true); });
    step (row, false);
    bool menuShown = false;
    runOnMessageThread ([&] { menuShown = juce::PopupMenu::dismissAllActiveMenus(); });
    EXPECT_TRUE (menuShown);
}

TEST_F (ShellProgramPatchPool, APoolPatchEditedInItsDialogRewritesItsFileAndAnUnreadableOneOpensANotice)
{
    juce::ValueTree group;
    juce::File file;
    juce::MemoryBlock before;
    runOnMessageThread (
        [&]
        {
            showPanel();
            group = addGroup ({{"Keep", {0x02000010, 0, 0}}, {"Broken", {0x02000010, 0, 0}}}, false);
            panel->findItemFor (group)->setOpen (true);
            file = panel->getStore().fileOf (group.getChild (0));
            // The bytes are kept for two checks: that the edit has reached the file, and that the
            // undo brings back exactly what was there.
            before = fileBytes (file);
            // Only the file is spoiled. The node stays in the tree and its row can still be asked
            // for its properties.
            panel->getStore().fileOf (group.getChild (1)).replaceWithText ("not a patch");
            panel->findItemFor (group.getChild (0))->showProperties();
        });
    ASSERT_TRUE (waitUntil (
        [&]
        {
            bool shown = false;
            runOnMessageThread ([&] { shown = modalWindow() != nullptr && modalWindow()->isShowing(); });
            return shown;
        }));
    runOnMessageThread (
        [&]
        {
            auto* content = dynamic_cast<PatchPropertiesComponent*> (modalWindow()->getContentComponent());
            ASSERT_NE (content, nullptr);
            content->getCommentEditor().setText ("a new comment");
            // triggerClick() posts the click, so the dialog handles it after this lambda has
            // ended. That is why the file is watched below.
            content->getOkButton().triggerClick();
        });
    ASSERT_TRUE (waitUntil ([&] { return bytesIn (fileBytes (file)) != bytesIn (before); }));
    DevicePatch reread;
    // Reads the file from disk again, so the comment is seen in the saved block and not just in
    // the dialog or the tree.
    ASSERT_TRUE (loadPatchFile (file, reread));
    EXPECT_EQ (reread.comment, "a new comment");
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (group.getChild (0).getProperty ("name").toString(), "Keep");
            // The panel's edits are in the program's shared undo manager, not in one of the
            // fixture's own.
            ASSERT_TRUE (getUndoManager().undo());
            EXPECT_EQ (bytesIn (fileBytes (file)), bytesIn (before)) << "undo writes the old bytes back";

            // A file that does not load: a notice, no editable dialog, nothing written.
            panel->findItemFor (group.getChild (1))->showProperties();
            auto* w = modalWindow();
            ASSERT_NE (w, nullptr);
            auto* notice = dynamic_cast<SonxDialogComponent*> (w->getContentComponent());
            ASSERT_NE (notice, nullptr);
            EXPECT_EQ (notice->getMessage(), "The patch file could not be read.");
            // Opening the properties must not touch the file, so the unreadable text is still
            // there word for word.
            EXPECT_EQ (panel->getStore().fileOf (group.getChild (1)).loadFileAsString(), "not a patch");
        });
}

TEST_F (ShellProgramPatchPool, ARenameAnywhereInThePoolIsSavedAtOnce)
{
    runOnMessageThread (
        [&]
        {
            showPanel();
            auto group = addGroup ({{"p1", {0x02000010, 0, 0}}, {"p2", {0x02000010, 0, 0}}}, false);
            // Set directly on the node, without a call to the panel or store. The pool has to
            // notice the change in the tree by itself.
            group.setProperty ("name", "Renamed", &getUndoManager());
            // Reads the index in the same message as the rename. No other message can run in
            // between, so a save that was put off until later would not be seen here.
            PatchPoolStore reread (library.root(), library.legacy(), controller, getUndoManager());
            ASSERT_TRUE (reread.open().wasOk());
            EXPECT_EQ (reread.getRoot().getChild (0).getProperty ("name").toString(), "Renamed");
        });
}
