#include "library/effects/EffectPower.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** Cuts towards zero into an int, saturating where the cast itself would be undefined. */
int cutToInt (double value)
{
    if (std::isnan (value))
        return 0;

    constexpr auto low = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto high = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (std::clamp (value, low, high));
}

/** Where the bar starts in the cell. */
constexpr int barLeft = 4;
} // namespace

double EffectPower::share (float power, uint16_t capacity)
{
    if (capacity == 0)
        return 0.0;

    const auto s = static_cast<double> (power) / capacity;
    return std::isnan (s) ? 0.0 : s;
}

juce::String EffectPower::text (double share)
{
    return juce::String (cutToInt (share * 100.0 + 0.5)) + "%";
}

int EffectPower::barWidth (int cellWidth, double share)
{
    const auto width = cutToInt ((cellWidth - 12) * share);
    return std::clamp (width, 0, std::max (0, cellWidth - barLeft));
}
