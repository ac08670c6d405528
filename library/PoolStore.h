#pragma once

#include "library/PoolIndexFile.h"
#include "library/patches/Serializable.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** What the library's pool stores share: one folder of the library ("Patches",
    "ImpulseResponses") with the files of the pool and the index tree beside them, "Temp" for
    the files of deleted items, the tree's root ("PoolRoot") and the undo manager that every
    edit goes through. Message thread; no lock; blocks for file I/O. */
class PoolStore : public Serializable
{
public:
    /** "Temp" below the library root: files of deleted items until undo brings them back. */
    juce::File getScratchFolder() const;

    /** The index file inside the pool's folder. */
    juce::File getIndexFile() const;

    /** Makes the pool's folder when missing, then deserialize. The result tells the panel why
        the index was refused. */
    juce::Result open();

    /** The root of the tree ("PoolRoot"). */
    juce::ValueTree getRoot() const { return root; }

    /** Writes the tree to the index file atomically; the failure in words otherwise (the file
        on disk then unchanged). */
    juce::Result serialize() override;

    /** Reads the tree from the index file; a new tree when there is none. A damaged index is
        refused with the reason, moved aside, and a new tree starts; the pool's files stay. */
    juce::Result deserialize() override;

    /** How the last deserialize went with the index file. */
    const PoolIndexFile& getIndex() const noexcept { return index; }

protected:
    /** A store over libraryRoot / folderName with the index file indexName in it. Touches no
        file yet. */
    PoolStore (juce::File libraryRoot, const juce::String& folderName, const juce::String& indexName,
               juce::UndoManager& undoManager);

    ~PoolStore() = default;

    /** The pool's folder below the library root. */
    juce::File getPoolFolder() const;

    /** The name of the next unnamed group: prefix and "GroupCount" (1 when missing), which
        then grows (not through the undo manager). */
    juce::String takeGroupName (const juce::String& prefix);

    /** Deletes the selection's entries (a group stands for its members) in one new
        transaction: the nodes leave the tree and their files move to "Temp", the empty groups
        of groupType go, the pool is saved; undo brings everything back and saves last. The
        save's result. */
    juce::Result deleteEntriesOf (const std::vector<juce::ValueTree>& selection, const juce::Identifier& groupType);

    juce::File libraryRoot;
    juce::UndoManager& undo;
    PoolIndexFile index;
    juce::ValueTree root;

private:
    juce::String folderName;
};
