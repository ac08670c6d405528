/*
 * Turns the store's value tree into a tree view of PatchPoolItem rows and turns the selected rows
 * back into node lists for the store and for undoable device writes. Device notices arrive through
 * the relay and end in refreshCompatibility, which lets the rows renew their marks and repaints
 * only after a change. A restore is split in two: restoreBackup opens a window and starts the
 * write, and finishRestore ends it later on the message thread. The rows point back to this panel
 * and the tree view points to the root row without owning it, so construction and teardown follow
 * a fixed order.
 */
#include "library/patches/PatchPoolComponent.h"

#include "library/PoolSelection.h"
#include "library/SonxLibraryController.h"
#include "library/patches/PatchPoolRules.h"
#include "library/patches/UndoHistory.h"
#include "library/patches/WritePatchesToDeviceUndoAction.h"

#include "app/SonxDialogComponent.h"

#include "controller/MessageThreadRelay.h"

#include "device/AppUtils.h"

namespace
{
const juce::Colour bodyColour (41, 47, 57);
const juce::Colour stripColour (54, 66, 79);
const juce::Colour selectionColour (54, 66, 80);
const juce::Colour dropLineColour (246, 171, 109);

} // namespace

// Members are initialised in the order of their declaration, so ownedController exists before
// controller binds to it and before the store takes that reference. Reordering those fields would
// break this.
PatchPoolComponent::PatchPoolComponent()
    : ownedController (std::make_unique<SonxLibraryController>()), controller (*ownedController),
      store (AppUtils::GetLibraryFolder(), AppUtils::GetLegacyFolder(), controller, getUndoManager())
{
    build();
}

// ownedController stays null here, so the destructor leaves the given controller alone.
PatchPoolComponent::PatchPoolComponent (LibraryController& c, juce::File libraryRoot, juce::File legacyRoot)
    : controller (c), store (std::move (libraryRoot), std::move (legacyRoot), controller, getUndoManager())
{
    build();
}

void PatchPoolComponent::build()
{
    addAndMakeVisible (treeView);
    // The second argument also delivers presses on nested components, so a press on a row reaches
    // mouseDown here.
    treeView.addMouseListener (this, true);
    treeView.setDefaultOpenness (false);
    treeView.setMultiSelectEnabled (true);
    deserialize();
    // The root is only a container: its children show as the top rows. It has no row to click
    // open, which is why deserialize opens it in code.
    treeView.setRootItemVisible (false);
    treeView.setColour (juce::TreeView::backgroundColourId, bodyColour);
    treeView.setColour (juce::TreeView::selectedItemBackgroundColourId, selectionColour);
    treeView.setColour (juce::TreeView::dragAndDropIndicatorColourId, dropLineColour);
    // Comes after deserialize, so the first notice already finds rows to update.
    relay = std::make_unique<MessageThreadRelay> (controller.getBroadcaster(), *this);
    store.importLegacyPatches();
}

PatchPoolComponent::~PatchPoolComponent()
{
    // Goes first, so that no notice reaches a panel that is being taken apart.
    relay.reset();

    closeRestoreWindow();

    treeView.removeMouseListener (this);
    // The view does not own its root item, so it has to let go before rootItem is freed below.
    treeView.setRootItem (nullptr);

    const auto scratch = store.getScratchFolder();
    if (scratch.isDirectory())
        scratch.deleteRecursively();

    // Done by hand because members are destroyed in reverse order of declaration: rootItem is
    // declared before the store and the tree view and would otherwise outlive both.
    rootItem.reset();
}

//==============================================================================
void PatchPoolComponent::paint (juce::Graphics& g)
{
    g.fillAll (bodyColour);
    g.setColour (stripColour);
    g.fillRect (0, 0, getWidth(), 30);

    if (auto* header = dynamic_cast<juce::TableHeaderComponent::LookAndFeelMethods*> (&getLookAndFeel()))
    {
        // The title borrows the look-and-feel's table header drawing, which asks for a header
        // component. This one is only that argument and is never shown.
        juce::TableHeaderComponent strip;
        header->drawTableHeaderColumn (g, strip, TRANS ("Patch Pool"), 1, getWidth(), 35, false, false, 0);
    }
}

