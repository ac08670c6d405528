#pragma once

#include "controller/EffectView.h"

#include <cstdint>
#include <optional>
#include <string>

/** What an effect pedal's display panel shows for an EffectView: the halves of a double-width
    effect's name, the choice of display, the looper's texts and the note-value table.

    Pure functions of their arguments. Any thread.
*/
struct PedalDisplay
{
    /** Which part of an effect a pedal draws. */
    enum Half : int
    {
        single = 0,
        leftHalf = 1,
        rightHalf = 2
    };

    /** What fills the panel below the name. */
    enum class Content
    {
        special,     // an empty, missing or overflowing slot: a notice and nothing else
        placeholder, // the output effect: a small picture and the name in large type
        looper,
        play,
        columns
    };

    /** View flags that draw a notice instead of the effect (empty, overflow, missing). */
    static constexpr uint32_t specialFlags = 0x21D;

    /** How long the parameter columns stay up after a knob turn on a looper or play display. */
    static constexpr int popupMs = 2000;

    /** The name a pedal shows: the whole name on a single pedal, its first ceil(n/2)
        characters on a left half and the rest on a right half (characters, not bytes). */
    static std::string nameHalf (const std::string& name, Half half);

    /** What the panel shows for the view on a pedal of the half. */
    static Content choose (const EffectView& view, Half half, bool popupActive);

    /** Whether the LED is lit: secondOn on a right half, else on. */
    static bool ledLit (const EffectView& view, Half half);

    /** Whether a knob turn on the view raises the parameter columns for popupMs (a looper, or
        a play display that is on). */
    static bool turnRaisesColumns (const EffectView& view);

    /** The looper's state text for the display state on a single pedal or a left half. */
    static const char* looperText (uint32_t displayState, Half half);

    /** Whether the looper's state text is followed by the press picture (states below 3, and
        8 on a left half) instead of a frame. */
    static bool looperShowsPress (uint32_t displayState, Half half);

    /** Pictures of the note-value table. */
    enum class Note
    {
        thirtySecond,
        sixteenth,
        eighth,
        quarter,
        half,
        dottedSixteenth,
        dottedEighth,
        dottedQuarter,
        dottedHalf
    };

    /** A note value to draw: its picture and what stands beside it. */
    struct NoteValue
    {
        Note picture = Note::quarter;
        bool triplet = false;    // "3" beside the picture
        bool multiplied = false; // "x" and the multiplier beside the picture (quarter note only)
    };

    /** The note value of a note code; nothing for a code outside the table. */
    static std::optional<NoteValue> noteValue (uint32_t noteCode);

    /** The warning printed for a note code outside the table. */
    static std::string unknownNoteWarning (uint32_t noteCode);
};
