#pragma once

#include "editor/EffectCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EffectTypeModel;

/** The picker's left list: the categories of the catalogue (the children of tree). Selecting
    a category hands its node to the type model and broadcasts a change.

    Message thread.
*/
class EffectCategoryModel : public juce::ListBoxModel, public juce::ChangeBroadcaster
{
public:
    /** A model over a built catalogue (EffectCatalogue::build); types is not owned. */
    EffectCategoryModel (EffectTypeModel* types, juce::ValueTree catalogue);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** The whole catalogue, type "Effects". */
    juce::ValueTree tree;

    /** The picker's type model (not owned). */
    EffectTypeModel* typeModel = nullptr;
};
