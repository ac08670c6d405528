#pragma once

#include "library/LibraryController.h"

#include <juce_data_structures/juce_data_structures.h>

/** Puts the pedal's patches into a new order (a reorder in the device patch list): the
    controller's list is replaced and exactly the patches whose slot changed are written; undo
    restores the old order the same way. Message thread; never waits for the pedal. */
class ReplaceAllDevicePatchesUndoAction : public juce::UndoableAction
{
public:
    /** newOrder: a reordered copy of the controller's list (same length) whose records still
        carry their old slot numbers. */
    ReplaceAllDevicePatchesUndoAction (LibraryController& controller, std::vector<DevicePatch> newOrder);

    bool perform() override;
    bool undo() override;

private:
    LibraryController& controller;
    std::vector<DevicePatch> newOrder;
    std::vector<DevicePatch> previous;
};
