/*
 * Fills text fields from a patch record and, on OK, compares the edited texts with that record to
 * decide the dialog's result. While the dialog is built, effectsOf flattens the patch's effects
 * and effectLines spreads them over the pedal's slots. Later accept runs applyEdits and turns its
 * answer into 1 or 0. The record's strings pass through toText both when the fields are filled and
 * when they are compared, so the two sides of the comparison have the same form.
 */
#include "library/patches/PatchPropertiesComponent.h"

#include "library/LibraryNames.h"

#include "app/SonxDialogComponent.h"
#include "app/widgets/SonxCharacterRestrictionFilter.h"

#include "controller/Sonx.h"

#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/QmfEffect.h"
#include "device/SharedConstants.h"

namespace
{
const juce::Colour captionColour (212, 236, 243);

void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (getAppFont (juce::Font::bold, 14.0f));
    label.setColour (juce::Label::textColourId, captionColour);
    label.setJustificationType (juce::Justification::centredRight);
    label.setEditable (false);
}

juce::String toText (const std::string& utf8)
{
    return LibraryNames::fromPatchText (utf8);
}
} // namespace

PatchPropertiesComponent::PatchPropertiesComponent (DevicePatch& p)
    : PatchPropertiesComponent (p, Sonx::getInstance().getPatchUnitCount())
{
}

// The texts are set before the filters are attached. A JUCE input filter acts on what is typed or
// pasted, so a stored name that is longer than ten characters or uses other characters is still
// shown whole.
PatchPropertiesComponent::PatchPropertiesComponent (DevicePatch& p, int unitCount)
    : OkCancelDialogContent (ReturnKey::keptForText), patch (p)
{
    setUpCaption (nameCaption, TRANS ("Patch Name"));
    setUpCaption (commentCaption, TRANS ("Comment"));
    setUpCaption (effectCaption, TRANS ("Effect"));

    for (auto* c : std::initializer_list<juce::Component*>{&nameCaption, &commentCaption, &effectCaption, &nameEditor,
                                                           &commentEditor, &effectList})
        addAndMakeVisible (c);

    nameEditor.setSelectAllWhenFocused (true);
    // Lets Return and Escape travel on from this single-line field to the dialog instead of ending
    // here.
    nameEditor.setEscapeAndReturnKeysConsumed (false);
    nameEditor.setText (toText (patch.name), false);
    nameEditor.setInputRestrictions (10, nameCharacters());

    commentEditor.setMultiLine (true, true);
    // Return has to reach this field as a line break, which is why the base class is constructed
    // with keptForText.
    commentEditor.setReturnKeyStartsNewLine (true);
    commentEditor.setSelectAllWhenFocused (true);
    commentEditor.setText (toText (patch.comment), false);

    const auto language = getAppProperties().getUserSettings()->getValue (SettingsKeys::language, "en");

    // The editor takes ownership of the filter in both branches (the second argument, true), so
    // nothing here deletes it. English comments are held to a character set, while other languages
    // pass an empty one.
    if (language == "en")
        commentEditor.setInputFilter (new SonxCharacterRestrictionFilter (englishCommentCharacters(), 200, false),
                                      true);
    else
        commentEditor.setInputFilter (new SonxCharacterRestrictionFilter ({}, 200, true), true);

    effectList.setMultiLine (true, true);
    // With a unit count of 0 both the joined lines and the final line break are empty, so the
    // field stays blank.
    effectList.setText (effectLines (effectsOf (patch), patch.unitParams, unitCount).joinIntoString ("\n") +
                            (unitCount > 0 ? "\n" : ""),
                        false);
    effectList.setReadOnly (true);
}

bool PatchPropertiesComponent::applyEdits()
{
    bool changed = false;
    const auto name = nameEditor.getText();
    const auto comment = commentEditor.getText();

    if (name != toText (patch.name))
    {
        patch.name = name.toStdString();
        changed = true;
    }

    if (comment != toText (patch.comment))
    {
        patch.comment = comment.toStdString();
        changed = true;
    }

    return changed;
}

// Two counters run side by side: s counts slots and i counts effects, and they drift apart after a
// double-width unit. With unitCount 4 and the effects A (double-width) and B, A fills slots 1 and
// 2 as "A" and "(A)", B fills slot 3, and slot 4 becomes "(4)".
juce::StringArray PatchPropertiesComponent::effectLines (const std::vector<EffectLine>& effects,
                                                         const std::vector<PatchUnit>& units, int unitCount)
{
    juce::StringArray lines;
    size_t i = 0;

    for (int s = 0; s < unitCount; ++s)
    {
        if (i >= effects.size())
        {
            lines.add ("(" + juce::String (s + 1) + ")");
            continue;
        }

        const auto& effect = effects[i];
        lines.add (effect.effectId == 0 ? "(" + juce::String (s + 1) + ")" : effect.name);

        // The bounds check lets units be shorter than effects; an effect without a unit counts as
        // single width.
        if (i < units.size() && units[i].doubleWidth)
        {
            lines.add ("(" + effect.name + ")");
            ++s;
        }

        ++i;
    }

    return lines;
}

std::vector<PatchPropertiesComponent::EffectLine> PatchPropertiesComponent::effectsOf (const DevicePatch& p)
{
    std::vector<EffectLine> lines;

    for (const auto* effect : p.getEffects())
        if (effect != nullptr)
            lines.push_back ({effect->id, juce::String::fromUTF8 (effect->getName (true).c_str())});

    return lines;
}

void PatchPropertiesComponent::launch (DevicePatch& p, int unitCount, std::function<void (int)> onResult)
{
    SonxDialogComponent::show (new PatchPropertiesComponent (p, unitCount), TRANS ("Patch Properties"), width, height,
                               std::move (onResult));
}

juce::String PatchPropertiesComponent::nameCharacters()
{
    juce::String set;

    // The range holds 95 characters and nine of them are left out, so the set has 86, the space
    // included.
    for (juce::juce_wchar c = 32; c <= 126; ++c)
        if (!juce::String ("\"*/:<>?\\|").containsChar (c))
            set += c;

    return set;
}

juce::String PatchPropertiesComponent::englishCommentCharacters()
{
    // Taking three from the 86 and adding the line feed gives 84 characters. Without the line feed
    // the filter would refuse line breaks in the comment.
    return nameCharacters().removeCharacters ("$%~") + "\n";
}

void PatchPropertiesComponent::resized()
{
    // Captions end at x 96 and fields run from 108 to 316. The effect list ends at y 288, which
    // leaves 59 pixels below it for the buttons of the base class.
    nameCaption.setBounds (16, 26, 80, 14);
    commentCaption.setBounds (16, 66, 80, 14);
    effectCaption.setBounds (16, 148, 80, 14);
    nameEditor.setBounds (108, 21, 208, 26);
    commentEditor.setBounds (108, 61, 208, 68);
    effectList.setBounds (108, 143, 208, 145);
    layOutButtons();
}

int PatchPropertiesComponent::accept()
{
    return applyEdits() ? 1 : 0;
}
