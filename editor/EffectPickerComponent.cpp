/*
 * Lets the user pick an effect for one slot from two linked lists. The constructor builds the
 * catalogue tree once and feeds both list models from it. A change notice from the category model
 * then resets the right list, while one from the type model sends the chosen id to the controller.
 * A timer polls the editing patch and closes the dialog once the slot is gone. Calls out go
 * through Actions, whose members are tested before use because they may be empty.
 */
#include "editor/EffectPickerComponent.h"

#include "controller/Sonx.h"

namespace
{
const juce::Colour background (41, 47, 57);
const juce::Colour separator (45, 66, 80);
constexpr int rowHeight = 20;
constexpr int closeCheckMs = 500;
} // namespace

EffectPickerComponent::Actions EffectPickerComponent::Actions::controller()
{
    Actions a;
    a.listEffects = []
    {
        std::vector<EffectCatalogue::Entry> entries;

        for (auto* effect : Sonx::getInstance().effectList.copyEffects())
            if (effect != nullptr)
                entries.push_back (EffectCatalogue::Entry::of (*effect));

        return entries;
    };
    a.capacity = [] { return Sonx::getInstance().getProductInfoCopy().dspCapacity; };
    a.canPlace = [] (uint32_t id, uint8_t slot) { return Sonx::getInstance().canPlaceEffect (id, slot); };
    a.changeType = [] (uint8_t slot, uint32_t id) { Sonx::getInstance().changeEffectType (slot, id, true); };
    a.editingEffectIds = []() -> std::optional<std::vector<uint32_t>>
    {
        auto patch = Sonx::getInstance().getEditingPatchCopy();

        // No patch must stay distinct from a patch with no ids: an empty vector would make
        // slotIsGone() true and close the dialog.
        if (!patch)
            return std::nullopt;

        return patch->effectIds;
    };
    a.closeDialog = []
    {
        if (auto* modal = juce::ModalComponentManager::getInstance())
            modal->cancelAllModalComponents();
    };
    return a;
}

EffectPickerComponent::EffectPickerComponent (uint32_t effectId, uint32_t s, Actions a)
    : actions (std::move (a)), slot (s)
{
    // The type model comes first because the category model is given a pointer to it.
    typeModel = std::make_unique<EffectTypeModel>();
    typeList.setModel (typeModel.get());
    typeList.setRowHeight (rowHeight);

    const auto placeSlot = (uint8_t)(slot & 0xFF);
    auto canPlace = actions.canPlace;
    const auto catalogue =
        EffectCatalogue::build (actions.listEffects ? actions.listEffects() : std::vector<EffectCatalogue::Entry>{},
                                actions.capacity ? actions.capacity() : (uint16_t)0,
                                [canPlace, placeSlot] (uint32_t id) { return canPlace && canPlace (id, placeSlot); });

    categoryModel = std::make_unique<EffectCategoryModel> (typeModel.get(), catalogue);
    categoryList.setModel (categoryModel.get());
    categoryList.setRowHeight (rowHeight);

    addAndMakeVisible (categoryList);
    addAndMakeVisible (typeList);

    const auto [categoryRow, effectRow] = EffectCatalogue::find (catalogue, effectId);

    // The selections of the effect the slot holds now send nothing to the pedal.
    categoryList.selectRow (categoryRow, false, true);
    // The tree must be in place before updateContent(), which makes the list count its rows again;
    // selectRow() ignores a row beyond the last count.
    typeModel->tree = catalogue.getChild (categoryRow);
    typeList.updateContent();
    typeList.selectRow (effectRow, false, true);
    typeList.repaint();

    // The models post their change notices; drop them before listening, or they would reach
    // the picker later and clear the selection and send the current effect back to the pedal.
    categoryModel->dispatchPendingMessages();
    typeModel->dispatchPendingMessages();

    startTimer (closeCheckMs);
    typeModel->addChangeListener (this);
    categoryModel->addChangeListener (this);

    setSize (pickerWidth, pickerHeight);
}

EffectPickerComponent::~EffectPickerComponent()
{
    stopTimer();
    typeModel->removeChangeListener (this);
    categoryModel->removeChangeListener (this);
    // The lists are members declared before the models and so outlive them; they must let go of
    // the models before these are freed.
    categoryList.setModel (nullptr);
    typeList.setModel (nullptr);
    categoryModel.reset();
    typeModel.reset();
}

void EffectPickerComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
    // At the full height of 233 the line is 233 - 16 - 8 = 209 pixels tall; jmax keeps the height
    // from going negative in a very short component.
    g.setColour (separator);
    // One whole pixel column (a line through x 190.0 would be spread over two half pixels).
    g.fillRect (190, 8, 1, juce::jmax (0, getHeight() - 16 - 8));
}

bool EffectPickerComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::leftKey))
    {
        if (!categoryList.hasKeyboardFocus (true))
            categoryList.grabKeyboardFocus();

        return true;
    }

    if (key.isKeyCode (juce::KeyPress::rightKey))
    {
        if (!typeList.hasKeyboardFocus (true))
        {
            typeList.grabKeyboardFocus();
            // This selection notifies the model as a click does, so a newly selected, enabled
            // first row is also sent to the slot.
            typeList.selectRow (0);
        }

        return true;
    }

    return false;
}

void EffectPickerComponent::resized()
{
    // The left list ends at x 190, where the separator is drawn; both lists end at y 10 + 223 =
    // 233, the picker's bottom edge.
    categoryList.setBounds (10, 10, 180, 223);
    typeList.setBounds (200, 10, 208, 223);
}

void EffectPickerComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == categoryModel.get())
    {
        // Clearing the selection reports row -1, which the type model ignores, so switching
        // category sends no effect to the controller.
        typeList.deselectAllRows();
        typeList.updateContent();
        typeList.repaint();
        return;
    }

    if (source == typeModel.get())
    {
        // The notice arrives after the selection was made, so the row is looked up afresh; an
        // index outside the tree gives an invalid node and nothing is sent.
        const auto node = typeModel->tree.getChild (typeModel->selectedRow);

        if (node.isValid() && (bool)node["enabled"] && actions.changeType)
            actions.changeType ((uint8_t)(slot & 0xFF), (uint32_t)(juce::int64)node["effectId"]);
    }
}

void EffectPickerComponent::timerCallback()
{
    if (!actions.editingEffectIds)
        return;

    const auto ids = actions.editingEffectIds();

    if (ids && slotIsGone (*ids, slot) && actions.closeDialog)
        actions.closeDialog();
}

void EffectPickerComponent::parentHierarchyChanged()
{
    if (focusTaken || !isShowing())
        return;

    // The hierarchy can change several times, also before the picker is on screen; the flag lets
    // only the first showing move the focus.
    focusTaken = true;

    // After the window has taken the focus on turning modal, which happens once this returns.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<EffectPickerComponent> (this)]
        {
            // The picker may be deleted before this runs, which turns the SafePointer null. Focus
            // already inside the picker is left alone.
            if (safe != nullptr && safe->isShowing() && !safe->hasKeyboardFocus (true))
                safe->categoryList.grabKeyboardFocus();
        });
}

bool EffectPickerComponent::slotIsGone (const std::vector<uint32_t>& effectIds, uint32_t slot)
{
    // The size test must come first, as it guards the index: with four ids, slot 4 is gone without
    // being read.
    return slot >= effectIds.size() || effectIds[slot] == 1;
}
