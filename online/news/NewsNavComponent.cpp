/*
 * Shows a news tree through a juce::TreeView, which does not own its root item. The panel owns
 * that item, so setNewsTree and the destructor both detach it from the view before deleting it.
 * The navigator is only passed on to the items, which call it when selected.
 */
#include "online/news/NewsNavComponent.h"

#include "device/AppUtils.h"

NewsNavComponent::NewsNavComponent (NewsNavigator* nav) : treeView (juce::String()), navigator (nav)
{
    addAndMakeVisible (treeView);
    treeView.setMultiSelectEnabled (false);
    // With the root hidden, its children, the models, form the top level.
    treeView.setRootItemVisible (false);
    treeView.setOpenCloseButtonsVisible (false);
    treeView.setIndentSize (0);
    treeView.setDefaultOpenness (true);
}

NewsNavComponent::~NewsNavComponent()
{
    treeView.setRootItem (nullptr);
    rootItem.reset();
}

void NewsNavComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    g.setColour (titleColour());
    g.setFont (getAppFont (juce::Font::bold, 16.0f));
    g.drawText (TRANS ("Updates"), 0, 8, getWidth() - 16, 24, juce::Justification::centred, true);
}

void NewsNavComponent::resized()
{
    // The title ends at 8 + 24 = 32, where the tree begins.
    treeView.setBounds (32, 32, getWidth() - 40, getHeight() - 32);
}

void NewsNavComponent::setNewsTree (juce::ValueTree& tree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    treeView.setRootItem (nullptr);
    auto item = std::make_unique<NewsNavItem> (tree, navigator);
    rootItem.reset();
    rootItem = std::move (item);
    // Items open by default: the root opens, builds its sub-items, and each opens in turn.
    treeView.setRootItem (rootItem.get());
}

juce::ValueTree NewsNavComponent::getNewsTree() const
{
    // The handle shares its data with the displayed tree; it is not a copy.
    return rootItem != nullptr ? rootItem->getNode() : juce::ValueTree();
}
