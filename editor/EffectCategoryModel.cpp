/*
 * Lists the catalogue's categories by name and, when the selection changes, points the type model
 * at the chosen category before it broadcasts, so that listeners find the new node already in
 * place.
 */
#include "editor/EffectCategoryModel.h"

#include "editor/EffectTypeModel.h"

#include "device/AppUtils.h"

namespace
{
const juce::Colour selectedFill (54, 66, 80);
const juce::Colour textColour (212, 236, 243);
} // namespace

EffectCategoryModel::EffectCategoryModel (EffectTypeModel* types, juce::ValueTree catalogue)
    : tree (std::move (catalogue)), typeModel (types)
{
}

int EffectCategoryModel::getNumRows()
{
    return tree.getNumChildren();
}

void EffectCategoryModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= tree.getNumChildren())
        return;

    if (selected)
    {
        g.setColour (selectedFill);
        g.fillRect (0, 0, width, height);
    }

    g.setColour (textColour);
    g.setFont (getAppFont (juce::Font::bold, 14.0f));
    g.drawText (tree.getChild (row)["name"].toString(), juce::Rectangle<int> (6, 3, 120, 14),
                juce::Justification::centredLeft, true);
}

void EffectCategoryModel::selectedRowsChanged (int lastRowSelected)
{
    // A negative row means that nothing is selected; the type model then gets an invalid tree,
    // which has no children, instead of keeping the previous category.
    if (typeModel != nullptr)
        typeModel->tree = lastRowSelected >= 0 ? tree.getChild (lastRowSelected) : juce::ValueTree();

    sendChangeMessage();
}
