#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class PatchPoolComponent;

/** One row of the patch pool's tree: the hidden root ("PoolRoot"), a group or backup
    ("PatchGroup") or a patch ("Patch"). It paints its node, builds its children when opened,
    offers the menu and the properties dialogs, moves pool nodes dropped on it, saves device
    rows and ".qptc" files dropped on it into the pool, and follows its node's changes. Message
    thread. */
class PatchPoolItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    /** An item for node in pool's tree, with the undo manager of the pool's edits. */
    PatchPoolItem (juce::ValueTree node, PatchPoolComponent* pool, juce::UndoManager* undoManager);
    ~PatchPoolItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& e) override;
    void itemDoubleClicked (const juce::MouseEvent& e) override;
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;

    /** Rebuilds the sub-items from the node's children and re-tests them. */
    void refreshSubItems();

    /** Shows the menu at the mouse, asynchronously; the result reaches the item of the same node
        if one still exists, else it is dropped. */
    void showPopupMenu();

    /** Runs a menu command: 1 "Copy to Device", 2 "Delete", 3 "Undo", 4 "Properties...". */
    void handleMenuResult (int id);

    /** The properties dialog of the node: patch or group. */
    void showProperties();

    /** The node has "isBackup" 1. */
    bool isBackup() const;

    /** Writes this patch into a device slot when it is still compatible (one undoable action
        in the current transaction). */
    void copyToDevice (int deviceSlot);

    /** Updates the marks of this item (a patch) or of its sub-items against the connected
        device; true when any mark changed. */
    bool updateCompatibility();

    /** Moves the nodes into newParent at insertIndex through undoManager (PatchPoolRules::moveNodes)
        and keeps the tree's openness. */
    static void moveItems (juce::TreeView& view, const juce::OwnedArray<juce::ValueTree>& nodes,
                           juce::ValueTree newParent, int insertIndex, juce::UndoManager* undoManager);

    const juce::ValueTree& getNode() const noexcept { return node; }

    bool isCompatible = true;
    bool hasFlaggedEffects = false;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;

    void childrenChanged (juce::ValueTree& parent);
    void showPatchProperties();
    void showGroupProperties();

    juce::ValueTree node;
    PatchPoolComponent* pool;
    juce::UndoManager* undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPoolItem)
};
