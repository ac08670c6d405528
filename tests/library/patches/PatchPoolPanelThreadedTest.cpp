// The patch pool panel over a temporary library and the core's stand-in controller (whose
// writes and notices run on threads of its own): the selection operations, the device writes,
// the compatibility marks and how items paint them, drops of pool items and of files.
#include "tests/library/LibraryTestSupport.h"

#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include "library/FakeLibraryController.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/PatchPoolItem.h"
#include "library/patches/PatchRowsDragSource.h"
#include "library/patches/UndoHistory.h"

#include "device/AppUtils.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sonorix::test;

namespace
{
// Drives the real panel from the test thread while the fake controller works on threads of its
// own. Whatever touches the panel, its items or the tree view runs inside runOnMessageThread().
// add() puts patches into the pool, item() and select() turn tree nodes into items on screen, and
// the checks read the tree, the saved index, the patch files or the controller's slots. Results
// that come from the controller are read only after waitUntilIdle() or by polling, since they
// arrive later than the call that caused them.
const std::vector<uint32_t> plainIds{0x02000010, 0, 0};
// Holds the effect id that SetUp() marks as flagged in the controller, so a patch with these ids
// gets the badge.
const std::vector<uint32_t> flaggedIds{0x01000010, 0, 0};
// The parentheses make twelve copies of one id; braces would make a vector of two numbers.
const std::vector<uint32_t> tooManyUnits (12, 0x02000010); // more units than the stand-in's 11

// Owns the panel and what it works on, with helpers that let a test speak in nodes and names.
// SetUp() and TearDown() keep building and destroying the panel on the message thread.
class PatchPoolPanelThreaded : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the panel is built, so the items find the flagged id from the start.
        controller.setFlaggedEffects ({0x01000010});
        runOnMessageThread (
            [this] { panel = std::make_unique<PatchPoolComponent> (controller, library.root(), library.legacy()); });
    }

    void TearDown() override
    {
        // The order matters: the controller's threads finish while the panel still exists, then
        // the panel goes on the message thread, and the flush lets messages still queued run while
        // the controller and the library are there.
        controller.waitUntilIdle (5000);
        runOnMessageThread ([this] { panel.reset(); });
        flushMessageThread();
    }

    /** Adds patches (name, effect ids) as one edit at the end of the root; the node added last. */
    juce::ValueTree add (const std::vector<std::pair<std::string, std::vector<uint32_t>>>& patches, bool backup = false)
    {
        juce::ValueTree added;
        // Capturing by reference works because the call returns only after the lambda has run.
        runOnMessageThread (
            [&]
            {
                // Starts with nothing selected, so what an earlier step selected has no part in
                // the result.
                panel->getTreeView().clearSelectedItems();
                std::vector<DevicePatch> records;
                for (const auto& [name, ids] : patches)
                    records.push_back (makePatch (name, {}, ids));
                // The pointers are taken in a second pass, once the list is complete: a push_back
                // can move the records and leave earlier pointers dangling.
                std::vector<DevicePatch*> pointers;
                for (auto& r : records)
                    pointers.push_back (&r);
                // Left empty, so a new group gets a numbered name such as "New Patch Group 1".
                juce::String name;
                EXPECT_TRUE (panel->addGroup (pointers, root().getNumChildren(), backup, name).wasOk());
                // One patch alone becomes a loose "Patch" node and several become a group, so the
                // type of the node returned depends on the number passed.
                added = root().getChild (root().getNumChildren() - 1);
            });
        return added;
    }

    // A shorthand for tests that care only about names: each patch gets the plain ids, which are
    // compatible and not flagged.
    juce::ValueTree add (std::initializer_list<const char*> names, bool backup = false)
    {
        std::vector<std::pair<std::string, std::vector<uint32_t>>> patches;
        for (const auto* n : names)
            patches.push_back ({n, plainIds});
        return add (patches, backup);
    }

    juce::ValueTree root() { return panel->getStore().getRoot(); }

    /** The item of node, opening the groups above it (message thread). */
    PatchPoolItem* item (const juce::ValueTree& node)
    {
        // A group has items for its patches only while it is open, so the parent is opened before
        // the search. A node directly under the root needs no such step.
        if (node.getParent().isValid() && !node.getParent().hasType ("PoolRoot"))
            if (auto* parent = panel->findItemFor (node.getParent()))
                parent->setOpen (true);
        // Null when the node has no item. A rebuild of the tree replaces the items, so the pointer
        // should not be kept across an edit.
        return panel->findItemFor (node);
    }

    /** Selects exactly the nodes (message thread). */
    void select (std::initializer_list<juce::ValueTree> nodes)
    {
        // Cleared once here; each item is then added without deselecting the others. A node
        // without an item is passed over silently.
        panel->getTreeView().clearSelectedItems();
        for (const auto& n : nodes)
            if (auto* i = item (n))
                i->setSelected (true, false);
    }

    static std::vector<DevicePatch> devicePatches (int count)
    {
        std::vector<DevicePatch> list;
        for (int i = 0; i < count; ++i)
        {
            list.push_back (makePatch ("Slot" + std::to_string (i)));
            // Numbers start at 0 and match both the position and the name, so "Slot4" is entry 4.
            list.back().number = (uint32_t)i;
        }
        return list;
    }

    TemporaryLibrary library;
    FakeLibraryController controller;
    std::unique_ptr<PatchPoolComponent> panel;
};
} // namespace

