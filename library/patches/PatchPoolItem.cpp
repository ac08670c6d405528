/*
 * Shows one node of the pool's value tree as a row: it paints the name and marks, answers clicks,
 * drags and drops, and turns menu commands into undoable edits. Edits change nodes, not rows; each
 * item listens to its node, and the listener callbacks then rebuild the rows below a changed
 * parent. A rebuild deletes items, possibly the one whose method is running, so editing methods
 * work on locals, and menu or dialog results that need a row look it up again through the panel's
 * findItemFor. Renames are saved by the root item, which hears them from the whole pool.
 */
#include "library/patches/PatchPoolItem.h"

#include "library/LibraryNames.h"
#include "library/patches/PatchGroupPropertiesComponent.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/PatchPoolRules.h"
#include "library/patches/PatchPropertiesComponent.h"
#include "library/patches/PatchRowsDragSource.h"
#include "library/patches/SerializeAction.h"
#include "library/patches/UndoHistory.h"
#include "library/patches/WritePatchToDeviceUndoAction.h"
#include "library/patches/WritePatchToFileUndoAction.h"

#include "app/SonxDialogComponent.h"

#include "device/AppUtils.h"
#include "device/PatchCodec.h"

#include "SonorixPictures.h"

#include <memory>

namespace
{
const juce::Identifier patchType ("Patch");
const juce::Identifier rootType ("PoolRoot");

juce::Image warningBadge()
{
    // ImageCache keeps the decoded picture for a while, so repainting many rows does not decode it
    // each time.
    return juce::ImageCache::getFromMemory (SonorixPictures::badge_warning_png, SonorixPictures::badge_warning_pngSize);
}

/** A short notice with an "OK" button, in the library's message window. */
void showNotice (const juce::String& message)
{
    SonxDialogComponent::show (new SonxDialogComponent (message, true, false), "QORV Sonorix", 352, 124);
}
} // namespace

PatchPoolItem::PatchPoolItem (juce::ValueTree n, PatchPoolComponent* p, juce::UndoManager* u)
    : node (std::move (n)), pool (p), undoManager (u)
{
    // A ValueTree listener also hears changes in everything below its node, so an item receives
    // events meant for deeper levels. The callbacks at the end sort these out.
    node.addListener (this);
}

PatchPoolItem::~PatchPoolItem()
{
    node.removeListener (this);
}

bool PatchPoolItem::mightContainSubItems()
{
    // Asks the node and not the item, because a closed item has no sub-items yet must still offer
    // to open.
    return node.getNumChildren() > 0;
}

juce::String PatchPoolItem::getUniqueName() const
{
    // The tree view finds rows by this name when moveItems saves and restores which groups are
    // open.
    return node.getProperty ("name").toString();
}

void PatchPoolItem::itemOpennessChanged (bool isNowOpen)
{
    // Children exist only while their parent is open; each opening builds and tests them anew.
    if (isNowOpen)
        refreshSubItems();
    else
        clearSubItems();
}

int PatchPoolItem::getItemHeight() const
{
    return 26;
}

void PatchPoolItem::paintItem (juce::Graphics& g, int width, int height)
{
    const auto font = getAppFont (juce::Font::bold, 18.0f);
    const auto name = node.getProperty ("name").toString();

    g.setFont (font);
    g.setColour (isCompatible ? juce::Colour (169, 169, 169) : juce::Colour (20, 20, 20));
    g.drawText (name, 4, 0, width - 4, height, juce::Justification::centredLeft, true);

    if (hasFlaggedEffects)
    {
        // The badge follows the name but stays inside the row. At a width of 200, a name 100
        // pixels wide puts it at 112, while one 190 wide would give 202 and is held at 180, so the
        // 16 pixel badge ends at 196.
        const int x = juce::jmin (width - 20, font.getStringWidth (name) + 12);
        g.drawImage (warningBadge(), x, 5, 16, 16, 0, 0, 32, 32);
    }
}

void PatchPoolItem::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showPopupMenu();
}

void PatchPoolItem::itemDoubleClicked (const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        showProperties();
}

void PatchPoolItem::itemSelectionChanged (bool)
{
    if (pool != nullptr)
        pool->sendChangeMessage();
}

// These strings are the contract with the drop targets: itemDropped compares against them
// literally. An incompatible patch has its own string, so that a target can tell it apart without
// loading the file.
juce::var PatchPoolItem::getDragSourceDescription()
{
    if (PatchPoolRules::kindOf (node) == PatchPoolRules::NodeKind::patch)
        return isCompatible ? "PatchPoolItem" : "PatchPoolItemIncompatible";

    return "PatchPoolGroup";
}

