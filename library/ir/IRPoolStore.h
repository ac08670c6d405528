#pragma once

#include "library/PoolStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The impulse-response pool's store: the WAV copies in the library's "ImpulseResponses"
    folder and the index tree "IRPool.db" that names and groups them. The impulse-response pool
    panel owns one and shows its tree; the slot table takes the selected files from it.

    The tree:
      "PoolRoot" "name" "root", "GroupCount" (int, the number the next unnamed group takes)
      "IRGroup"  "name"; "IR" children (groups may also hold groups)
      "IR"       "name" (the display name), "filename" (the copy inside "ImpulseResponses")

    Every edit is one transaction on the undo manager and ends with a save; the index reaches
    the disk with the first edit. The selection of the panel comes in as its nodes in tree
    order. Message thread; no lock; blocks for file I/O.
*/
class IRPoolStore : public PoolStore
{
public:
    /** What an import did. */
    struct AddOutcome
    {
        int added = 0;                           // impulse responses now in the pool
        juce::StringArray failed;                // ".wav" files that could not be copied
        juce::Result saved = juce::Result::ok(); // the save of the index (ok when nothing changed)
    };

    /** A store over libraryRoot ("ImpulseResponses", "Temp"); the panel passes
        AppUtils::GetLibraryFolder. Touches no file yet. */
    IRPoolStore (juce::File libraryRoot, juce::UndoManager& undoManager);

    /** "ImpulseResponses" below the library root (the index file is "IRPool.db" in it). */
    juce::File getIRFolder() const { return getPoolFolder(); }

    /** Imports WAV files in one transaction: one file goes in as an "IR" at index of the root,
        or, with something selected, into the parent of the selection's first node (at its
        position when index is -1); several files go into a new group, named groupName or, when
        that is empty, "New IR Group n" (n from "GroupCount", which then grows; groupName hands
        the name back), placed at index (with -1 and a selection, at the position of the first
        node's top-level entry). A group is added only when at least one copy succeeded. Then
        saves, unless nothing was added. */
    AddOutcome addFiles (const std::vector<juce::File>& files, int index, juce::String& groupName,
                         const std::vector<juce::ValueTree>& selection = {});

    /** Copies one ".wav" file (letter case ignored) into "ImpulseResponses" as its name, "-" and
        the time in milliseconds (made unique), and inserts its "IR" node into parent at index
        (-1 appends) through the undo manager (undo deletes the copy). False, and nothing added,
        for another extension or a failed copy. */
    bool addIRNode (const juce::File& source, juce::ValueTree parent, int index);

    /** Deletes the selection's entries in one transaction: the nodes leave the tree, their WAV
        files move to "Temp", empty groups go, the pool is saved; undo brings everything back and
        saves last. The save's result. */
    juce::Result deleteSelected (const std::vector<juce::ValueTree>& selection);

    /** Removes through undo every "IRGroup" without children at any depth below root. */
    static void removeEmptyGroups (juce::ValueTree root, juce::UndoManager* undo);

    /** Begins a new transaction; then, for each of the first maxCount entries of the selection
        that is an "IR" node, appends its copy in "ImpulseResponses" to files and its "name" to
        names (an entry whose "filename" is not a plain file name is passed over). */
    void getSelectedIRFiles (const std::vector<juce::ValueTree>& selection, std::vector<juce::File>& files,
                             std::vector<juce::String>& names, int maxCount);

    /** The number of entries of the selection. */
    int getNumSelectedIRs (const std::vector<juce::ValueTree>& selection) const;

    /** The selection's nodes that lie in this pool, in the given order. */
    std::vector<juce::ValueTree> getSelectedNodes (const std::vector<juce::ValueTree>& selection) const;

    /** The selection's entries: a selected group stands for its children, a child of a
        selected group counts once. */
    std::vector<juce::ValueTree> getSelectedEntries (const std::vector<juce::ValueTree>& selection) const;
};
