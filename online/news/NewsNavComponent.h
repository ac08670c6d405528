#pragma once

#include "online/news/NewsNavItem.h"
#include "online/news/NewsNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The news page's navigation panel: "Updates" over a tree of the news list's models, each
    with its latest update and its pages of creator and factory patches, all open. Selecting an
    entry sends the web view to its page. Message thread. */
class NewsNavComponent : public juce::Component
{
public:
    /** An empty panel whose entries send navigator (may be null) to their pages. */
    explicit NewsNavComponent (NewsNavigator* navigator);

    /** Takes the root item out of the tree view before deleting it. */
    ~NewsNavComponent() override;

    /** White, with "Updates" centred at the top. */
    void paint (juce::Graphics& g) override;

    /** The tree view at (32, 32, width - 40, height - 32). */
    void resized() override;

    /** Shows tree in place of the current one, fully open. The panel keeps a handle to tree
        and listens to it: give it a tree that only the message thread touches. */
    void setNewsTree (juce::ValueTree& tree);

    /** The tree shown (invalid before the first setNewsTree). */
    juce::ValueTree getNewsTree() const;

    /** The parts, for tests. */
    juce::TreeView& getTreeView() noexcept { return treeView; }
    NewsNavItem* getRootItem() const noexcept { return rootItem.get(); }

    /** The colour of "Updates", RGB 153, 153, 153. */
    static juce::Colour titleColour() { return juce::Colour (153, 153, 153); }

private:
    juce::TreeView treeView;
    std::unique_ptr<NewsNavItem> rootItem;
    NewsNavigator* navigator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsNavComponent)
};