bool PatchPoolItem::isInterestedInFileDrag (const juce::StringArray& files)
{
    return PatchPoolRules::acceptsFiles (files);
}

void PatchPoolItem::filesDropped (const juce::StringArray& files, int insertIndex)
{
    auto sorted = files;
    // Natural order compares numbers by value, so "2.qptc" comes before "10.qptc" and the new
    // group follows the order a user expects.
    sorted.sortNatural();

    std::vector<std::unique_ptr<DevicePatch>> loaded;

    for (const auto& path : sorted)
    {
        if (!path.endsWithIgnoreCase (".qptc"))
            continue;

        auto patch = std::make_unique<DevicePatch>();

        // A file that cannot be loaded is left out and the others still go in. The drop ends
        // without an edit only when none could be read.
        if (loadPatchFile (juce::File (path), *patch))
            loaded.push_back (std::move (patch));
    }

    if (loaded.empty() || pool == nullptr)
        return;

    // Files dropped on a group do not go into it. They are added beside it, at the position this
    // group has in its own parent.
    if (PatchPoolRules::kindOf (node) == PatchPoolRules::NodeKind::group ||
        PatchPoolRules::kindOf (node) == PatchPoolRules::NodeKind::backup)
        insertIndex = node.getParent().indexOf (node);

    // addGroup takes plain pointers; loaded owns the patches and has to live until that call has
    // returned.
    std::vector<DevicePatch*> pointers;
    for (auto& p : loaded)
        pointers.push_back (p.get());

    juce::String name;
    pool->addGroup (pointers, insertIndex, false, name); // may rebuild this item: nothing after
}

bool PatchPoolItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Sub-items exist only while an item is open, so the second argument tells an open group with
    // patches from a closed or empty one.
    return PatchPoolRules::acceptsDrag (PatchPoolRules::kindOf (node), getNumSubItems() > 0,
                                        details.description.toString());
}

void PatchPoolItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex)
{
    // The edits below rebuild items, this one among them: only locals are used after them.
    auto* const owner = pool;
    auto target = node;
    auto* const undo = undoManager;
    const auto description = details.description.toString();

    if (owner == nullptr)
        return;

    if (description == "PatchPoolItem" || description == "PatchPoolGroup" || description == "PatchPoolItemIncompatible")
    {
        // The selection is read before the first edit, since rebuilding the rows loses it.
        juce::OwnedArray<juce::ValueTree> nodes;
        owner->collectSelectedNodes (owner->getTreeView(), nodes);
        // One transaction holds the moves and the removal of emptied groups, so a single undo
        // takes back the whole drop.
        getUndoManager().beginNewTransaction();

        // First, so that its undo, which runs last, saves the restored tree: an undo from
        // anywhere (the program's Undo command among them) reaches the index.
        getUndoManager().perform (new SerializeAction (*owner));
        moveItems (owner->getTreeView(), nodes, target, insertIndex, undo);
        PatchPoolComponent::removeEmptyGroups (owner->rootItem.get());
        // Saved last, when both the moves and the removed groups are in the tree.
        owner->serialize();
        return;
    }

    if (description == "PatchListRows")
    {
        auto* source = dynamic_cast<PatchRowsDragSource*> (details.sourceComponent.get());

        if (source == nullptr)
            return;

        // A local copy of the device's patches. The pointers collected below refer into it, so it
        // must neither grow nor go away before addGroup has returned.
        auto list = owner->getController().getPatchesCopy();
        std::vector<DevicePatch*> patches;

        for (const auto row : source->getSelectedPatchRows())
            if (row >= 0 && (size_t)row < list.size())
                patches.push_back (&list[(size_t)row]);

        if (patches.empty())
            return;

        if (target.hasType ("PatchGroup"))
            insertIndex = target.getParent().indexOf (target);

        juce::String name;
        owner->addGroup (patches, insertIndex, false, name);
    }
}

// Builds the rows anew from the node's children. The tree item owns its sub-items, so clearing
// deletes the old ones, and any pointer to them is dead afterwards.
void PatchPoolItem::refreshSubItems()
{
    clearSubItems();

    for (int i = 0; i < node.getNumChildren(); ++i)
        addSubItem (new PatchPoolItem (node.getChild (i), pool, undoManager));

    // New items start without tested marks, so they are tested before they are first painted.
    updateCompatibility();
}

