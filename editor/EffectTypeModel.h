#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The picker's right list: the effects of the selected category (the children of tree),
    each with its name and load, dimmed when it cannot be placed in the slot. Selecting an
    enabled row records it in selectedRow and broadcasts a change; a disabled row changes
    nothing.

    Message thread.
*/
class EffectTypeModel : public juce::ListBoxModel, public juce::ChangeBroadcaster
{
public:
    EffectTypeModel() = default;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** The category node whose effects are listed; invalid when none is selected. */
    juce::ValueTree tree;

    /** The enabled row chosen last; -1 before any. */
    int selectedRow = -1;

    /** The effect id of selectedRow's node; 0 when it is not a row. */
    uint32_t getSelectedEffectId() const;
};
