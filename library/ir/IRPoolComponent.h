#pragma once

#include "controller/SonorixDeviceDelegate.h"
#include "library/ir/IRPoolStore.h"
#include "library/patches/Serializable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class IRPoolItem;

/** The impulse-response pool panel: the pool's tree of groups and WAV copies (IRPoolStore) in a
    tree view under the "IR Pool" header. The user drops ".wav" files on it, renames, deletes,
    reorders and undoes, drags items out of the window as files and onto the slot table.

    Dropped files pass the same WAV check as an import into the pedal: the refused ones are
    named in one message, the rest imported. When the panel goes, the program-wide undo history
    is cleared, so no undo reaches the destroyed pool. Message thread only. */
class IRPoolComponent : public juce::Component,
                        public Serializable,
                        public juce::DragAndDropContainer,
                        public SonorixDeviceDelegate,
                        public juce::ChangeBroadcaster
{
public:
    /** Over the program's library folder (AppUtils::GetLibraryFolder). */
    IRPoolComponent();

    /** Over libraryRoot, for tests. */
    explicit IRPoolComponent (const juce::File& libraryRoot);

    ~IRPoolComponent() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;

    juce::Result serialize() override;
    juce::Result deserialize() override;

    /** Nothing: the pool does not depend on the pedal. */
    void deviceStateChanged() override {}

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;

    /** The number of selected entries. */
    int getNumSelectedIRs();

    /** Begins a new transaction, then appends the files and names of at most maxCount selected
        impulse responses, in tree order. */
    void getSelectedIRFiles (std::vector<juce::File>& files, std::vector<juce::String>& names, int maxCount);

    /** Checks the dropped files: the refused ones are named in one message, the others go into
        the pool as IRPoolStore::addFiles puts them. */
    void importDroppedFiles (const std::vector<juce::File>& files, int index);

    /** Deletes the selected entries (one undoable edit). */
    void deleteSelected();

    /** Removes the empty groups through the undo history and saves. */
    void removeEmptyGroupsAndSave();

    /** Every selected item's node, in tree order. */
    std::vector<juce::ValueTree> getSelectedNodes() const;

    /** Opens "Rename IR" for the node, modal; the tree repaints after "OK". */
    void showProperties (juce::ValueTree node);

    /** Shows "Rename IR" for the node (352 x 128 content, title bar 24 pixels without a close
        button), modal and asynchronous; onResult (optional) hears the result. */
    static void launchRename (juce::ValueTree node, std::function<void (int)> onResult = {});

    juce::TreeView& getTreeView() noexcept { return tree; }
    IRPoolStore& getStore() noexcept { return store; }
    IRPoolItem* getRootItem() const noexcept { return rootItem.get(); }

    /** The last refusal message shown, for tests. */
    const juce::String& getLastRefusal() const noexcept { return lastRefusal; }

private:
    IRPoolStore store;
    juce::TreeView tree;
    std::unique_ptr<IRPoolItem> rootItem;
    juce::String lastRefusal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRPoolComponent)
};
