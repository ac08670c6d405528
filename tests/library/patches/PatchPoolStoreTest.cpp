// The patch pool's store over a temporary library: a fresh library, groups and their numbers,
// where added patches go, imports of files and of the legacy library, patch file names, and
// the index on disk.
#include "tests/library/LibraryTestSupport.h"

#include "library/FakeLibraryController.h"
#include "library/patches/PatchPoolStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace sonorix::test;

namespace
{
// Runs a real PatchPoolStore against a temporary library on disk, with a fake controller in the
// device's place. SetUp opens the store through reopen(), and the tests then change it through
// add(), the two imports or direct calls. What they compare is the live tree from root(), the
// names and bytes of the patch files, and the index, whose bytes must match those of the tree
// after a successful save. Library, controller and undo manager stay the same across reopen(), so
// a second store meets exactly what the first left on disk. Tree handles taken before a reopen
// belong to the store that is gone.
class PatchPoolStoreTest : public testing::Test
{
protected:
    void SetUp() override { reopen(); }

    // Can be called again in the middle of a test. The new store is constructed before the
    // assignment destroys the old one, and open() runs after that. The result is kept and not
    // checked here, because a damaged index makes open() fail on purpose in one test.
    void reopen()
    {
        store = std::make_unique<PatchPoolStore> (library.root(), library.legacy(), controller, undo);
        openResult = store->open();
    }

    // Asks the store each time, because a ValueTree is a shared handle: one kept from before
    // reopen() would go on showing the old store's tree.
    juce::ValueTree root() { return store->getRoot(); }

    /** Adds patches named after the texts as one edit; the name handed back. */
    juce::String add (std::vector<std::string> names, int index = -1, bool backup = false,
                      std::vector<juce::ValueTree> selection = {}, juce::String name = {})
    {
        // All patches are stored before the first address is taken. Another push_back could move
        // the vector's contents and leave the earlier pointers dangling. The pointers hold only
        // until this function returns.
        std::vector<DevicePatch> patches;
        for (const auto& n : names)
            patches.push_back (makePatch (n));
        std::vector<DevicePatch*> pointers;
        for (auto& p : patches)
            pointers.push_back (&p);
        // The name goes in as the wish and comes out as the name used: empty becomes "New Patch
        // Group 1", while "Mine" stays "Mine". A failed save is only an EXPECT, since gtest's
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE (store->addGroup (pointers, index, backup, name, selection).wasOk());
        return name;
    }

    TemporaryLibrary library;
    FakeLibraryController controller;
    // The arguments are the units to keep and the least number of transactions to keep. Older
    // edits drop out once the history passes 10 units, but the latest one stays undoable, which is
    // what the single undo calls here rely on.
    juce::UndoManager undo{10, 1};
    std::unique_ptr<PatchPoolStore> store;
    juce::Result openResult = juce::Result::ok();
};
} // namespace

TEST_F (PatchPoolStoreTest, AFreshLibraryHasAnEmptyTreeAndNoIndexUntilTheFirstChange)
{
    EXPECT_TRUE (openResult.wasOk());
    EXPECT_TRUE (store->getPatchesFolder().isDirectory());
    EXPECT_TRUE (root().hasType ("PoolRoot"));
    EXPECT_EQ (root().getProperty ("name").toString(), "root");
    // The count is the number the next unnamed group gets, not how many groups exist: it is 1
    // while the root has no children.
    EXPECT_EQ ((int)root().getProperty ("GroupCount"), 1);
    EXPECT_EQ (root().getNumChildren(), 0);
    EXPECT_FALSE (store->getIndexFile().exists());

    add ({"Lead"});
    EXPECT_TRUE (store->getIndexFile().existsAsFile());
    // Comparing bytes, not just names, means that order, properties and "GroupCount" all have to
    // have reached the disk.
    EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()));
}

