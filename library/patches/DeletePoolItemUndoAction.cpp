/*
 * Carries the removal of a pool node over to the disk. perform() moves the files and notes in
 * movedNames which moves succeeded; undo() goes by that list alone. A file that fails to move is
 * passed over, so a partly moved group can still be brought back.
 */
#include "library/patches/DeletePoolItemUndoAction.h"

#include "library/LibraryNames.h"

#include "device/AppUtils.h"

DeletePoolItemUndoAction::DeletePoolItemUndoAction (juce::ValueTree n, juce::File pool, juce::File scratch)
    : node (std::move (n)), poolFolder (std::move (pool)), scratchFolder (std::move (scratch))
{
}

bool DeletePoolItemUndoAction::perform()
{
    // A redo starts a fresh list, so names from an earlier run do not linger.
    movedNames.clear();

    if (!scratchFolder.isDirectory() && !ensureFolder (scratchFolder))
        return true;

    std::vector<juce::ValueTree> taken;

    // A node with children counts as a group, and only its childless children are taken.
    if (node.getNumChildren() > 0)
    {
        for (const auto& child : node)
            if (child.getNumChildren() == 0)
                taken.push_back (child);
    }
    else
    {
        taken.push_back (node);
    }

    for (const auto& item : taken)
    {
        const auto name = item.getProperty ("filename").toString();
        const auto source = LibraryNames::childInside (poolFolder, name);
        const auto target = LibraryNames::childInside (scratchFolder, name);

        // An empty File marks a name that was turned down. A folder at the target is excluded
        // because moveFileTo first deletes what is there.
        if (source == juce::File() || target == juce::File() || !source.existsAsFile() || target.isDirectory())
            continue;

        if (source.moveFileTo (target))
            movedNames.push_back (name);
    }

    return true;
}

bool DeletePoolItemUndoAction::undo()
{
    for (const auto& name : movedNames)
    {
        const auto source = LibraryNames::childInside (scratchFolder, name);
        const auto target = LibraryNames::childInside (poolFolder, name);

        if (source.existsAsFile() && !target.isDirectory())
            source.moveFileTo (target);
    }

    return true;
}
