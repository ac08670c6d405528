#pragma once

#include "library/LibraryController.h"
#include "library/patches/PatchPoolItem.h"
#include "library/patches/PatchPoolStore.h"
#include "library/patches/Serializable.h"

#include "controller/SonorixDeviceDelegate.h"
#include "online/PatchPackTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MessageThreadRelay;

/** The patch pool panel of the patch page: the titled tree of the pool's groups and patches
    (one PatchPoolItem per node), the operations on its selection (delete, write to the device,
    restore a backup), the files offered when items are dragged out of the window, and the
    patches' compatibility marks against the connected device. The store (PatchPoolStore) keeps
    the index and the files.

    Sends a change message when the focus or the selection changes. Device notices arrive on
    the message thread through a MessageThreadRelay. Message thread.
*/
class PatchPoolComponent : public juce::Component,
                           public Serializable,
                           public juce::DragAndDropContainer,
                           public SonorixDeviceDelegate,
                           public juce::ChangeBroadcaster,
                           public PatchPackTarget
{
public:
    /** Over the process's controller and the user's library folders. */
    PatchPoolComponent();

    /** Over controller (which outlives the panel) and the given library and legacy roots. */
    PatchPoolComponent (LibraryController& controller, juce::File libraryRoot, juce::File legacyRoot);

    /** Stops the device notices, deletes the library's "Temp" and the items. */
    ~PatchPoolComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    /** A press on the tree or an item gives the pool the keyboard focus (restore mode follows it). */
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;

    juce::Result serialize() override;
    juce::Result deserialize() override;

    void deviceStateChanged() override;
    void effectListChanged() override;
    void patchesChanged() override;

    /** Offers the selection as files in "Patches" / "Temp" (PatchPoolRules::prepareDragOut);
        false, offering nothing, without a selected patch. The receiver may move them. */
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    //==============================================================================
    /** Deletes the selection's patches (a group stands for its patches) in one transaction;
        emptied and empty groups go (a selected empty group too); one undo brings all back.
        Nothing without a selection. */
    void deleteSelected();

    /** Writes the selection's patches into the device slots from firstSlot on, as many as fit. */
    void writeSelectionToDevice (int firstSlot);

    /** Writes the one selected backup into the device from slot 0, with a window that stays
        until the write has ended (a failure is then shown). Nothing without a selected backup
        holding patches or without device slots. */
    void restoreBackup();

    /** Exactly one item is selected and it is a backup holding patches. */
    bool isBackupSelected();

    /** The number of selected entries (patches; a group counts its patches). */
    int getNumSelectedPatches();

    /** The selected items' nodes in tree order. */
    void collectSelectedNodes (juce::TreeView& view, juce::OwnedArray<juce::ValueTree>& nodes);

    /** The selected entries: a selected group's patches, and each selected patch whose group
        is not selected; a group without patches is no entry. */
    void collectSelectedPatches (juce::TreeView& view, juce::OwnedArray<juce::ValueTree>& nodes);

    /** Adds patches as one group (or one loose patch) at index; see PatchPoolStore::addGroup. */
    juce::Result addGroup (const std::vector<DevicePatch*>& patches, int index, bool backup, juce::String& name);

    /** Imports the ".qptc" files among the paths (news page downloads). */
    PatchPoolStore::ImportOutcome importPatchFiles (const juce::StringArray& paths, const juce::String& groupName,
                                                    bool backup);

    /** The news page's import of a downloaded pack: importPatchFiles as one group, not a
        backup; fails when no patch was added or the index could not be saved. */
    juce::Result importPatchPack (const juce::StringArray& files, const juce::String& groupName) override;

    /** Removes the root's empty groups through the root item's undo manager. */
    static void removeEmptyGroups (PatchPoolItem* root);

    //==============================================================================
    /** The device row that the device patch list selected last; -1 while none. */
    int selectedDeviceSlot = -1;

    /** A backup restore runs and its window is open. */
    bool restoringBackup = false;

    std::unique_ptr<PatchPoolItem> rootItem;

    juce::TreeView& getTreeView() { return treeView; }
    PatchPoolStore& getStore() { return store; }
    LibraryController& getController() { return controller; }

    /** The item that shows node now, or null (the item was rebuilt or its group closed). */
    PatchPoolItem* findItemFor (const juce::ValueTree& node);

    /** The selected nodes in tree order, as the store takes them. */
    std::vector<juce::ValueTree> selectedNodes();

    /** Runs the compatibility update on the root item and repaints when a mark changed. */
    bool refreshCompatibility();

private:
    void build();
    /** Keeps the keyboard focus in the tree for a short while after a press in it, until
        another press; the window regaining the system's input focus may otherwise hand it back
        to the component that had it before a menu. */
    void keepFocusAfterPress (juce::Time press, int checksLeft);
    void finishRestore (bool written);
    void closeRestoreWindow();

    /** The next check of keepFocusAfterPress; stopped with the panel. */
    struct FocusKeeper : juce::Timer
    {
        explicit FocusKeeper (PatchPoolComponent& owner) : pool (owner) {}
        void timerCallback() override;

        PatchPoolComponent& pool;
        juce::Time press;
        int checksLeft = 0;
    };

    std::unique_ptr<LibraryController> ownedController;
    LibraryController& controller;
    PatchPoolStore store;
    juce::TreeView treeView;
    juce::Component::SafePointer<juce::Component> restoreWindow;
    std::unique_ptr<MessageThreadRelay> relay;
    FocusKeeper focusKeeper{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPoolComponent)
};
