#pragma once

#include "library/effects/EffectPoolTree.h"

#include "device/DeviceState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

/** The effect pool's state apart from its view: the tree it shows and its own undo manager,
    and how they follow the controller. Message thread.

    The tree is built anew on each Connected and dropped on Disconnected; an effect-list change
    only updates the flags. Entries taken out with the Delete key go through the pool's own
    undo manager, on which nothing ever undoes: they come back with the next rebuild only. */
class EffectPoolModel
{
public:
    /** The undo manager's size: 30000 units, at least 30 transactions. */
    static constexpr int undoUnits = 30000;
    static constexpr int undoTransactions = 30;

    /** No tree shown. */
    EffectPoolModel();

    /** The tree shown; invalid while the pool shows nothing. */
    const juce::ValueTree& getRoot() const noexcept { return root; }

    /** The undo manager that the pool's items and the Delete key use. */
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Builds the tree from the model's records (null: no device description, the pool then
        shows nothing) with the device word as the root's name. */
    void rebuild (const std::vector<EffectRecord>* modelRecords, uint32_t deviceWord);

    /** Shows nothing (the device is gone). */
    void clear();

    /** The reaction to a state read on the message thread: Connected rebuilds, Disconnected
        clears, every other state leaves the tree alone. True when the tree changed. */
    bool followState (DeviceState state, const std::vector<EffectRecord>* modelRecords, uint32_t deviceWord);

    /** The reaction to effectListChanged: updates the flags of the whole tree (nothing while
        no tree is shown). */
    void effectListChanged (const std::vector<EffectRecord>* modelRecords);

    /** The Delete key: removes the selected nodes (tree order, top to bottom) through the
        pool's undo manager. */
    void deleteSelected (const std::vector<juce::ValueTree>& selected);

private:
    juce::ValueTree root;
    juce::UndoManager undoManager{undoUnits, undoTransactions};
};
