/*
 * Answers the pool tree's questions about what a row allows, and does two jobs with side effects:
 * moving nodes through an undo manager and filling a scratch folder for a drag out of the window.
 * kindOf turns a node into the kind that menuFor and acceptsDrag take, so those two work on plain
 * values and never read the tree. prepareDragOut names its files and folders through LibraryNames
 * and copies each patch with copyInto. Nothing is kept between calls.
 */
#include "library/patches/PatchPoolRules.h"

#include "library/LibraryNames.h"

namespace
{
const juce::Identifier patchType ("Patch");
const juce::Identifier groupType ("PatchGroup");
const juce::Identifier rootType ("PoolRoot");

/** Copies source into folder as stem + ".qptc" (numbered when taken); false when it failed. */
bool copyInto (const juce::File& source, const juce::File& folder, const juce::String& stem, juce::File& copied)
{
    if (!source.existsAsFile())
        return false;

    auto target = LibraryNames::childInside (folder, LibraryNames::toFileNameComponent (stem) + ".qptc");

    // An empty File means that no usable name inside folder came out of the stem, so nothing is
    // copied.
    if (target == juce::File())
        return false;

    // Two patches with one name must not share a target, because copyFileTo replaces a file that
    // exists.
    target = folder.getNonexistentChildFile (target.getFileNameWithoutExtension(), ".qptc", false);

    if (!source.copyFileTo (target))
        return false;

    copied = target;
    return true;
}
} // namespace

PatchPoolRules::NodeKind PatchPoolRules::kindOf (const juce::ValueTree& node)
{
    if (node.hasType (rootType))
        return NodeKind::root;

    if (node.hasType (groupType))
        return node.hasProperty ("isBackup") && (int)node.getProperty ("isBackup") == 1 ? NodeKind::backup
                                                                                        : NodeKind::group;
    // Any other type counts as a patch, and so does an invalid node.
    return NodeKind::patch;
}

PatchPoolRules::MenuState PatchPoolRules::menuFor (DeviceState state, NodeKind kind, bool hasChildren,
                                                   int selectedDeviceSlot, bool isCompatible, bool canUndo)
{
    MenuState menu;
    const bool connected = state == DeviceState::Connected;

    // A backup needs neither a selected slot nor compatibility. A plain group matches neither
    // branch and keeps the command off. For a patch, slot 0 is a valid selection and -1 is none.
    if (kind == NodeKind::backup)
        menu.copyToDevice = connected && hasChildren;
    else if (kind == NodeKind::patch)
        menu.copyToDevice = connected && selectedDeviceSlot >= 0 && isCompatible && !hasChildren;

    menu.undo = canUndo;
    return menu;
}

bool PatchPoolRules::acceptsDrag (NodeKind target, bool holdsSubItems, const juce::String& description)
{
    if (target == NodeKind::patch)
        return false;

    // Tested before the openness check below, so that a closed group still takes device rows.
    if (description == "PatchListRows")
        return true;

    if (!holdsSubItems && target != NodeKind::root)
        return false;

    if (description == "PatchPoolGroup")
        return target == NodeKind::root;

    // An incompatible patch can still be rearranged inside the pool; compatibility matters only
    // for copying to the device.
    return description == "PatchPoolItem" || description == "PatchPoolItemIncompatible";
}

bool PatchPoolRules::acceptsFiles (const juce::StringArray& files)
{
    if (files.isEmpty())
        return false;

    for (const auto& f : files)
        if (!f.endsWithIgnoreCase (".qptc"))
            return false;

    return true;
}

int PatchPoolRules::moveNodes (const std::vector<juce::ValueTree>& nodes, juce::ValueTree newParent, int insertIndex,
                               juce::UndoManager* undo)
{
    if (nodes.empty() || !newParent.isValid())
        return 0;

    const bool intoGroup = newParent.hasType (groupType);
    // From here on insertIndex lies between 0 and the child count; a negative one appends.
    insertIndex = insertIndex < 0 ? newParent.getNumChildren() : juce::jmin (insertIndex, newParent.getNumChildren());
    int moved = 0;

    // Going backwards keeps the order, since each earlier node is inserted in front of the one
    // moved before it. With children A B C D, moving A and B to index 3 puts B at 2 (A C B D),
    // then A at 1 (C A B D).
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    {
        auto node = *it;
        auto parent = node.getParent();

        // Moving a node into itself or into its own descendant would cut that branch off from the
        // tree.
        if (!parent.isValid() || node == newParent || newParent.isAChildOf (node))
            continue;

        if (intoGroup && !node.hasType (patchType))
            continue;

        // Removing a node that sits before the target shifts the later siblings down by one, so
        // the index must follow.
        if (parent == newParent && parent.indexOf (node) < insertIndex)
            --insertIndex;

        parent.removeChild (node, undo);
        newParent.addChild (node, insertIndex, undo);
        ++moved;
    }

    return moved;
}

juce::StringArray PatchPoolRules::prepareDragOut (const std::vector<juce::ValueTree>& selection,
                                                  const std::vector<juce::ValueTree>& entries,
                                                  const std::function<juce::File (const juce::ValueTree&)>& fileOf,
                                                  const juce::File& scratch, juce::Time now)
{
    // Checked before the scratch folder is touched, so an empty drag leaves its contents alone.
    if (selection.empty() || entries.empty())
        return {};

    if (scratch.isDirectory())
        scratch.deleteRecursively();

    if (!scratch.createDirectory())
        return {};

    const auto& first = selection.front();

    // A single node without children is a patch here: an empty group yields no entries and has
    // already returned above.
    if (selection.size() == 1 && first.getNumChildren() == 0)
    {
        juce::File copied;

        if (copyInto (fileOf (first), scratch, first.getProperty ("name").toString(), copied))
            return juce::StringArray (copied.getFullPathName());

        return {};
    }

    const auto folderName = selection.size() == 1 ? first.getProperty ("name").toString()
                                                  : "New Patch Group " + now.formatted ("%Y%m%d %H-%M-%S");
    const auto folder = LibraryNames::childInside (scratch, LibraryNames::toFileNameComponent (folderName));

    if (folder == juce::File() || !folder.createDirectory())
        return {};

    int number = 1;

    for (const auto& entry : entries)
    {
        juce::File copied;
        copyInto (fileOf (entry), folder, juce::String (number) + " - " + entry.getProperty ("name").toString(),
                  copied);
        // Counts failed copies too, so numbers match the position in entries: if the second of
        // three fails, the folder holds 1 and 3.
        ++number;
    }

    return juce::StringArray (folder.getFullPathName());
}