TEST_F (PatchPoolPanelThreaded, DeletingAGroupWithOneOfItsPatchesRemovesEachOnceAndOneUndoBringsAllBack)
{
    const auto group = add ({"a", "b", "c"});
    const auto other = add ({"d", "e"});
    const auto before = treeBytes (root());
    // One file per patch: three and two make five. The list is kept to check later that the same
    // paths exist again.
    const auto files = library.root().getChildFile ("Patches").findChildFiles (juce::File::findFiles, false, "*.qptc");
    ASSERT_EQ (files.size(), 5);

    runOnMessageThread (
        [&]
        {
            // The selection overlaps on purpose: "b" is chosen by itself and through its group.
            select ({group, group.getChild (1)});
            EXPECT_EQ (panel->getNumSelectedPatches(), 3) << "the patch of a selected group counts once";
            panel->deleteSelected();
            EXPECT_EQ (root().getNumChildren(), 1);
            EXPECT_TRUE (root().getChild (0) == other);
            // Three files and not four, so "b" was moved once.
            EXPECT_EQ (library.root().getChildFile ("Temp").getNumberOfChildFiles (juce::File::findFiles), 3);

            ASSERT_TRUE (getUndoManager().undo());
            EXPECT_EQ (treeBytes (root()), before);
        });

    for (const auto& f : files)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();

    // The undo saved the restored tree.
    PatchPoolStore store (library.root(), library.legacy(), controller, getUndoManager());
    ASSERT_TRUE (store.open().wasOk());
    EXPECT_EQ (treeBytes (store.getRoot()), before);
}

TEST_F (PatchPoolPanelThreaded, AnEmptyGroupIsNoEntryAndDeletingItOrALoosePatchClearsEmptyGroups)
{
    const auto loose = add ({"solo"});
    // Built and appended by hand without an undo manager, as add() always brings patches along.
    // Adding it is therefore no undoable step.
    auto empty = juce::ValueTree ("PatchGroup");
    runOnMessageThread (
        [&]
        {
            empty.setProperty ("name", "Empty", nullptr);
            root().appendChild (empty, nullptr);

            panel->getTreeView().clearSelectedItems();
            panel->deleteSelected();
            EXPECT_EQ (root().getNumChildren(), 2) << "nothing selected: no edit";

            select ({empty});
            EXPECT_EQ (panel->getNumSelectedPatches(), 0);
            EXPECT_FALSE (panel->isBackupSelected());

            juce::StringArray files;
            bool canMove = false;
            // An item without patches has no files to offer, so dragging it out of the window
            // starts nothing.
            EXPECT_FALSE (panel->shouldDropFilesWhenDraggedExternally (
                juce::DragAndDropTarget::SourceDetails ({}, nullptr, {}), files, canMove));
            EXPECT_TRUE (files.isEmpty());

            // The selected empty group is no entry, yet "Delete" removes it, as one edit.
            panel->deleteSelected();
            EXPECT_EQ (childNames (root()), std::vector<std::string>{"solo"});
            // Only the delete is undone; the group comes back after "solo", where it was.
            ASSERT_TRUE (getUndoManager().undo());
            EXPECT_EQ (childNames (root()), (std::vector<std::string>{"solo", "Empty"}));

            // Only the loose patch is selected. The empty group goes with it because a delete also
            // clears groups left without patches.
            select ({loose});
            panel->deleteSelected();
            EXPECT_EQ (root().getNumChildren(), 0) << "the loose patch and the empty group";
        });
}