TEST_F (PatchPoolStoreTest, UnnamedGroupsAreNumberedAndTheNumberOnlyGrows)
{
    EXPECT_EQ (add ({"A", "B", "C"}), "New Patch Group 1");
    // The name takes the count as it was, 1, and the count then moves to 2.
    EXPECT_EQ ((int)root().getProperty ("GroupCount"), 2);

    auto group = root().getChild (0);
    EXPECT_EQ (childNames (group), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE (group.hasProperty ("isBackup"));

    ASSERT_TRUE (store->deleteEntries ({group}).wasOk());
    EXPECT_EQ (root().getNumChildren(), 0);
    // The undo brings the deleted group back, which is why there is a first child for the second
    // delete.
    undo.undo(); // undo does not lower the number either
    undo.clearUndoHistory();
    ASSERT_TRUE (store->deleteEntries ({root().getChild (0)}).wasOk());

    // No group is left at this point, yet the next one is number 2. A number derived from the
    // groups present would give 1 again and repeat a name already used.
    EXPECT_EQ (add ({"D", "E"}), "New Patch Group 2");
    EXPECT_EQ ((int)root().getProperty ("GroupCount"), 3);

    // A given name is used and no number is taken; no patches at all still make a group.
    EXPECT_EQ (add ({}, -1, false, {}, "Mine"), "Mine");
    EXPECT_EQ ((int)root().getProperty ("GroupCount"), 3);
    EXPECT_EQ (childNames (root()), (std::vector<std::string>{"New Patch Group 2", "Mine"}));
}

TEST_F (PatchPoolStoreTest, AddedPatchesGoWhereTheSelectionAndIndexSay)
{
    // Start: group G1 [g1a, g1b], loose L, group G2 [g2a].
    add ({"g1a", "g1b"}, -1, false, {}, "G1");
    // A single patch never makes a group, so this one becomes the loose entry between the two
    // groups.
    add ({"L"});
    add ({"g2a", "g2b"}, -1, false, {}, "G2");

    struct Case
    {
        const char* what;
        std::vector<std::string> patches;
        // -1 leaves the place to the selection. Any other value counts within the parent of the
        // first selected node, or within the root when nothing is selected.
        int index;
        bool backup;
        // A function and not a list of nodes, because the tree is refilled before each case. Nodes
        // looked up while the table is built would no longer be the ones in the tree.
        std::function<std::vector<juce::ValueTree>()> selection;
        std::vector<std::string> rootAfter;
        std::vector<std::string> firstGroupAfter;
    };

    const auto g1 = [this] { return root().getChildWithProperty ("name", "G1"); };
    const auto g2 = [this] { return root().getChildWithProperty ("name", "G2"); };

    // The number of patches decides first: one goes in as a loose node beside the anchor, two go
    // in as a new group at the root. With g1b as anchor, "p" takes index 1 in G1 and gives g1a, p,
    // g1b. With G2 as anchor the parent is the root, so "p" takes index 2 there and G2 moves to 3.
    const Case cases[] = {
        {"one patch, nothing selected: loose at the end",
         {"p"},
         -1,
         false,
         [] { return std::vector<juce::ValueTree>{}; },
         {"G1", "L", "G2", "p"},
         {"g1a", "g1b"}},
        {"one patch, anchor in a group: into that group before the anchor",
         {"p"},
         -1,
         false,
         [&] { return std::vector<juce::ValueTree>{g1().getChild (1)}; },
         {"G1", "L", "G2"},
         {"g1a", "p", "g1b"}},
        {"one patch, anchor a group: beside it at the root",
         {"p"},
         -1,
         false,
         [&] { return std::vector<juce::ValueTree>{g2()}; },
         {"G1", "L", "p", "G2"},
         {"g1a", "g1b"}},
        {"one patch, index given: at the index of the anchor's parent",
         {"p"},
         0,
         false,
         [&] { return std::vector<juce::ValueTree>{g1().getChild (1)}; },
         {"G1", "L", "G2"},
         {"p", "g1a", "g1b"}},
        {"one patch as a backup: still no group",
         {"p"},
         -1,
         true,
         [] { return std::vector<juce::ValueTree>{}; },
         {"G1", "L", "G2", "p"},
         {"g1a", "g1b"}},
        {"a group, index -1, anchor in a group: before that group",
         {"x", "y"},
         -1,
         false,
         [&] {
             // Two nodes are selected to show that the first one is the anchor. The group lands
             // before G2, the parent of the first node, and not before G1, the second.
             return std::vector<juce::ValueTree>{g2().getChild (0), g1()};
         },
         {"G1", "L", "New Patch Group 1", "G2"},
         {"g1a", "g1b"}},
        {"a group, index -1, anchor loose: before it",
         {"x", "y"},
         -1,
         false,
         [&] { return std::vector<juce::ValueTree>{root().getChild (1)}; },
         {"G1", "New Patch Group 1", "L", "G2"},
         {"g1a", "g1b"}},
        {"a group at an index",
         {"x", "y"},
         1,
         false,
         [] { return std::vector<juce::ValueTree>{}; },
         {"G1", "New Patch Group 1", "L", "G2"},
         {"g1a", "g1b"}},
        {"a backup with index -1 goes to the end whatever is selected",
         {"x", "y"},
         -1,
         true,
         [&] { return std::vector<juce::ValueTree>{g1()}; },
         {"G1", "L", "G2", "Backup"},
         {"g1a", "g1b"}},
    };

    // A deep copy, because root() only hands out a handle that would change along with the tree.
    const auto start = root().createCopy();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The null undo manager keeps this reset out of the history, so the undo below meets the
        // add. The reset also puts "GroupCount" back to 1, without which the second unnamed group
        // in the table would be called "New Patch Group 2".
        root().copyPropertiesAndChildrenFrom (start, nullptr);
        // Backups get a fixed name here, since their own would contain the time and could not
        // stand in the table.
        const auto name = add (c.patches, c.index, c.backup, c.selection(), c.backup ? "Backup" : "");
        EXPECT_EQ (childNames (root()), c.rootAfter);
        EXPECT_EQ (childNames (g1()), c.firstGroupAfter);

        if (c.patches.size() > 1)
        {
            const auto group = root().getChildWithProperty ("name", name);
            ASSERT_TRUE (group.isValid());
            EXPECT_EQ (childNames (group), c.patches);
            // Checks that the property is there at all: an ordinary group does not carry
            // "isBackup" with a 0, it has no such property.
            EXPECT_EQ (group.hasProperty ("isBackup"), c.backup);
        }

        // One edit: one undo takes it away.
        undo.undo();
        EXPECT_EQ (childNames (root()), childNames (start));
        EXPECT_EQ (childNames (g1()), (std::vector<std::string>{"g1a", "g1b"}));
    }
}

