// The patch pool's tree decisions without a tree view: menu enabling, drop acceptance, file
// drops, node moves with their undo, and the files a drag out of the window offers.
#include "tests/library/LibraryTestSupport.h"

#include "library/patches/PatchPoolRules.h"
#include "library/patches/PatchPoolStore.h"

#include <gtest/gtest.h>

using namespace sonorix::test;
using Kind = PatchPoolRules::NodeKind;

namespace
{
// A detached node; "filename" is derived from "name" here, but tests below change "name" alone, so
// the name shown and the file on disk can differ.
juce::ValueTree patchNode (const juce::String& name)
{
    juce::ValueTree node ("Patch");
    node.setProperty ("name", name, nullptr);
    node.setProperty ("filename", name + ".qptc", nullptr);
    return node;
}

// Everything is added with a null undo manager, so building a tree leaves no step for a test to
// undo by accident. "isBackup" is set just for a backup; a plain group lacks the property
// altogether.
juce::ValueTree groupNode (const juce::String& name, std::initializer_list<const char*> patches, bool backup = false)
{
    juce::ValueTree group ("PatchGroup");
    group.setProperty ("name", name, nullptr);
    if (backup)
        group.setProperty ("isBackup", 1, nullptr);
    for (const auto* p : patches)
        group.appendChild (patchNode (p), nullptr);
    return group;
}

/** The names of node's children, joined by spaces. */
juce::String namesIn (const juce::ValueTree& node)
{
    juce::StringArray names;
    for (const auto& child : node)
        names.add (child.getProperty ("name").toString());
    return names.joinIntoString (" ");
}
} // namespace

TEST (PatchPoolRules, MenuEnablingFollowsStateKindDeviceRowAndCompatibility)
{
    struct Case
    {
        DeviceState state;
        Kind kind;
        bool hasChildren;
        // The selected device row: 0 is a real row, -1 stands for none. The third and fourth cases
        // differ in state as well, so compare slot 0 with slot -1 among the connected ones to see
        // this limit.
        int slot;
        bool compatible;
        bool canUndo;
        bool copy;
    };
    const Case cases[] = {
        // No device: never.
        {DeviceState::Offline, Kind::patch, false, 3, true, false, false},
        {DeviceState::Disconnected, Kind::backup, true, 3, true, true, false},
        {DeviceState::Loading, Kind::patch, false, 3, true, false, false},
        // A patch needs a device row and compatibility.
        {DeviceState::Connected, Kind::patch, false, 0, true, false, true},
        {DeviceState::Connected, Kind::patch, false, -1, true, false, false},
        {DeviceState::Connected, Kind::patch, false, 5, false, false, false},
        // A plain group never; a backup without a device row too, but not an empty one.
        {DeviceState::Connected, Kind::group, true, 5, true, false, false},
        {DeviceState::Connected, Kind::backup, true, -1, true, false, true},
        {DeviceState::Connected, Kind::backup, false, -1, true, false, false},
    };

    // Deleting, properties and undo don't depend on the device: the first two are expected on in
    // every case, offline ones included, and undo simply repeats canUndo. Only the copy entry
    // follows the other inputs.
    for (const auto& c : cases)
    {
        const auto menu = PatchPoolRules::menuFor (c.state, c.kind, c.hasChildren, c.slot, c.compatible, c.canUndo);
        SCOPED_TRACE (testing::Message() << "state " << (int)c.state << " kind " << (int)c.kind << " slot " << c.slot);
        EXPECT_EQ (menu.copyToDevice, c.copy);
        EXPECT_TRUE (menu.deleteItems);
        EXPECT_TRUE (menu.properties);
        EXPECT_EQ (menu.undo, c.canUndo);
    }
}

