#pragma once

#include "library/patches/Serializable.h"

#include <juce_data_structures/juce_data_structures.h>

/** The first action of a pool edit: its undo, which runs last, saves the restored tree.
    Message thread. */
class SerializeAction : public juce::UndoableAction
{
public:
    /** pool is not owned and outlives the history's use of this action. */
    explicit SerializeAction (Serializable& pool);

    /** Nothing. */
    bool perform() override;

    /** Saves the pool (a failure is the pool's to report at its next save). */
    bool undo() override;

private:
    Serializable& pool;
};
