// The impulse-response pool panel and its items off-screen over a temporary library: the
// painted header, which drags each item takes, moves (an emptied group goes in the same edit),
// the Delete key, the menu's actions, the files dragged out of the window (inside
// "ImpulseResponses" / "Temp" whatever the names), the history cleared when the panel goes,
// and the "Rename IR" dialog's content.
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/ir/IRPoolComponent.h"
#include "library/ir/IRPoolDragOut.h"
#include "library/ir/IRPoolItem.h"
#include "library/ir/IRPropertiesComponent.h"
#include "library/patches/UndoHistory.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
// There is no source component and no position, so a target can judge the drag by its description
// alone. For a drop, the items that move are the ones selected in the tree.
juce::DragAndDropTarget::SourceDetails drag (const char* description)
{
    return juce::DragAndDropTarget::SourceDetails (juce::var (description), nullptr, {});
}

// The panel is never put on the desktop, so these tests need no display. Each test runs its steps
// on the message thread, and checks both the tree in memory and, through savedIndex(), what has
// reached the disk.
class IRPoolComponentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        runOnMessageThread (
            [this]
            {
                // The undo history is shared by the whole process, so edits from an earlier test
                // must not be there to undo.
                getUndoManager().clearUndoHistory();
                pool = std::make_unique<IRPoolComponent> (library.root());
                pool->setBounds (0, 0, 300, 500);

                // Two groups of two IRs and one loose IR.
                juce::String name;
                // A call with two files makes a group and a call with one adds a loose IR. The
                // root's children are then 0 "New IR Group 1" (a1, a2), 1 "New IR Group 2" (b1,
                // b2) and 2 "loose", and the paths and expected names below rest on that order.
                auto& store = pool->getStore();
                store.addFiles ({wav ("a1"), wav ("a2")}, -1, name);
                name = {};
                store.addFiles ({wav ("b1"), wav ("b2")}, -1, name);
                store.addFiles ({wav ("loose")}, -1, name);
            });
    }

    void TearDown() override
    {
        // The pool may already be gone, as in the test that destroys it itself; resetting an empty
        // pointer does nothing.
        runOnMessageThread ([this] { pool.reset(); });
    }

    juce::File wav (const juce::String& name)
    {
        return writeFile (library.base.getChildFile ("drop"), name + ".wav", wavBytes());
    }

    juce::ValueTree root() { return pool->getStore().getRoot(); }

    /** The tree as "IRPool.db" holds it now. */
    juce::ValueTree savedIndex()
    {
        // The file is read again at each call, so a comparison with root() shows whether an edit
        // was saved and not just made in memory.
        const auto bytes = fileBytes (pool->getStore().getIndexFile());
        return PoolIndexFile::parse (bytes.getData(), bytes.getSize());
    }
    IRPoolItem& rootItem() { return *pool->getRootItem(); }

    // Follows child indices down from the root: {1, 0} is the first IR of the second group. Each
    // ancestor is opened on the way and stays open, but the item returned is not opened itself.
    // The path must exist, since a missing item is not checked for. The tests look items up again
    // after an edit instead of keeping the references.
    IRPoolItem& item (std::initializer_list<int> path)
    {
        juce::TreeViewItem* at = &rootItem();
        for (int i : path)
        {
            at->setOpen (true);
            at = at->getSubItem (i);
        }
        return *dynamic_cast<IRPoolItem*> (at);
    }

    void select (std::vector<IRPoolItem*> items)
    {
        // The old selection is cleared once, then each item is added without deselecting the
        // others. An empty list leaves nothing selected.
        pool->getTreeView().clearSelectedItems();
        for (auto* i : items)
            i->setSelected (true, false);
    }

    // Declared before the pool so that the folder outlives it and is deleted last.
    TemporaryLibrary library;
    std::unique_ptr<IRPoolComponent> pool;
};
} // namespace

