#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Moves the files of a pool node that its pool has just removed (a patch, an impulse
    response, or a group of them) into the library's scratch folder, and back on undo.

    Only a non-empty plain "filename" that names an existing file directly in the pool folder
    is moved; an unsafe or missing name, a group nested in the group, or a folder is skipped,
    so nothing but the pool's own files ever moves. Message thread. */
class DeletePoolItemUndoAction : public juce::UndoableAction
{
public:
    /** node: the removed node (its own handle is kept); poolFolder: "Patches" or
        "ImpulseResponses"; scratchFolder: the library's "Temp". */
    DeletePoolItemUndoAction (juce::ValueTree node, juce::File poolFolder, juce::File scratchFolder);

    /** Makes the scratch folder when missing and moves the files there (replacing a file of
        the same name); remembers the names that moved. */
    bool perform() override;

    /** Moves each remembered file that is still in the scratch folder back into the pool
        folder. */
    bool undo() override;

    /** The names that the last perform moved. */
    const std::vector<juce::String>& getMovedNames() const noexcept { return movedNames; }

private:
    juce::ValueTree node;
    juce::File poolFolder;
    juce::File scratchFolder;
    std::vector<juce::String> movedNames;
};
