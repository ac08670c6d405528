// The impulse-response pool's store over a temporary library: imports by drop, deletes into the
// scratch folder and back, the selection views and the files handed to the slot table.
#include "tests/library/LibraryTestSupport.h"

#include "library/ir/IRPoolStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

using namespace sonorix::test;

namespace
{
// Each test works on its own temporary library with an opened store and a small undo manager.
// drop() imports small text files with WAV names through addFiles(). The test then compares three
// views of the result that have to agree: the live tree from root(), the file names in the IR and
// scratch folders, and the bytes of the saved index. Undo goes through the same undo manager that
// the store was given, so a test can take back a store edit and check all three views again.
class IRPoolStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<IRPoolStore> (library.root(), undo);
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs on a store
        // that did not open.
        ASSERT_TRUE (store->open().wasOk());
    }

    juce::ValueTree root() { return store->getRoot(); }

    /** A dropped WAV file (the pool only copies it). */
    juce::File wav (const juce::String& name)
    {
        // The name may hold a subfolder, as in "a/b.wav", which is why the parent folder is
        // created and not just "drop".
        const auto f = library.base.getChildFile ("drop").getChildFile (name);
        f.getParentDirectory().createDirectory();
        // The content includes the name, so files with different names also differ in their bytes.
        EXPECT_TRUE (f.replaceWithText ("RIFF " + name));
        return f;
    }

    // With index -1 the position follows from the selection. The argument order differs from
    // addFiles(): here the selection comes before the name.
    IRPoolStore::AddOutcome drop (std::vector<juce::File> files, int index = -1,
                                  std::vector<juce::ValueTree> selection = {}, juce::String name = {})
    {
        return store->addFiles (files, index, name, selection);
    }

    // Members are destroyed in reverse order, so the store goes first while the undo manager and
    // the library folder still exist. Keep this order.
    TemporaryLibrary library;
    // Keeps about ten units of history but at least one transaction, so the newest edit can be
    // undone whatever its size.
    juce::UndoManager undo{10, 1};
    std::unique_ptr<IRPoolStore> store;
};
} // namespace

