/*
 * Turns the record of the chosen effect into the texts and flags that an info panel displays.
 * show() stores the id and fills the fields, refresh() repeats that after a change or falls back
 * to reset(), and an effectId of -1 means that no module is followed.
 */
#include "library/effects/EffectInfoState.h"

namespace
{
juce::String utf8 (const std::string& text)
{
    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
}
} // namespace

void EffectInfoState::show (int id, const std::optional<EffectRecord>& record)
{
    // Stored before the record is checked, so a later refresh with a record can still fill in the
    // texts.
    effectId = id;

    if (id == -1)
    {
        reset();
        return;
    }

    if (!record)
        return;

    // A displayName "Plate" in the category "Reverb" gives "Plate [Reverb]".
    title = utf8 (record->displayName) + " [" + utf8 (record->categoryName) + "]";
    version = utf8 (record->versionText);
    description = utf8 (record->description);
    detailsVisible = true;
    loadEnabled =
        record->installState != QmfEffect::statusOnDevice && record->installState != QmfEffect::statusIncompatible;
}

void EffectInfoState::refresh (bool stillSelected, const std::optional<EffectRecord>& record)
{
    if (effectId == -1)
        return;

    if (stillSelected)
        show (effectId, record);
    else
        reset();
}

void EffectInfoState::reset()
{
    // The description, version and loadEnabled keep their old values; detailsVisible hides them
    // until show() sets them anew.
    effectId = -1;
    title = noEffectTitle;
    detailsVisible = false;
}
