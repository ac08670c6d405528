#pragma once

#include "library/OkCancelDialogContent.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The content of "Rename IR": the name of one node of the impulse-response pool (an IR or a
    group) in a text editor that keeps \ / : * ? " < > | out. "OK" (or Return) records a changed
    name on the program-wide undo history and ends the dialog with 1; an unchanged name records
    nothing. "Cancel" (or Escape) ends it with 0. Message thread. */
class IRPropertiesComponent : public OkCancelDialogContent
{
public:
    /** Edits node's "name" (the node is referred to, not copied). */
    explicit IRPropertiesComponent (juce::ValueTree node);

    void resized() override;

    juce::TextEditor& getEditor() noexcept { return editor; }

private:
    int accept() override;

    juce::ValueTree node;
    juce::Label nameLabel;
    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRPropertiesComponent)
};
