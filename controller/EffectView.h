#pragma once

#include "controller/KnobView.h"

#include <cstdint>
#include <string>
#include <vector>

/** What an effect pedal draws for one unit of a patch (filled by Sonx::GetEffect). */
struct EffectView
{
    /** Bits of flags. */
    enum Flag : uint32_t
    {
        emptySlot = 0x001,
        overflowFirst = 0x004,
        overflowSecond = 0x008,
        missingEffect = 0x010,
        playDisplay = 0x020,
        faderStyle = 0x040,
        looper = 0x080,
        abEffect = 0x100,
        category0BInactive = 0x200,
        placeholderEffect = 0x400
    };

    std::string name;       // the effect's display name
    std::string secondName; // the effect's group name
    bool on = false;
    bool secondOn = false;
    bool isA = true;
    bool footswitchShown = true;
    uint32_t flags = 0;
    uint32_t effectId = 0;
    uint32_t category = 0;
    int32_t effectIndex = 0;
    int32_t unitIndex = 0;
    uint32_t displayState = 0;
    std::vector<KnobView> knobs;
};
