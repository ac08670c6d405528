#pragma once

#include "library/LibraryController.h"

#include <juce_data_structures/juce_data_structures.h>

/** Renames a patch of the pedal or changes its comment; perform and undo are the same swap of
    the slot's name and comment with the kept ones, each followed by a write of the patch.
    Message thread; never waits for the pedal. */
class ChangeDevicePatchNameComment : public juce::UndoableAction
{
public:
    /** nameOnly: send only the ten name characters, as edits of the edited patch (the editor's
        patch list); otherwise the whole patch is written ("Patch Write"). */
    ChangeDevicePatchNameComment (LibraryController& controller, int slot, juce::String name, juce::String comment,
                                  bool nameOnly);

    bool perform() override;
    bool undo() override;

private:
    void swapAndWrite();

    LibraryController& controller;
    int slot;
    juce::String name, comment;
    bool nameOnly;
};
