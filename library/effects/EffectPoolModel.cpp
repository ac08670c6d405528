/*
 * Swaps the pool's whole tree when the device connects or disconnects, while list changes and the
 * Delete key alter the current tree in place.
 */
#include "library/effects/EffectPoolModel.h"

EffectPoolModel::EffectPoolModel() = default;

void EffectPoolModel::rebuild (const std::vector<EffectRecord>* modelRecords, uint32_t deviceWord)
{
    // A new tree replaces the old one, so a view holding the former root must take getRoot()
    // again; followState reports this by returning true.
    root = modelRecords != nullptr ? EffectPoolTree::build (deviceWord, *modelRecords) : juce::ValueTree();
}

void EffectPoolModel::clear()
{
    root = juce::ValueTree();
}

bool EffectPoolModel::followState (DeviceState state, const std::vector<EffectRecord>* modelRecords,
                                   uint32_t deviceWord)
{
    if (state == DeviceState::Connected)
    {
        rebuild (modelRecords, deviceWord);
        return true;
    }

    if (state == DeviceState::Disconnected)
    {
        clear();
        return true;
    }

    return false;
}

void EffectPoolModel::effectListChanged (const std::vector<EffectRecord>* modelRecords)
{
    if (root.isValid())
        EffectPoolTree::updateFlags (root, modelRecords);
}

void EffectPoolModel::deleteSelected (const std::vector<juce::ValueTree>& selected)
{
    EffectPoolTree::removeSelected (selected, &undoManager);
}
