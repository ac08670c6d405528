#include "online/news/NewsNavItem.h"

#include "device/AppUtils.h"

NewsNavItem::NewsNavItem (juce::ValueTree n, NewsNavigator* nav) : node (std::move (n)), navigator (nav)
{
    node.addListener (this);
}

NewsNavItem::~NewsNavItem()
{
    node.removeListener (this);
}

bool NewsNavItem::mightContainSubItems()
{
    return node.getNumChildren() > 0;
}

juce::String NewsNavItem::getUniqueName() const
{
    return node.getProperty ("name").toString();
}

void NewsNavItem::itemOpennessChanged (bool isNowOpen)
{
    // An item opened after its node gained children while it was closed already holds the new
    // sub-items (valueTreeChildAdded builds them before opening it): it keeps them.
    if (isNowOpen)
    {
        if (getNumSubItems() == 0)
            refreshSubItems();
    }
    else
    {
        clearSubItems();
    }
}

int NewsNavItem::getItemHeight() const
{
    return getNumSubItems() == 0 ? 20 : 40;
}

void NewsNavItem::paintItem (juce::Graphics& g, int width, int height)
{
    if (isHeading())
    {
        g.setColour (headingColour());
        g.setFont (getAppFont (juce::Font::bold, 18.0f));
    }
    else
    {
        g.setColour (entryColour());
        g.setFont (getAppFont (juce::Font::bold, 14.0f));
    }
    g.drawText (node.getProperty ("name").toString(), 4, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void NewsNavItem::itemSelectionChanged (bool)
{
    // Deselection navigates as well: selecting one entry and then another first sends the
    // view to the first entry's page, then to the second's.
    if (node.hasProperty ("url") && navigator != nullptr)
        navigator->goToNewsPage (node.getProperty ("url").toString());
}

bool NewsNavItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&)
{
    return false;
}

void NewsNavItem::refreshSubItems()
{
    clearSubItems();
    for (const auto& child : node)
        addSubItem (new NewsNavItem (child, navigator));
}

void NewsNavItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    repaintItem();
}

void NewsNavItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    childrenChanged (parent);
}

void NewsNavItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    childrenChanged (parent);
}

void NewsNavItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    childrenChanged (parent);
}

void NewsNavItem::valueTreeParentChanged (juce::ValueTree&) {}

void NewsNavItem::childrenChanged (const juce::ValueTree& parent)
{
    // A listener hears the changes of the whole subtree below its node: only its own node's
    // children concern this item.
    if (parent != node)
        return;
    refreshSubItems();
    treeHasChanged();
    setOpen (true);
}
