// The clipboard and the strip in a real window on the X display, driven through the window's
// own mouse and drag-and-drop entry points (as the display server's events reach them): a
// clipboard row dragged onto the strip (accepted and refused), rows reordered by drag, the
// "Delete" popup, the double-click rename and an outside clip file dropped onto the list.
// Skipped without a display.
#include "tests/editor/EditorTestSupport.h"

#include "editor/ClipboardComponent.h"
#include "editor/EffectOverviewComponent.h"

#include "controller/PatchClip.h"

#include "support/ConnectedController.h"
#include "support/LaunchedProgram.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace sonorix::test;

namespace
{
/** The window: the clipboard on the left, the strip on the right; the drag container. */
struct EditorWindow : juce::Component, juce::DragAndDropContainer, EffectOverviewComponent::Listener
{
    // The strip's source keeps a reference to accept, not a copy, so the bool must outlive this
    // window. The fixture declares accept before window for that reason.
    explicit EditorWindow (const juce::File& folder, bool& accept) : clipboard (folder), strip (source (accept))
    {
        addAndMakeVisible (clipboard);
        addAndMakeVisible (strip);
        setBounds (20, 20, 1100, 420);
        clipboard.setBounds (0, 0, 420, 420);
        strip.setBounds (440, 100, 640, 64);
        // Three tiles without pictures, in slots 1 to 3, give the strip boundaries to drop at.
        for (uint32_t s = 1; s <= 3; ++s)
            strip.addTile (s, {}, false, false, false, false);
        strip.addListener (this);
        setOpaque (true);
        // This creates the native peer that the tests send mouse and file-drag events through.
        addToDesktop (0);
        setVisible (true);
    }

    // The strip is a member and still exists in this body, so the listener is unregistered before
    // either side is destroyed.
    ~EditorWindow() override { strip.removeListener (this); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (28, 32, 38)); }

    // Starts from the ordinary source and replaces three of its answers with fixed ones. The
    // compatible callback reads accept when it is called, so a test can change the verdict while
    // the window is open.
    static EffectOverviewComponent::ClipSource source (bool& accept)
    {
        auto s = EffectOverviewComponent::ClipSource::clipboardAndController();
        s.compatible = [&accept] (juce::Component*) { return accept; };
        s.maxUnits = [] { return 9; };
        s.generationIndex = [] { return 1; };
        return s;
    }

    void effectsChanged (EffectOverviewComponent*) override {}
    // Records the indexes in order of arrival. A refused drop leaves the list unchanged, which is
    // how the tests recognise a refusal.
    void clipDropped (int index) override { drops.push_back (index); }

    ClipboardComponent clipboard;
    EffectOverviewComponent strip;
    std::vector<int> drops;
};

class EditorWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves out the test body, but TearDown still runs, so it has to cope
        // with a window that was not created.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";

        testController();
        // createTempFile just picks an unused name, and creating the Clipboard folder creates that
        // parent as well. The tests put their outside files in the parent, beside the clipboard's
        // own folder.
        folder = juce::File::createTempFile ("window").getChildFile ("Clipboard");
        folder.createDirectory();
        for (const char* n : {"one", "two", "three"})
            writeClip (n);
        // The index file lists the clips in row order, so after reload row 0 is "one", row 1 is
        // "two" and row 2 is "three". The tests address rows by these positions.
        juce::ValueTree root ("root");
        for (const char* n : {"one", "two", "three"})
        {
            juce::ValueTree item ("ClipboardItem");
            item.setProperty ("filename", juce::String (n) + ".qpcd", nullptr);
            item.setProperty ("usage", 1, nullptr);
            root.appendChild (item, nullptr);
        }
        // The stream is local to SetUp, so its destructor has flushed the index to disk before a
        // test body opens the window.
        juce::FileOutputStream out (folder.getChildFile ("Clips.db"));
        root.writeToStream (out);
    }

    void TearDown() override
    {
        // This runs outside the message-thread call below because waitForDragEnd makes its own
        // calls to that thread while it polls.
        if (window != nullptr)
            waitForDragEnd();
        runOnMessageThread (
            [this]
            {
                // A test that stops early can leave its popup open, so menus are closed while the
                // window they belong to still exists.
                juce::PopupMenu::dismissAllActiveMenus();
                // A drag's image flies back as an animated window of its own; ended here, it is not
                // left for the desktop to delete after the display has closed at exit.
                juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
                // Components have to be destroyed on the message thread, so the reset happens here
                // and is not left to the fixture's destructor.
                window.reset();
            });
        folder.getParentDirectory().deleteRecursively();
    }

    // Writes a clip with a single effect id in the program's own file format. The file name and
    // the name stored inside the clip start out equal, but renaming changes the stored one alone.
    void writeClip (const juce::String& name)
    {
        PatchClip clip;
        clip.generationMask = 0x2;
        clip.capabilityMask = 0x1;
        clip.name = name.toStdString();
        clip.slotData.emplace_back (16);
        clip.effectIds = {0x01000010u};
        const auto data = clip.toFileData();
        folder.getChildFile (name + ".qpcd").replaceWithData (data.getData(), data.getSize());
    }

    void open()
    {
        runOnMessageThread (
            [this]
            {
                window = std::make_unique<EditorWindow> (folder, accept);
                window->clipboard.reload();
            });
        // mouse() uses getPeer() without a null check, so no event may be sent until the window is
        // showing and has its peer.
        ASSERT_TRUE (waitUntil (
            [this]
            {
                bool showing = false;
                runOnMessageThread ([&] { showing = window->isShowing() && window->getPeer() != nullptr; });
                return showing;
            }));
        flushMessageThread();
    }

    /** A mouse event through the window's peer at a point of the window, then a turn of the
        message loop. */
    void mouse (juce::Point<int> p, bool down, bool right = false)
    {
        runOnMessageThread (
            [&]
            {
                // The right flag matters for a press alone; a release or a plain move carries no
                // button.
                auto mods = down ? juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier
                                                             : juce::ModifierKeys::leftButtonModifier)
                                 : juce::ModifierKeys();
                // JUCE code also reads the global modifier state, which native events would
                // normally set. It is set by hand so that it agrees with the event sent next.
                juce::ModifierKeys::currentModifiers = mods;
                window->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                                     juce::MouseInputSource::defaultPressure,
                                                     juce::MouseInputSource::defaultOrientation,
                                                     juce::Time::currentTimeMillis());
            });
        flushMessageThread();
    }

    void click (juce::Point<int> p, bool right = false)
    {
        // The move without a button puts the pointer at the point before the press arrives there.
        mouse (p, false);
        mouse (p, true, right);
        mouse (p, false);
    }

    /** Presses at from and drags in steps to to, releasing there. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        mouse (from, false);
        mouse (from, true);
        // Ten moves with the button held let the drag start and pass over its targets on the way.
        // Multiplying before dividing makes the last step land exactly on the end point: for a
        // distance of 505 the steps are 50, 101 and so on up to 505, whereas dividing first would
        // stop at 500.
        for (int i = 1; i <= 10; ++i)
            mouse (from + (to - from) * i / 10, true);
        mouse (to, false);
        waitForDragEnd();
    }

    /** Waits until the drag image of the last drag has gone. */
    void waitForDragEnd()
    {
        EXPECT_TRUE (waitUntil (
            [this]
            {
                // Starts as true so that the wait ends on an actual answer from the window. A
                // window that does not exist counts as having no drag.
                bool active = true;
                runOnMessageThread ([&] { active = window != nullptr && window->isDragAndDropActive(); });
                return !active;
            },
            3000));
        flushMessageThread();
    }

    /** The centre of a clipboard cell in window coordinates. */
    juce::Point<int> cell (int row, int column)
    {
        juce::Point<int> p;
        runOnMessageThread (
            [&]
            {
                // getCellPosition takes the column id first, the reverse of this helper's order.
                // Its result is relative to the clipboard, so the clipboard's position in the
                // window is added.
                const auto r = window->clipboard.getCellPosition (column, row, true);
                p = window->clipboard.getBounds().getPosition() + r.getCentre();
            });
        return p;
    }

    juce::Point<int> stripPoint (int x)
    {
        juce::Point<int> p;
        // x is relative to the strip, and 30 is a height inside its 64 pixels. With the strip at
        // (440, 100), x = 50 gives the window point (490, 130).
        runOnMessageThread ([&] { p = window->strip.getBounds().getPosition() + juce::Point<int> (x, 30); });
        return p;
    }

    // The left edge of the first tile comes from the strip's own model, so the drop points follow
    // its layout.
    int stripLeft()
    {
        int x = 0;
        runOnMessageThread ([&] { x = window->strip.getModel().leftOf (0); });
        return x;
    }

    juce::File folder;
    bool accept = true;
    // Declared last and therefore destroyed first, before the accept flag that its strip refers
    // to.
    std::unique_ptr<EditorWindow> window;
};
} // namespace

