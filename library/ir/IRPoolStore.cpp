/*
 * Keeps the WAV copies on disk and the nodes of the index in step. An import copies the file first
 * and adds a node only once the copy exists, with both steps recorded in the undo manager.
 * Questions about the selection go to PoolSelection, using the nodes the caller passes in. The
 * folder, the root, saving and the deletion of entries come from the PoolStore base.
 */
#include "library/ir/IRPoolStore.h"

#include "library/LibraryNames.h"
#include "library/PoolSelection.h"
#include "library/patches/DummyFileCreateUndoAction.h"
#include "library/patches/SerializeAction.h"

#include "device/AppUtils.h"

namespace
{
const juce::Identifier irType ("IR");
const juce::Identifier groupType ("IRGroup");
} // namespace

IRPoolStore::IRPoolStore (juce::File library, juce::UndoManager& u)
    : PoolStore (std::move (library), "ImpulseResponses", "IRPool.db", u)
{
}

bool IRPoolStore::addIRNode (const juce::File& source, juce::ValueTree parent, int position)
{
    if (!source.hasFileExtension (".wav") || !source.existsAsFile())
        return false;

    const auto folder = getIRFolder();
    // The time keeps repeated imports of one file apart: "Cab.wav" taken in at millisecond 1000
    // becomes "Cab-1000.wav". The display name set below stays "Cab".
    const auto stem = LibraryNames::toFileNameComponent (source.getFileNameWithoutExtension()) + "-" +
                      juce::String (juce::Time::currentTimeMillis());
    const auto copy = folder.getNonexistentChildFile (stem, ".wav", false);

    if (copy.getParentDirectory() != folder || !ensureFolder (folder) || !source.copyFileTo (copy) ||
        !copy.existsAsFile())
    {
        // Removes what a broken-off copy may have left, so no file stays behind without a node.
        copy.deleteFile();
        return false;
    }

    // Recorded before the node is added. Undo runs backwards, so the node leaves the tree before
    // its copy is deleted.
    undo.perform (new DummyFileCreateUndoAction (copy));

    juce::ValueTree node (irType);
    node.setProperty ("name", source.getFileNameWithoutExtension(), nullptr);
    node.setProperty ("filename", copy.getFileName(), nullptr);
    parent.addChild (node, position, &undo);
    return true;
}

IRPoolStore::AddOutcome IRPoolStore::addFiles (const std::vector<juce::File>& files, int position,
                                               juce::String& groupName, const std::vector<juce::ValueTree>& selection)
{
    AddOutcome outcome;
    undo.beginNewTransaction();
    // First, so that its undo, which runs last, saves the tree without the added nodes: an undo
    // from anywhere (the program's Undo command among them) leaves no node in the index whose
    // copy the undo deleted.
    undo.perform (new SerializeAction (*this));
    const auto selected = PoolSelection::nodes (root, selection);

    const auto add = [this, &outcome] (const juce::File& file, juce::ValueTree parent, int at)
    {
        if (addIRNode (file, parent, at))
            ++outcome.added;
        else if (file.hasFileExtension (".wav"))
            outcome.failed.add (file.getFullPathName());
    };

    if (files.size() == 1)
    {
        if (selected.empty())
        {
            add (files[0], root, position);
        }
        else
        {
            auto target = selected.front().getParent();
            // A selection decides the parent. With position -1 the new node takes the index of the
            // first selected node and pushes it down by one.
            add (files[0], target, position == -1 ? target.indexOf (selected.front()) : position);
        }
    }
    else
    {
        // The group is filled while still outside the tree, so nothing has to be taken out of the
        // root when every copy fails or the file list is empty.
        juce::ValueTree group (groupType);

        for (const auto& file : files)
            add (file, group, -1);

        if (group.getNumChildren() > 0)
        {
            // The name is taken only after a copy has succeeded, so a failed import uses up no
            // group number.
            if (groupName.isEmpty())
                groupName = takeGroupName ("New IR Group ");

            group.setProperty ("name", groupName, nullptr);

            // The group becomes a child of the root, so the selected node's index in its own
            // parent would not do; the index of its top-level entry is used.
            if (position == -1 && !selected.empty())
                position = PoolSelection::topLevelIndex (root, selected.front());

            root.addChild (group, position, &undo);
        }
    }

    if (outcome.added > 0)
        outcome.saved = serialize();

    return outcome;
}

juce::Result IRPoolStore::deleteSelected (const std::vector<juce::ValueTree>& selection)
{
    return deleteEntriesOf (selection, groupType);
}

void IRPoolStore::removeEmptyGroups (juce::ValueTree poolRoot, juce::UndoManager* undoManager)
{
    PoolSelection::removeEmptyGroups (poolRoot, groupType, undoManager);
}

void IRPoolStore::getSelectedIRFiles (const std::vector<juce::ValueTree>& selection, std::vector<juce::File>& files,
                                      std::vector<juce::String>& names, int maxCount)
{
    // Nothing is edited here. The new transaction separates the edits that follow from the earlier
    // ones, so that they are undone apart.
    undo.beginNewTransaction();
    const auto entries = getSelectedEntries (selection);

    // The limit applies to the entries looked at, not to the files found: with maxCount 2 and the
    // entries group, IR, IR, one file is returned.
    for (int i = 0; i < maxCount && i < (int)entries.size(); ++i)
    {
        const auto& entry = entries[(size_t)i];

        if (!entry.hasType (irType))
            continue;

        const auto file = LibraryNames::childInside (getIRFolder(), entry.getProperty ("filename").toString());

        if (file == juce::File())
            continue;

        files.push_back (file);
        names.push_back (entry.getProperty ("name").toString());
    }
}

int IRPoolStore::getNumSelectedIRs (const std::vector<juce::ValueTree>& selection) const
{
    // Counts entries of whatever type, so the number can be higher than that of the files
    // getSelectedIRFiles() returns.
    return (int)getSelectedEntries (selection).size();
}

std::vector<juce::ValueTree> IRPoolStore::getSelectedNodes (const std::vector<juce::ValueTree>& selection) const
{
    return PoolSelection::nodes (root, selection);
}

std::vector<juce::ValueTree> IRPoolStore::getSelectedEntries (const std::vector<juce::ValueTree>& selection) const
{
    return PoolSelection::entries (root, selection);
}