TEST_F (PatchPoolPanelThreaded, WritingFiveSelectedPatchesAtSlot97Of100WritesTheThreeThatFit)
{
    // The slots run from 0 to 99, so from slot 97 on there is room for three.
    controller.setPatches (devicePatches (100));
    const auto group = add ({"p1", "p2", "p3", "p4", "p5"});

    runOnMessageThread (
        [&]
        {
            select ({group});
            // The patches go into consecutive slots from 97: "p1" to "p3" fill 97, 98 and 99, and
            // "p4" and "p5" are not written.
            panel->writeSelectionToDevice (97);
        });
    // The writes run on the controller's threads, so its slots can be read only once it is idle.
    ASSERT_TRUE (controller.waitUntilIdle (5000));
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{97, 98, 99}));
    const auto list = controller.getPatchesCopy();
    EXPECT_EQ (list[97].name, "p1");
    EXPECT_EQ (list[99].name, "p3");
    // The slot just before the first one written must be untouched.
    EXPECT_EQ (list[96].name, "Slot96");
}

TEST_F (PatchPoolPanelThreaded, ABackupIsSelectedOnlyAloneAndHoldingPatches)
{
    const auto b1 = add ({"x", "y"}, true);
    const auto b2 = add ({"z", "w"}, true);
    const auto group = add ({"g1", "g2"});

    runOnMessageThread (
        [&]
        {
            struct Case
            {
                std::vector<juce::ValueTree> nodes;
                bool backup;
            };
            // One backup alone counts. Two backups, a backup together with a patch from elsewhere,
            // an ordinary group and an empty selection do not.
            const Case cases[] = {
                {{b1}, true}, {{b1, b2}, false}, {{b1, group.getChild (0)}, false}, {{group}, false}, {{}, false},
            };
            for (const auto& c : cases)
            {
                panel->getTreeView().clearSelectedItems();
                // Uses the item without a null check, unlike select(), so a node without an item
                // cannot quietly turn a case into a smaller selection.
                for (const auto& n : c.nodes)
                    item (n)->setSelected (true, false);
                EXPECT_EQ (panel->isBackupSelected(), c.backup) << c.nodes.size();
            }
        });
}

TEST_F (PatchPoolPanelThreaded, MarksFollowTheDeviceAndRepaintOnlyOnAChange)
{
    controller.setState (DeviceState::Offline);
    // Lets the notice of the new state be handled before patches are added.
    ASSERT_TRUE (flushMessageThread());
    const auto group = add ({{"plain", plainIds}, {"flagged", flaggedIds}, {"big", tooManyUnits}});

    // Gives two signs per patch: "c" or "i" for compatible or not, then "f" or "-" for flagged
    // effects or none. It goes to the message thread by itself, so it is called from the test
    // thread.
    const auto marks = [&]
    {
        juce::String text;
        runOnMessageThread (
            [&]
            {
                for (const auto& child : group)
                {
                    auto* i = item (child);
                    text << (i->isCompatible ? "c" : "i") << (i->hasFlaggedEffects ? "f " : "- ");
                }
            });
        return text.trim();
    };
    EXPECT_EQ (marks(), "c- c- c-") << "no device: all compatible";

    controller.setState (DeviceState::Connected);
    // The state notice arrives on its own time, so the marks are polled. "big" has 12 units where
    // the device takes 11 and turns to "i-"; the flagged patch stays compatible and gets "cf".
    EXPECT_TRUE (waitUntil ([&] { return marks() == "c- cf i-"; })) << marks();

    // The return value tells whether a mark changed. A second pass with the same device must find
    // nothing.
    runOnMessageThread ([&] { EXPECT_FALSE (panel->refreshCompatibility()) << "nothing changed: no repaint"; });

    // Without a device there is nothing to compare with, so the marks go back to the first state.
    controller.setState (DeviceState::Disconnected);
    EXPECT_TRUE (waitUntil ([&] { return marks() == "c- c- c-"; })) << marks();
}

