/*
 * Turns a patch's effect records into tiles, pedals and a load sum in one pass, then offers
 * helpers that turn the sum into a fraction, a percentage and a label. Effects and device units
 * are counted separately, since a double-width effect takes two units.
 */
#include "editor/EditorChain.h"

#include "device/DevicePatch.h"
#include "device/QmfEffect.h"

#include <cmath>

EditorChain EditorChain::build (const DevicePatch& patch, const Lookup& lookup)
{
    EditorChain chain;
    uint32_t unit = 0;
    uint8_t firstUnit = 0; // the unit at which the effect starts (8 bits, as the pedal counts)

    for (size_t i = 0; i < patch.unitParams.size(); ++i)
    {
        const auto& record = patch.unitParams[i];
        const int s = firstUnit;

        Tile tile;
        tile.slot = (uint32_t)i + 1;
        tile.doubleWidth = record.doubleWidth;
        tile.empty = record.effectId == 0;
        tile.effect = tile.empty ? nullptr : lookup (record.effectId);
        tile.missing = !tile.empty && tile.effect == nullptr;
        // The slot tests take the effect's first unit, not its position: after one double-width
        // effect, the second effect has position 1 but starts at unit 2.
        tile.notCounted = patch.testSlotBit (s, patch.values[DevicePatch::overflowFirstKind]) ||
                          patch.testSlotBit (s, patch.values[DevicePatch::overflowSecondKind]) ||
                          patch.isCategory0BInactive (s) ||
                          patch.testSlotBit (s, patch.values[DevicePatch::missingEffect]) || tile.missing;
        tile.ext = patch.testSlotBit (s, patch.values[DevicePatch::category0BSecond]);
        tile.amp = patch.testSlotBit (s, patch.values[DevicePatch::category4Slot]);

        if (!tile.notCounted && tile.effect != nullptr)
            chain.loadSum += tile.effect->processorLoad;

        chain.tiles.push_back (tile);

        if (record.doubleWidth)
        {
            // Both halves share the effect index but take consecutive units.
            chain.pedals.push_back ({(uint32_t)i, unit++, 1});
            chain.pedals.push_back ({(uint32_t)i, unit++, 2});
        }
        else
        {
            chain.pedals.push_back ({(uint32_t)i, unit++, 0});
        }

        // Advances by the same width as unit, but wraps to 0 after 255.
        firstUnit = (uint8_t)(firstUnit + (record.doubleWidth ? 2 : 1));
    }

    return chain;
}

std::optional<float> EditorChain::loadFraction (float loadSum, uint32_t capacity)
{
    if (capacity == 0)
        return std::nullopt;

    const float f = loadSum / (float)capacity;
    return std::isfinite (f) ? std::optional<float> (f) : std::nullopt;
}

int EditorChain::loadPercent (float fraction)
{
    // Adding a half before the floor rounds halves up: 0.125 gives 12.5 and then 13.
    return (int)std::floor (fraction * 100.0f + 0.5f);
}

juce::String EditorChain::processorText (std::optional<float> fraction)
{
    return TRANS ("Processor") + " " + (fraction ? juce::String (loadPercent (*fraction)) + "%" : juce::String ("--"));
}