TEST_F (EditorWindowTest, ARowDraggedOntoTheStripIsAcceptedOrRefused)
{
    open();
    click (cell (1, 2));
    ASSERT_EQ (window->clipboard.getClickedRow(), 1);

    // The index names the tile that the drop follows: 50 pixels past the first tile's left edge
    // gives 0, and 2 pixels past it gives -1, before the first tile.
    drag (cell (1, 2), stripPoint (stripLeft() + 48 + 2)); // after the first tile
    EXPECT_EQ (window->drops, (std::vector<int>{0}));

    drag (cell (1, 2), stripPoint (stripLeft() + 2)); // the left edge
    EXPECT_EQ (window->drops, (std::vector<int>{0, -1}));

    // The open window sees this change through its reference. The same drag that gave 0 before
    // must now add nothing to drops.
    accept = false;
    drag (cell (1, 2), stripPoint (stripLeft() + 48 + 2));
    EXPECT_EQ (window->drops, (std::vector<int>{0, -1})) << "an incompatible clip is refused";
    runOnMessageThread ([this] { snapshot (*window, "window-after-drops"); });
}

TEST_F (EditorWindowTest, RowsAreReorderedByDrag)
{
    open();
    juce::Point<int> below;
    // The rows begin 35 pixels down and are 67 high, so three rows end at 35 + 201 = 236. The
    // point at 233 lies just inside the bottom of the last row, which means "after the last row".
    runOnMessageThread (
        [&] { below = window->clipboard.getBounds().getPosition() + juce::Point<int> (100, 35 + 3 * 67 - 3); });
    click (cell (0, 2));
    drag (cell (0, 2), below);

    juce::String order;
    runOnMessageThread (
        [&]
        {
            // Reads the order from the store, not from the painted rows. The loop leaves a space
            // after each name, hence the trailing space in the expected text.
            for (int i = 0; i < window->clipboard.getNumRows(); ++i)
                order << window->clipboard.getStore().filenameOf (i).upToFirstOccurrenceOf (".", false, false) << " ";
        });
    EXPECT_EQ (order, "two three one ");
}