// Returning true uses the key up, so it does not travel on to the parent components. With a
// modifier held, the key goes to the base class instead.
bool PatchPoolComponent::keyPressed (const juce::KeyPress& key)
{
    // The forward-delete key deletes nothing here (only the menu deletes).
    if (key.getKeyCode() == juce::KeyPress::deleteKey && key.getModifiers() == juce::ModifierKeys())
        return true;

    return juce::Component::keyPressed (key);
}

void PatchPoolComponent::focusOfChildComponentChanged (FocusChangeType)
{
    sendChangeMessage();
}

void PatchPoolComponent::mouseDown (const juce::MouseEvent& e)
{
    // With a count of 10 and a 20 ms timer the focus is looked at eleven times: now, with 10 left,
    // and then with 9 down to 0 left, over roughly 200 ms.
    keepFocusAfterPress (e.eventTime, 10);
}

// Checks the focus once and books the next check with FocusKeeper, which calls back here with a
// smaller count. The chain ends when the count is used up, the panel is hidden or a newer press is
// seen.
void PatchPoolComponent::keepFocusAfterPress (juce::Time press, int checksLeft)
{
    // Another press (anywhere) since this one decides the focus itself.
    if (!isShowing() || juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime() > press)
        return;

    // The argument true counts focus held by a child as well, so focus that is already inside the
    // pool is not moved.
    if (!hasKeyboardFocus (true))
    {
        treeView.grabKeyboardFocus();

        // The framework's hand-back told the pool nothing, so its focus flag never changed and
        // the focus notice does not come: the page hears the change from here.
        sendChangeMessage();
    }

    // Right after a menu or a drag window has closed, the window gets the system's input focus
    // back only after the press, and the framework then returns the keyboard focus to the
    // component that had it before the menu: the press is answered again when that happens.
    if (checksLeft <= 0)
        return;

    focusKeeper.press = press;
    focusKeeper.checksLeft = checksLeft - 1;
    // Starting a running timer restarts it, so a new press replaces the check still pending from
    // the previous one.
    focusKeeper.startTimer (20);
}

void PatchPoolComponent::FocusKeeper::timerCallback()
{
    // A juce::Timer repeats until stopped. Stopping it here makes each start a single check, and
    // keepFocusAfterPress starts the next one if any remain.
    stopTimer();
    pool.keepFocusAfterPress (press, checksLeft);
}

void PatchPoolComponent::resized()
{
    treeView.setBounds (getLocalBounds().withTrimmedLeft (8).withTrimmedTop (48));
}

juce::Result PatchPoolComponent::serialize()
{
    return store.serialize();
}

// The root item is built whether or not the store opened well, so the panel has a tree in both
// cases and the caller learns of a failure from the result.
juce::Result PatchPoolComponent::deserialize()
{
    const auto result = store.open();

    auto item = std::make_unique<PatchPoolItem> (store.getRoot(), this, &getUndoManager());
    treeView.setRootItem (item.get()); // the tree view lets go of the old item first
    rootItem = std::move (item);
    // Opening the item is what builds its rows, through itemOpennessChanged.
    rootItem->setOpen (true);
    return result;
}

//==============================================================================
void PatchPoolComponent::deviceStateChanged()
{
    // States other than these two leave the marks as they are. Testing reads each visible patch's
    // file, so it waits until the connection has settled.
    const auto state = controller.getState();

    if (state == DeviceState::Connected || state == DeviceState::Disconnected)
        refreshCompatibility();
}

void PatchPoolComponent::effectListChanged()
{
    refreshCompatibility();
}

void PatchPoolComponent::patchesChanged()
{
    // The restore window closes on its write's own completion (finishRestore), which also
    // tells a failure; a notice of another write does not close it.
}

bool PatchPoolComponent::refreshCompatibility()
{
    if (rootItem == nullptr || !rootItem->updateCompatibility())
        return false;

    repaint();
    treeView.repaint();
    return true;
}

