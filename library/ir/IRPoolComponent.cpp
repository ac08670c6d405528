/*
 * Shows the store's tree in a tree view and passes the user's edits on to the store.
 * getSelectedNodes() turns the view's selection into nodes, and counting, deleting, importing and
 * dragging out all start from that list. deserialize() builds the root item over the store's tree;
 * the view has to let go of that item before it is destroyed. Edits go through the shared undo
 * history, so the destructor clears it along with the pool.
 */
#include "library/ir/IRPoolComponent.h"

#include "library/ir/IRImport.h"
#include "library/ir/IRPoolDragOut.h"
#include "library/ir/IRPoolItem.h"
#include "library/ir/IRPropertiesComponent.h"
#include "library/patches/UndoHistory.h"

#include "app/SonxDialogComponent.h"
#include "device/AppUtils.h"

namespace
{
const juce::Colour bodyColour ((juce::uint8)41, (juce::uint8)47, (juce::uint8)57);
const juce::Colour headerColour ((juce::uint8)54, (juce::uint8)66, (juce::uint8)79);
const juce::Colour selectedColour ((juce::uint8)54, (juce::uint8)66, (juce::uint8)80);
const juce::Colour dropIndicatorColour ((juce::uint8)246, (juce::uint8)171, (juce::uint8)109);
constexpr int headerStripHeight = 30;
} // namespace

IRPoolComponent::IRPoolComponent() : IRPoolComponent (AppUtils::GetLibraryFolder()) {}

IRPoolComponent::IRPoolComponent (const juce::File& libraryRoot) : store (libraryRoot, getUndoManager())
{
    addAndMakeVisible (tree);
    tree.setDefaultOpenness (false);
    tree.setMultiSelectEnabled (true);

    deserialize();

    tree.setRootItemVisible (false);
    tree.setColour (juce::TreeView::backgroundColourId, bodyColour);
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, selectedColour);
    tree.setColour (juce::TreeView::dragAndDropIndicatorColourId, dropIndicatorColour);
}

IRPoolComponent::~IRPoolComponent()
{
    // The view holds a plain pointer to the root item and does not own it, so it is detached
    // before rootItem is reset.
    tree.setRootItem (nullptr);

    // The history's actions of this pool (its saves among them) would act on a pool that is
    // gone: the history goes with it.
    getUndoManager().clearUndoHistory();

    // This comes after the history is cleared, when no undo action is left that could still need a
    // file from the scratch folder.
    const auto scratch = store.getScratchFolder();

    if (scratch.isDirectory())
        scratch.deleteRecursively();

    rootItem.reset();
}

juce::Result IRPoolComponent::serialize()
{
    return store.serialize();
}

juce::Result IRPoolComponent::deserialize()
{
    // The items go before the store loads, so none of them still listens to the previous tree
    // while open() works.
    tree.setRootItem (nullptr);
    rootItem.reset();

    const auto result = store.open();
    // The root item is made even when open() reports a failure, so the view has a root in either
    // case; the caller gets the result.
    rootItem = std::make_unique<IRPoolItem> (store.getRoot(), *this, getUndoManager());
    tree.setRootItem (rootItem.get());
    return result;
}

void IRPoolComponent::paint (juce::Graphics& g)
{
    g.fillAll (bodyColour);
    g.setColour (headerColour);
    g.fillRect (0, 0, getWidth(), headerStripHeight);

    // The look-and-feel's column drawing asks for a header component, so a temporary one is passed
    // just to paint the title.
    juce::TableHeaderComponent header;
    getLookAndFeel().drawTableHeaderColumn (g, header, TRANS ("IR Pool"), 1, getWidth(), 35, false, false, 0);
}

bool IRPoolComponent::keyPressed (const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::deleteKey && key.getModifiers() == juce::ModifierKeys();
}

void IRPoolComponent::focusOfChildComponentChanged (FocusChangeType)
{
    // Listeners are told of focus moves through the same broadcast that the items use for
    // selection changes.
    sendChangeMessage();
}

void IRPoolComponent::resized()
{
    tree.setBounds (8, 48, getWidth() - 8, getHeight() - 48);
}

std::vector<juce::ValueTree> IRPoolComponent::getSelectedNodes() const
{
    std::vector<juce::ValueTree> nodes;

    // The view counts its selected items from top to bottom, which gives the tree order that
    // IRPoolItem::moveNodes() needs to keep moved nodes in sequence.
    for (int i = 0; i < tree.getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<IRPoolItem*> (tree.getSelectedItem (i)))
            nodes.push_back (item->getNode());

    return store.getSelectedNodes (nodes);
}

int IRPoolComponent::getNumSelectedIRs()
{
    return store.getNumSelectedIRs (getSelectedNodes());
}

void IRPoolComponent::getSelectedIRFiles (std::vector<juce::File>& files, std::vector<juce::String>& names,
                                          int maxCount)
{
    store.getSelectedIRFiles (getSelectedNodes(), files, names, maxCount);
}

void IRPoolComponent::importDroppedFiles (const std::vector<juce::File>& files, int index)
{
    // Refusal is decided file by file. Of three dropped files with one refused, the other two go
    // in as a new group; of two with one refused, the remaining file goes in as a single impulse
    // response without a group.
    const auto refusals = IRImport::check (files);
    std::vector<juce::File> accepted;

    for (const auto& file : files)
        if (std::none_of (refusals.begin(), refusals.end(), [&] (const auto& r) { return r.file == file; }))
            accepted.push_back (file);

    if (!accepted.empty())
    {
        // Left empty so that the store picks the next numbered group name; the name it hands back
        // is not needed here.
        juce::String groupName;
        store.addFiles (accepted, index, groupName, getSelectedNodes());
    }

    if (!refusals.empty())
    {
        lastRefusal = IRImport::describe (refusals);
        SonxDialogComponent::show (new SonxDialogComponent (lastRefusal, true, false), TRANS ("Error"), 352, 124);
    }
}

void IRPoolComponent::deleteSelected()
{
    store.deleteSelected (getSelectedNodes());
}

void IRPoolComponent::removeEmptyGroupsAndSave()
{
    // No transaction is begun here, so the removals join the caller's. After a drop in
    // IRPoolItem::itemDropped(), one undo therefore brings back both the moved nodes and the
    // groups they left empty.
    IRPoolStore::removeEmptyGroups (store.getRoot(), &getUndoManager());
    serialize();
}

bool IRPoolComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                            juce::StringArray& files, bool& canMoveFiles)
{
    const auto nodes = getSelectedNodes();
    files.addArray (
        IRPoolDragOut::prepare (store, nodes, store.getSelectedEntries (nodes), juce::Time::getCurrentTime()));
    // The paths lead to scratch copies, so the receiving program may move them away without the
    // pool losing a file.
    canMoveFiles = true;
    return true;
}

void IRPoolComponent::launchRename (juce::ValueTree node, std::function<void (int)> onResult)
{
    SonxDialogComponent::show (new IRPropertiesComponent (node), TRANS ("Rename IR"), 352, 128, std::move (onResult));
}

void IRPoolComponent::showProperties (juce::ValueTree node)
{
    // The result comes back asynchronously, to a panel that may be gone by then.
    const juce::Component::SafePointer<IRPoolComponent> self (this);
    launchRename (node,
                  [self] (int result)
                  {
                      if (self != nullptr && result != 0)
                          self->tree.repaint();
                  });
}
