#pragma once

#include "editor/EffectCatalogue.h"
#include "editor/EffectCategoryModel.h"
#include "editor/EffectTypeModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** Chooses the effect type of one unit of the editing patch: categories on the left, the
    effects of the selected category on the right with their share of the processing power.
    Effects that cannot be placed in the slot are dimmed and cannot be chosen. Choosing an
    effect asks the controller to change the slot's effect at once; the picker stays open and
    closes its dialog itself (every 500 ms it checks) once the slot is no longer a unit of its
    own in the editing patch.

    The catalogue is built once, in the constructor. The page shows the picker, 409 x 233,
    in a modal dialog titled "Effect Type List" (EffectPickerComponent::dialogTitle).

    Message thread only.
*/
class EffectPickerComponent : public juce::Component,
                              public juce::ChangeListener,
                              public juce::ChangeBroadcaster,
                              public juce::Timer
{
public:
    /** What the picker asks of the controller; controller() binds them to Sonx. Tests replace
        them. */
    struct Actions
    {
        /** The pedal's effect list, in its order. */
        std::function<std::vector<EffectCatalogue::Entry>()> listEffects;
        /** The pedal's processing capacity. */
        std::function<uint16_t()> capacity;
        /** Whether the effect may be placed in the slot. */
        std::function<bool (uint32_t effectId, uint8_t slot)> canPlace;
        /** Changes the slot's effect (returns at once). */
        std::function<void (uint8_t slot, uint32_t effectId)> changeType;
        /** The editing patch's effect ids, one per unit; empty optional without an editing
            patch. */
        std::function<std::optional<std::vector<uint32_t>>()> editingEffectIds;
        /** Closes the picker's dialog: cancels every modal component. */
        std::function<void()> closeDialog;

        /** The process's controller (Sonx::getInstance). */
        static Actions controller();
    };

    /** The page's size for the picker and its dialog's title. */
    static constexpr int pickerWidth = 409;
    static constexpr int pickerHeight = 233;
    static constexpr const char* dialogTitle = "Effect Type List";

    /** A picker for the slot whose effect is effectId (selected in the lists; the first
        category and row when the catalogue has no such effect). */
    EffectPickerComponent (uint32_t effectId, uint32_t slot, Actions actions = Actions::controller());
    ~EffectPickerComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** Once on screen, the category list takes the keyboard focus from the dialog window, so
        that the arrow keys reach the picker (the window passes keys on to no child). */
    void parentHierarchyChanged() override;

    /** True when the slot is no longer a unit of its own in the patch with these effect ids
        (the ids end before it, or it carries the second half of a double-width effect). */
    static bool slotIsGone (const std::vector<uint32_t>& effectIds, uint32_t slot);

    /** Accessors for the page and tests. */
    uint32_t getSlot() const noexcept { return slot; }
    juce::ListBox& getCategoryList() { return categoryList; }
    juce::ListBox& getTypeList() { return typeList; }
    EffectCategoryModel& getCategoryModel() { return *categoryModel; }
    EffectTypeModel& getTypeModel() { return *typeModel; }

private:
    Actions actions;
    uint32_t slot;
    juce::ListBox categoryList;
    juce::ListBox typeList;
    std::unique_ptr<EffectCategoryModel> categoryModel;
    std::unique_ptr<EffectTypeModel> typeModel;
    bool focusTaken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPickerComponent)
};