//==============================================================================
bool PatchPoolComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                               juce::StringArray& files, bool& canMoveFiles)
{
    files = PatchPoolRules::prepareDragOut (
        selectedNodes(), PoolSelection::entries (store.getRoot(), selectedNodes()),
        [this] (const juce::ValueTree& n) { return store.fileOf (n); }, store.getPatchesFolder().getChildFile ("Temp"),
        juce::Time::getCurrentTime());
    canMoveFiles = true;
    return !files.isEmpty();
}

//==============================================================================
std::vector<juce::ValueTree> PatchPoolComponent::selectedNodes()
{
    // A juce::ValueTree is a handle on a shared node, so the list stays usable when a later edit
    // rebuilds the items it was read from.
    std::vector<juce::ValueTree> nodes;

    for (int i = 0; i < treeView.getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<PatchPoolItem*> (treeView.getSelectedItem (i)))
            nodes.push_back (item->getNode());

    return nodes;
}

// The array owns only the handles it is given. Deleting them does not remove the nodes from the
// pool.
void PatchPoolComponent::collectSelectedNodes (juce::TreeView& view, juce::OwnedArray<juce::ValueTree>& nodes)
{
    for (int i = 0; i < view.getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<PatchPoolItem*> (view.getSelectedItem (i)))
            nodes.add (new juce::ValueTree (item->getNode()));
}

// The nodes come from view but are resolved against this panel's own store, so view has to show
// this pool.
void PatchPoolComponent::collectSelectedPatches (juce::TreeView& view, juce::OwnedArray<juce::ValueTree>& nodes)
{
    juce::OwnedArray<juce::ValueTree> selected;
    collectSelectedNodes (view, selected);

    std::vector<juce::ValueTree> list;
    for (const auto* n : selected)
        list.push_back (*n);

    for (const auto& entry : PoolSelection::entries (store.getRoot(), list))
        nodes.add (new juce::ValueTree (entry));
}

int PatchPoolComponent::getNumSelectedPatches()
{
    juce::OwnedArray<juce::ValueTree> entries;
    collectSelectedPatches (treeView, entries);
    return entries.size();
}

bool PatchPoolComponent::isBackupSelected()
{
    // The size is tested first because front() on an empty vector is undefined.
    const auto nodes = selectedNodes();
    return nodes.size() == 1 && nodes.front().getNumChildren() > 0 &&
           PatchPoolRules::kindOf (nodes.front()) == PatchPoolRules::NodeKind::backup;
}

//==============================================================================
void PatchPoolComponent::deleteSelected()
{
    const auto nodes = PoolSelection::nodes (store.getRoot(), selectedNodes());

    // Selected empty groups are no entries, yet the delete removes them (with every other
    // empty group); only a selection of nothing makes no edit.
    if (nodes.empty())
        return;

    store.deleteEntries (nodes);
}

void PatchPoolComponent::writeSelectionToDevice (int firstSlot)
{
    if (firstSlot < 0)
        return;

    juce::OwnedArray<juce::ValueTree> entries;
    collectSelectedPatches (treeView, entries);

    auto& undo = getUndoManager();
    // Opens a new undo step, so that undoing the write does not also take back the edit before it.
    undo.beginNewTransaction();

    const int slots = (int)controller.getPatchesCopy().size();
    // Cuts off what would run past the last slot: with 128 slots, firstSlot 126 and 5 entries, n
    // is 2 and slots 126 and 127 are written. A firstSlot beyond the end makes n negative, and the
    // file list stays empty.
    const int n = juce::jmin (entries.size(), slots - firstSlot);
    std::vector<juce::File> files;

    for (int i = 0; i < n; ++i)
        files.push_back (store.fileOf (*entries[i]));

    undo.perform (new WritePatchesToDeviceUndoAction (controller, files, (uint32_t)firstSlot));
}

