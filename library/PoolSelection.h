#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The two views of a pool selection that the pool operations share. The selection comes in as
    the selected nodes in tree order, top to bottom (a pool panel collects them from its tree
    view). Pure; the returned trees refer to the pool's own nodes. Message thread. */
class PoolSelection
{
public:
    /** The valid nodes of the selection that lie in root's tree, in the given order. */
    static std::vector<juce::ValueTree> nodes (const juce::ValueTree& root,
                                               const std::vector<juce::ValueTree>& selection);

    /** The entries: for each selected node with children, each child in order; for a selected
        node without children, the node itself unless its parent is selected too. A selected
        group thus stands for its members, and a member of a selected group counts once; a
        group without members is no entry. */
    static std::vector<juce::ValueTree> entries (const juce::ValueTree& root,
                                                 const std::vector<juce::ValueTree>& selection);

    /** The position of node's top-level ancestor (node itself when it is a child of root) among
        root's children; -1 when node is not in root's tree. */
    static int topLevelIndex (const juce::ValueTree& root, const juce::ValueTree& node);

    /** Removes, through undo, every node of groupType at any depth below root that has no
        children, deepest first, so a group left empty by the removal of its empty groups goes
        too. Other nodes are never removed. */
    static void removeEmptyGroups (juce::ValueTree root, const juce::Identifier& groupType, juce::UndoManager* undo);
};