TEST_F (PatchPoolPanelThreaded, ItemsPaintTheirMarksAndTheBadgeBesideTheName)
{
    controller.setFlaggedEffects ({0x01000010});
    const auto group = add ({{"Lead", flaggedIds}, {"Big", tooManyUnits}});

    runOnMessageThread (
        [&]
        {
            auto* flagged = item (group.getChild (0));
            auto* dim = item (group.getChild (1));
            // Brings the marks up to date directly, so the test need not wait for a notice from
            // the controller.
            flagged->updateCompatibility();
            dim->updateCompatibility();
            ASSERT_TRUE (flagged->hasFlaggedEffects);
            ASSERT_FALSE (dim->isCompatible);
            // The compatibility is part of the drag description, so a drop target can tell the two
            // kinds apart without looking at the patch.
            EXPECT_EQ (dim->getDragSourceDescription().toString(), "PatchPoolItemIncompatible");
            EXPECT_EQ (flagged->getDragSourceDescription().toString(), "PatchPoolItem");
            EXPECT_EQ (flagged->getItemHeight(), 26);

            const auto paint = [] (PatchPoolItem& i, int w)
            {
                return paintInto (w, 26,
                                  [&] (juce::Graphics& g)
                                  {
                                      // The row's background is filled first, as paintItem() is
                                      // called here without the tree view behind it.
                                      g.fillAll (juce::Colour (41, 47, 57));
                                      i.paintItem (g, w, 26);
                                  });
            };
            const auto countColour = [] (const juce::Image& image, juce::Colour c)
            {
                int n = 0;
                // Counts exact matches only. Smoothed edges of letters have mixed colours and do
                // not count, so "more than 0" means some pixels are fully in the text colour.
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        n += image.getPixelAt (x, y).getARGB() == c.getARGB();
                return n;
            };
            // The smallest rectangle around the pixels near the badge's orange, with a tolerance
            // of 11 per channel for smoothed edges. It is empty when there are none.
            const auto orangeBounds = [] (const juce::Image& image)
            {
                juce::Rectangle<int> box;
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                    {
                        const auto p = image.getPixelAt (x, y);
                        if (std::abs (p.getRed() - 247) < 12 && std::abs (p.getGreen() - 161) < 12 &&
                            std::abs (p.getBlue() - 81) < 12)
                            box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({x, y, 1, 1});
                    }
                return box;
            };

            // The badge's place depends on the width of the name, so this font has to be the one
            // the item draws with.
            const auto textWidth = getAppFont (juce::Font::bold, 18.0f).getStringWidth ("Lead");
            // One row with plenty of room and one so narrow that the badge has to move left.
            for (const int w : {300, textWidth + 24})
            {
                const auto image = paint (*flagged, w);
                EXPECT_GT (countColour (image, juce::Colour (169, 169, 169)), 0) << "compatible text colour";
                // In the wide row the badge starts 12 pixels after the text. In the narrow one w -
                // 20 is textWidth + 4, which is less than textWidth + 12, so the right edge
                // decides and the badge ends 4 pixels before it.
                const int x = juce::jmin (w - 20, textWidth + 12);
                const auto badge = orangeBounds (image);
                ASSERT_FALSE (badge.isEmpty()) << w;
                EXPECT_TRUE (juce::Rectangle<int> (x, 5, 16, 16).contains (badge)) << w << ": " << badge.toString();
                // Being inside the 16 x 16 box is not enough: the orange must also begin within
                // two pixels of its left and top edges, so a badge shifted right or down fails.
                EXPECT_LE (badge.getX(), x + 2) << w;
                EXPECT_LE (badge.getY(), 7) << w;
            }

            const auto image = paint (*dim, 300);
            EXPECT_GT (countColour (image, juce::Colour (20, 20, 20)), 0) << "incompatible text colour";
            EXPECT_EQ (countColour (image, juce::Colour (169, 169, 169)), 0);
            // This patch has too many units but no flagged effect, so the dim text is its only
            // mark.
            EXPECT_TRUE (orangeBounds (image).isEmpty()) << "no badge";
        });
}

TEST_F (PatchPoolPanelThreaded, PoolItemsDroppedAtTheTopLevelMoveAndTheEmptiedGroupGoesInOneUndo)
{
    const auto solo = add ({"only"});
    const auto group = add ({"m1", "m2"});
    const auto before = treeBytes (root());
    (void)solo;

    runOnMessageThread (
        [&]
        {
            // "only" was added alone: a loose patch. Move m1 and m2 to the top, emptying the group.
            select ({group.getChild (0), group.getChild (1)});
            // Imitates a drag from the pool itself: the item's description, with the tree view as
            // the source. The target takes the selected items, so they are selected first.
            juce::DragAndDropTarget::SourceDetails details ("PatchPoolItem", &panel->getTreeView(), {});
            ASSERT_TRUE (panel->rootItem->isInterestedInDragSource (details));
            panel->rootItem->itemDropped (details, 0);

            juce::StringArray names;
            for (const auto& child : root())
                names.add (child.getProperty ("name").toString());
            // Both patches land at index 0 in their old order, before "only". The group is no
            // longer listed because the move emptied it.
            EXPECT_EQ (names.joinIntoString (" "), "m1 m2 only");

            // The move and the removal of the emptied group are one step.
            ASSERT_TRUE (getUndoManager().undo());
            EXPECT_EQ (treeBytes (root()), before);

            // The undo saves the restored tree itself: the program's Undo command and the device
            // list's "Undo" add no save of their own.
            EXPECT_EQ (fileBytes (panel->getStore().getIndexFile()), before);
        });
}