void PatchPoolComponent::restoreBackup()
{
    if (!isBackupSelected() || restoringBackup)
        return;

    const auto group = selectedNodes().front();
    const int n = juce::jmin (group.getNumChildren(), (int)controller.getPatchesCopy().size());

    // Nothing to write (no device loaded): no window that would wait for a write.
    if (n <= 0)
        return;

    std::vector<juce::File> files;
    for (int i = 0; i < n; ++i)
        files.push_back (store.fileOf (group.getChild (i)));

    auto& undo = getUndoManager();
    undo.beginNewTransaction();
    // Set before the write starts: it turns away a second restore, and finishRestore acts only
    // while it is set.
    restoringBackup = true;

    auto* notice = new SonxDialogComponent (TRANS ("Restoring backup..."), false, false);
    // A SafePointer becomes null when the content is deleted, so closeRestoreWindow does not touch
    // a window that has already gone.
    restoreWindow = notice;
    SonxDialogComponent::show (notice, "QORV Sonorix", 352, 124);

    // The completion posts its result to the message thread, where components may be touched. The
    // pointer is tested there and not earlier, because the panel can be deleted while the message
    // waits.
    juce::Component::SafePointer<PatchPoolComponent> safeThis (this);
    undo.perform (new WritePatchesToDeviceUndoAction (controller, files, 0,
                                                      [safeThis] (bool written)
                                                      {
                                                          juce::MessageManager::callAsync (
                                                              [safeThis, written]
                                                              {
                                                                  if (safeThis != nullptr)
                                                                      safeThis->finishRestore (written);
                                                              });
                                                      }));
}

void PatchPoolComponent::finishRestore (bool written)
{
    if (!restoringBackup)
        return;

    restoringBackup = false;

    // The waiting window goes before a failure is shown, so the two do not stand on top of each
    // other.
    closeRestoreWindow();

    if (!written)
        SonxDialogComponent::show (
            new SonxDialogComponent (TRANS ("The backup could not be written to the device."), true, false),
            "QORV Sonorix", 352, 124);
}

// Ends the modal state of the dialog around the content. Without an open window it does nothing,
// so the destructor can call it in any state.
void PatchPoolComponent::closeRestoreWindow()
{
    if (auto* content = restoreWindow.getComponent())
        if (auto* window = content->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);

    restoreWindow = nullptr;
}

//==============================================================================
juce::Result PatchPoolComponent::addGroup (const std::vector<DevicePatch*>& patches, int index, bool backup,
                                           juce::String& name)
{
    return store.addGroup (patches, index, backup, name, selectedNodes());
}

PatchPoolStore::ImportOutcome PatchPoolComponent::importPatchFiles (const juce::StringArray& paths,
                                                                    const juce::String& groupName, bool backup)
{
    return store.importPatchFiles (paths, groupName, backup, selectedNodes());
}

juce::Result PatchPoolComponent::importPatchPack (const juce::StringArray& files, const juce::String& groupName)
{
    const auto outcome = importPatchFiles (files, groupName, false);
    // A failed save is reported first, even when patches were imported.
    if (outcome.saved.failed())
        return outcome.saved;
    if (outcome.imported.isEmpty())
        return juce::Result::fail (TRANS ("No patch could be added to the Patch Pool."));
    return juce::Result::ok();
}

// Begins no transaction of its own, so the removals join the caller's: a drop and the groups it
// emptied are undone together.
void PatchPoolComponent::removeEmptyGroups (PatchPoolItem* root)
{
    if (root != nullptr)
        PatchPoolStore::removeEmptyGroups (root->getNode(), &getUndoManager());
}

PatchPoolItem* PatchPoolComponent::findItemFor (const juce::ValueTree& node)
{
    // Searches depth first. It is a std::function because the lambda has to call itself.
    std::function<PatchPoolItem*(juce::TreeViewItem*)> search = [&] (juce::TreeViewItem* item) -> PatchPoolItem*
    {
        auto* poolItem = dynamic_cast<PatchPoolItem*> (item);

        if (poolItem == nullptr)
            return nullptr;

        // Compares node identity and not contents, so two patches with the same name are told
        // apart.
        if (poolItem->getNode() == node)
            return poolItem;

        for (int i = 0; i < item->getNumSubItems(); ++i)
            if (auto* found = search (item->getSubItem (i)))
                return found;

        return nullptr;
    };

    return search (rootItem.get());
}