TEST_F (IRPoolComponentTest, PaintsTheBodyTheHeaderStripAndTheTreeColours)
{
    runOnMessageThread (
        [&]
        {
            pool->resized();
            // 8 + 292 = 300 and 48 + 452 = 500, so the tree reaches the panel's right and bottom
            // edges and leaves a margin at the left and top.
            EXPECT_EQ (pool->getTreeView().getBounds(), juce::Rectangle<int> (8, 48, 292, 452));
            const auto image = pool->createComponentSnapshot (pool->getLocalBounds(), true, 1.0f);
            // All three probes are at x = 2, left of the tree, so they see what the panel itself
            // paints. The header colour has to end between y = 2 and y = 40, before the tree
            // starts at 48.
            EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (54, 66, 79));
            EXPECT_EQ (image.getPixelAt (2, 40), juce::Colour (41, 47, 57));
            EXPECT_EQ (image.getPixelAt (2, 300), juce::Colour (41, 47, 57));
            EXPECT_EQ (pool->getTreeView().findColour (juce::TreeView::selectedItemBackgroundColourId),
                       juce::Colour (54, 66, 80));
            EXPECT_EQ (pool->getTreeView().findColour (juce::TreeView::dragAndDropIndicatorColourId),
                       juce::Colour (246, 171, 109));
            EXPECT_FALSE (pool->getTreeView().isRootItemVisible());
            EXPECT_EQ (rootItem().getNumSubItems(), 3);
        });
}

TEST_F (IRPoolComponentTest, EachItemTakesTheDragsItsKindAllows)
{
    runOnMessageThread (
        [&]
        {
            // This lookup opens only the root. It is the next one, for {0, 0}, that opens the
            // group, so both lines are needed for the "open group" cases.
            auto& openGroup = item ({0});
            auto& ir = item ({0, 0});
            auto& closedGroup = item ({1});
            closedGroup.setOpen (false);

            struct Case
            {
                const char* what;
                IRPoolItem& target;
                const char* description;
                bool taken;
            };

            // Whether a group is open decides if it takes IRs, and the kind dragged decides the
            // rest: groups go to the root only, an IR takes nothing, and the drags of the patch
            // pool are refused.
            const Case cases[] = {
                {"IRs onto the root", rootItem(), "IRPoolItem", true},
                {"a group onto the root", rootItem(), "IRPoolGroup", true},
                {"IRs into an open group", openGroup, "IRPoolItem", true},
                {"a group into an open group", openGroup, "IRPoolGroup", false},
                {"IRs into a closed group", closedGroup, "IRPoolItem", false},
                {"IRs onto an IR", ir, "IRPoolItem", false},
                {"patches onto the root", rootItem(), "PatchPoolItem", false},
            };

            for (const auto& c : cases)
                EXPECT_EQ (c.target.isInterestedInDragSource (drag (c.description)), c.taken) << c.what;

            EXPECT_EQ (ir.getDragSourceDescription().toString(), "IRPoolItem");
            EXPECT_EQ (openGroup.getDragSourceDescription().toString(), "IRPoolGroup");
            // The extension is compared without regard to case, and a single file of another type
            // refuses the whole drag.
            EXPECT_TRUE (rootItem().isInterestedInFileDrag ({"/x/a.wav", "/x/B.WAV"}));
            EXPECT_FALSE (rootItem().isInterestedInFileDrag ({"/x/a.wav", "/x/b.wav", "/x/c.txt"}));
        });
}

TEST_F (IRPoolComponentTest, MovingTheLastIRsOutOfAGroupRemovesItInTheSameEdit)
{
    runOnMessageThread (
        [&]
        {
            // Both IRs of the second group are selected, so the move leaves it empty. They land at
            // index 0 of the root in their old order, and "New IR Group 2" is gone from the list
            // below.
            select ({&item ({1, 0}), &item ({1, 1})});
            rootItem().itemDropped (drag ("IRPoolItem"), 0);

            EXPECT_EQ (childNames (root()), (std::vector<std::string>{"b1", "b2", "New IR Group 1", "loose"}));
            EXPECT_EQ (childNames (savedIndex()), childNames (root()));

            // One undo has to bring back the group and both of its IRs. If the removal of the
            // empty group were a separate step, this would restore only part of it.
            getUndoManager().undo();
            EXPECT_EQ (childNames (root()), (std::vector<std::string>{"New IR Group 1", "New IR Group 2", "loose"}));
            EXPECT_EQ (childNames (root().getChild (1)), (std::vector<std::string>{"b1", "b2"}));
            EXPECT_EQ (childNames (savedIndex()), childNames (root())) << "the undone move is saved";

            // A loose IR dropped between the IRs of an open group lands there; a group never
            // moves into itself.
            select ({&item ({2})});
            // Index 1 is the gap between "a1" and "a2".
            item ({0}).itemDropped (drag ("IRPoolItem"), 1);
            EXPECT_EQ (childNames (root().getChild (0)), (std::vector<std::string>{"a1", "loose", "a2"}));

            select ({&item ({0})});
            // The drop is called directly, past isInterestedInDragSource(), which would have
            // refused a group here. The drop itself must therefore leave the tree as it was.
            item ({0}).itemDropped (drag ("IRPoolGroup"), 0);
            EXPECT_EQ (childNames (root().getChild (0)), (std::vector<std::string>{"a1", "loose", "a2"}));
        });
}