TEST_F (EditorWindowTest, DeletePopupAndDoubleClickRename)
{
    open();

    // The popup menu of a right click holds "Delete"; choosing it removes the row and its file.
    int before = 0;
    // The popup is a desktop component of its own, so a count above this one shows that it has
    // opened.
    runOnMessageThread ([&] { before = juce::Desktop::getInstance().getNumComponents(); });
    click (cell (0, 2), true);
    ASSERT_TRUE (waitUntil (
        [&]
        {
            int now = 0;
            runOnMessageThread ([&] { now = juce::Desktop::getInstance().getNumComponents(); });
            return now > before;
        }));
    runOnMessageThread (
        [&]
        {
            // The last desktop component is the frontmost one, here the menu. The keys go straight
            // to it, so the test does not depend on keyboard focus: Down highlights the first item
            // and Return chooses it.
            auto* top = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);
            snapshot (*top, "window-delete-popup");
            top->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            top->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        });
    // The menu's choice is handled after the key press returns, so the row count is polled until
    // the three rows have become two.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            int rows = 0;
            runOnMessageThread ([&] { rows = window->clipboard.getNumRows(); });
            return rows == 2;
        }));
    EXPECT_FALSE (folder.getChildFile ("one.qpcd").exists());

    // A double click on a name opens the editor; the new name goes into the clip file.
    mouse (cell (0, 2), false);
    // Two presses at the same point in quick succession make JUCE count a double click. With "one"
    // deleted, row 0 is now "two", which is why the renamed clip is later read from two.qpcd.
    mouse (cell (0, 2), true);
    mouse (cell (0, 2), false);
    mouse (cell (0, 2), true);
    mouse (cell (0, 2), false);
    runOnMessageThread (
        [&]
        {
            auto& label = *window->clipboard.nameEditor;
            ASSERT_TRUE (label.isVisible());
            auto* editor = label.getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            // Selecting the old name makes the insertion replace it. The editor drops the asterisk
            // and keeps ten characters, so "Renamed*Clip!" becomes "RenamedCli".
            editor->selectAll();
            editor->insertTextAtCaret ("Renamed*Clip!");
            EXPECT_EQ (editor->getText(), "RenamedCli");
            snapshot (*window, "window-rename");
            // Return commits the text and closes the editor, so the editor pointer must not be
            // used after this line.
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        });
    flushMessageThread();

    juce::MemoryBlock bytes;
    // Parsing the file again shows that the new name was saved inside the clip, while the file on
    // disk keeps its own name.
    ASSERT_TRUE (folder.getChildFile ("two.qpcd").loadFileAsData (bytes));
    PatchClip back;
    std::string error;
    ASSERT_TRUE (back.fromFileData (bytes.getData(), bytes.getSize(), error));
    EXPECT_EQ (back.name, "RenamedCli");
    runOnMessageThread ([&] { EXPECT_FALSE (window->clipboard.nameEditor->isVisible()); });
}

TEST_F (EditorWindowTest, AnOutsideClipFileDroppedOntoTheList)
{
    open();
    const auto outside = folder.getParentDirectory().getChildFile ("dropped.qpcd");
    {
        PatchClip clip;
        clip.name = "Dropped";
        clip.slotData.emplace_back (16);
        clip.effectIds = {0x01000010u, 0x01000010u};
        const auto data = clip.toFileData();
        ASSERT_TRUE (outside.replaceWithData (data.getData(), data.getSize()));
    }

    // Fetched before the block below because cell() makes its own call to the message thread.
    const auto at = cell (1, 2);
    runOnMessageThread (
        [&]
        {
            auto* peer = window->getPeer();
            // The same path twice is enough here, because the refusal depends on the number of
            // files. The exit that follows ends this drag before the accepted one begins.
            juce::ComponentPeer::DragInfo two{{outside.getFullPathName(), outside.getFullPathName()}, {}, at};
            EXPECT_FALSE (peer->handleDragMove (two)) << "two files are refused";
            peer->handleDragExit (two);

            juce::ComponentPeer::DragInfo one{{outside.getFullPathName()}, {}, at};
            EXPECT_TRUE (peer->handleDragMove (one));
            EXPECT_TRUE (window->clipboard.isFileDragOver());
            snapshot (*window, "window-file-drag");
            EXPECT_TRUE (peer->handleDragDrop (one));
        });
    flushMessageThread(); // the peer hands the drop on asynchronously
    runOnMessageThread (
        [&]
        {
            // The three clips from SetUp plus the dropped one make four, and the new clip is added
            // at the end regardless of the row under the pointer.
            EXPECT_EQ (window->clipboard.getNumRows(), 4);
            EXPECT_EQ (window->clipboard.getClips().back().name, "Dropped");
            EXPECT_FALSE (window->clipboard.isFileDragOver());
        });
    // The drop copies the clip, so the source file has to survive it.
    EXPECT_TRUE (outside.existsAsFile());
}