TEST_F (PatchPoolPanelThreaded, DroppedFilesBecomeAGroupAndBadDropsAddNothing)
{
    // Lies beside the library, so these are files the pool does not know yet.
    const auto outside = library.base.getChildFile ("outside");
    writeBlock (outside.getChildFile ("b10.qptc"), makePatch ("b10"));
    writeBlock (outside.getChildFile ("b9.qptc"), makePatch ("b9"));
    // The extension in capitals must be accepted like the others.
    writeBlock (outside.getChildFile ("B.QPTC"), makePatch ("B"));
    outside.getChildFile ("junk.qptc").replaceWithText ("not a patch");
    outside.getChildFile ("notes.txt").replaceWithText ("text");
    const auto path = [&] (const char* n) { return outside.getChildFile (n).getFullPathName(); };

    runOnMessageThread (
        [&]
        {
            auto* rootItem = panel->rootItem.get();
            // One file with another extension is enough to refuse the whole drag.
            EXPECT_FALSE (rootItem->isInterestedInFileDrag ({path ("b9.qptc"), path ("notes.txt")})) << "refused whole";

            // The extension fits, so the file is taken, but its content does not load. Without a
            // loaded patch there is no group and no save.
            rootItem->filesDropped ({path ("junk.qptc")}, 0);
            EXPECT_EQ (root().getNumChildren(), 0);
            EXPECT_FALSE (panel->getStore().getIndexFile().exists()) << "nothing loaded: nothing saved";

            const juce::StringArray dropped{path ("b10.qptc"), path ("junk.qptc"), path ("B.QPTC"), path ("b9.qptc")};
            // Interest goes by the extension alone, so the unreadable file does not stop the drag;
            // it is left out later on loading.
            ASSERT_TRUE (rootItem->isInterestedInFileDrag (dropped));
            rootItem->filesDropped (dropped, 0);
            ASSERT_EQ (root().getNumChildren(), 1);
            const auto group = root().getChild (0);
            EXPECT_EQ (group.getProperty ("name").toString(), "New Patch Group 1");
            juce::StringArray names;
            for (const auto& child : group)
                names.add (child.getProperty ("name").toString());
            // The order is not that of the drop: the names are sorted with their numbers read as
            // numbers, so "b9" comes before "b10".
            EXPECT_EQ (names.joinIntoString (" "), "B b9 b10");
        });
}

TEST_F (PatchPoolPanelThreaded, TheForwardDeleteKeyDeletesNothingAndMenuTargetsFollowTheirNode)
{
    const auto group = add ({"k1", "k2"});
    const auto patch = group.getChild (0);
    runOnMessageThread (
        [&]
        {
            select ({group});
            // True means the key was handled, so it is not passed on, although nothing is deleted.
            EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
            EXPECT_EQ (root().getNumChildren(), 1);
            ASSERT_NE (item (patch), nullptr);
        });

    // A rebuild replaces the items; the node's item is found anew, and none once it is gone.
    add ({"other", "group"});
    runOnMessageThread (
        [&]
        {
            // Looked up again after the rebuild, as the item found above may no longer exist. The
            // node is what stays the same.
            auto* rebuilt = item (patch);
            ASSERT_NE (rebuilt, nullptr);
            EXPECT_TRUE (rebuilt->getNode() == patch);
            select ({group});
            panel->deleteSelected();
            // The patch went with its group, so there is no item for its node. Code that holds on
            // to a node must expect null here.
            EXPECT_EQ (panel->findItemFor (patch), nullptr);
        });
}

TEST_F (PatchPoolPanelThreaded, CopyToDeviceWritesACompatiblePatchIntoTheSelectedSlotOnly)
{
    controller.setPatches (devicePatches (10));
    const auto group = add ({{"fits", plainIds}, {"big", tooManyUnits}});

    runOnMessageThread (
        [&]
        {
            panel->selectedDeviceSlot = 4;
            // The incompatible patch goes first and must write nothing. Had it been written, slot
            // 4 would appear twice in the list below.
            item (group.getChild (1))->copyToDevice (4);
            item (group.getChild (0))->copyToDevice (4);
        });
    ASSERT_TRUE (controller.waitUntilIdle (5000));
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{4}));
    EXPECT_EQ (controller.getPatchesCopy()[4].name, "fits");
}

