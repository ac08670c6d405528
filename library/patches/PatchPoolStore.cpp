/*
 * Turns patches into files in the pool folder and nodes in the index tree, and brings in patch
 * files from outside. Direct adds, file imports and the legacy import all end in addPatches, which
 * opens a transaction, registers the save action, adds the nodes and then saves. For each patch
 * addPatchToGroup writes the file with writePatchFile and reads it back with fillPatchNode before
 * a node enters the tree. The order of actions within a transaction matters, because undo runs
 * them in reverse.
 */
#include "library/patches/PatchPoolStore.h"

#include "library/LibraryNames.h"
#include "library/PoolSelection.h"
#include "library/patches/DummyFileCreateUndoAction.h"
#include "library/patches/SerializeAction.h"

#include "device/AppUtils.h"
#include "device/PatchCodec.h"

#include <memory>

namespace
{
const juce::Identifier patchType ("Patch");
const juce::Identifier groupType ("PatchGroup");

/** The folder's entries, files or folders, in natural order of their names. */
juce::Array<juce::File> entriesOf (const juce::File& folder, int what)
{
    auto found = folder.findChildFiles (what, false, "*");
    juce::StringArray names;

    for (const auto& f : found)
        names.add (f.getFileName());

    // Natural order puts "2" before "10", so imported patches keep the numbering of their file
    // names.
    names.sortNatural();
    juce::Array<juce::File> sorted;

    for (const auto& n : names)
        sorted.add (folder.getChildFile (n));

    return sorted;
}

/** Deletes every empty folder at or below folder, deepest first. */
void removeEmptyFolders (const juce::File& folder)
{
    // Subfolders go first, so a folder that held nothing but empty folders is itself empty when
    // tested below. One remaining file keeps its folder and all the folders above it.
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*"))
        removeEmptyFolders (sub);

    if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();
}
} // namespace

