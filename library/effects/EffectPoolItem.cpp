/*
 * Draws one node of the pool's value tree as a row and keeps the rows below it in step with that
 * node. Opening an item builds one item per child node, closing it deletes them, and a change to
 * the child list builds them anew. Selection flows the other way, from the item to the info panel,
 * whose pointer is handed down to the sub-items and may be null.
 */
#include "library/effects/EffectPoolItem.h"

#include "library/effects/EffectPoolInfoComponent.h"
#include "library/effects/EffectPoolTree.h"

#include "device/AppUtils.h"

EffectPoolItem::EffectPoolItem (juce::ValueTree n, juce::UndoManager* undo, EffectPoolInfoComponent* info)
    : node (std::move (n)), undoManager (undo), infoPanel (info)
{
    node.addListener (this);
}

EffectPoolItem::~EffectPoolItem()
{
    node.removeListener (this);
}

bool EffectPoolItem::mightContainSubItems()
{
    return EffectPoolTree::isGroup (node);
}

juce::String EffectPoolItem::getUniqueName() const
{
    return node[EffectPoolTree::nameProperty].toString();
}

void EffectPoolItem::itemOpennessChanged (bool isNowOpen)
{
    if (isNowOpen && getNumSubItems() == 0)
    {
        refreshSubItems();
        return;
    }

    if (!isNowOpen)
    {
        // Deleting the sub-items takes their selection with them, so the panel is refreshed only
        // afterwards, when it can tell that its module is no longer selected.
        clearSubItems();

        if (infoPanel != nullptr)
            infoPanel->refresh();
    }
}

int EffectPoolItem::getItemHeight() const
{
    return itemHeight;
}

void EffectPoolItem::paintItem (juce::Graphics& g, int width, int height)
{
    const auto font = getAppFont (juce::Font::bold, 18.0f);
    const auto name = node[EffectPoolTree::nameProperty].toString();
    g.setFont (font);
    g.setColour (EffectPoolTree::colourOf (node));
    g.drawText (name, 4, 0, width - 4, height, juce::Justification::centredLeft, true);

    if (EffectPoolTree::showsNewBadge (node))
    {
        g.setColour (juce::Colour (244, 215, 90));
        // The name starts at x 4, so adding 12 leaves a gap of 8 pixels: a name 50 wide ends at 54
        // and the badge starts at 62.
        g.drawText (TRANS ("NEW"), static_cast<int> (font.getStringWidthFloat (name) + 12.0f), 0, 40, height,
                    juce::Justification::centredLeft, true);
    }
}

void EffectPoolItem::itemSelectionChanged (bool)
{
    if (infoPanel != nullptr)
        infoPanel->setEffect (EffectPoolTree::isGroup (node) ? -1
                                                             : static_cast<int> (node[EffectPoolTree::idProperty]));
}

juce::var EffectPoolItem::getDragSourceDescription()
{
    return "EffectPoolItem";
}

bool EffectPoolItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&)
{
    return false;
}

void EffectPoolItem::refreshSubItems()
{
    clearSubItems();

    for (int i = 0; i < node.getNumChildren(); ++i)
        addSubItem (new EffectPoolItem (node.getChild (i), undoManager, infoPanel));
}

void EffectPoolItem::childrenChanged (juce::ValueTree& parent)
{
    // The listener also hears of changes deeper in the tree; those are left to the items further
    // down.
    if (parent != node)
        return;

    const bool wasOpen = isOpen();
    refreshSubItems();
    treeHasChanged();
    setOpen (wasOpen);
}

void EffectPoolItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // A property change in a child node arrives here as well, so a group's badge follows its
    // modules' flags.
    repaintItem();
}

void EffectPoolItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    childrenChanged (parent);
}

void EffectPoolItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    childrenChanged (parent);
}

void EffectPoolItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    childrenChanged (parent);
}

void EffectPoolItem::valueTreeParentChanged (juce::ValueTree&) {}
