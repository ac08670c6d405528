#pragma once

#include "device/QmfEffect.h"

#include <vector>

/** The layout rule of the effect properties dialog's parameter list. Pure. */
struct EffectPropertiesLayout
{
    /** The height of one line of an explanation. */
    static constexpr int lineHeight = 21;

    /** The bytes of explanation that one line holds. */
    static constexpr int bytesPerLine = 75;

    /** The row height of the parameter list: one 21-pixel line for every started 75 bytes of
        the longest explanation, and at least one line, so that parameters without any
        explanation still get room for their names. */
    static int rowHeight (const std::vector<QmfEffectParameter>& parameters);
};
