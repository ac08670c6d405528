#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The effect page's "Used Memory" display: the used fraction of the pedal's file system from
    its last space report, its text and its two-part bar. Pure. */
struct UsedMemory
{
    /** The width of the whole bar. */
    static constexpr int barWidth = 120;

    /** False when the report says nothing usable (a total of 0): the display keeps its previous
        text and draws no bar. */
    bool known = true;

    /** The used fraction, in [0, 1]. */
    float fraction = 0.0f;

    /** 0 while not connected; otherwise 1 - free / total in single precision, clamped to
        [0, 1] (a report with more free than total space shows 0); unknown for a total of 0. */
    static UsedMemory of (bool connected, uint32_t total, uint32_t free);

    /** "Used Memory" + " " + the fraction × 100 rounded to the nearest integer (halves to the
        even neighbour) + "%". */
    juce::String text() const;

    /** The used part of the bar: fraction × 120, cut to an integer. */
    int usedWidth() const;

    /** The rest of the bar: (1 - fraction) × 120 in double precision, cut to an integer; the
        two parts can come to 119. */
    int freeWidth() const;
};
