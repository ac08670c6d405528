#pragma once

#include "device/DevicePatch.h"

#include <juce_data_structures/juce_data_structures.h>

/** Replaces the bytes of a ".qptc" file with a patch's raw block (the rename of a pool patch);
    perform and undo are the same swap of the file's bytes with the kept ones, so undo puts the
    previous bytes back exactly.

    A file that cannot be read (missing, empty or unreadable) is left alone, and so is any file
    when the patch has no raw block: the action then does nothing, now and on undo. A write
    that fails leaves the file as it was and the action inert. Message thread. */
class WritePatchToFileUndoAction : public juce::UndoableAction
{
public:
    /** The patch's raw block (whose name and comment the caller has stored) is what the first
        perform writes. */
    WritePatchToFileUndoAction (juce::File file, const DevicePatch& patch);

    bool perform() override;
    bool undo() override;

private:
    void swap();

    juce::File file;
    juce::MemoryBlock pending;
    bool inert = false;
};