void PatchPoolItem::showPopupMenu()
{
    if (pool == nullptr)
        return;

    const auto state = pool->getController().getState();
    const auto enabled = PatchPoolRules::menuFor (state, PatchPoolRules::kindOf (node), node.getNumChildren() > 0,
                                                  pool->selectedDeviceSlot, isCompatible, getUndoManager().canUndo());

    juce::PopupMenu menu;

    if (auto* view = getOwnerView())
        menu.setLookAndFeel (&view->getLookAndFeel());

    // The ids are the case labels of handleMenuResult, so the two have to change together.
    menu.addItem (1, TRANS ("Copy to Device"), enabled.copyToDevice);
    menu.addItem (2, TRANS ("Delete"), enabled.deleteItems);
    menu.addItem (3, TRANS ("Undo"), enabled.undo);
    menu.addItem (4, TRANS ("Properties..."), enabled.properties);

    // The result arrives later, when this item may have been rebuilt: it goes to the item that
    // shows the same node then, or nowhere.
    juce::Component::SafePointer<PatchPoolComponent> safePool (pool);
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safePool, clicked = node] (int result)
                        {
                            if (result == 0 || safePool == nullptr)
                                return;

                            if (auto* item = safePool->findItemFor (clicked))
                                item->handleMenuResult (result);
                        });
}

void PatchPoolItem::handleMenuResult (int id)
{
    // Each command may rebuild this item: nothing of it is touched after the command.
    auto* const owner = pool;

    if (owner == nullptr)
        return;

    switch (id)
    {
        case 1:
            if (isBackup())
            {
                owner->restoreBackup();
            }
            else
            {
                // copyToDevice begins no transaction, so it is begun here. restoreBackup above
                // begins its own.
                getUndoManager().beginNewTransaction();
                copyToDevice (owner->selectedDeviceSlot);
            }
            break;

        case 2:
            owner->deleteSelected();
            break;

        case 3:
            // Asked again although the menu has already tested it: the menu is asynchronous, and
            // the history may have changed while it was open.
            if (getUndoManager().canUndo())
            {
                getUndoManager().undo();
                owner->serialize();
            }
            break;

        case 4:
            showProperties();
            break;

        default:
            break;
    }
}

void PatchPoolItem::showProperties()
{
    if (node.hasType (patchType))
        showPatchProperties();
    else
        showGroupProperties();
}

void PatchPoolItem::showPatchProperties()
{
    if (pool == nullptr)
        return;

    const auto file = pool->getStore().fileOf (node);
    // Shared with the dialog's callback, which runs after this method has returned and still needs
    // the record.
    auto record = std::make_shared<DevicePatch>();

    // Without a decoded block there is nothing to show or to write the edit into.
    if (file == juce::File() || !loadPatchFile (file, *record) || record->rawBlock == nullptr)
    {
        showNotice (TRANS ("The patch file could not be read."));
        return;
    }

    PatchPropertiesComponent::launch (*record, pool->getController().getPatchUnitCount(),
                                      [record, file, edited = node] (int result) mutable
                                      {
                                          // Only result 1 applies the edit. A node without a
                                          // parent was taken out of the pool while the dialog was
                                          // open, and its file is then left unwritten.
                                          if (result != 1 || !edited.getParent().isValid())
                                              return;

                                          // Comes before the action is created, so that the action
                                          // receives the record with the edited text already
                                          // stored.
                                          record->storeNameAndComment();
                                          auto& undo = getUndoManager();
                                          undo.beginNewTransaction();
                                          undo.perform (new WritePatchToFileUndoAction (file, *record));
                                          // Shares the transaction with the file write, so one
                                          // undo restores both. The property change also reaches
                                          // the root item, which saves the index; setting an equal
                                          // name changes nothing and triggers no save.
                                          edited.setProperty ("name", LibraryNames::fromPatchText (record->name),
                                                              &undo);
                                      });
}

void PatchPoolItem::showGroupProperties()
{
    juce::Component::SafePointer<PatchPoolComponent> safePool (pool);
    PatchGroupPropertiesComponent::launch (node,
                                           [safePool, shown = node] (int result)
                                           {
                                               if (result != 1 || safePool == nullptr)
                                                   return;

                                               if (auto* item = safePool->findItemFor (shown))
                                                   item->repaintItem();
                                           });
}

