/*
 * Shows one pool node as a row of the tree view and turns clicks, menu choices and drops into
 * edits. Each item listens to its node, and childrenChanged() rebuilds the sub-items when the
 * node's children change, so editing the value tree is enough to update the view. Such a rebuild
 * deletes items, perhaps the one whose method is running; menus and drops therefore work on copied
 * node handles and the panel. Dropped pool items move within one undo transaction, while dropped
 * files go to the panel.
 */
#include "library/ir/IRPoolItem.h"

#include "library/ir/IRImport.h"
#include "library/ir/IRPoolComponent.h"
#include "library/patches/SerializeAction.h"
#include "library/patches/UndoHistory.h"

#include "device/AppUtils.h"

namespace
{
const juce::Identifier irType ("IR");
const juce::Identifier groupType ("IRGroup");
const juce::Identifier nameProperty ("name");

enum MenuId
{
    renameId = 1,
    deleteId = 2,
    undoId = 3
};
} // namespace

IRPoolItem::IRPoolItem (juce::ValueTree n, IRPoolComponent& o, juce::UndoManager& u)
    : node (std::move (n)), owner (o), undo (u)
{
    node.addListener (this);
}

IRPoolItem::~IRPoolItem()
{
    node.removeListener (this);
}

bool IRPoolItem::mightContainSubItems()
{
    // Asks the node rather than the sub-items: closing an item deletes those, yet it must still
    // show that it can be opened.
    return node.getNumChildren() > 0;
}

juce::String IRPoolItem::getUniqueName() const
{
    // The tree view matches items by this name when it saves and restores which ones are open.
    return node.getProperty (nameProperty).toString();
}

void IRPoolItem::itemOpennessChanged (bool isNowOpen)
{
    // An item that opens with its sub-items already made (its children changed while it was
    // closed) keeps them, so it never shows open and empty.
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

void IRPoolItem::refreshSubItems()
{
    clearSubItems();

    // The view item owns what addSubItem() receives, so clearSubItems() above has already deleted
    // the previous items.
    for (const auto& child : node)
        addSubItem (new IRPoolItem (child, owner, undo));
}

void IRPoolItem::paintItem (juce::Graphics& g, int width, int height)
{
    g.setFont (getAppFont (juce::Font::bold, 18.0f));
    g.setColour (juce::Colour ((juce::uint8)169, (juce::uint8)169, (juce::uint8)169));
    g.drawText (node.getProperty (nameProperty).toString(), 4, 0, width - 4, height, juce::Justification::centredLeft,
                true);
}

void IRPoolItem::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
}

void IRPoolItem::itemDoubleClicked (const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        owner.showProperties (node);
}

void IRPoolItem::itemSelectionChanged (bool)
{
    owner.sendChangeMessage();
}

void IRPoolItem::showPopupMenu()
{
    juce::PopupMenu menu;
    menu.addItem (renameId, TRANS ("Rename"));
    menu.addItem (deleteId, TRANS ("Delete"));
    // The history is shared by the whole program, so this entry can be enabled by an edit made
    // outside the pool.
    menu.addItem (undoId, TRANS ("Undo"), getUndoManager().canUndo());

    if (auto* view = getOwnerView())
        menu.setLookAndFeel (&view->getLookAndFeel());

    const juce::Component::SafePointer<IRPoolComponent> panel (&owner);
    // Copies of a ValueTree share one reference-counted node, so target stays valid even if a
    // rebuild deletes this item while the menu is open.
    const auto target = node;
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [panel, target] (int result) { menuItemChosen (result, panel.getComponent(), target); });
}

void IRPoolItem::menuItemChosen (int result, IRPoolComponent* panel, juce::ValueTree target)
{
    // A menu closed without a choice reports 0, which is why the ids start at 1.
    if (result == 0 || panel == nullptr)
        return;

    switch (result)
    {
        case renameId:
            panel->showProperties (target);
            break;
        case deleteId:
            // Deletes the panel's whole selection; target plays no part here.
            panel->deleteSelected();
            break;
        case undoId:
            getUndoManager().undo();
            // Saves the index after the undo, whether or not the undone transaction carried a save
            // of its own.
            panel->serialize();
            break;
        default:
            break;
    }
}

juce::var IRPoolItem::getDragSourceDescription()
{
    return node.hasType (irType) ? "IRPoolItem" : "IRPoolGroup";
}