TEST (PatchPoolRules, DropAcceptanceMatrix)
{
    struct Case
    {
        Kind target;
        // For a group this tells open from closed, and for the root it tells a filled pool from an
        // empty one. It matters for a pool patch dropped on a group: true accepts it, false
        // refuses it, while device rows are taken either way.
        bool holdsSubItems;
        const char* description;
        bool accepted;
    };
    const Case cases[] = {
        {Kind::patch, false, "PatchListRows", false},
        {Kind::patch, false, "PatchPoolItem", false},
        {Kind::patch, false, "PatchPoolGroup", false},
        {Kind::root, true, "PatchListRows", true},
        {Kind::root, true, "PatchPoolItem", true},
        {Kind::root, true, "PatchPoolItemIncompatible", true}, // incompatible patches move in the pool
        {Kind::root, true, "PatchPoolGroup", true},            // groups are reordered at the top level
        {Kind::root, false, "PatchListRows", true},            // an empty pool takes device rows
        {Kind::group, true, "PatchPoolItem", true},            // an open group
        {Kind::group, true, "PatchPoolItemIncompatible", true},
        {Kind::group, true, "PatchPoolGroup", false}, // a group onto an open group
        {Kind::backup, true, "PatchPoolGroup", false},
        {Kind::group, true, "PatchListRows", true},
        {Kind::group, false, "PatchPoolItem", false}, // a patch onto a closed group
        {Kind::group, false, "PatchListRows", true},
        {Kind::group, true, "IRPoolItem", false},
        {Kind::root, true, "ClipboardItem", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (PatchPoolRules::acceptsDrag (c.target, c.holdsSubItems, c.description), c.accepted)
            << (int)c.target << " " << c.holdsSubItems << " " << c.description;
}

// The match is on the last extension and ignores case, so "x.qptc.bak" fails and so does "qptc",
// which has no dot. One wrong file refuses the whole list, and an empty list is refused too.
TEST (PatchPoolRules, FileDropsTakeOnlyPatchFilesAndAreRefusedWhole)
{
    EXPECT_TRUE (PatchPoolRules::acceptsFiles ({"/a/x.qptc", "/a/B.QPTC", "/b/c.Qptc"}));
    EXPECT_FALSE (PatchPoolRules::acceptsFiles ({"/a/x.qptc", "/a/notes.txt"}));
    EXPECT_FALSE (PatchPoolRules::acceptsFiles ({"/a/x.qptc.bak"}));
    EXPECT_FALSE (PatchPoolRules::acceptsFiles ({"/a/qptc"}));
    EXPECT_FALSE (PatchPoolRules::acceptsFiles (juce::StringArray()));
}

TEST (PatchPoolRules, NodesMoveInOrderDownwardsWithinTheirParentAndNeverIntoThemselves)
{
    // Room for 10 units, but at least 1 transaction is kept even if it is larger than that.
    juce::UndoManager undo (10, 1);
    juce::ValueTree root ("PoolRoot");
    for (const auto* n : {"A", "B", "C", "D", "E"})
        root.appendChild (patchNode (n), nullptr);

    // B and C dropped between D and E: each taken from before the index lowers it.
    EXPECT_EQ (PatchPoolRules::moveNodes ({root.getChild (1), root.getChild (2)}, root, 4, &undo), 2);
    // Index 4 is the gap before E in the old order A B C D E. B and C both leave from in front of
    // it, so they end at 2 and 3; without that correction they would land behind E.
    EXPECT_EQ (namesIn (root), "A D B C E");

    // Upwards and to the end (index past the end appends).
    PatchPoolRules::moveNodes ({root.getChild (4)}, root, 0, &undo);
    // E comes from behind index 0, so the index needs no correction here.
    EXPECT_EQ (namesIn (root), "E A D B C");
    // 99 is beyond the five children and means the end. E and A arrive there in the order they
    // were passed.
    PatchPoolRules::moveNodes ({root.getChild (0), root.getChild (1)}, root, 99, &undo);
    EXPECT_EQ (namesIn (root), "D B C E A");

    // A group is never moved into itself nor into another group; its patches may go anywhere.
    auto g1 = groupNode ("G1", {"p1", "p2"});
    auto g2 = groupNode ("G2", {"q1"});
    root.appendChild (g1, nullptr);
    root.appendChild (g2, nullptr);
    // g1 is skipped and neither counts nor uses up an index: q1 still lands at 0, and the result
    // is 1, the number of nodes really moved.
    EXPECT_EQ (PatchPoolRules::moveNodes ({g1, g2.getChild (0)}, g1, 0, &undo), 1) << "only the patch";
    EXPECT_EQ (namesIn (g1), "q1 p1 p2");
    EXPECT_EQ (PatchPoolRules::moveNodes ({g2}, g1, 1, &undo), 0);
    EXPECT_EQ (g1.getNumChildren(), 3);
    // g2 lost its only patch above and is still there: moveNodes leaves emptied groups alone, and
    // removing them is a separate step, tested below.
    EXPECT_TRUE (g2.getParent() == root);

    // Into the root, a group moves (reorder) and a patch becomes a loose patch.
    EXPECT_EQ (PatchPoolRules::moveNodes ({g2, g1.getChild (0)}, root, 0, &undo), 2);
    // Both nodes came from behind index 0, so g2 takes 0 and q1 takes 1. The root accepts groups
    // and patches in one call.
    EXPECT_EQ (namesIn (root), "G2 q1 D B C E A G1");
}

TEST (PatchPoolRules, TheLastPatchOutRemovesItsGroupInTheSameTransactionAndOneUndoRestoresBoth)
{
    juce::UndoManager undo (10, 1);
    juce::ValueTree root ("PoolRoot");
    root.appendChild (groupNode ("Solo", {"only"}), nullptr);
    root.appendChild (groupNode ("Other", {"x"}), nullptr);
    root.appendChild (groupNode ("WasEmpty", {}), nullptr);
    // The tree is compared as bytes, so undo has to restore properties and order as well as the
    // names.
    const auto before = treeBytes (root);

    // The move and the clean-up share this transaction. A new transaction begun between them would
    // make the user undo twice to get the group back.
    undo.beginNewTransaction();
    PatchPoolRules::moveNodes ({root.getChild (0).getChild (0)}, root.getChild (1), 1, &undo);
    PatchPoolStore::removeEmptyGroups (root, &undo);
    // "Solo" goes because its last patch left, and "WasEmpty" goes too: the clean-up removes any
    // group found empty, not just the one the move emptied.
    EXPECT_EQ (namesIn (root), "Other");
    EXPECT_EQ (namesIn (root.getChild (0)), "x only");

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (treeBytes (root), before);
    EXPECT_FALSE (undo.canUndo()) << "one transaction";
}

//==============================================================================
namespace
{
// Four real patch files in a library folder of its own. The scratch folder lies inside the patch
// folder, so tests must check that making copies never touches the pool's files next to it.
class PatchPoolDragOut : public testing::Test
{
protected:
    void SetUp() override
    {
        patches = library.root().getChildFile ("Patches");
        scratch = patches.getChildFile ("Temp");
        for (const auto* n : {"p1", "p2", "p3", "lone"})
            writeBlock (patches.getChildFile (juce::String (n) + ".qptc"), makePatch (n));
    }

    // selection is what the user picked, entries the patches to copy, listed in order. The lambda
    // finds each source by its "filename" property, so renaming a node does not break the lookup.
    juce::StringArray offer (const std::vector<juce::ValueTree>& selection, const std::vector<juce::ValueTree>& entries)
    {
        // The fixed time makes the folder name predictable. juce::Time counts months from 0, so
        // the 11 here is December and shows up as 12 in the name.
        return PatchPoolRules::prepareDragOut (
            selection, entries,
            [this] (const juce::ValueTree& n) { return patches.getChildFile (n.getProperty ("filename").toString()); },
            scratch, juce::Time (2026, 11, 27, 5, 6, 7));
    }

    /** The file names in folder, sorted. */
    static juce::String filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        // Not recursive, so the scratch folder does not appear when the patch folder itself is
        // listed.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sortNatural();
        return names.joinIntoString ("|");
    }

    TemporaryLibrary library;
    juce::File patches, scratch;
};
} // namespace

TEST_F (PatchPoolDragOut, OnePatchIsOfferedAsOneCopyNamedAfterIt)
{
    auto lone = patchNode ("lone");
    lone.setProperty ("name", "My Lead", nullptr);
    // create() also makes the missing parent folder, so the scratch folder exists, with a leftover
    // in it, before the offer.
    scratch.getChildFile ("stale.txt").create();

    const auto offered = offer ({lone}, {lone});
    ASSERT_EQ (offered.size(), 1);
    EXPECT_EQ (juce::File (offered[0]), scratch.getChildFile ("My Lead.qptc"));
    // The copy is named after "name" but its content comes from "filename", which is still
    // lone.qptc.
    EXPECT_EQ (bytesIn (fileBytes (juce::File (offered[0]))), bytesIn (fileBytes (patches.getChildFile ("lone.qptc"))));
    EXPECT_FALSE (scratch.getChildFile ("stale.txt").exists()) << "the scratch folder is made anew";
}

TEST_F (PatchPoolDragOut, GroupsAreOfferedAsAFolderOfNumberedCopies)
{
    auto g1 = groupNode ("Live Set", {"p1", "p2"});
    auto g2 = groupNode ("Other", {"p3"});

    auto offered = offer ({g1}, {g1.getChild (0), g1.getChild (1)});
    ASSERT_EQ (offered.size(), 1);
    EXPECT_EQ (juce::File (offered[0]), scratch.getChildFile ("Live Set"));
    EXPECT_EQ (filesIn (juce::File (offered[0])), "1 - p1.qptc|2 - p2.qptc");

    // With two groups neither name fits, so the folder gets a general name with the time in it.
    // Numbering runs on across groups, making p3 number 3 rather than 1.
    offered = offer ({g1, g2}, {g1.getChild (0), g1.getChild (1), g2.getChild (0)});
    ASSERT_EQ (offered.size(), 1);
    EXPECT_EQ (juce::File (offered[0]), scratch.getChildFile ("New Patch Group 20261227 05-06-07"));
    EXPECT_EQ (filesIn (juce::File (offered[0])), "1 - p1.qptc|2 - p2.qptc|3 - p3.qptc");
    // The second offer cleared the first one's folder, so offered paths hold only until the next
    // call.
    EXPECT_FALSE (scratch.getChildFile ("Live Set").exists());
}

TEST_F (PatchPoolDragOut, NamesThatWouldLeaveTheScratchFolderAreMadeSafe)
{
    auto dots = groupNode ("..", {"p1"});
    // A ValueTree is a reference to shared data, so renaming through sneaky also renames the child
    // inside dots.
    auto sneaky = dots.getChild (0);
    sneaky.setProperty ("name", "../../escape", nullptr);

    auto offered = offer ({dots}, {sneaky});
    ASSERT_EQ (offered.size(), 1);
    const juce::File folder (offered[0]);
    EXPECT_TRUE (folder.isAChildOf (scratch));
    EXPECT_NE (folder, scratch) << "a \"..\" group never offers the scratch folder itself";
    EXPECT_NE (folder, patches);
    // Each slash becomes an underscore, so "../../escape" is one plain file name, with no step up
    // to a parent folder.
    EXPECT_EQ (filesIn (folder), "1 - .._.._escape.qptc");

    // A loose patch gets no folder of its own, so here the file name alone must keep the copy
    // directly in the scratch folder.
    auto single = patchNode ("p2");
    single.setProperty ("name", "..", nullptr);
    offered = offer ({single}, {single});
    ASSERT_EQ (offered.size(), 1);
    EXPECT_EQ (juce::File (offered[0]).getParentDirectory(), scratch);
    EXPECT_EQ (filesIn (patches), "lone.qptc|p1.qptc|p2.qptc|p3.qptc") << "nothing written beside the pool's files";
}

TEST_F (PatchPoolDragOut, AnEmptyGroupOrAMissingFileOffersNothingOrSkipsTheCopy)
{
    auto empty = groupNode ("Empty", {});
    EXPECT_TRUE (offer ({empty}, {}).isEmpty());
    EXPECT_TRUE (offer ({}, {}).isEmpty());

    auto g = groupNode ("G", {"p1", "missing", "p2"});
    const auto offered = offer ({g}, {g.getChild (0), g.getChild (1), g.getChild (2)});
    ASSERT_EQ (offered.size(), 1);
    // A number is the patch's place in the entries, not a count of copies: the missing second file
    // leaves a gap, and p2 keeps 3.
    EXPECT_EQ (filesIn (juce::File (offered[0])), "1 - p1.qptc|3 - p2.qptc");
}
