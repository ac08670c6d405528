#pragma once

#include "library/effects/EffectRecord.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>

/** One row of the effect list: a copy of one installed effect's descriptor. */
struct EffectListRow
{
    int32_t category = 0; // the top byte of the effect id
    std::string categoryName;
    std::string name; // trimmed
    std::string comment;
    float power = 0.0f;
    uint32_t useCount = 0;
    bool favourite = false;
    uint32_t installState = 0; // 1: listed by the pedal but its module is not held
    uint32_t effectId = 0;
    juce::Colour colour;
    juce::Image picture; // null until the view sets it (QmfEffect::getImage, message thread)

    /** The row of a record; the picture stays null. */
    static EffectListRow of (const EffectRecord& record);

    /** The low 24 bits of the effect id: the effect's number within its category. */
    uint32_t number() const noexcept { return effectId & 0xFFFFFFu; }
};
