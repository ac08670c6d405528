/*
 * Converts a knob's value, or the patch tempo for a tempo knob, to slider settings and a 0 to 1
 * position, and a turned position back to the value to send. make sets up the slider and turnValue
 * reverses its scaling, while barPosition and faderPosition pick an upper limit and leave the
 * division to positionIn.
 */
#include "editor/KnobSetup.h"

#include <algorithm>
#include <cmath>

KnobSetup KnobSetup::make (const KnobView& knob, uint32_t viewFlags, uint32_t tempo)
{
    KnobSetup s;
    const uint32_t m = knob.isTempo ? tempoSpan : maximumOf (knob);

    s.interval = m == 0 ? 0.0 : 1.0 / (double)m;
    s.visible = knob.name != "Dummy";
    s.symmetricSkew = isFader (knob, viewFlags);
    // Ten pixels per step up to the longest drag: a maximum of 5 gives 50, 13 or more gives 125.
    // The 64-bit product keeps a large maximum from wrapping.
    s.dragDistance = m == 0 ? longestDrag : (int)std::min<uint64_t> (longestDrag, (uint64_t)m * 10);

    const uint32_t v = knob.isTempo ? tempo : knob.value;
    const uint32_t lo = knob.isTempo ? tempoLow : 0;
    const uint32_t hi = knob.isTempo ? tempoHigh : maximumOf (knob);

    if (hi != lo && v <= hi)
        s.position = ((double)v - (double)lo) / ((double)hi - (double)lo);
    else
        s.position = knob.isTempo ? 1.0 : 0.0;

    return s;
}

uint32_t KnobSetup::turnValue (const KnobView& knob, double v)
{
    const float x = knob.isTempo ? (float)tempoSpan * (float)v + (float)tempoLow : (float)maximumOf (knob) * (float)v;
    const float n = std::round (x);
    // Converting a negative float to unsigned is undefined, so those end at 0 first.
    return n <= 0.0f ? 0u : (uint32_t)n;
}

bool KnobSetup::isFader (const KnobView& knob, uint32_t viewFlags)
{
    return (viewFlags & faderStyleFlag) != 0 && (knob.descriptor.flags & noFaderFlags) == 0;
}

double KnobSetup::positionIn (const KnobView& knob, uint32_t tempo, uint32_t hi)
{
    const uint32_t v = knob.isTempo ? tempo : knob.value;
    const uint32_t lo = knob.isTempo ? tempoLow : 0;

    if (hi == lo || v > hi)
        return 0.0;

    // A tempo below the range sits at its bottom.
    return std::max (0.0, ((double)v - (double)lo) / ((double)hi - (double)lo));
}

double KnobSetup::barPosition (const KnobView& knob, uint32_t tempo)
{
    uint32_t hi = maximumOf (knob);

    // The descriptor flag wins over the tempo range; a tempo knob's lower end stays 40 either way.
    if ((knob.descriptor.flags & barMaximumFlag) != 0)
        hi = barMaximumOf (knob);
    else if (knob.isTempo)
        hi = tempoHigh;

    return positionIn (knob, tempo, hi);
}

double KnobSetup::faderPosition (const KnobView& knob, uint32_t tempo)
{
    return positionIn (knob, tempo, knob.isTempo ? tempoHigh : maximumOf (knob));
}
