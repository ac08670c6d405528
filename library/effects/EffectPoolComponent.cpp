/*
 * Shows the device description's effects as a tree and passes the selected ones to the controller.
 * On Connected, rebuildTree takes a snapshot of the description, fills the model and hangs a new
 * root item into the view; later list changes only update the flags on the existing nodes.
 * Loading, deleting and the selection test all start from selectedNodes. The view does not own its
 * root item, so the item must be detached before it is destroyed.
 */
#include "library/effects/EffectPoolComponent.h"

#include "library/effects/EffectPoolItem.h"
#include "library/effects/EffectPoolTree.h"
#include "library/effects/EffectRecord.h"

#include "controller/MessageThreadRelay.h"
#include "controller/Sonx.h"
#include "online/ServerModelRecord.h"

EffectPoolComponent::EffectPoolComponent()
{
    treeView.setDefaultOpenness (false);
    treeView.setMultiSelectEnabled (true);
    treeView.setRootItemVisible (false);
    treeView.setColour (juce::TreeView::backgroundColourId, juce::Colour (41, 47, 57));
    treeView.setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colour (54, 66, 80));
    treeView.setColour (juce::TreeView::dragAndDropIndicatorColourId, juce::Colour (246, 171, 109));
    addAndMakeVisible (treeView);
    addAndMakeVisible (infoPanel);
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

EffectPoolComponent::~EffectPoolComponent()
{
    // The order matters: the relay goes first so that no notice reaches a half-destroyed pool,
    // then the view lets go of the root item before that item is deleted.
    relay.reset();
    treeView.setRootItem (nullptr);
    rootItem.reset();
}

// found separates a missing description from one that lists no effects; the returned vector is
// empty in both cases.
std::vector<EffectRecord> EffectPoolComponent::descriptionRecords (bool& found)
{
    auto& sonx = Sonx::getInstance();
    auto* description = sonx.getDeviceDescription();
    found = description != nullptr;
    return found ? EffectRecord::snapshotOf (description->effects, sonx) : std::vector<EffectRecord>{};
}

void EffectPoolComponent::rebuildTree()
{
    // Detached first, so the view holds no items of the old tree while the model is rebuilt, and
    // stays empty on the early return below.
    treeView.setRootItem (nullptr);
    bool found = false;
    const auto records = descriptionRecords (found);

    if (!found)
        return;

    model.rebuild (&records, Sonx::getInstance().getDeviceWord());
    auto item = std::make_unique<EffectPoolItem> (model.getRoot(), &model.getUndoManager(), &infoPanel);
    // After the swap the local item holds the old root, which is destroyed at the end of the
    // function, once the view has the new one.
    std::swap (rootItem, item);
    treeView.setRootItem (rootItem.get());
    // The root is hidden and items start closed, so without this the categories would not appear.
    rootItem->setOpen (true);
}

void EffectPoolComponent::updateEffectFlags (juce::ValueTree node)
{
    bool found = false;
    const auto records = descriptionRecords (found);
    // A null pointer, not an empty list, tells updateFlags that there is no description.
    EffectPoolTree::updateFlags (std::move (node), found ? &records : nullptr);
}

std::vector<juce::ValueTree> EffectPoolComponent::selectedNodes()
{
    std::vector<juce::ValueTree> nodes;
    const int count = treeView.getNumSelectedItems();

    for (int i = 0; i < count; ++i)
        if (auto* item = dynamic_cast<EffectPoolItem*> (treeView.getSelectedItem (i)))
            nodes.push_back (item->getNode());

    return nodes;
}

void EffectPoolComponent::getSelectedTrees (juce::OwnedArray<juce::ValueTree>& out)
{
    // Copying a ValueTree shares the underlying node, so changes made through these objects reach
    // the pool's tree; the array owns only the handles.
    for (const auto& node : selectedNodes())
        out.add (new juce::ValueTree (node));
}

bool EffectPoolComponent::isEffectSelected (int effectId)
{
    return EffectPoolTree::isEffectSelected (selectedNodes(), effectId);
}

void EffectPoolComponent::loadSelectedToDevice()
{
    auto& sonx = Sonx::getInstance();
    const auto list =
        EffectPoolTree::loadList (selectedNodes(),
                                  [&sonx] (uint32_t id) -> QmfEffect*
                                  {
                                      // The description is fetched anew for each id, and without
                                      // one the lookup gives null.
                                      auto* description = sonx.getDeviceDescription();
                                      return description != nullptr ? description->effects.getById (id) : nullptr;
                                  });
    requestLoad (list);
}

void EffectPoolComponent::requestLoad (const std::vector<QmfEffect*>& effects)
{
    Sonx::getInstance().loadEffects (effects);
}

void EffectPoolComponent::deleteSelected()
{
    // The nodes are collected before any removal, so the loop over the view's selection is over
    // when items begin to vanish.
    model.deleteSelected (selectedNodes());
}

void EffectPoolComponent::deviceStateChanged()
{
    const auto state = Sonx::getInstance().getState();

    if (state == DeviceState::Connected)
    {
        rebuildTree();
    }
    else if (state == DeviceState::Disconnected)
    {
        // Only the view is emptied; the root item and the model stay until the next rebuild, and
        // -1 clears the info panel.
        treeView.setRootItem (nullptr);
        infoPanel.setEffect (-1);
    }
}

void EffectPoolComponent::effectListChanged()
{
    // Before the first successful rebuild there is no tree to update. Afterwards the nodes stay in
    // place and only their flags change.
    if (rootItem != nullptr)
    {
        updateEffectFlags (model.getRoot());
        infoPanel.refresh();
    }

    repaint();
}

void EffectPoolComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (41, 47, 57));
    // The area ends 192 pixels above the bottom, as the tree does in resized: 30 + height - 222
    // and 48 + height - 240 both give height - 192.
    g.fillRect (0, 30, getWidth(), getHeight() - 222);
    g.setColour (juce::Colour (54, 66, 79));
    g.fillRect (0, 0, getWidth(), 30);
    // The look and feel call needs a header object, so an empty temporary one stands in and the
    // caption matches the table headers.
    juce::TableHeaderComponent header;
    getLookAndFeel().drawTableHeaderColumn (g, header, TRANS ("Effect Pool"), 1, getWidth(), 35, false, false, 0);
}

bool EffectPoolComponent::keyPressed (const juce::KeyPress& key)
{
    // Delete together with a modifier goes to the base class. A plain Delete counts as handled
    // even when nothing is selected.
    if (key.getKeyCode() == juce::KeyPress::deleteKey && !key.getModifiers().isAnyModifierKeyDown())
    {
        deleteSelected();
        return true;
    }

    return juce::Component::keyPressed (key);
}

void EffectPoolComponent::resized()
{
    treeView.setBounds (8, 48, getWidth() - 8, getHeight() - 240);
    infoPanel.setBounds (0, getHeight() - EffectPoolInfoComponent::panelHeight, getWidth(),
                         EffectPoolInfoComponent::panelHeight);
}
