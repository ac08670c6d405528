#pragma once

#include "library/LibraryController.h"

#include <juce_data_structures/juce_data_structures.h>

/** Writes one patch file into a slot of the pedal ("Copy to Device"); its undo writes the
    patch that the slot held before back. Message thread; never waits for the pedal. */
class WritePatchToDeviceUndoAction : public juce::UndoableAction
{
public:
    /** The file goes into slot (a negative slot is slot 0) of controller's list. */
    WritePatchToDeviceUndoAction (LibraryController& controller, juce::File file, int slot);

    /** Keeps a copy of the slot's patch, then reads the file and has the controller write it into
        the slot (queued "Patch Write"), which stores it in the list once accepted. Nothing for a
        slot outside the list or a file that does not load. True also when the patch was
        declined. */
    bool perform() override;

    /** Writes the kept patch back into its slot (queued "Patch Write"); nothing when perform
        found no patch in the slot. */
    bool undo() override;

private:
    LibraryController& controller;
    juce::File file;
    uint32_t slot;
    DevicePatch previous;
    bool hasPrevious = false;
};
