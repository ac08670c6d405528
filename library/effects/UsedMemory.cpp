/*
 * Converts a space report into a clamped fraction, then into a label and bar widths.
 */
#include "library/effects/UsedMemory.h"

#include <algorithm>
#include <cmath>

UsedMemory UsedMemory::of (bool connected, uint32_t total, uint32_t free)
{
    UsedMemory m;

    if (!connected)
        return m;

    if (total == 0)
    {
        m.known = false;
        return m;
    }

    // With total 1000, free 250 gives 0.75; free 1200 gives -0.2, which the clamp raises to 0.
    const float used = 1.0f - static_cast<float> (free) / static_cast<float> (total);
    m.fraction = std::clamp (used, 0.0f, 1.0f);
    return m;
}

juce::String UsedMemory::text() const
{
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const auto percent = static_cast<int> (std::nearbyint (fraction * 100.0f));
    return "Used Memory " + juce::String (percent) + "%";
}

int UsedMemory::usedWidth() const
{
    return static_cast<int> (fraction * barWidth);
}

int UsedMemory::freeWidth() const
{
    // At 0.33 this is 80 (80.4 cut), beside a used width of 39.
    return static_cast<int> ((1.0 - static_cast<double> (fraction)) * barWidth);
}
