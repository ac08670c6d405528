// The undo history and the library's undo actions, headless over a stand-in controller and a
// temporary library: only the newest edit is undone, the swaps restore exactly, a delete moves
// only the pool's own files, and the pedal's slots get back what they held.
#include "tests/library/LibraryTestSupport.h"

#include "library/FakeLibraryController.h"
#include "library/patches/ChangeDevicePatchNameComment.h"
#include "library/patches/DeletePoolItemUndoAction.h"
#include "library/patches/DummyFileCreateUndoAction.h"
#include "library/patches/PatchPoolStore.h"
#include "library/patches/UndoHistory.h"
#include "library/patches/WritePatchToDeviceUndoAction.h"
#include "library/patches/WritePatchToFileUndoAction.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
/** The pedal's list: slot i holds "Slot i" with comment "c i". */
std::vector<DevicePatch> pedalList (size_t n = 10)
{
    // The first effect id rises with the slot, so a patch that lands in the wrong slot shows up in
    // its effects as well as in its name. Slot 3 gets 0x01000013 and describes itself as "Slot 3|c
    // 3|16777235,0,0,".
    std::vector<DevicePatch> list;
    for (size_t i = 0; i < n; ++i)
    {
        auto patch =
            makePatch ("Slot " + std::to_string (i), "c " + std::to_string (i), {0x01000010 + (uint32_t)i, 0, 0});
        // The slot number is not among the arguments of makePatch, so it is set here to match the
        // position in the list.
        patch.number = (uint32_t)i;
        list.push_back (patch);
    }
    return list;
}

/** The name, comment and effects of a patch as one text. */
std::string describe (const DevicePatch& p)
{
    // Only the record's fields are read, not its raw block, so a test that cares about both also
    // needs blockText(). The ids come out in decimal: 0x02000020 reads 33554464.
    std::string s = p.name + "|" + p.comment + "|";
    for (auto id : p.effectIds)
        s += std::to_string (id) + ",";
    return s;
}

/** The name and comment that a raw block holds. */
std::string blockText (const juce::MemoryBlock& block)
{
    DevicePatch decoded;
    // A block that does not parse is reported without leaving the function. The ASSERT form cannot
    // stand here, because it returns without a value and this function returns a string.
    EXPECT_TRUE (parsePatchBlock (block, decoded));
    return decoded.name + "|" + decoded.comment;
}

/** Counts its performs and undos. */
struct CountingAction : juce::UndoableAction
{
    // The counter belongs to the caller, because the undo manager owns the action and may delete
    // it at a time the test does not control. The counter has to outlive the action.
    explicit CountingAction (int& u) : undos (u) {}
    bool perform() override { return true; }
    bool undo() override
    {
        ++undos;
        return true;
    }
    int& undos;
};
} // namespace

// Two transactions are recorded, and one undo has to take back the whole second one and leave the
// first out of reach.
TEST (UndoActions, TheHistoryUndoesOnlyTheNewestEdit)
{
    auto& history = getUndoManager();
    EXPECT_EQ (&history, &getUndoManager());
    // Each call of getUndoManager() gives the same object, so edits left there by other code would
    // change what canUndo() says below.
    history.clearUndoHistory();
    int first = 0, second = 0;

    history.beginNewTransaction();
    // The manager takes ownership of the action passed to perform(), so the test must not delete
    // it.
    history.perform (new CountingAction (first));
    juce::ValueTree tree ("PoolRoot");
    tree.setProperty ("name", "root", &history); // tree changes join the transaction
    history.beginNewTransaction();
    history.perform (new CountingAction (second));
    // With no beginNewTransaction() before it, this action shares its step with the one above.
    // That is why a single undo brings the counter to 2.
    history.perform (new CountingAction (second)); // joins the newest transaction

    ASSERT_TRUE (history.canUndo());
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (second, 2);
    // One undo was enough to empty the history: the older transaction was dropped when the newer
    // one came. Its counter therefore stays at 0, and the tree keeps its property.
    EXPECT_FALSE (history.canUndo());
    EXPECT_EQ (first, 0);
    EXPECT_EQ (tree.getProperty ("name").toString(), "root");
    // The undone actions are still held for a redo and refer to the local counters, so they are
    // dropped before those go out of scope.
    history.clearUndoHistory();
}