TEST_F (EditorWindowTest, AClipFileDraggedFromAnotherProgram)
{
    // A second program drags the file over the X display's own drag protocol, as a file
    // manager would: the drop reaches the list through isInterestedInFileDrag and filesDropped.
#if defined(__SANITIZE_ADDRESS__)
    // The framework makes its external drag's cursor with its GIF decoder, which reads its code
    // table at a small negative index; the undefined-behaviour checker of this build stops the
    // drag source there, inside the framework.
    GTEST_SKIP() << "the framework's drag cursor stops under the undefined-behaviour checker";
#endif
    // The shell prints the tool's path when it is installed, so empty output means it is absent.
    if (runCommand ("command -v xdotool").empty())
        GTEST_SKIP() << "no xdotool";

    open();
    // The space in the name is deliberate work for the drag: the X protocol passes files as URIs,
    // so the name has to survive being encoded and decoded.
    const auto outside = folder.getParentDirectory().getChildFile ("from outside.qpcd");
    {
        PatchClip clip;
        clip.name = "Outside";
        clip.slotData.emplace_back (16);
        clip.effectIds = {0x01000010u};
        const auto data = clip.toFileData();
        ASSERT_TRUE (outside.replaceWithData (data.getData(), data.getSize()));
    }

    LaunchedProgram source (SONORIX_FILE_DRAG_SOURCE, {{"SONORIX_DRAG_FILE", outside.getFullPathName().toStdString()}});
    const auto ready = source.waitForLine ("ready", 10000);
    ASSERT_FALSE (ready.empty()) << "the drag source did not show its window";
    // The line holds the word and then the source window's x, y, width and height. For example,
    // "ready 300 200 100 50" puts the drag's start at (350, 225).
    const auto parts = juce::StringArray::fromTokens (juce::String (ready), " ", "");
    ASSERT_EQ (parts.size(), 5);
    const juce::Rectangle<int> from (parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue(),
                                     parts[4].getIntValue());

    auto target = cell (1, 2);
    // xdotool moves the real pointer, so the target is converted from window to screen
    // coordinates.
    runOnMessageThread ([&] { target += window->getScreenPosition(); });

    // The five-second limit keeps a hanging xdotool from blocking the test.
    auto xdotool = [] (const juce::String& args) { runCommand ("timeout 5 xdotool " + args.toStdString()); };
    const auto start = from.getCentre();
    xdotool ("mousemove " + juce::String (start.x) + " " + juce::String (start.y));
    xdotool ("mousedown 1");
    // A short move with the button held makes the other program begin its drag. The path to the
    // list starts once that program has reported it.
    xdotool ("mousemove " + juce::String (start.x - 20) + " " + juce::String (start.y - 10));
    ASSERT_FALSE (source.waitForLine ("drag started", 5000).empty());

    for (int i = 1; i <= 10; ++i)
    {
        const auto p = start + (target - start) * i / 10;
        xdotool ("mousemove " + juce::String (p.x) + " " + juce::String (p.y));
        // The pauses spread the path over about 300 ms, leaving both programs time to exchange
        // drag messages along the way.
        juce::Thread::sleep (30);
    }

    // The button is released after the list has reported the drag over it; an earlier release
    // could end the drag without a drop.
    EXPECT_TRUE (waitUntil (
        [&]
        {
            bool over = false;
            runOnMessageThread ([&] { over = window->clipboard.isFileDragOver(); });
            return over;
        },
        3000))
        << "the list took the file drag";
    runOnMessageThread ([&] { snapshot (*window, "window-outside-drag"); });
    xdotool ("mouseup 1");

    // The drop involves another process, so no flush of this program's message loop can tell when
    // it is complete, and the row count is polled instead.
    EXPECT_TRUE (waitUntil (
        [&]
        {
            int rows = 0;
            runOnMessageThread ([&] { rows = window->clipboard.getNumRows(); });
            return rows == 4;
        },
        5000))
        << "the dropped file became a row";
    runOnMessageThread (
        [&]
        {
            ASSERT_EQ (window->clipboard.getNumRows(), 4);
            EXPECT_EQ (window->clipboard.getClips().back().name, "Outside");
            EXPECT_FALSE (window->clipboard.isFileDragOver());
        });
    EXPECT_TRUE (outside.existsAsFile()) << "the source file stays";
    source.signal (SIGTERM);
    source.waitForExit (3000);
}
