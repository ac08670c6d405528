#pragma once

#include "library/effects/EffectPoolInfoComponent.h"
#include "library/effects/EffectPoolModel.h"

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class EffectPoolItem;
class MessageThreadRelay;
class QmfEffect;

/** The effect pool: the modules that the server lists for the connected model, grouped by
    category and coloured by their standing towards the pedal (on it, deleted, new,
    incompatible), with the info panel under the tree. The selection is loaded with the info
    panel's button or by a drag onto the effect list; the Delete key takes entries out of the
    tree until the next rebuild.

    The tree is built on each Connected and its flags follow each effectListChanged; notices
    arrive on the message thread through a MessageThreadRelay. Message thread. */
class EffectPoolComponent : public juce::Component, public juce::DragAndDropContainer, public SonorixDeviceDelegate
{
public:
    EffectPoolComponent();
    ~EffectPoolComponent() override;

    /** Loads the selected modules, bottom of the tree first; groups are skipped. The
        controller gets the list also when it is empty; it returns at once. */
    void loadSelectedToDevice();

    /** Whether a selected node has that "id". */
    bool isEffectSelected (int effectId);

    /** Copies of the selected nodes in tree order. */
    void getSelectedTrees (juce::OwnedArray<juce::ValueTree>& out);

    /** The Delete key: removes the selected nodes through the pool's undo manager. */
    void deleteSelected();

    /** Builds the tree anew from the device description; without one the view stays empty. */
    void rebuildTree();

    /** Brings the flags of node and of every node below it up to date. */
    void updateEffectFlags (juce::ValueTree node);

    void deviceStateChanged() override;
    void effectListChanged() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The parts, for tests and the page. */
    juce::TreeView& getTreeView() noexcept { return treeView; }
    EffectPoolInfoComponent& getInfoPanel() noexcept { return infoPanel; }
    const juce::ValueTree& getTree() const noexcept { return model.getRoot(); }
    juce::UndoManager& getUndoManager() noexcept { return model.getUndoManager(); }

protected:
    /** The seam to the controller's load, overridden by tests. */
    virtual void requestLoad (const std::vector<QmfEffect*>& effects);

private:
    std::vector<juce::ValueTree> selectedNodes();
    std::vector<EffectRecord> descriptionRecords (bool& found);

    juce::TreeView treeView;
    std::unique_ptr<EffectPoolItem> rootItem;
    EffectPoolInfoComponent infoPanel{this};
    EffectPoolModel model;
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPoolComponent)
};
