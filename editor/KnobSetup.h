#pragma once

#include "controller/KnobView.h"

#include <cstdint>

/** How an effect pedal sets up one knob for a KnobView, and what a turn of it sends.

    Plain values, no state: the pedal component applies them to its juce::Slider. Any thread.
*/
struct KnobSetup
{
    /** The tempo knob's range (beats per minute). */
    static constexpr uint32_t tempoLow = 40;
    static constexpr uint32_t tempoHigh = 250;
    static constexpr uint32_t tempoSpan = tempoHigh - tempoLow;

    /** The longest drag for the knob's full range, in pixels. */
    static constexpr int longestDrag = 125;

    /** Descriptor bits: the bar uses the bar maximum; any of the others forbids a fader. */
    static constexpr uint32_t barMaximumFlag = 0x8;
    static constexpr uint32_t noFaderFlags = 0x78000;

    /** The view flag that draws the parameters as faders. */
    static constexpr uint32_t faderStyleFlag = 0x40;

    double interval = 0.0;          // one step of the knob (0 to 1 range): one step of the value, 0 for none
    bool visible = true;            // false for a knob without a parameter ("Dummy")
    bool symmetricSkew = false;     // the knob face shows a centre mark (fader-style effects)
    int dragDistance = longestDrag; // pixels of drag for the full range
    double position = 0.0;          // the knob's position, 0 to 1

    /** The set-up of a knob of a view with the flags; tempo is the patch tempo. */
    static KnobSetup make (const KnobView& knob, uint32_t viewFlags, uint32_t tempo);

    /** The value a knob at position v (0 to 1) sends: 40 to 250 for the tempo knob, else 0 to
        the maximum, rounded to the nearest whole number (halves away from zero). */
    static uint32_t turnValue (const KnobView& knob, double v);

    /** The parameter's maximum (the descriptor's first word). */
    static uint32_t maximumOf (const KnobView& knob) { return knob.descriptor.word0; }

    /** The maximum the value bar uses when the descriptor asks for it (its third word). */
    static uint32_t barMaximumOf (const KnobView& knob) { return knob.descriptor.word2; }

    /** Whether the knob of a view with the flags is drawn as a fader. */
    static bool isFader (const KnobView& knob, uint32_t viewFlags);

    /** The position (v - lo) / (hi - lo) of the knob's value in lo..hi: the patch tempo
        between 40 and hi for a tempo knob, else the value between 0 and hi; 0 when hi equals
        lo or the value lies above hi. */
    static double positionIn (const KnobView& knob, uint32_t tempo, uint32_t hi);

    /** The value bar's position (barMaximum with the descriptor flag, 250 for a tempo knob,
        else the maximum). */
    static double barPosition (const KnobView& knob, uint32_t tempo);

    /** The fader's position (250 for a tempo knob, else the maximum). */
    static double faderPosition (const KnobView& knob, uint32_t tempo);
};
