#pragma once

#include "device/QmfEffect.h"

#include <cstdint>
#include <string>

/** What an effect pedal draws for one knob of a unit (filled by Sonx::GetEffect). */
struct KnobView
{
    std::string name;      // the knob's parameter name; "Dummy" marks a knob without a parameter
    std::string text;      // the value as the pedal shows it
    uint32_t noteCode = 0; // the five display fields, copied from the pedal's display texts
    uint8_t multiplier = 0;
    bool largeText = false;
    bool inverted = false;
    bool pedalMark = false;
    DeviceParamRecord descriptor; // the effect's descriptor of this parameter
    uint32_t value = 0;
    uint8_t paramNumber = 0;
    bool isTempo = false;
};
