#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class IRPoolComponent;

/** The tree item of one node of the impulse-response pool: the hidden root, a group or an IR.
    It paints the name, offers "Rename", "Delete" and "Undo" on the right button, describes
    drags ("IRPoolItem" for an IR, "IRPoolGroup" otherwise), moves dropped pool items, hands
    dropped ".wav" files to the panel and follows the changes of its node. Message thread. */
class IRPoolItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    IRPoolItem (juce::ValueTree node, IRPoolComponent& owner, juce::UndoManager& undo);
    ~IRPoolItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override { return 26; }
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemDoubleClicked (const juce::MouseEvent&) override;
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;

    /** Makes the sub-items anew, one per child node. */
    void refreshSubItems();

    /** Shows the menu; its result acts on this item's node through a weak reference to the
        panel, so a menu that outlives the item or the panel does nothing. */
    void showPopupMenu();

    /** Acts on a menu result for node of owner's pool (1 "Rename", 2 "Delete", 3 "Undo"). */
    static void menuItemChosen (int result, IRPoolComponent* owner, juce::ValueTree node);

    const juce::ValueTree& getNode() const noexcept { return node; }

    /** Moves the nodes under newParent at insertIndex through undo, keeping the tree view's
        openness; a node is skipped when it has no parent, is newParent or holds it. */
    static void moveItems (juce::TreeView& tree, const std::vector<juce::ValueTree>& nodes, juce::ValueTree newParent,
                           int insertIndex, juce::UndoManager& undo);

    /** The node moves of moveItems, without the view. */
    static void moveNodes (const std::vector<juce::ValueTree>& nodes, juce::ValueTree newParent, int insertIndex,
                           juce::UndoManager& undo);

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    void childrenChanged (juce::ValueTree& parent);

    juce::ValueTree node;
    IRPoolComponent& owner;
    juce::UndoManager& undo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRPoolItem)
};
