#pragma once

#include "online/news/NewsNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One entry of the news navigation tree: a model heading, a group heading ("LATEST UPDATE",
    "CREATOR PATCHES", "QORV FACTORY PATCHES") or a page entry, shown from its node of the news
    tree. Its sub-items follow the node's children; selecting or deselecting an entry that has
    a "url" sends the web view there. Message thread. */
class NewsNavItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    /** An item for node that sends navigator (may be null) to its page. */
    NewsNavItem (juce::ValueTree node, NewsNavigator* navigator);
    ~NewsNavItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;

    /** Opened without sub-items: builds them. Closed: drops them. */
    void itemOpennessChanged (bool isNowOpen) override;

    /** 20 pixels without sub-items, 40 with. */
    int getItemHeight() const override;

    /** The node's name: headings (nodes with children) in grey, bold 18; entries in blue,
        bold 14. */
    void paintItem (juce::Graphics& g, int width, int height) override;

    /** Selected or deselected: an entry with a "url" sends the web view there. */
    void itemSelectionChanged (bool isNowSelected) override;

    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& source) override;

    /** Replaces the sub-items with one new item per child of the node, in order. */
    void refreshSubItems();

    /** The node shown. */
    const juce::ValueTree& getNode() const noexcept { return node; }

    /** The colours and fonts of headings and entries. */
    static juce::Colour headingColour() { return juce::Colour (169, 169, 169); }
    static juce::Colour entryColour() { return juce::Colour (77, 108, 207); }

private:
    bool isHeading() const { return node.getNumChildren() > 0; }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void childrenChanged (const juce::ValueTree& parent);

    juce::ValueTree node;
    NewsNavigator* navigator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsNavItem)
};