bool IRPoolItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    // An IR takes no pool items, and neither does an item without sub-items, such as one that has
    // been closed.
    if (node.hasType (irType) || getNumSubItems() == 0)
        return false;

    const auto description = details.description.toString();

    // A dragged group is accepted only by an item that is not itself a group, so dragging does not
    // put groups inside groups.
    if (description == "IRPoolGroup")
        return !node.hasType (groupType);

    return description == "IRPoolItem";
}

void IRPoolItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    const auto description = details.description.toString();

    if (description != "IRPoolItem" && description != "IRPoolGroup")
        return;

    // The move rebuilds the tree's items, this one among them: nothing of it is used afterwards.
    auto& panel = owner;
    auto& history = undo;
    const auto target = node;
    // The drag description tells only the kind of item; what moves is the panel's selection. It is
    // read before the move, because the rebuilt items no longer carry it.
    const auto nodes = panel.getSelectedNodes();
    history.beginNewTransaction();
    // First, so that its undo, which runs last, saves the restored tree: an undo from anywhere
    // (the program's Undo command among them) reaches the index.
    history.perform (new SerializeAction (panel.getStore()));

    if (auto* view = getOwnerView())
        moveItems (*view, nodes, target, insertIndex, history);
    else
        moveNodes (nodes, target, insertIndex, history);

    panel.removeEmptyGroupsAndSave();
}

void IRPoolItem::moveItems (juce::TreeView& tree, const std::vector<juce::ValueTree>& nodes, juce::ValueTree newParent,
                            int insertIndex, juce::UndoManager& undoManager)
{
    if (nodes.empty())
        return;

    // The moves replace the items and with them their open state, so it is saved first. Neither
    // scroll position nor selection is restored.
    const auto openness = tree.getOpennessState (false);
    moveNodes (nodes, std::move (newParent), insertIndex, undoManager);

    if (openness != nullptr)
        tree.restoreOpennessState (*openness, false);
}

void IRPoolItem::moveNodes (const std::vector<juce::ValueTree>& nodes, juce::ValueTree newParent, int insertIndex,
                            juce::UndoManager& undoManager)
{
    // Going backwards and inserting at the same place keeps the nodes in order. With A B C D,
    // moving A and C to index 4 first gives A B D C, then B D A C.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    {
        auto moved = *it;
        auto parent = moved.getParent();

        if (!parent.isValid() || moved == newParent || newParent.isAChildOf (moved))
            continue;

        // Taking out a node that lies before the target shifts the target down by one: in A B C,
        // moving A to index 2 inserts it at 1 and gives B A C.
        if (parent == newParent && parent.indexOf (moved) < insertIndex)
            --insertIndex;

        parent.removeChild (moved, &undoManager);
        newParent.addChild (moved, insertIndex, &undoManager);
    }
}

bool IRPoolItem::isInterestedInFileDrag (const juce::StringArray& files)
{
    return IRImport::allWavFiles (files);
}

void IRPoolItem::filesDropped (const juce::StringArray& files, int insertIndex)
{
    std::vector<juce::File> wavs;

    for (const auto& path : files)
        if (juce::File (path).hasFileExtension (".wav"))
            wavs.emplace_back (path);

    // A drop on a group passes the group's own place in the root, so with nothing selected the
    // import lands before the group, not inside it. A nested group is no direct child of the root
    // and gives -1.
    const int index = node.hasType (groupType) ? owner.getStore().getRoot().indexOf (node) : insertIndex;
    owner.importDroppedFiles (wavs, index);
}

void IRPoolItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Name changes further down also reach this listener. The root node is named "root", so its
    // item saves the index after a rename of a node below it.
    if (property == nameProperty && node.getProperty (nameProperty).toString() == "root")
        owner.serialize();

    repaintItem();
}

void IRPoolItem::childrenChanged (juce::ValueTree& parent)
{
    // A listener hears changes in its node's whole subtree; those under another parent belong to
    // that parent's item.
    if (parent != node)
        return;

    const bool wasOpen = isOpen();
    refreshSubItems();
    treeHasChanged();
    setOpen (wasOpen);
}

void IRPoolItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    childrenChanged (parent);
}

void IRPoolItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    childrenChanged (parent);
}

void IRPoolItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    childrenChanged (parent);
}