TEST_F (PatchPoolStoreTest, ABackupIsNamedAfterTheDeviceAndTheTime)
{
    // Taken before the add, because the minute can change while the patches are written. The stamp
    // may match either this time or the one read afterwards.
    const auto before = juce::Time::getCurrentTime();
    const auto name = add ({"a", "b"}, -1, true);
    // The middle part is the device's name, and "---" takes its place until the controller has
    // been given one.
    EXPECT_TRUE (name.startsWith ("Backup_---_")) << name;
    const auto stamp = name.fromFirstOccurrenceOf ("Backup_---_", false, false);
    // Eight digits for the day, then an underscore, two for the hour, another underscore and two
    // for the minute: 8 + 1 + 2 + 1 + 2 = 14.
    EXPECT_EQ (stamp.length(), 14);
    EXPECT_TRUE (stamp == before.formatted ("%Y%m%d_%H_%M") ||
                 stamp == juce::Time::getCurrentTime().formatted ("%Y%m%d_%H_%M"));
    EXPECT_EQ ((int)root().getChild (0).getProperty ("isBackup"), 1);
    // A backup has a name of its own, so it takes no group number and the count stays at 1.
    EXPECT_EQ ((int)root().getProperty ("GroupCount"), 1);

    controller.setDeviceName ("Model 9");
    EXPECT_TRUE (add ({"a", "b"}, -1, true).startsWith ("Backup_Model 9_"));
}