TEST_F (IRPoolStoreTest, DroppedFilesGoWhereTheImportRulesSay)
{
    // Opening a new library makes the folder at once, but the index file is not there until
    // something is saved.
    EXPECT_TRUE (store->getIRFolder().isDirectory());
    EXPECT_FALSE (store->getIndexFile().exists());

    struct Case
    {
        const char* what;
        // A name that starts with "missing" is never written to disk, so its copy must fail.
        std::vector<juce::String> files;
        int index;
        // A function and not a list of nodes: the table is built before the start tree exists, and
        // each case replaces the root's children, so the nodes can only be looked up just before
        // the drop.
        std::function<std::vector<juce::ValueTree>()> selection;
        std::vector<std::string> rootAfter;
        int added;
        // The number the next unnamed group will get. It is 1 after the start drops, as the group
        // named "Start" takes none, and 2 once "New IR Group 1" exists.
        int groupCountAfter;
    };

    const auto none = [] { return std::vector<juce::ValueTree>{}; };
    // Grouping goes by the number of files dropped, not by the number copied: "a.wav", "notes.txt"
    // and "b.aiff" add one IR, yet it lands in a numbered group. Only when nothing is copied is
    // there no group.
    const Case cases[] = {
        {"three files, nothing selected: one numbered group",
         {"a.wav", "b.WAV", "c.wav"},
         -1,
         none,
         {"Start", "loose", "New IR Group 1"},
         3,
         2},
        {"one file, nothing selected: loose at the root", {"one.wav"}, -1, none, {"Start", "loose", "one"}, 1, 1},
        {"one file, an IR of a group selected: into that group",
         {"one.wav"},
         -1,
         [this] { return std::vector<juce::ValueTree>{root().getChild (0).getChild (1)}; },
         {"Start", "loose"},
         1,
         1},
        {"two files, a loose IR selected: the group goes before it",
         {"a.wav", "b.wav"},
         -1,
         [this] { return std::vector<juce::ValueTree>{root().getChild (1)}; },
         {"Start", "New IR Group 1", "loose"},
         2,
         2},
        {"two files, an IR of a group selected: before that group",
         {"a.wav", "b.wav"},
         -1,
         [this] { return std::vector<juce::ValueTree>{root().getChild (0).getChild (0)}; },
         {"New IR Group 1", "Start", "loose"},
         2,
         2},
        {"other extensions are left out",
         {"a.wav", "notes.txt", "b.aiff"},
         -1,
         none,
         {"Start", "loose", "New IR Group 1"},
         1,
         2},
        {"no copy succeeds: no group, no number taken", {"missing.wav", "x.txt"}, -1, none, {"Start", "loose"}, 0, 1},
    };

    // Start: group "Start" [s1, s2], loose "loose".
    drop ({wav ("s1.wav"), wav ("s2.wav")}, -1, {}, "Start");
    drop ({wav ("loose.wav")});
    // A deep copy, so the edits of the cases do not reach it.
    const auto start = root().createCopy();
    // The list includes the index file, which lies in the same folder as the copies.
    const auto startFiles = fileNames (store->getIRFolder());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Refills the same root node that the store holds. Without an undo manager the reset is no
        // undoable step, so the undo below takes back the drop.
        root().copyPropertiesAndChildrenFrom (start, nullptr);
        const auto indexBefore = fileBytes (store->getIndexFile());

        std::vector<juce::File> files;
        for (const auto& name : c.files)
            files.push_back (name.startsWith ("missing") ? library.base.getChildFile (name) : wav (name));

        const auto outcome = drop (files, c.index, c.selection());
        EXPECT_EQ (outcome.added, c.added);
        EXPECT_EQ (childNames (root()), c.rootAfter);
        EXPECT_EQ ((int)root().getProperty ("GroupCount"), c.groupCountAfter);
        EXPECT_EQ (fileNames (store->getIRFolder()).size(), startFiles.size() + (size_t)c.added);

        if (c.added == 0)
        {
            // Only the WAV whose copy failed is reported; "x.txt" is left out without being
            // listed.
            EXPECT_EQ (outcome.failed, juce::StringArray (library.base.getChildFile ("missing.wav").getFullPathName()));
            EXPECT_EQ (fileBytes (store->getIndexFile()), indexBefore);
            // This case made no edit, so there is nothing of its own to undo.
            continue;
        }

        EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()));

        // Undo removes the new nodes and the copies; the number stays.
        undo.undo();
        EXPECT_EQ (childNames (root()), childNames (start));
        // The third case adds its IR inside "Start", which the names at the root would not show.
        EXPECT_EQ (childNames (root().getChild (0)), (std::vector<std::string>{"s1", "s2"}));
        EXPECT_EQ (fileNames (store->getIRFolder()), startFiles);
        // A number once taken is not given back: 1 becomes 2 and stays 2 after the undo. The trees
        // therefore differ in this property, which is why names are compared above and not whole
        // trees.
        EXPECT_EQ ((int)root().getProperty ("GroupCount"), c.groupCountAfter);
        EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()))
            << "the undo is saved: no node names a file it deleted";
    }

    // The copies are named after their sources with the time, and the node says so.
    root().copyPropertiesAndChildrenFrom (start, nullptr);
    // Only the last part of a path counts, so "a/b.wav" gives the IR name "b".
    drop ({wav ("a/b.wav"), wav ("Room 1.wav")});
    const auto group = root().getChild (2);
    EXPECT_EQ (childNames (group), (std::vector<std::string>{"b", "Room 1"}));
    for (const auto& ir : group)
    {
        const auto filename = ir.getProperty ("filename").toString().toStdString();
        const auto stem = ir.getProperty ("name").toString().toStdString();
        // Matches for instance "b-1700000000000.wav", with or without "_1" before the extension.
        // The stem goes into the pattern unescaped, so the names used here must hold no regex
        // characters.
        EXPECT_TRUE (std::regex_match (filename, std::regex (stem + "-[0-9]{13}(_[0-9]+)?\\.wav"))) << filename;
        EXPECT_TRUE (store->getIRFolder().getChildFile (filename).existsAsFile());
    }
}

TEST_F (IRPoolStoreTest, DeletingMovesTheFilesToTempAndUndoMovesThemBack)
{
    drop ({wav ("a.wav"), wav ("b.wav"), wav ("c.wav")}, -1, {}, "G");
    drop ({wav ("loose.wav")});
    const auto before = root().createCopy();
    const auto filesBefore = fileNames (store->getIRFolder());

    // Every IR of the group: the group goes as well.
    auto group = root().getChild (0);
    // The group itself is not in the selection; it goes because its last IR does.
    ASSERT_TRUE (store->deleteSelected ({group.getChild (0), group.getChild (1), group.getChild (2)}).wasOk());
    EXPECT_EQ (childNames (root()), std::vector<std::string>{"loose"});
    EXPECT_EQ (fileNames (store->getScratchFolder()).size(), 3u);
    EXPECT_EQ (fileNames (store->getIRFolder()).size(), 2u); // "IRPool.db" and the loose copy
    EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (root()));

    // One undo brings back the IRs, their group and the three files.
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (root().isEquivalentTo (before));
    EXPECT_EQ (fileNames (store->getIRFolder()), filesBefore);
    EXPECT_TRUE (fileNames (store->getScratchFolder()).empty());
    EXPECT_EQ (fileBytes (store->getIndexFile()), treeBytes (before));

    // A group selected with its own IR: each file moves once.
    group = root().getChild (0);
    // The selection overlaps: the group covers its three IRs, one of which is also listed, and the
    // loose IR is the fourth file.
    ASSERT_TRUE (store->deleteSelected ({group, group.getChild (1), root().getChild (1)}).wasOk());
    EXPECT_EQ (root().getNumChildren(), 0);
    EXPECT_EQ (fileNames (store->getScratchFolder()).size(), 4u);
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (root().isEquivalentTo (before));
}