TEST_F (IRPoolComponentTest, TheDeleteKeyChangesNothingAndTheMenuDeletesTheWholeSelection)
{
    runOnMessageThread (
        [&]
        {
            // The snapshot is compared as bytes, so a changed property or order would show as well
            // as a missing item.
            const auto before = treeBytes (root());
            select ({&item ({0, 0})});
            // The plain key is reported as handled although it deletes nothing. With Shift, or for
            // another key, the panel returns false and the key press is passed on.
            EXPECT_TRUE (pool->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
            EXPECT_FALSE (
                pool->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
            EXPECT_FALSE (pool->keyPressed (juce::KeyPress ('a')));
            EXPECT_TRUE (treeBytes (root()) == before);

            select ({&item ({0, 0}), &item ({0, 1}), &item ({2})});
            // Two calls that must do nothing: the first has no panel, as when it went away while
            // the menu was open, and the second has the result 0, which a menu gives when it is
            // dismissed without a choice.
            IRPoolItem::menuItemChosen (2, nullptr, item ({0, 0}).getNode());
            IRPoolItem::menuItemChosen (0, pool.get(), item ({0, 0}).getNode());
            EXPECT_TRUE (treeBytes (root()) == before);

            // The node passed in is only the item that was clicked; all three selected IRs are
            // deleted. The first group is emptied by this and goes too, which leaves "New IR Group
            // 2" alone.
            IRPoolItem::menuItemChosen (2, pool.get(), item ({0, 0}).getNode());
            EXPECT_EQ (childNames (root()), (std::vector<std::string>{"New IR Group 2"}));
            // The deleted files are in "Temp", where the undo can get them back.
            EXPECT_EQ (fileNames (library.root().getChildFile ("Temp")).size(), 3u);

            // Choice 3 is the undo, which needs no node. One step restores the whole deletion, in
            // the tree and in the saved index.
            IRPoolItem::menuItemChosen (3, pool.get(), {});
            EXPECT_TRUE (treeBytes (root()) == before);
            EXPECT_EQ (childNames (savedIndex()), childNames (root()));
        });
}

TEST_F (IRPoolComponentTest, FilesDraggedOutStayInsideTheScratchFolderWhateverTheNames)
{
    runOnMessageThread (
        [&]
        {
            auto& store = pool->getStore();
            const auto scratch = IRPoolDragOut::scratchFolder (store);
            // juce::Time counts months from 0, so 4 is May and the stamp expected below is
            // "20260503 14-05-09".
            const auto now = juce::Time (2026, 4, 3, 14, 5, 9);
            // The names are set straight in the tree, past the filter of the name editor, so
            // preparing the files has to deal with them by itself.
            root().getChild (0).setProperty ("name", "..", nullptr);
            root().getChild (0).getChild (1).setProperty ("name", "../../escape", nullptr);
            root().getChild (2).setProperty ("name", "Room: big / wet", nullptr);

            struct Case
            {
                const char* what;
                std::vector<juce::ValueTree> nodes;
                juce::String offered;                   // relative to scratch
                std::vector<std::string> insideOffered; // for a folder
            };

            // Slashes and colons turn into "_", so "../../escape" becomes the plain file name
            // ".._.._escape". A group called ".." would name the parent folder, so it is offered
            // as "Unnamed". A single IR is offered as a file; several go into a folder, numbered
            // from 1 to keep their order, and a selection that is not one group gets a folder name
            // with the time in it.
            const Case cases[] = {
                {"one IR", {root().getChild (2)}, "Room_ big _ wet.wav", {}},
                {"a group named \"..\"", {root().getChild (0)}, "Unnamed", {"1 - a1.wav", "2 - .._.._escape.wav"}},
                {"a mixed selection",
                 {root().getChild (1).getChild (0), root().getChild (2)},
                 "New IR Group 20260503 14-05-09",
                 {"1 - b1.wav", "2 - Room_ big _ wet.wav"}},
            };

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.what);
                const auto files = IRPoolDragOut::prepare (store, c.nodes, store.getSelectedEntries (c.nodes), now);
                ASSERT_EQ (files.size(), 1);
                const juce::File offered (files[0]);
                // The parent has to be the scratch folder itself, so a name that led out of it or
                // into a subfolder fails here.
                EXPECT_EQ (offered.getParentDirectory(), scratch);
                EXPECT_EQ (offered.getFileName(), c.offered);
                if (!c.insideOffered.empty())
                {
                    EXPECT_EQ (fileNames (offered), c.insideOffered);
                }
                EXPECT_EQ (fileNames (store.getIRFolder()).size(), 6u); // five copies and the index
            }
        });
}