TEST_F (PatchPoolStoreTest, PatchFilesAreNamedSafelyAndUniquelyAndHoldTheRawBlock)
{
    const auto folder = store->getPatchesFolder();

    struct Case
    {
        const char* what;
        std::string name;
        // The expected file name without ".qptc".
        juce::String stem;
    };

    const Case cases[] = {
        {"plain", "Lead", "Lead"},
        {"a separator", "a/b", "a_b"},
        {"the parent folder", "..", "Unnamed"},
        {"empty", "", "Unnamed"},
        {"trailing blanks", "Pad       ", "Pad"},
        {"Japanese", "\xe9\x9f\xb3", juce::CharPointer_UTF8 ("\xe9\x9f\xb3")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto patch = makePatch (c.name);
        // With false as the third argument the file gets the plain name. With true, as for the
        // twins below, a dash and a further part follow the name.
        const auto file = writePatchFile (patch, folder, false, {});
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (file.getFileName(), c.stem + ".qptc");
        EXPECT_EQ (fileBytes (file), *patch.rawBlock);

        // The node names the file that was written.
        juce::ValueTree node ("Patch");
        ASSERT_TRUE (PatchPoolStore::fillPatchNode (file, node));
        EXPECT_EQ (store->fileOf (node), file);
        // The node takes the name stored in the patch, not the one made for the file. "a/b" lies
        // in a_b.qptc but is still listed as "a/b", and the blanks after "Pad" are kept.
        EXPECT_EQ (node.getProperty ("name").toString(), juce::String::fromUTF8 (c.name.c_str()));
        // Two cases expect "Unnamed.qptc", so each file has to be gone before the next one is
        // written.
        file.deleteFile();
    }

    // The prefix is part of the name that the rule makes safe.
    EXPECT_EQ (writePatchFile (makePatch (".."), folder, false, "Drag ").getFileName(), "Drag ...qptc");
    // The rule sees prefix and name joined. "Drag " with an empty name loses its trailing blank
    // and becomes "Drag", whereas "Drag .." is no longer just the parent folder and keeps its
    // dots.
    EXPECT_EQ (writePatchFile (makePatch (""), folder, false, "Drag ").getFileName(), "Drag.qptc");

    // Two patches of one name in one millisecond get two files.
    const auto patch = makePatch ("Twin");
    std::vector<juce::File> files;
    for (int i = 0; i < 20; ++i)
        files.push_back (writePatchFile (patch, folder, true, {}));
    // Neighbours are compared because calls made right after one another are the ones most likely
    // to fall into the same millisecond.
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_NE (files[i], files[i - 1]);
    EXPECT_TRUE (files[0].getFileName().startsWith ("Twin-"));
    for (const auto& f : files)
        EXPECT_TRUE (f.existsAsFile());

    // A record without a raw block writes nothing.
    EXPECT_FALSE (writePatchFile (DevicePatch(), folder, false, "Empty").exists());
}

TEST_F (PatchPoolStoreTest, ImportTakesPatchFilesInNaturalOrderAndIgnoresOthers)
{
    const auto drop = library.base.getChildFile ("drop");
    juce::StringArray paths;
    // Listed out of order, and with one extension in capitals. Natural order puts b9 before b10,
    // where a plain text sort would put b10 first. Each patch is named after its file, so the
    // names in the tree show the order of the files.
    for (const auto* n : {"b10.qptc", "b9.qptc", "a.QPTC"})
        paths.add (
            writeBlock (drop.getChildFile (n), makePatch (juce::File (n).getFileNameWithoutExtension().toStdString()))
                .getFullPathName());
    ASSERT_TRUE (drop.getChildFile ("x.txt").replaceWithText ("not a patch"));
    paths.add (drop.getChildFile ("x.txt").getFullPathName());
    // This file has the right extension but does not decode, so it is reported as refused. The
    // text file above is passed over and not reported.
    ASSERT_TRUE (drop.getChildFile ("broken.qptc").replaceWithText ("not a patch block"));
    paths.add (drop.getChildFile ("broken.qptc").getFullPathName());

    add ({"first"});
    const auto outcome = store->importPatchFiles (paths, "Dropped", false);
    EXPECT_TRUE (outcome.saved.wasOk());
    EXPECT_EQ (outcome.imported.size(), 3);
    EXPECT_EQ (outcome.refused, juce::StringArray (drop.getChildFile ("broken.qptc").getFullPathName()));

    // The three patches form one group after the loose "first", so the root has two children.
    ASSERT_EQ (root().getNumChildren(), 2);
    EXPECT_EQ (childNames (root().getChild (1)), (std::vector<std::string>{"a", "b9", "b10"}));
    EXPECT_EQ (root().getChild (1).getProperty ("name").toString(), "Dropped");

    // Nothing loads: nothing changes and nothing is saved.
    const auto indexBefore = fileBytes (store->getIndexFile());
    // Needs to be a copy: root() is the live tree, and comparing it with itself would prove
    // nothing.
    const auto treeBefore = root().createCopy();
    EXPECT_TRUE (
        store->importPatchFiles ({drop.getChildFile ("x.txt").getFullPathName()}, {}, false).imported.isEmpty());
    EXPECT_TRUE (root().isEquivalentTo (treeBefore));
    EXPECT_EQ (fileBytes (store->getIndexFile()), indexBefore);
}

TEST_F (PatchPoolStoreTest, TheLegacyLibraryIsImportedAndOnlyWhatWasImportedIsDeleted)
{
    const auto pool = library.legacy().getChildFile ("Patch").getChildFile ("Pool");
    const auto backup = library.legacy().getChildFile ("Patch").getChildFile ("Backup");
    // Each folder is one entry. Two or more patches in it give a group, and a single one gives a
    // loose patch: Rock becomes a group, while Solo ends up as just "s".
    writeBlock (pool.getChildFile ("Rock").getChildFile ("r1.qptc"), makePatch ("r1"));
    writeBlock (pool.getChildFile ("Rock").getChildFile ("r2.qptc"), makePatch ("r2"));
    writeBlock (pool.getChildFile ("Solo").getChildFile ("s.qptc"), makePatch ("s"));
    // Hidden folders in the Pool are left out and keep their files. In Backup, ".old" below is
    // read all the same, but the hidden file inside it is not, which leaves one patch and
    // therefore a loose "o1".
    writeBlock (pool.getChildFile (".hidden").getChildFile ("h.qptc"), makePatch ("h"));
    writeBlock (pool.getChildFile ("loose.qptc"), makePatch ("loose"));
    // The folder's name is cut at the dot, so the group is called "Live".
    writeBlock (backup.getChildFile ("Live.2019").getChildFile ("l1.qptc"), makePatch ("l1"));
    writeBlock (backup.getChildFile ("Live.2019").getChildFile ("l2.qptc"), makePatch ("l2"));
    writeBlock (backup.getChildFile (".old").getChildFile ("o1.qptc"), makePatch ("o1"));
    writeBlock (backup.getChildFile (".old").getChildFile (".o2.qptc"), makePatch ("o2"));

    // A folder with an undecodable patch and another file: they stay, and so does the folder.
    const auto mixed = pool.getChildFile ("Mixed");
    // The undecodable neighbour does not hold this patch back. As the only one imported from the
    // folder it becomes loose.
    writeBlock (mixed.getChildFile ("good.qptc"), makePatch ("good"));
    ASSERT_TRUE (mixed.getChildFile ("bad.qptc").replaceWithText ("garbage"));
    ASSERT_TRUE (mixed.getChildFile ("notes.txt").replaceWithText ("notes"));
    ASSERT_TRUE (library.legacy().getChildFile ("other.txt").replaceWithText ("kept"));

    const auto outcome = store->importLegacyPatches();
    EXPECT_TRUE (outcome.saved.wasOk());
    EXPECT_EQ (outcome.refused, juce::StringArray (mixed.getChildFile ("bad.qptc").getFullPathName()));

    // Pool entries in natural order, then the backups.
    EXPECT_EQ (childNames (root()), (std::vector<std::string>{"loose", "good", "Rock", "s", "o1", "Live"}));
    EXPECT_EQ (childNames (root().getChildWithProperty ("name", "Rock")), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ (root().getChildWithProperty ("name", "Rock").getType().toString(), "PatchGroup");
    EXPECT_EQ (root().getChildWithProperty ("name", "s").getType().toString(), "Patch");
    EXPECT_EQ ((int)root().getChildWithProperty ("name", "Live").getProperty ("isBackup"), 1);
    EXPECT_EQ (childNames (root().getChildWithProperty ("name", "Live")), (std::vector<std::string>{"l1", "l2"}));

    // Imported files and emptied folders are gone; the rest stays.
    EXPECT_FALSE (pool.getChildFile ("Rock").exists());
    EXPECT_FALSE (pool.getChildFile ("Solo").exists());
    EXPECT_FALSE (pool.getChildFile ("loose.qptc").exists());
    EXPECT_TRUE (pool.getChildFile (".hidden").getChildFile ("h.qptc").existsAsFile());
    EXPECT_EQ (fileNames (mixed), (std::vector<std::string>{"bad.qptc", "notes.txt"}));
    EXPECT_FALSE (backup.getChildFile ("Live.2019").exists());
    EXPECT_EQ (fileNames (backup.getChildFile (".old")), std::vector<std::string>{".o2.qptc"});
    EXPECT_EQ (library.legacy().getChildFile ("other.txt").loadFileAsString(), "kept");

    // The pool was saved with every patch file in place; a second run imports nothing new.
    EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()));
    const auto tree = root().createCopy();
    // The refused file is still there and is met again, but it adds nothing to the tree.
    EXPECT_TRUE (store->importLegacyPatches().imported.isEmpty());
    EXPECT_TRUE (root().isEquivalentTo (tree));

    // With only what could be imported, both legacy folders go.
    ASSERT_TRUE (pool.deleteRecursively());
    writeBlock (pool.getChildFile ("Rock").getChildFile ("r.qptc"), makePatch ("r"));
    // An empty hidden folder must not keep the pool folder from being removed.
    ASSERT_TRUE (pool.getChildFile (".empty").createDirectory());
    ASSERT_TRUE (backup.deleteRecursively());
    writeBlock (backup.getChildFile ("B").getChildFile ("b.qptc"), makePatch ("b"));
    store->importLegacyPatches();
    EXPECT_FALSE (pool.exists());
    EXPECT_FALSE (backup.exists());
    // The cleaning stops at the two folders: their parent stays, although nothing is left in it.
    EXPECT_TRUE (library.legacy().getChildFile ("Patch").isDirectory());
}

