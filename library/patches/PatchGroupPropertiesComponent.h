#pragma once

#include "library/OkCancelDialogContent.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The content of the "Patch Group Properties" dialog (352 x 176): the group's name for
    editing, its number of entries and, when the node carries one, its "device" text. OK
    renames the group as one undoable step on getUndoManager (nothing is recorded for an
    unchanged name) and ends the dialog with 1; Cancel and Escape end it with 0. Return in the
    name editor is OK. Message thread. */
class PatchGroupPropertiesComponent : public OkCancelDialogContent
{
public:
    /** Over the group node (the component keeps its own handle on the node). */
    explicit PatchGroupPropertiesComponent (juce::ValueTree group);

    /** Renames the group through getUndoManager when the editor's text differs from its
        "name" (one new transaction); true when it did. */
    bool applyEdits();

    /** Shows the dialog for the group, modal and asynchronous; onResult (optional) hears the
        result once the dialog has ended. */
    static void launch (juce::ValueTree group, std::function<void (int)> onResult = {});

    void resized() override;

    // The controls, for tests.
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::Label& getCountLabel() { return countLabel; }
    juce::Label& getDeviceLabel() { return deviceLabel; }
    juce::Label& getDeviceCaption() { return deviceCaption; }

    static constexpr int width = 352;
    static constexpr int height = 176;

private:
    int accept() override;

    juce::ValueTree group;
    juce::Label nameCaption, countCaption, deviceCaption;
    juce::TextEditor nameEditor;
    juce::Label countLabel, deviceLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchGroupPropertiesComponent)
};