TEST_F (IRPoolComponentTest, WhenThePoolGoesTheHistoryGoesWithIt)
{
    runOnMessageThread (
        [&]
        {
            // A deletion gives the history something to lose, and puts a file in "Temp".
            select ({&item ({2})});
            pool->deleteSelected();
            EXPECT_TRUE (getUndoManager().canUndo());
            pool.reset();
            EXPECT_FALSE (getUndoManager().canUndo());
            // The recorded edits refer to the pool's tree and files, so none may be left to run
            // once the panel is gone. The "Temp" folder goes as well, since no undo can need it
            // any more.
            EXPECT_FALSE (getUndoManager().undo());
            EXPECT_FALSE (library.root().getChildFile ("Temp").exists());
        });
}

//==============================================================================
TEST_F (IRPoolComponentTest, RenameIRRecordsAChangedNameOnlyAndTakesReturnAndEscape)
{
    struct Case
    {
        const char* what;
        juce::String typed;
        std::function<void (IRPropertiesComponent&)> end;
        juce::String nameAfter;
        bool undoable;
    };

    // OK with the same text must leave no undo step, or the next undo would seem to do nothing.
    // Return acts as OK, and Escape as Cancel.
    const Case cases[] = {
        {"OK unchanged", "loose", [] (IRPropertiesComponent& d) { d.getOkButton().triggerClick(); }, "loose", false},
        {"OK changed", "Hall", [] (IRPropertiesComponent& d) { d.getOkButton().triggerClick(); }, "Hall", true},
        {"Return", "Plate",
         [] (IRPropertiesComponent& d) { EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); },
         "Plate", true},
        {"Cancel", "Spring", [] (IRPropertiesComponent& d) { d.getCancelButton().triggerClick(); }, "loose", false},
        {"Escape", "Spring",
         [] (IRPropertiesComponent& d) { EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); },
         "loose", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<IRPropertiesComponent> dialog;
        runOnMessageThread (
            [&]
            {
                // The cases share one node, so the name is put back first. The null undo manager
                // keeps this change out of the history, which is then cleared so that canUndo()
                // tells only of the dialog.
                root().getChild (2).setProperty ("name", "loose", nullptr);
                getUndoManager().clearUndoHistory();
                // Held outside the lambda because the click is handled in the flush further down,
                // and the dialog has to be alive until then.
                dialog = std::make_unique<IRPropertiesComponent> (root().getChild (2));
                dialog->setSize (352, 128);
                EXPECT_EQ (dialog->getEditor().getText(), "loose");
                EXPECT_EQ (dialog->getOkButton().getBounds(), juce::Rectangle<int> (108, 86, 44, 26));
                EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (198, 86, 80, 26));
                EXPECT_EQ (dialog->getEditor().getBounds(), juce::Rectangle<int> (108, 21, 208, 26));
                dialog->getEditor().setText (c.typed);
                c.end (*dialog);
            });
        flushMessageThread(); // the click arrives as a message
        runOnMessageThread (
            [&]
            {
                EXPECT_EQ (root().getChild (2).getProperty ("name").toString(), c.nameAfter);
                EXPECT_EQ (getUndoManager().canUndo(), c.undoable);

                if (c.undoable)
                {
                    // Saved by the root item, and the undo brings the old name back.
                    EXPECT_TRUE (fileBytes (pool->getStore().getIndexFile()).getSize() > 0);
                    IRPoolItem::menuItemChosen (3, pool.get(), {});
                    EXPECT_EQ (root().getChild (2).getProperty ("name").toString(), "loose");
                }
                dialog.reset();
            });
    }
}

TEST_F (IRPoolComponentTest, TheNameEditorKeepsTheBlockedCharactersOut)
{
    runOnMessageThread (
        [&]
        {
            IRPropertiesComponent dialog (root().getChild (2));
            // Emptied first so that the result holds just what the filter lets through from the
            // insertion.
            dialog.getEditor().setText ({});
            // Nine blocked characters stand between ten letters. They are dropped one by one and
            // the letters stay, so pasted text is cleaned and not refused as a whole.
            dialog.getEditor().insertTextAtCaret ("a\\b/c:d*e?f\"g<h>i|j");
            EXPECT_EQ (dialog.getEditor().getText(), "abcdefghij");
        });
}