bool PatchPoolItem::isBackup() const
{
    return PatchPoolRules::kindOf (node) == PatchPoolRules::NodeKind::backup;
}

// Writes a single patch. A node with children and a negative slot, which means no device row is
// selected, are refused. The caller has to begin the transaction.
void PatchPoolItem::copyToDevice (int deviceSlot)
{
    if (pool == nullptr || node.getNumChildren() > 0 || deviceSlot < 0)
        return;

    // The mark may date from when the row was built, so it is renewed against the device before it
    // decides about the write.
    updateCompatibility();

    const auto file = pool->getStore().fileOf (node);

    if (!isCompatible || file == juce::File())
        return;

    getUndoManager().perform (new WritePatchToDeviceUndoAction (pool->getController(), file, deviceSlot));
}

// A row with sub-items passes the question down and has no mark of its own; a row whose node names
// a file tests that file. Rows in closed groups do not exist, and refreshSubItems tests them when
// the group opens. Returns whether a mark changed, which decides about the repaint.
bool PatchPoolItem::updateCompatibility()
{
    if (getNumSubItems() > 0)
    {
        bool changed = false;

        // The call stands left of the "or" on purpose: with changed first, the short circuit would
        // skip the remaining rows after the first change.
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* item = dynamic_cast<PatchPoolItem*> (getSubItem (i)))
                changed = item->updateCompatibility() || changed;

        return changed;
    }

    if (!node.hasProperty ("filename") || pool == nullptr)
        return false;

    const bool wasCompatible = isCompatible;
    const bool wasFlagged = hasFlaggedEffects;
    auto& controller = pool->getController();

    // Without a connected device there is nothing to compare with, so both marks are cleared.
    if (controller.getState() != DeviceState::Connected)
    {
        isCompatible = true;
        hasFlaggedEffects = false;
    }
    else
    {
        DevicePatch patch;
        const auto file = pool->getStore().fileOf (node);

        // A file that is missing or cannot be read leaves both marks at their previous values.
        if (file != juce::File() && loadPatchFile (file, patch))
        {
            hasFlaggedEffects = controller.checkPatchEffects (patch);
            isCompatible = controller.isPatchSupported (patch);
        }
    }

    return wasCompatible != isCompatible || wasFlagged != hasFlaggedEffects;
}

// Uses only its arguments and no member, because moving the nodes can delete the item it was
// called on.
void PatchPoolItem::moveItems (juce::TreeView& view, const juce::OwnedArray<juce::ValueTree>& nodes,
                               juce::ValueTree newParent, int insertIndex, juce::UndoManager* undo)
{
    if (nodes.isEmpty())
        return;

    std::vector<juce::ValueTree> list;
    for (const auto* n : nodes)
        list.push_back (*n);

    // Taken before the move, since the rebuilt rows start closed. The false leaves out the scroll
    // position, and the false in the restore below leaves the selection alone. The result is null
    // when the view has no root item.
    const auto openness = view.getOpennessState (false);
    PatchPoolRules::moveNodes (list, newParent, insertIndex, undo);

    if (openness != nullptr)
        view.restoreOpennessState (*openness, false);
}

// A rename is heard by the renamed item and by the items above it. Saving only at the root writes
// the index once instead of once per level.
void PatchPoolItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The root hears every rename in the pool and saves it at once.
    if (property == juce::Identifier ("name") && node.hasType (rootType) && pool != nullptr)
        pool->serialize();

    repaintItem();
}

void PatchPoolItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    childrenChanged (parent);
}

void PatchPoolItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    childrenChanged (parent);
}

void PatchPoolItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    childrenChanged (parent);
}

void PatchPoolItem::valueTreeParentChanged (juce::ValueTree&) {}

void PatchPoolItem::childrenChanged (juce::ValueTree& parent)
{
    // Changes deeper in the tree arrive here too. Only the item showing the changed parent
    // rebuilds, so the rows elsewhere survive.
    if (parent != node)
        return;

    // A closed item holds no children (they are built when it opens); an open one rebuilds them.
    const bool wasOpen = isOpen();

    // The root is refreshed even when closed, since its row is hidden and nobody could open it by
    // hand.
    if (wasOpen || node.hasType (rootType))
        refreshSubItems();
    else
        clearSubItems();

    treeHasChanged();
    // Puts back the state read before the rebuild, and keeps the root open in every case.
    setOpen (wasOpen || node.hasType (rootType));
}