// Perform and undo are run twice each, because every run exchanges the file's bytes with those the
// action holds. A second round fails if the first kept the wrong side of the exchange.
TEST (UndoActions, WritingAPatchFileSwapsItsBytesExactly)
{
    TemporaryLibrary library;
    const auto file = writeBlock (library.root().getChildFile ("Lead-1.qptc"), makePatch ("Lead", "old"));
    auto original = fileBytes (file);
    original.append ("tail", 4); // bytes past the block survive the round trip
    ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));

    // The caller renames a copy; copies share the block, so the stored name is seen by both.
    DevicePatch loaded;
    ASSERT_TRUE (loadPatchFile (file, loaded));
    DevicePatch renamed;
    renamed = loaded;
    // This compares the pointers, not the bytes: assigning a record shares its block instead of
    // copying it.
    EXPECT_EQ (renamed.rawBlock, loaded.rawBlock);
    renamed.name = "Solo";
    renamed.comment = "new";
    // Setting the two fields changes only the record. This call writes them into the block, which
    // is what goes to the file.
    renamed.storeNameAndComment();
    EXPECT_EQ (blockText (*loaded.rawBlock), "Solo|new");

    WritePatchToFileUndoAction action (file, renamed);
    ASSERT_TRUE (action.perform());
    // The file now holds the block and nothing more. The four tail bytes are gone from disk, so
    // the undo can take them only from what the action kept.
    EXPECT_EQ (fileBytes (file), *renamed.rawBlock);
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (fileBytes (file), original);
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (blockText (fileBytes (file)), "Solo|new");
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (fileBytes (file), original);
}

