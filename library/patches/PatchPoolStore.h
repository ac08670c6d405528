#pragma once

#include "library/LibraryController.h"
#include "library/PoolStore.h"

#include "device/DevicePatch.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Writes a new patch file into folder and returns it, also when writing failed (it then does
    not exist). Its name is prefix and the patch's name made one safe file-name component,
    then, with withTime, "-" and the current time in milliseconds since 1970, then ".qptc"; a
    name that exists already gets a number. The file holds exactly the patch's raw block; a
    patch without one writes nothing. Any thread; blocks for file I/O. */
juce::File writePatchFile (const DevicePatch& patch, const juce::File& folder, bool withTime,
                           const juce::String& prefix);

/** The patch pool's store: the "Patches" folder of the library with its ".qptc" files and the
    index tree "PatchPool.db" that arranges them in groups. The patch pool panel owns one and
    shows its tree; the news page hands downloaded patch files to importPatchFiles.

    The tree:
      "PoolRoot"   "name" "root", "GroupCount" (int, the number the next unnamed group takes)
      "PatchGroup" "name", "isBackup" 1 on backups; "Patch" children
      "Patch"      "name" (the patch's), "filename" (the file inside "Patches")

    Every edit is one transaction on the undo manager and ends with a save; the index reaches
    the disk with the first edit. The selection of the panel comes in as its nodes in tree
    order. Message thread; no lock; blocks for file I/O.
*/
class PatchPoolStore : public PoolStore
{
public:
    /** What an import did. */
    struct ImportOutcome
    {
        juce::StringArray imported;              // paths whose patch is now in the pool
        juce::StringArray refused;               // ".qptc" paths that did not load or could not be written
        juce::Result saved = juce::Result::ok(); // the save of the index (ok when nothing changed)
    };

    /** A store over libraryRoot ("Patches", "Temp") that imports the legacy library below
        legacyRoot; the panel passes AppUtils::GetLibraryFolder and AppUtils::GetLegacyFolder.
        controller names the device for backups. Touches no file yet. */
    PatchPoolStore (juce::File libraryRoot, juce::File legacyRoot, LibraryController& controller,
                    juce::UndoManager& undoManager);

    /** "Patches" below the library root (the index file is "PatchPool.db" in it). */
    juce::File getPatchesFolder() const { return getPoolFolder(); }

    /** The patch file of a "Patch" node: "Patches" / its "filename", or juce::File() when the
        name is not a plain file name. */
    juce::File fileOf (const juce::ValueTree& patchNode) const;

    /** Sets "name" (the patch's) and "filename" (the file's name) of a "Patch" node from a patch
        file, without the undo manager; false, the node unchanged, when the file does not load. */
    static bool fillPatchNode (const juce::File& file, juce::ValueTree& node);

    /** Writes the patch as a new file and inserts its "Patch" node into parent at index (-1 at
        the end), through the undo manager (undo deletes the file). A written file that does not
        load back is deleted and nothing is added; false then, and when nothing was written. */
    bool addPatchToGroup (const DevicePatch& patch, juce::ValueTree parent, int index);

    /** Adds the patches, in one new transaction, as one loose patch (exactly one) or as a new
        group: "New Patch Group n" (n from "GroupCount", which then grows) or for backups
        "Backup_<device>_<%Y%m%d_%H_%M>" with "isBackup" 1, unless name is given; name hands the
        name back. Placed at index, or with -1 beside the selection's first node (a backup with
        -1 at the end). Then saves; the save's result. Undoing the transaction saves again. */
    juce::Result addGroup (const std::vector<DevicePatch*>& patches, int index, bool backup, juce::String& name,
                           const std::vector<juce::ValueTree>& selection = {});

    /** Removes through undo every "PatchGroup" without patches at any depth below root. */
    static void removeEmptyGroups (juce::ValueTree root, juce::UndoManager* undo);

    /** Loads the ".qptc" files among the paths (letter case ignored) in natural order and adds
        them with addGroup at the end of the root; other files are ignored, files that do not
        load are refused. Nothing changes, and nothing is saved, when none loads. */
    ImportOutcome importPatchFiles (const juce::StringArray& paths, const juce::String& groupName, bool backup,
                                    const std::vector<juce::ValueTree>& selection = {});

    /** The one-time import of the legacy library ("Patch" / "Pool" and "Patch" / "Backup" below
        the legacy root): each sub-folder of "Pool" a group named after it without extension,
        each loose file a loose patch, each sub-folder of "Backup" a backup; names beginning with
        "." are skipped (not the sub-folders of "Backup"). Deletes only the files it imported
        once the pool was saved, and a folder only once it is empty; files that did not load and
        other files stay. */
    ImportOutcome importLegacyPatches();

    /** Deletes the selection's entries (a group stands for its patches) in one transaction: the
        nodes leave the tree and their files move to "Temp", empty groups go, the pool is saved;
        undo brings everything back and saves last. The save's result. */
    juce::Result deleteEntries (const std::vector<juce::ValueTree>& selection);

private:
    juce::Result addPatches (const std::vector<DevicePatch*>& patches, int index, bool backup, juce::String& name,
                             const std::vector<juce::ValueTree>& selection, std::vector<bool>& added);
    void importLegacyFolder (const juce::File& folder, bool backups, ImportOutcome& outcome);

    juce::File legacyRoot;
    LibraryController& controller;
};
