#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The "Power" cell of the effect list: the effect's share of the pedal's processing capacity
    as a percentage and a bar. Pure. */
struct EffectPower
{
    /** The share: power / capacity, 0 when the capacity is 0 (not yet reported) or the
        quotient is not a number. */
    static double share (float power, uint16_t capacity);

    /** share × 100 + 0.5, cut to a whole number, followed by "%": 0.125 gives "13%". */
    static juce::String text (double share);

    /** The width of the bar drawn from x 4 in a cell cellWidth wide: (cellWidth - 12) × share
        cut to a whole number, never below 0 and cut at the cell's right edge. */
    static int barWidth (int cellWidth, double share);
};