TEST_F (IRPoolStoreTest, EmptyGroupsGoAtEveryDepth)
{
    drop ({wav ("a.wav"), wav ("b.wav")}, -1, {}, "Outer");
    auto outer = root().getChild (0);
    // Two nested groups without an IR: "Inner" becomes empty only once the innermost group is
    // gone, so the removal has to work from the inside out.
    juce::ValueTree inner ("IRGroup"), innermost ("IRGroup");
    inner.setProperty ("name", "Inner", nullptr);
    inner.appendChild (innermost, nullptr);
    outer.appendChild (inner, nullptr);
    juce::ValueTree emptyTop ("IRGroup");
    root().appendChild (emptyTop, nullptr);

    IRPoolStore::removeEmptyGroups (root(), &undo);
    // "Outer" stays because it still holds two IRs.
    EXPECT_EQ (root().getNumChildren(), 1);
    EXPECT_EQ (childNames (root().getChild (0)), (std::vector<std::string>{"a", "b"}));
}

TEST_F (IRPoolStoreTest, TheSelectionViewsAndTheFilesForTheSlots)
{
    drop ({wav ("g1.wav"), wav ("g2.wav")}, -1, {}, "G");
    // One drop for each name, since four files in a single drop would become a group.
    for (const auto* n : {"l1.wav", "l2.wav", "l3.wav", "l4.wav"})
        drop ({wav (n)});

    const auto files = [this] (std::vector<juce::ValueTree> selection, int maxCount)
    {
        std::vector<juce::File> f;
        std::vector<juce::String> names;
        // Fills two parallel lists; the loop below relies on a name for each file.
        store->getSelectedIRFiles (selection, f, names, maxCount);
        std::vector<std::string> out;
        for (size_t i = 0; i < f.size(); ++i)
        {
            EXPECT_EQ (f[i].getParentDirectory(), store->getIRFolder());
            EXPECT_TRUE (f[i].existsAsFile());
            out.push_back (names[i].toStdString());
        }
        return out;
    };

    const auto g = root().getChild (0);
    std::vector<juce::ValueTree> fourLoose{root().getChild (1), root().getChild (2), root().getChild (3),
                                           root().getChild (4)};
    // The limit cuts the list after the first two in selection order.
    EXPECT_EQ (files (fourLoose, 2), (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ (files ({g}, 2), (std::vector<std::string>{"g1", "g2"}));
    // "g1" is selected twice, by itself and through its group, but comes out once.
    EXPECT_EQ (files ({g, g.getChild (0), root().getChild (1)}, 10), (std::vector<std::string>{"g1", "g2", "l1"}));
    EXPECT_EQ (store->getNumSelectedIRs ({g, g.getChild (0), root().getChild (1)}), 3);
    EXPECT_EQ (store->getSelectedNodes ({g, g.getChild (0), juce::ValueTree ("IR")}).size(), 2u);

    // A stored name that leaves the folder is never handed out.
    root().getChild (1).setProperty ("filename", "../../outside.wav", nullptr);
    // The entry is skipped and the rest move up: a limit of four yields three files.
    EXPECT_EQ (files (fourLoose, 4), (std::vector<std::string>{"l2", "l3", "l4"}));
}

TEST_F (IRPoolStoreTest, TheIndexSurvivesAReopenAndADamagedOneIsSetAside)
{
    drop ({wav ("a.wav"), wav ("b.wav")});
    const auto tree = root().createCopy();

    // A second store on the same folder reads what the first one saved to disk.
    IRPoolStore reopened (library.root(), undo);
    ASSERT_TRUE (reopened.open().wasOk());
    EXPECT_TRUE (reopened.getRoot().isEquivalentTo (tree));

    ASSERT_TRUE (store->getIndexFile().replaceWithText ("not a tree"));
    IRPoolStore damaged (library.root(), undo);
    EXPECT_TRUE (damaged.open().failed());
    // After a failed open the store still has a root, only without children.
    EXPECT_EQ (damaged.getRoot().getNumChildren(), 0);
    // The unreadable index is kept under another name with its bytes unchanged.
    EXPECT_EQ (damaged.getIndex().getSetAsideFile().loadFileAsString(), "not a tree");
    EXPECT_EQ (fileNames (store->getIRFolder()).size(), 3u); // two copies and the set-aside index
}
