/*
 * Decides from an effect's flags and state what a pedal's panel shows. choose picks the kind of
 * content, and the looper and note functions supply the details for it. The popup state is the
 * caller's to keep: turnRaisesColumns says when a turn should start it, and choose then passes
 * over the looper and play displays.
 */
#include "editor/PedalDisplay.h"

#include <juce_core/juce_core.h>

std::string PedalDisplay::nameHalf (const std::string& name, Half half)
{
    if (half == single)
        return name;

    const juce::String text = juce::String::fromUTF8 (name.c_str());
    // An odd length gives the left half the extra character: "DELAY" becomes "DEL" and "AY".
    // Splitting decoded text keeps a multi-byte character whole.
    const int split = (text.length() + 1) / 2;
    const auto part = half == leftHalf ? text.substring (0, split) : text.substring (split);
    return part.toStdString();
}

PedalDisplay::Content PedalDisplay::choose (const EffectView& view, Half half, bool popupActive)
{
    // The order of these tests is the priority, as a view can carry several flags at once.
    if ((view.flags & specialFlags) != 0)
        return Content::special;

    if ((view.flags & EffectView::placeholderEffect) != 0)
        return Content::placeholder;

    // A left half shows the looper in every state, other pedals only from state 3, so in state 1 a
    // right half falls through to the tests below.
    if ((view.flags & EffectView::looper) != 0 && !popupActive && (view.displayState > 2 || half == leftHalf))
        return Content::looper;

    if ((view.flags & EffectView::playDisplay) != 0 && view.on && !popupActive)
        return Content::play;

    return Content::columns;
}

bool PedalDisplay::ledLit (const EffectView& view, Half half)
{
    return half == rightHalf ? view.secondOn : view.on;
}

bool PedalDisplay::turnRaisesColumns (const EffectView& view)
{
    return (view.flags & EffectView::looper) != 0 || ((view.flags & EffectView::playDisplay) != 0 && view.on);
}

const char* PedalDisplay::looperText (uint32_t displayState, Half half)
{
    switch (displayState)
    {
        case 4:
            return "PLAY";
        case 5:
            return "OVERDUB";
        case 6:
            return "FINISH";
        case 7:
            return "FADE OUT";
        case 8:
            return half == leftHalf ? "PLAY" : "STOPPED";
        default:
            return "REC";
    }
}

bool PedalDisplay::looperShowsPress (uint32_t displayState, Half half)
{
    // State 3 has the same "REC" text as the states below it but no press picture.
    return displayState < 3 || (displayState == 8 && half == leftHalf);
}

std::optional<PedalDisplay::NoteValue> PedalDisplay::noteValue (uint32_t noteCode)
{
    // The two-byte codes hold the plain note's code in the high byte: 0x18 is an eighth, 0x182E
    // the dotted eighth. Among the quarter notes only the plain one carries the multiplier.
    switch (noteCode)
    {
        case 0x16:
            return NoteValue{Note::thirtySecond};
        case 0x17:
            return NoteValue{Note::sixteenth};
        case 0x18:
            return NoteValue{Note::eighth};
        case 0x19:
            return NoteValue{Note::quarter, false, true};
        case 0x1A:
            return NoteValue{Note::half};
        case 0x172E:
            return NoteValue{Note::dottedSixteenth};
        case 0x182E:
            return NoteValue{Note::dottedEighth};
        case 0x192E:
            return NoteValue{Note::dottedQuarter};
        case 0x1A2E:
            return NoteValue{Note::dottedHalf};
        case 0x1933:
            return NoteValue{Note::quarter, true};
        case 0x1A33:
            return NoteValue{Note::half, true};
        default:
            return std::nullopt;
    }
}

std::string PedalDisplay::unknownNoteWarning (uint32_t noteCode)
{
    return juce::String::formatted ("Warning: Unknown note value (0x%X)!\n", noteCode).toStdString();
}
