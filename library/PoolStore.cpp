/*
 * Keeps one pool's tree in step with its index file and deletes items in a way that undo can
 * reverse for both nodes and files. open() leads to deserialize(), which goes through the index
 * object to fill root; serialize() writes root back. deleteEntriesOf() joins tree edits, file
 * moves and saving in one transaction and relies on undo running the actions in reverse order.
 */
#include "library/PoolStore.h"

#include "library/PoolSelection.h"
#include "library/patches/DeletePoolItemUndoAction.h"
#include "library/patches/SerializeAction.h"

#include "device/AppUtils.h"

// index is built from the member libraryRoot because the parameter has been moved from by then, so
// the class must keep declaring libraryRoot ahead of index.
PoolStore::PoolStore (juce::File library, const juce::String& folder, const juce::String& indexName,
                      juce::UndoManager& undoManager)
    : libraryRoot (std::move (library)), undo (undoManager),
      index (libraryRoot.getChildFile (folder).getChildFile (indexName)), root (PoolIndexFile::makeEmptyTree()),
      folderName (folder)
{
}

juce::File PoolStore::getPoolFolder() const
{
    return libraryRoot.getChildFile (folderName);
}

juce::File PoolStore::getScratchFolder() const
{
    return libraryRoot.getChildFile ("Temp");
}

juce::File PoolStore::getIndexFile() const
{
    return index.getFile();
}

juce::Result PoolStore::open()
{
    if (!getPoolFolder().isDirectory())
        ensureFolder (getPoolFolder());

    return deserialize();
}

juce::Result PoolStore::serialize()
{
    return index.save (root);
}

juce::Result PoolStore::deserialize()
{
    return index.open (root);
}

juce::String PoolStore::takeGroupName (const juce::String& prefix)
{
    // With no "GroupCount" yet, the first call returns the prefix with 1 and stores 2. Undoing the
    // new group does not give its number back.
    const int n = root.getProperty ("GroupCount", 1);
    root.setProperty ("GroupCount", n + 1, nullptr);
    return prefix + juce::String (n);
}

juce::Result PoolStore::deleteEntriesOf (const std::vector<juce::ValueTree>& selection,
                                         const juce::Identifier& groupType)
{
    undo.beginNewTransaction();
    const auto entries = PoolSelection::entries (root, selection);
    // Performed first so that its undo runs last, once the nodes and files are back.
    undo.perform (new SerializeAction (*this));

    // Last to first, so that undo puts earlier siblings back first and each recorded index fits
    // again.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        auto parent = it->getParent();

        // An entry that is listed twice has already lost its parent on the second visit.
        if (!parent.isValid())
            continue;

        parent.removeChild (*it, &undo);
        undo.perform (new DeletePoolItemUndoAction (*it, getPoolFolder(), getScratchFolder()));
    }

    PoolSelection::removeEmptyGroups (root, groupType, &undo);
    return serialize();
}
