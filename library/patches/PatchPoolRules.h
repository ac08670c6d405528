#pragma once

#include "device/DeviceState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/** The decisions of the patch pool's tree that do not need the tree view: which menu commands
    are enabled, which drags and file drops an item takes, how nodes move, and which files a
    drag out of the window offers. Pure or file work only; message thread. */
class PatchPoolRules
{
public:
    /** The kind of node an item shows. */
    enum class NodeKind
    {
        root,
        group,
        backup,
        patch
    };

    /** The kind of a pool node: "PoolRoot", a "PatchGroup" (a backup with "isBackup" 1), else a
        patch. */
    static NodeKind kindOf (const juce::ValueTree& node);

    //==============================================================================
    /** The enabled commands of an item's menu. */
    struct MenuState
    {
        bool copyToDevice = false;
        bool deleteItems = true;
        bool undo = false;
        bool properties = true;
    };

    /** "Copy to Device" needs a Connected device and either a backup with at least one patch,
        or a patch that is compatible while a device row is selected; "Undo" needs history. */
    static MenuState menuFor (DeviceState state, NodeKind kind, bool hasChildren, int selectedDeviceSlot,
                              bool isCompatible, bool canUndo);

    //==============================================================================
    /** Whether an item takes a drag of the description: a patch takes nothing; the root and an
        open group take device rows and pool patches, and only the root takes groups; a closed
        group takes device rows only. */
    static bool acceptsDrag (NodeKind target, bool holdsSubItems, const juce::String& description);

    /** True for a non-empty list of which every file ends in ".qptc" (any letter case). */
    static bool acceptsFiles (const juce::StringArray& files);

    //==============================================================================
    /** Moves the nodes (in tree order) into newParent at insertIndex through undo, keeping their
        order. A node is skipped when it has no parent, is newParent or holds newParent, and,
        when newParent is a group, when it is not a "Patch" (groups never nest). An index past
        the end appends. Returns the number of nodes moved. */
    static int moveNodes (const std::vector<juce::ValueTree>& nodes, juce::ValueTree newParent, int insertIndex,
                          juce::UndoManager* undo);

    //==============================================================================
    /** Writes the files that a drag of the selection out of the window offers into scratch
        (emptied and made anew): one selected patch gives a copy named after it; otherwise a
        folder, named after the one selected group or "New Patch Group " and the time, holds
        the entries numbered from 1 (" - " and the name). Every name passes the safe file-name
        rule, so everything stays inside scratch; files that cannot be copied are skipped.
        selection: the selected nodes in tree order; entries: the patches they stand for (a
        group without patches is no entry); fileOf: a patch node's file. Returns the paths
        offered, none for an empty selection or one without entries. */
    static juce::StringArray prepareDragOut (const std::vector<juce::ValueTree>& selection,
                                             const std::vector<juce::ValueTree>& entries,
                                             const std::function<juce::File (const juce::ValueTree&)>& fileOf,
                                             const juce::File& scratch, juce::Time now);
};
