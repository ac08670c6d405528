#pragma once

#include "library/effects/EffectRecord.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

class QmfEffect;

/** The effect pool's tree of modules and its rules: building it from the modules of the
    connected model, the flags of each module against the pedal, the colours and badge they
    give, and what the selection loads and deletes. Pure; the pool component calls it on the
    message thread.

    Nodes: "root" ("name": the device word in decimal) holds the groups in ascending "id"; a
    group's type and "name" are its category name ("<unknown>" for an empty one) and its "id"
    is the category of its first module in display-name order; each module is an "effect" node
    ("name": the trimmed name, "id": the effect id, and the int flags "incompatible", "deleted"
    and "new" present when set). A node with children counts as a group, any other as a module.
*/
class EffectPoolTree
{
public:
    static const juce::Identifier rootType;
    static const juce::Identifier effectType;
    static const juce::Identifier nameProperty;
    static const juce::Identifier idProperty;
    static const juce::Identifier incompatibleFlag;
    static const juce::Identifier deletedFlag;
    static const juce::Identifier newFlag;

    /** The group of modules with an empty category name. */
    static constexpr const char* unknownGroup = "<unknown>";

    /** The tree of the model's modules (records in the model's list order). Flags by the
        module's standing: incompatible only, when the pedal cannot run it; else "deleted" for
        install state 1, "new" for 2, "incompatible" for 3, none otherwise. */
    static juce::ValueTree build (uint32_t deviceWord, std::vector<EffectRecord> records);

    /** Brings the flags of node and of every node below it up to date from the model's
        current records, without undo; null model records leave every node as it is. A module
        whose id the records lack is left as it is; one the pedal cannot run gains
        "incompatible" and keeps its other flags. Nodes are never added or removed. */
    static void updateFlags (juce::ValueTree node, const std::vector<EffectRecord>* modelRecords);

    /** Whether the node counts as a group (it has children). */
    static bool isGroup (const juce::ValueTree& node);

    /** The node's "id" as an effect id (its category for a group). */
    static uint32_t idOf (const juce::ValueTree& node);

    /** The item colour by the node's flags, in the order incompatible (20,20,20), new (white),
        deleted (244,215,90); (169,169,169) for none. */
    static juce::Colour colourOf (const juce::ValueTree& node);

    /** Whether the node shows the "NEW" badge: some child carries "new". */
    static bool showsNewBadge (const juce::ValueTree& node);

    /** The descriptors that loading the selection hands the controller: the selected modules
        (groups skipped) from the last to the first, each looked up by id with find; a module
        that find does not know is skipped. selected is in tree order, top to bottom. */
    static std::vector<QmfEffect*> loadList (const std::vector<juce::ValueTree>& selected,
                                             const std::function<QmfEffect*(uint32_t id)>& find);

    /** Whether any selected node's "id" equals effectId (searched from the last). */
    static bool isEffectSelected (const std::vector<juce::ValueTree>& selected, int effectId);

    /** Removes the selected nodes from their parents through undo, from the last to the first
        (a group goes with its modules); nodes without a parent stay. */
    static void removeSelected (const std::vector<juce::ValueTree>& selected, juce::UndoManager* undo);
};
