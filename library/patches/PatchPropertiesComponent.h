#pragma once

#include "library/OkCancelDialogContent.h"

#include "device/DevicePatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The content of the "Patch Properties" dialog (352 x 347): the patch's name and comment for
    editing and the list of its effects, one line per effect slot of the connected pedal. It
    edits a record that its caller owns and that outlives the dialog; OK copies the edited texts
    into the record and ends the dialog with 1 when they changed, else 0; Cancel and Escape end
    it with 0. Message thread. */
class PatchPropertiesComponent : public OkCancelDialogContent
{
public:
    /** One effect of the patch as the effect list shows it. */
    struct EffectLine
    {
        uint32_t effectId = 0; // 0: an empty unit
        juce::String name;
    };

    /** Over the record, with the process controller's patch unit count. */
    explicit PatchPropertiesComponent (DevicePatch& patch);

    /** Over the record, with the given unit count (0: no device known, an empty list). */
    PatchPropertiesComponent (DevicePatch& patch, int unitCount);

    /** Copies the editors' texts into the record where they differ; true when either did. */
    bool applyEdits();

    /** The effect list's lines for unitCount slots: an effect's name, "(n)" for an empty slot
        n (from 1) and for slots past the effects, and "(name)" for the second slot of a
        double-width unit (units[i] is effects[i]'s unit). */
    static juce::StringArray effectLines (const std::vector<EffectLine>& effects, const std::vector<PatchUnit>& units,
                                          int unitCount);

    /** The patch's effects as the controller resolves them (DevicePatch::getEffects). */
    static std::vector<EffectLine> effectsOf (const DevicePatch& patch);

    /** Shows the dialog for the record with the unit count's effect lines, modal and
        asynchronous; the record must live until onResult (optional) has heard the result. */
    static void launch (DevicePatch& patch, int unitCount, std::function<void (int)> onResult = {});

    /** The name set: the printable ASCII characters but " * / : < > ? \ |. */
    static juce::String nameCharacters();

    /** The English comment set: the name set without $ % ~, with the line feed. */
    static juce::String englishCommentCharacters();

    void resized() override;

    // The controls, for tests.
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextEditor& getCommentEditor() { return commentEditor; }
    juce::TextEditor& getEffectList() { return effectList; }

    static constexpr int width = 352;
    static constexpr int height = 347;

private:
    int accept() override;

    DevicePatch& patch;
    juce::Label nameCaption, commentCaption, effectCaption;
    juce::TextEditor nameEditor, commentEditor, effectList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPropertiesComponent)
};
