#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Records a file that its caller has just written into a pool: undo deletes it. Message
    thread. */
class DummyFileCreateUndoAction : public juce::UndoableAction
{
public:
    explicit DummyFileCreateUndoAction (juce::File file);

    /** Nothing (the file is already there). */
    bool perform() override;

    /** Deletes the file; a folder of that name is left alone. */
    bool undo() override;

private:
    juce::File file;
};