// Each case gives the action nothing it can exchange, yet perform and undo have to report success.
// A JUCE undo manager clears its whole history when an undo returns false.
TEST (UndoActions, AFileWriteWithNothingToSwapLeavesTheFileAlone)
{
    TemporaryLibrary library;
    const auto folder = library.root();
    folder.createDirectory();
    const auto patch = makePatch ("New");

    struct Case
    {
        const char* what;
        // The file is made by a function, so each case sets up its own just before its action is
        // built.
        std::function<juce::File()> makeFile;
        DevicePatch patch;
    };

    const Case cases[] = {
        {"a missing file", [&] { return folder.getChildFile ("missing.qptc"); }, patch},
        {"an empty file",
         [&]
         {
             auto f = folder.getChildFile ("empty.qptc");
             f.create();
             return f;
         },
         patch},
        {"a folder of that name",
         [&]
         {
             auto f = folder.getChildFile ("dir.qptc");
             f.createDirectory();
             return f;
         },
         patch},
        {"a record without a raw block",
         [&] { return writeBlock (folder.getChildFile ("kept.qptc"), makePatch ("Kept")); }, DevicePatch()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.makeFile();
        // A missing file and a folder have no file bytes to compare, so existence and kind are
        // recorded too. They show an action that created a file or replaced the folder.
        const bool existed = file.exists(), wasFolder = file.isDirectory();
        const auto before = fileBytes (file);

        WritePatchToFileUndoAction action (file, c.patch);
        EXPECT_TRUE (action.perform());
        EXPECT_TRUE (action.undo());
        EXPECT_TRUE (action.perform());

        EXPECT_EQ (file.exists(), existed);
        EXPECT_EQ (file.isDirectory(), wasFolder);
        EXPECT_EQ (bytesIn (fileBytes (file)), bytesIn (before));
    }
}

TEST (UndoActions, ADeleteMovesOnlyThePoolsOwnFilesAndUndoBringsThemBack)
{
    TemporaryLibrary library;
    const auto pool = library.root().getChildFile ("Patches");
    const auto scratch = library.root().getChildFile ("Temp");
    ASSERT_TRUE (pool.createDirectory());
    // The targets of the refused paths are real files or folders, such as sub/x.qptc and the x
    // beside the pool. A case that moves nothing therefore shows that the path was refused, not
    // that there was nothing to find.
    ASSERT_TRUE (pool.getChildFile ("good.qptc").replaceWithText ("good"));
    ASSERT_TRUE (pool.getChildFile ("also.qptc").replaceWithText ("also"));
    ASSERT_TRUE (pool.getChildFile ("sub").getChildFile ("x.qptc").create().wasOk());
    ASSERT_TRUE (pool.getChildFile ("folder.qptc").createDirectory());
    ASSERT_TRUE (library.root().getChildFile ("x").replaceWithText ("outside the pool"));

    const auto node = [] (const juce::String& filename)
    {
        juce::ValueTree n ("Patch");
        n.setProperty ("filename", filename, nullptr);
        return n;
    };

    struct Case
    {
        const char* what;
        juce::ValueTree node;
        std::vector<juce::String> moved;
    };

    // The outer group lists good.qptc, a nested group holding also.qptc, and a path out of the
    // pool. Only good.qptc may move, so a nested group's files are not covered by the action of
    // the group around it.
    juce::ValueTree nested ("PatchGroup");
    nested.appendChild (node ("also.qptc"), nullptr);
    juce::ValueTree group ("PatchGroup");
    group.appendChild (node ("good.qptc"), nullptr);
    group.appendChild (nested, nullptr);
    group.appendChild (node ("../x"), nullptr);

    // The absolute path names the pool's own good.qptc, which the plain name is allowed to move.
    // It is refused for its form, not for the place it leads to.
    const Case cases[] = {
        {"no filename", juce::ValueTree ("Patch"), {}},
        {"an empty filename", node (""), {}},
        {"the folder above", node (".."), {}},
        {"a path upwards", node ("../x"), {}},
        {"a path into a sub-folder", node ("sub/x.qptc"), {}},
        {"an absolute path", node (pool.getChildFile ("good.qptc").getFullPathName()), {}},
        {"a folder of the pool", node ("folder.qptc"), {}},
        {"a missing file", node ("gone.qptc"), {}},
        {"a patch", node ("good.qptc"), {"good.qptc"}},
        {"a group: its patches, not its nested group", group, {"good.qptc"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeletePoolItemUndoAction action (c.node, pool, scratch);
        ASSERT_TRUE (action.perform());
        // The test does not make this folder itself. It has to exist after perform even in the
        // cases that move no file.
        EXPECT_TRUE (scratch.isDirectory());
        EXPECT_EQ (action.getMovedNames(), c.moved);

        for (const auto& name : c.moved)
        {
            EXPECT_FALSE (pool.getChildFile (name).exists());
            EXPECT_TRUE (scratch.getChildFile (name).existsAsFile());
        }

        ASSERT_TRUE (action.undo());
        // The full state is checked after every case because all cases share one pool. A file that
        // an undo failed to bring back would spoil the cases after it.
        EXPECT_EQ (pool.getChildFile ("good.qptc").loadFileAsString(), "good");
        EXPECT_EQ (pool.getChildFile ("also.qptc").loadFileAsString(), "also");
        EXPECT_TRUE (pool.getChildFile ("sub").getChildFile ("x.qptc").existsAsFile());
        EXPECT_TRUE (pool.getChildFile ("folder.qptc").isDirectory());
        EXPECT_EQ (library.root().getChildFile ("x").loadFileAsString(), "outside the pool");
        EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // A file that left the scratch folder meanwhile is skipped on undo.
    DeletePoolItemUndoAction action (node ("good.qptc"), pool, scratch);
    action.perform();
    ASSERT_TRUE (scratch.getChildFile ("good.qptc").deleteFile());
    // The undo still reports success with its file gone, which keeps the history usable for the
    // other steps.
    EXPECT_TRUE (action.undo());
    EXPECT_FALSE (pool.getChildFile ("good.qptc").exists());
}

TEST (UndoActions, ATenItemDeleteIsUndoneWholeAndTheIndexIsSavedLast)
{
    TemporaryLibrary library;
    FakeLibraryController controller;
    // The limits are ten units and at least one transaction. JUCE counts an action as ten units
    // unless it says otherwise, so a delete of many actions goes far past the limit and survives
    // only because the newest transaction is kept whole.
    juce::UndoManager undo (10, 1);
    PatchPoolStore store (library.root(), library.legacy(), controller, undo);
    ASSERT_TRUE (store.open().wasOk());

    std::vector<DevicePatch> patches;
    for (int i = 0; i < 12; ++i)
        patches.push_back (makePatch ("P" + std::to_string (i)));
    // These hold pointers into patches, so patches must have its final size by now. Another
    // push_back could move its elements and leave the pointers dangling.
    std::vector<DevicePatch*> first, second;
    for (int i = 0; i < 6; ++i)
        first.push_back (&patches[(size_t)i]);
    for (int i = 6; i < 12; ++i)
        second.push_back (&patches[(size_t)i]);
    juce::String a = "A", b = "B";
    ASSERT_TRUE (store.addGroup (first, -1, false, a).wasOk());
    ASSERT_TRUE (store.addGroup (second, -1, false, b).wasOk());

    // A ValueTree is a handle to shared data, so a plain assignment would follow the delete. The
    // deep copy keeps the state to compare with.
    const auto before = store.getRoot().createCopy();
    const auto filesBefore = fileNames (store.getPatchesFolder());

    // Group A whole, one of its patches again, and four patches of B: ten entries.
    auto root = store.getRoot();
    // Six handles stand for ten files: P0 to P5 through group A, with P2 named a second time on
    // its own, and P6 to P9 from group B. P2 must not be moved or counted twice.
    std::vector<juce::ValueTree> selection{root.getChild (0), root.getChild (0).getChild (2)};
    for (int i = 0; i < 4; ++i)
        selection.push_back (root.getChild (1).getChild (i));

    ASSERT_TRUE (store.deleteEntries (selection).wasOk());
    EXPECT_EQ (childNames (root), std::vector<std::string>{"B"});
    EXPECT_EQ (childNames (root.getChild (0)), (std::vector<std::string>{"P10", "P11"}));
    EXPECT_EQ (fileNames (store.getScratchFolder()).size(), 10u);
    EXPECT_EQ (fileBytes (store.getIndexFile()), treeBytes (root));

    // One call has to restore both the group and the single patches, so the delete must be
    // recorded as one transaction.
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (root.isEquivalentTo (before));
    EXPECT_EQ (fileNames (store.getPatchesFolder()), filesBefore);
    EXPECT_EQ (fileNames (store.getScratchFolder()).size(), 0u);
    EXPECT_EQ (fileBytes (store.getIndexFile()), treeBytes (before)); // saved after the tree was whole
    // Adding the two groups came before the delete, and nothing of it can be undone any more.
    EXPECT_FALSE (undo.canUndo());
}

TEST (UndoActions, ANewPoolFileIsDeletedOnUndoAndAFolderIsLeftAlone)
{
    TemporaryLibrary library;
    const auto file = library.root().getChildFile ("new.qptc");
    // The file exists before the action is built. Perform has only to succeed and leave it there;
    // deleting it is the work of undo.
    ASSERT_TRUE (file.create().wasOk());
    DummyFileCreateUndoAction created (file);
    EXPECT_TRUE (created.perform());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (created.undo());
    EXPECT_FALSE (file.exists());

    const auto folder = library.root().getChildFile ("dir.qptc");
    // Creating the inner file also creates dir.qptc as its parent folder. Undo must tell the
    // folder from a file, or it would take the contents along.
    ASSERT_TRUE (folder.getChildFile ("inside").create().wasOk());
    DummyFileCreateUndoAction notAFile (folder);
    EXPECT_TRUE (notAFile.undo());
    EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());
}

TEST (UndoActions, CopyToDeviceIsUndoneWithTheSlotsNameCommentAndEffects)
{
    TemporaryLibrary library;
    FakeLibraryController controller;
    controller.setPatches (pedalList());
    const auto file = writeBlock (library.root().getChildFile ("Pool-1.qptc"),
                                  makePatch ("Pool", "from the pool", {0x02000020, 0x02000030, 0}));

    struct Case
    {
        int slot;
        uint32_t target;
    };

    // A negative slot falls back to slot 0, whatever its value: -1 and -7 both write there. Slot 3
    // is taken as it is.
    for (const auto& c : {Case{3, 3}, Case{-1, 0}, Case{-7, 0}})
    {
        SCOPED_TRACE (c.slot);
        controller.setPatches (pedalList());
        // Cleared after the list is set, so that the written slots below come from this action
        // alone.
        controller.clearRecords();
        const auto before = describe (controller.getPatchesCopy()[c.target]);

        WritePatchToDeviceUndoAction action (controller, file, c.slot);
        ASSERT_TRUE (action.perform());
        EXPECT_EQ (controller.getWrittenSlots(), std::vector<uint32_t>{c.target});
        EXPECT_EQ (describe (controller.getPatchesCopy()[c.target]), "Pool|from the pool|33554464,33554480,0,");

        ASSERT_TRUE (action.undo());
        // The second entry is the undo: it writes the old patch back to the slot that perform
        // wrote to, including where -1 became 0.
        EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{c.target, c.target}));
        const auto after = controller.getPatchesCopy()[c.target];
        EXPECT_EQ (describe (after), before);
        // The block is checked besides the fields, since describe() would not notice old fields
        // over a block that still holds the pool's patch.
        EXPECT_EQ (blockText (*after.rawBlock),
                   "Slot " + std::to_string (c.target) + "|c " + std::to_string (c.target));
        EXPECT_EQ (controller.getCalls().back(), "WritePatch " + std::to_string (c.target) + " store");
    }

    // A slot outside the list: nothing is written, and the undo writes nothing either.
    controller.clearRecords();
    // The list has ten slots, so 50 is past its end. Unlike a negative slot it is not moved to
    // slot 0.
    WritePatchToDeviceUndoAction outside (controller, file, 50);
    EXPECT_TRUE (outside.perform());
    EXPECT_TRUE (outside.undo());
    EXPECT_TRUE (controller.getWrittenSlots().empty());
}

TEST (UndoActions, ARenameOfAPedalPatchSwapsBackAndForth)
{
    FakeLibraryController controller;
    controller.setPatches (pedalList());

    // The last character takes three bytes in UTF-8. The wrapper tells juce::String so, because it
    // expects a plain char pointer to hold ASCII.
    ChangeDevicePatchNameComment rename (controller, 4, "Renamed", juce::CharPointer_UTF8 ("ok \xe9\x9f\xb3"), false);
    ASSERT_TRUE (rename.perform());
    auto patch = controller.getPatchesCopy()[4];
    EXPECT_EQ (patch.name, "Renamed");
    EXPECT_EQ (patch.comment, "ok \xe9\x9f\xb3");
    EXPECT_EQ (blockText (*patch.rawBlock), "Renamed|ok \xe9\x9f\xb3");

    ASSERT_TRUE (rename.undo());
    patch = controller.getPatchesCopy()[4];
    EXPECT_EQ (describe (patch), describe (pedalList()[4]));
    EXPECT_EQ (blockText (*patch.rawBlock), "Slot 4|c 4");

    ASSERT_TRUE (rename.perform());
    EXPECT_EQ (controller.getPatchesCopy()[4].name, "Renamed");
    // Perform, undo and the second perform each write the whole patch, which makes three entries
    // for slot 4.
    EXPECT_EQ (controller.getWrittenSlots(), (std::vector<uint32_t>{4, 4, 4}));

    // Name only: the name goes as edits, the list learns it, no patch is written.
    controller.clearRecords();
    ChangeDevicePatchNameComment live (controller, 2, "Live", "c 2", true);
    ASSERT_TRUE (live.perform());
    EXPECT_EQ (controller.getPatchesCopy()[2].name, "Live");
    // The list is updated before the name is sent. A name-only write appears among the calls but
    // not among the written slots, so the last check of this part can expect those to be empty.
    EXPECT_EQ (controller.getCalls(), (std::vector<std::string>{"updatePatch 2", "WritePatch 2 nameOnly"}));
    ASSERT_TRUE (live.undo());
    EXPECT_EQ (controller.getPatchesCopy()[2].name, "Slot 2");
    EXPECT_TRUE (controller.getWrittenSlots().empty());

    // A slot outside the list changes nothing.
    ChangeDevicePatchNameComment outside (controller, 99, "X", "", false);
    EXPECT_TRUE (outside.perform());
    // The list must not grow to make room for slot 99.
    EXPECT_EQ (controller.getPatchesCopy().size(), 10u);
}
