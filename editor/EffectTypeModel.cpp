/*
 * Serves the right list directly from the children of the tree, so no row data is cached here. A
 * selection passes a range check and an enabled check before it is recorded and announced.
 */
#include "editor/EffectTypeModel.h"

#include "device/AppUtils.h"

namespace
{
const juce::Colour selectedFill (54, 66, 80);
const juce::Colour loadEnabled (212, 236, 243);
const juce::Colour loadDisabled (106, 118, 121);
const juce::Colour nameDisabled (85, 85, 85);
} // namespace

int EffectTypeModel::getNumRows()
{
    return tree.isValid() ? tree.getNumChildren() : 0;
}

void EffectTypeModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box can ask for rows past the end, for example when the rows do not fill its height.
    if (!tree.isValid() || row < 0 || row >= tree.getNumChildren())
        return;

    if (selected)
    {
        g.setColour (selectedFill);
        g.fillRect (0, 0, width, height);
    }

    const auto node = tree.getChild (row);
    const bool enabled = node["enabled"];
    g.setFont (getAppFont (juce::Font::plain, 14.0f));

    g.setColour (enabled ? loadEnabled : loadDisabled);
    g.drawText (node["load"].toString(), juce::Rectangle<int> (120, 3, 50, 14), juce::Justification::centredRight,
                true);

    g.setColour (enabled ? juce::Colours::white : nameDisabled);
    g.drawText (node["name"].toString(), juce::Rectangle<int> (6, 3, 120, 14), juce::Justification::centredLeft, true);
}

void EffectTypeModel::selectedRowsChanged (int lastRowSelected)
{
    // Deselecting arrives here as -1 and leaves selectedRow as it was.
    if (!tree.isValid() || lastRowSelected < 0 || lastRowSelected >= tree.getNumChildren())
        return;

    if (!(bool)tree.getChild (lastRowSelected)["enabled"])
        return; // a dimmed effect cannot be chosen

    // Stored before the notice, which is delivered later; several quick selections may merge into
    // one notice, and the listener then reads the last row.
    selectedRow = lastRowSelected;
    sendChangeMessage();
}

uint32_t EffectTypeModel::getSelectedEffectId() const
{
    // The tree can be replaced while selectedRow stays, so the row is checked against the current
    // children.
    if (!tree.isValid() || selectedRow < 0 || selectedRow >= tree.getNumChildren())
        return 0;

    return (uint32_t)(juce::int64)tree.getChild (selectedRow)["effectId"];
}