TEST_F (PatchPoolStoreTest, ADamagedIndexIsSetAsideAndTheFilesStay)
{
    add ({"a", "b"});
    // Listed before the damage, so it holds the index as well as both patch files.
    const auto patchFiles = fileNames (store->getPatchesFolder());
    const auto good = fileBytes (store->getIndexFile());
    // Half of a valid index stands for a write that was cut short.
    ASSERT_TRUE (store->getIndexFile().replaceWithData (good.getData(), good.getSize() / 2));

    reopen();
    // A failed open still leaves a usable store with an empty tree, which the rest of the test
    // builds on.
    EXPECT_TRUE (openResult.failed());
    EXPECT_EQ (root().getNumChildren(), 0);
    EXPECT_EQ (store->getIndex().getOpenState(), PoolIndexFile::OpenState::setAside);
    EXPECT_TRUE (store->getIndex().getSetAsideFile().existsAsFile());

    auto expected = patchFiles;
    std::replace (expected.begin(), expected.end(), std::string ("PatchPool.db"), std::string ("PatchPool-damaged.db"));
    // The renamed entry can take another place in the list, so the expected names are sorted
    // again.
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (fileNames (store->getPatchesFolder()), expected);

    // The new tree takes additions and saves beside the set-aside file.
    add ({"c"});
    // The files of "a" and "b" are still in the folder, but they do not come back into the tree by
    // themselves.
    EXPECT_EQ (childNames (root()), std::vector<std::string>{"c"});
    EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()));
}

