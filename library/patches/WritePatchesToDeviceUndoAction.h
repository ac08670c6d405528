#pragma once

#include "library/LibraryController.h"

#include <juce_data_structures/juce_data_structures.h>

/** Writes patch files into consecutive slots of the pedal (a drop of pool patches, a restore
    of a backup, an import of files); its undo writes the replaced patches back. Message thread;
    never waits for the pedal: the writes run on a thread of the controller. */
class WritePatchesToDeviceUndoAction : public juce::UndoableAction
{
public:
    /** File i goes into slot first + i; the callers keep first + the number of files within the
        list. onPerformed (optional) learns the outcome of perform's write, once, on the writing
        thread; it must not refer to this action, which may be gone by then. */
    WritePatchesToDeviceUndoAction (LibraryController& controller, std::vector<juce::File> files, uint32_t first,
                                    LibraryController::WriteCompletion onPerformed = {});

    /** Keeps copies of the patches now in the target slots, then has the controller write the
        files into them. */
    bool perform() override;

    /** Has the controller write the kept copies back to their own numbers. */
    bool undo() override;

private:
    LibraryController& controller;
    std::vector<juce::File> files;
    uint32_t first;
    LibraryController::WriteCompletion onPerformed;
    std::vector<DevicePatch> previous;
};
