#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class EffectPoolInfoComponent;

/** One node of the effect pool's tree: a group (a node with children) or a module. Its sub-items
    exist while it is open; selecting it shows its module (or none, for a group) in the info
    panel; its drags carry "EffectPoolItem". Message thread. */
class EffectPoolItem : public juce::TreeViewItem, public juce::ValueTree::Listener
{
public:
    /** Row height of every item. */
    static constexpr int itemHeight = 26;

    EffectPoolItem (juce::ValueTree node, juce::UndoManager* undoManager, EffectPoolInfoComponent* infoPanel);
    ~EffectPoolItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;

    /** Makes one sub-item per child node, in child order. */
    void refreshSubItems();

    const juce::ValueTree& getNode() const noexcept { return node; }

private:
    void childrenChanged (juce::ValueTree& parent);

    juce::ValueTree node;
    juce::UndoManager* undoManager;
    EffectPoolInfoComponent* infoPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPoolItem)
};