juce::File writePatchFile (const DevicePatch& patch, const juce::File& folder, bool withTime,
                           const juce::String& prefix)
{
    auto stem = LibraryNames::toFileNameComponent (prefix + LibraryNames::fromPatchText (patch.name));

    if (withTime)
        stem << "-" << juce::String (juce::Time::currentTimeMillis());

    auto file = LibraryNames::childInside (folder, stem + ".qptc");

    if (file == juce::File())
        return {};

    if (file.exists())
        file = file.getNonexistentSibling (false);

    // The path comes back although nothing was written, so callers must test whether the file
    // exists.
    if (patch.rawBlock == nullptr || patch.rawBlock->isEmpty() || !ensureFolder (folder))
        return file;

    // The inner scope closes the stream before the file may be deleted below; Windows would refuse
    // to delete a file that is still open.
    bool written = false;
    {
        juce::FileOutputStream out (file, 32768);

        if (out.openedOk())
        {
            written = out.write (patch.rawBlock->getData(), patch.rawBlock->getSize());
            // Small blocks stay in the 32768-byte buffer until the flush, so a full disk may show
            // only in the status afterwards.
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // A partly written file must not remain, since callers take an existing file as success.
    if (!written)
        file.deleteFile();

    return file;
}

//==============================================================================
PatchPoolStore::PatchPoolStore (juce::File library, juce::File legacy, LibraryController& c, juce::UndoManager& u)
    : PoolStore (std::move (library), "Patches", "PatchPool.db", u), legacyRoot (std::move (legacy)), controller (c)
{
}

juce::File PatchPoolStore::fileOf (const juce::ValueTree& patchNode) const
{
    return LibraryNames::childInside (getPatchesFolder(), patchNode.getProperty ("filename").toString());
}

bool PatchPoolStore::fillPatchNode (const juce::File& file, juce::ValueTree& node)
{
    DevicePatch patch;

    if (!loadPatchFile (file, patch))
        return false;

    // No undo is needed when addPatchToGroup calls this: the node has no parent yet, and undoing
    // its insertion removes it whole.
    node.setProperty ("name", LibraryNames::fromPatchText (patch.name), nullptr);
    node.setProperty ("filename", file.getFileName(), nullptr);
    return true;
}

bool PatchPoolStore::addPatchToGroup (const DevicePatch& patch, juce::ValueTree parent, int position)
{
    const auto file = writePatchFile (patch, getPatchesFolder(), true, {});

    if (!file.existsAsFile())
        return false;

    juce::ValueTree node (patchType);

    // Reading the file back proves that it loads, and gives the node the name that the file really
    // holds.
    if (!fillPatchNode (file, node))
    {
        file.deleteFile();
        return false;
    }

    // Registered before the node is inserted, so that undo first takes the node out and then
    // deletes its file. The undo manager owns the action.
    undo.perform (new DummyFileCreateUndoAction (file));
    parent.addChild (node, position, &undo);
    return true;
}

juce::Result PatchPoolStore::addGroup (const std::vector<DevicePatch*>& patches, int position, bool backup,
                                       juce::String& name, const std::vector<juce::ValueTree>& selection)
{
    std::vector<bool> added;
    return addPatches (patches, position, backup, name, selection, added);
}

juce::Result PatchPoolStore::addPatches (const std::vector<DevicePatch*>& patches, int position, bool backup,
                                         juce::String& name, const std::vector<juce::ValueTree>& selection,
                                         std::vector<bool>& added)
{
    undo.beginNewTransaction();
    const auto selected = PoolSelection::nodes (root, selection);
    // Parallel to patches: added[i] tells whether patches[i] got both a file and a node. Null
    // entries stay false.
    added.assign (patches.size(), false);

    // A single null patch changes nothing, so it returns before any action is registered or saved.
    if (patches.size() == 1 && patches[0] == nullptr)
        return juce::Result::ok();

    // First, so that its undo, which runs last, saves the tree without the added nodes: an
    // undo from anywhere (the program's Undo command among them) leaves no node in the index
    // whose file the undo deleted.
    undo.perform (new SerializeAction (*this));

    if (patches.size() == 1)
    {
        if (selected.empty())
        {
            added[0] = addPatchToGroup (*patches[0], root, position);
        }
        else
        {
            const auto& anchor = selected.front();
            auto parent = anchor.getParent();
            // The patch joins the parent of the first selected node, which may be a group. With -1
            // it takes that node's place: an anchor at index 2 moves to 3 and the new patch sits
            // at 2.
            added[0] = addPatchToGroup (*patches[0], parent, position == -1 ? parent.indexOf (anchor) : position);
        }

        return serialize();
    }

    juce::ValueTree group (groupType);

    if (!backup)
    {
        if (name.isEmpty())
            name = takeGroupName ("New Patch Group ");

        group.setProperty ("name", name, nullptr);
    }
    else
    {
        if (name.isEmpty())
            name = "Backup_" + juce::String::fromUTF8 (controller.getDeviceName().c_str()) + "_" +
                   juce::Time::getCurrentTime().formatted ("%Y%m%d_%H_%M");

        group.setProperty ("name", name, nullptr);
        group.setProperty ("isBackup", 1, nullptr);
    }

    // The group is filled while still detached, so listeners on root see one finished group arrive
    // instead of one change for each patch.
    for (size_t i = 0; i < patches.size(); ++i)
        if (patches[i] != nullptr)
            added[i] = addPatchToGroup (*patches[i], group, -1);

    // A group goes directly below root, so the position must count root's children even when the
    // selected patch lies inside a group. A backup keeps -1 and is appended.
    if (position == -1 && !selected.empty() && !backup)
        position = PoolSelection::topLevelIndex (root, selected.front());

    root.addChild (group, position, &undo);
    return serialize();
}

void PatchPoolStore::removeEmptyGroups (juce::ValueTree poolRoot, juce::UndoManager* undoManager)
{
    PoolSelection::removeEmptyGroups (poolRoot, groupType, undoManager);
}

PatchPoolStore::ImportOutcome PatchPoolStore::importPatchFiles (const juce::StringArray& paths,
                                                                const juce::String& groupName, bool backup,
                                                                const std::vector<juce::ValueTree>& selection)
{
    ImportOutcome outcome;
    auto sorted = paths;
    sorted.sortNatural();

    std::vector<std::unique_ptr<DevicePatch>> loaded;
    juce::StringArray loadedPaths;

    for (const auto& path : sorted)
    {
        const juce::File file (path);

        if (!file.hasFileExtension (".qptc"))
            continue;

        auto patch = std::make_unique<DevicePatch>();

        if (!loadPatchFile (file, *patch))
        {
            outcome.refused.add (path);
            continue;
        }

        loaded.push_back (std::move (patch));
        // Grows together with loaded, so that an index into one fits the other; files skipped or
        // refused above are in neither.
        loadedPaths.add (path);
    }

    if (loaded.empty())
        return outcome;

    // These are borrowed pointers; loaded owns the patches and must outlive the call to
    // addPatches.
    std::vector<DevicePatch*> pointers;
    for (auto& p : loaded)
        pointers.push_back (p.get());

    auto name = groupName;
    std::vector<bool> added;
    outcome.saved = addPatches (pointers, root.getNumChildren(), backup, name, selection, added);

    // A patch that loaded but could not be written to the pool is refused here. Imported means
    // that the node is in the tree, even when saving the index failed, so callers that act on the
    // sources must check saved as well.
    for (size_t i = 0; i < added.size(); ++i)
        (added[i] ? outcome.imported : outcome.refused).add (loadedPaths[(int)i]);

    return outcome;
}

void PatchPoolStore::importLegacyFolder (const juce::File& folder, bool backups, ImportOutcome& outcome)
{
    const auto importPaths = [this, &outcome] (const juce::StringArray& paths, const juce::String& name, bool backup)
    {
        auto result = importPatchFiles (paths, name, backup);
        outcome.refused.addArray (result.refused);

        if (result.saved.failed())
        {
            // Only failures are stored, so a later folder that saves well does not hide an earlier
            // failure.
            outcome.saved = result.saved;
            return; // not saved: the sources are the only record of these patches
        }

        outcome.imported.addArray (result.imported);

        // Sources are deleted only now, when the pool holds copies of them and the index is on
        // disk.
        for (const auto& path : result.imported)
            juce::File (path).deleteFile();
    };

    const auto visibleFiles = [] (const juce::File& dir)
    {
        juce::StringArray paths;

        // Files whose names begin with a dot are not imported and stay, which also keeps their
        // folder from being removed at the end.
        for (const auto& f : entriesOf (dir, juce::File::findFiles))
            if (!f.getFileName().startsWithChar ('.'))
                paths.add (f.getFullPathName());

        return paths;
    };

    // The list is complete before the first import, so deleting sources does not disturb the loop.
    // Each entry is imported as its own transaction with its own save, and a failure in one does
    // not stop the next.
    for (const auto& entry :
         entriesOf (folder, backups ? juce::File::findDirectories : juce::File::findFilesAndDirectories))
    {
        if (!backups && entry.getFileName().startsWithChar ('.'))
            continue;

        if (entry.isDirectory())
        {
            const auto paths = visibleFiles (entry);

            if (!paths.isEmpty())
                importPaths (paths, entry.getFileNameWithoutExtension(), backups);
        }
        else
        {
            // A loose file of another type comes back from importPatchFiles with an empty outcome,
            // so it is neither reported nor deleted.
            importPaths (juce::StringArray (entry.getFullPathName()), {}, false);
        }
    }

    removeEmptyFolders (folder);
}

PatchPoolStore::ImportOutcome PatchPoolStore::importLegacyPatches()
{
    ImportOutcome outcome;
    const auto patchFolder = legacyRoot.getChildFile ("Patch");

    if (patchFolder.getChildFile ("Pool").isDirectory())
        importLegacyFolder (patchFolder.getChildFile ("Pool"), false, outcome);

    if (patchFolder.getChildFile ("Backup").isDirectory())
        importLegacyFolder (patchFolder.getChildFile ("Backup"), true, outcome);

    // Since imported files and emptied folders are gone by now, a further call finds only what was
    // left behind.
    return outcome;
}

juce::Result PatchPoolStore::deleteEntries (const std::vector<juce::ValueTree>& selection)
{
    return deleteEntriesOf (selection, groupType);
}