TEST_F (PatchPoolStoreTest, AnUndoneAddIsSavedSoTheIndexNamesNoFileThatUndoDeleted)
{
    // The program's Undo command and the device list's "Undo" only undo: the undone add has to
    // save the pool itself, or the index on disk keeps nodes whose files the undo deleted.
    struct Case
    {
        const char* what;
        std::vector<std::string> patches;
        bool backup;
    };

    const Case cases[] = {
        {"a loose patch", {"solo"}, false}, {"a group", {"g1", "g2", "g3"}, false}, {"a backup", {"b1", "b2"}, true}};

    // This patch has to outlast every undo. It also makes the expected index one with content, so
    // an index that was emptied would not pass.
    add ({"kept"});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        add (c.patches, -1, c.backup);
        // A loose patch, a group and a backup each add exactly one entry to the root.
        ASSERT_EQ (root().getNumChildren(), 2);

        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (childNames (root()), std::vector<std::string>{"kept"});
        // Compared with the tree as it is now, not with a copy from before the add: after a group
        // was added and undone, the count is higher than before.
        EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root())); // "GroupCount" only grows

        // A second store over the same folders reads only what is on disk, so it shows whether the
        // undo was saved. It goes away at the end of each round.
        PatchPoolStore reopened (library.root(), library.legacy(), controller, undo);
        ASSERT_TRUE (reopened.open().wasOk());
        EXPECT_EQ (childNames (reopened.getRoot()), std::vector<std::string>{"kept"});

        for (const auto& node : reopened.getRoot())
        {
            // A group's patches are its children. A loose patch has none and is added itself, so
            // both kinds pass through the same check.
            std::vector<juce::ValueTree> patches (node.begin(), node.end());
            if (node.hasType ("Patch"))
                patches.push_back (node);

            for (const auto& patch : patches)
                EXPECT_TRUE (reopened.fileOf (patch).existsAsFile()) << patch.getProperty ("name").toString();
        }
    }
}

