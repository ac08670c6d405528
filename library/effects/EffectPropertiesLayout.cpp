/*
 * Gives all rows one height, taken from the longest explanation.
 */
#include "library/effects/EffectPropertiesLayout.h"

#include <algorithm>

int EffectPropertiesLayout::rowHeight (const std::vector<QmfEffectParameter>& parameters)
{
    size_t longest = 0;

    for (const auto& p : parameters)
        longest = std::max (longest, p.explanation.size());

    // Rounds up: 75 bytes need 1 line, 76 need 2.
    const auto lines = std::max<size_t> (1, (longest + bytesPerLine - 1) / bytesPerLine);
    return static_cast<int> (lines) * lineHeight;
}