TEST_F (PatchPoolPanelThreaded, AClosedGroupThatChangedShowsAllItsPatchesWhenOpened)
{
    const auto group = add ({"one", "two"});
    const auto loose = add ({"three"});
    runOnMessageThread (
        [&]
        {
            auto* groupItem = item (group);
            ASSERT_NE (groupItem, nullptr);
            // A group starts closed, which this test needs: the edit has to reach a group that has
            // no items for its patches.
            ASSERT_FALSE (groupItem->isOpen());

            // A patch moved into the closed group (a drop between top-level rows lands there too).
            getUndoManager().beginNewTransaction();
            juce::OwnedArray<juce::ValueTree> nodes;
            // The array owns this heap copy and deletes it. The copy is only another handle to the
            // same node, so the loose patch itself is moved.
            nodes.add (new juce::ValueTree (loose));
            PatchPoolItem::moveItems (panel->getTreeView(), nodes, group, 0, &getUndoManager());

            // The move may have replaced the items, so the pointer from before is not used again.
            groupItem = item (group);
            groupItem->setOpen (true);
            // Two patches from the start and the one moved in.
            EXPECT_EQ (groupItem->getNumSubItems(), 3);
            groupItem->setOpen (false);
            EXPECT_EQ (groupItem->getNumSubItems(), 0) << "children exist only while open";
            // Opening a second time must build the same three again, neither doubled nor missing.
            groupItem->setOpen (true);
            EXPECT_EQ (groupItem->getNumSubItems(), 3);
        });
}

namespace
{
/** A stand-in for the device patch list as a drag source. */
struct RowsSource : juce::Component, PatchRowsDragSource
{
    // The drop asks its source component for the rows through this interface, so a plain component
    // is enough to play the device list.
    std::vector<int> getSelectedPatchRows() override { return rows; }
    std::vector<int> rows;
};
} // namespace

TEST_F (PatchPoolPanelThreaded, DeviceRowsDroppedOnTheRootOrAGroupBecomeANewGroupThere)
{
    controller.setPatches (devicePatches (6));
    const auto first = add ({"f1", "f2"});
    const auto second = add ({"s1", "s2"});

    runOnMessageThread (
        [&]
        {
            RowsSource list;
            list.rows = {1, 4};
            panel->getTreeView().clearSelectedItems();

            // On a group: the new group lands just above it.
            auto* target = item (second);
            // Keeps a reference to the list and not to its rows. They are read at the time of the
            // drop, so the same details serve again after list.rows changes.
            juce::DragAndDropTarget::SourceDetails details ("PatchListRows", &list, {});
            ASSERT_TRUE (target->isInterestedInDragSource (details)) << "a closed group takes device rows";
            // The index given to a group does not matter for the place: the new group goes into
            // the root at position 1, just before "s1, s2".
            target->itemDropped (details, 0);
            auto root = panel->getStore().getRoot();
            ASSERT_EQ (root.getNumChildren(), 3);
            EXPECT_TRUE (root.getChild (0) == first);
            // The two groups made by add() took the numbers 1 and 2.
            EXPECT_EQ (root.getChild (1).getProperty ("name").toString(), "New Patch Group 3");
            EXPECT_EQ (root.getChild (1).getChild (0).getProperty ("name").toString(), "Slot1");
            EXPECT_EQ (root.getChild (1).getChild (1).getProperty ("name").toString(), "Slot4");

            // From anything but the device list: nothing.
            juce::Component stranger;
            // The description fits, but the source does not offer the rows interface, so there is
            // nothing to read and the root keeps its three nodes.
            panel->rootItem->itemDropped (juce::DragAndDropTarget::SourceDetails ("PatchListRows", &stranger, {}), 0);
            EXPECT_EQ (root.getNumChildren(), 3);

            // One row on the root at an index: one loose patch there.
            list.rows = {5};
            // The same details now deliver row 5 alone. A single row makes no group, just as with
            // a single patch in add().
            panel->rootItem->itemDropped (details, 0);
            ASSERT_EQ (root.getNumChildren(), 4);
            EXPECT_EQ (root.getChild (0).getProperty ("name").toString(), "Slot5");
            EXPECT_TRUE (root.getChild (0).hasType ("Patch"));
        });
}