TEST_F (PatchPoolStoreTest, AReopenedStoreHasTheSameTree)
{
    add ({"a", "b"});
    add ({"c"});
    add ({"d", "e"}, -1, true);
    // A group, a loose patch and a backup are in the tree by now. The copy is what remains to
    // compare with once reopen() has replaced the store.
    const auto tree = root().createCopy();

    reopen();
    EXPECT_TRUE (openResult.wasOk());
    EXPECT_TRUE (root().isEquivalentTo (tree));
}

TEST_F (PatchPoolStoreTest, APatchWhoseWrittenFileDoesNotLoadLeavesNoFileAndNoNode)
{
    auto broken = makePatch ("Broken");
    // The 17 characters of the text without its closing zero. There is a block to write, so a file
    // is made first and then has to be removed when it does not load.
    broken.rawBlock = std::make_shared<juce::MemoryBlock> ("not a patch block", 17);
    DevicePatch empty; // no raw block: nothing is written

    for (auto* patch : {&broken, &empty})
    {
        EXPECT_FALSE (store->addPatchToGroup (*patch, root(), -1));
        EXPECT_EQ (root().getNumChildren(), 0);
        // The folder lacks an index too: a failed add does not save the pool.
        EXPECT_TRUE (fileNames (store->getPatchesFolder()).empty());
    }

    // In a group, the other patches go in.
    auto good = makePatch ("Good");
    juce::String name;
    ASSERT_TRUE (store->addGroup ({&good, &broken}, -1, false, name).wasOk());
    // The group exists because two patches were asked for, even though only one got in. The call
    // still reports success.
    EXPECT_EQ (childNames (root().getChild (0)), std::vector<std::string>{"Good"});
    EXPECT_EQ (fileNames (store->getPatchesFolder()).size(), 2u); // the good patch and the index
}

TEST_F (PatchPoolStoreTest, AFailedSaveIsReportedAndTheTreeInMemoryKeepsTheChange)
{
    add ({"a"});
    ASSERT_TRUE (store->getIndexFile().deleteFile());
    // A folder of the same name keeps the index from being written.
    ASSERT_TRUE (store->getIndexFile().createDirectory()); // something in the index's way

    auto patch = makePatch ("b");
    juce::String name;
    // Called directly, since add() expects the save to succeed.
    const auto saved = store->addGroup ({&patch}, -1, false, name);
    EXPECT_TRUE (saved.failed());
    EXPECT_TRUE (saved.getErrorMessage().contains ("PatchPool.db")) << saved.getErrorMessage();
    // The change is not rolled back, so memory is now ahead of the disk until a later save works.
    EXPECT_EQ (childNames (root()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE (store->getIndexFile().isDirectory());

    ASSERT_TRUE (store->getIndexFile().deleteRecursively());
    EXPECT_TRUE (store->serialize().wasOk());
    // One save writes the whole tree, so "b", whose own save failed, is on disk now as well.
    EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()));
}
