/*
 * Narrows a raw selection to the nodes or entries a pool edit may act on, and clears out groups
 * that an edit left empty. A shared test drops invalid nodes, the root itself and nodes of other
 * trees; nodes() filters with it, entries() builds on nodes(), and topLevelIndex() uses it to
 * guard its climb. ValueTree compares by identity, so two nodes with equal content still count as
 * different.
 */
#include "library/PoolSelection.h"

#include <algorithm>

namespace
{
bool isInTree (const juce::ValueTree& root, const juce::ValueTree& node)
{
    return node.isValid() && node != root && node.isAChildOf (root);
}
} // namespace

std::vector<juce::ValueTree> PoolSelection::nodes (const juce::ValueTree& root,
                                                   const std::vector<juce::ValueTree>& selection)
{
    std::vector<juce::ValueTree> out;

    for (const auto& node : selection)
        if (isInTree (root, node))
            out.push_back (node);

    return out;
}

std::vector<juce::ValueTree> PoolSelection::entries (const juce::ValueTree& root,
                                                     const std::vector<juce::ValueTree>& selection)
{
    const auto selected = nodes (root, selection);
    std::vector<juce::ValueTree> out;

    // If group G (a, b), then a, then the plain item c are selected, G gives a and b, a is passed
    // over because its parent is selected, and c gives itself: a, b, c.
    for (const auto& node : selected)
    {
        if (node.getNumChildren() > 0)
        {
            for (const auto& child : node)
                out.push_back (child);
        }
        else if (std::find (selected.begin(), selected.end(), node.getParent()) == selected.end())
        {
            if (node.hasType ("PatchGroup") || node.hasType ("IRGroup"))
                continue; // a group without members

            out.push_back (node);
        }
    }

    return out;
}

int PoolSelection::topLevelIndex (const juce::ValueTree& root, const juce::ValueTree& node)
{
    if (!isInTree (root, node))
        return -1;

    auto top = node;
    // The check above proved that root is an ancestor, so the climb ends; for a node of another
    // tree it would go on from one invalid parent to the next.
    while (top.getParent() != root)
        top = top.getParent();

    return root.indexOf (top);
}

void PoolSelection::removeEmptyGroups (juce::ValueTree root, const juce::Identifier& groupType, juce::UndoManager* undo)
{
    // i moves on only when nothing was removed, since the next child slides into the freed
    // position.
    for (int i = 0; i < root.getNumChildren();)
    {
        auto child = root.getChild (i);

        if (child.hasType (groupType))
            removeEmptyGroups (child, groupType, undo);

        if (child.hasType (groupType) && child.getNumChildren() == 0)
            root.removeChild (i, undo);
        else
            ++i;
    }
}
