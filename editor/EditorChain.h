#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class DevicePatch;
class QmfEffect;

/** What the editor page shows of one patch: a tile of the strip per effect and a pedal per
    device unit, walked over the patch's own effect records, so that every later tile and pedal
    keeps its unit index and width also when an effect is not known here. Plain data; built on
    the message thread from a patch copy. */
struct EditorChain
{
    /** One tile of the strip. */
    struct Tile
    {
        uint32_t slot = 0;           // effect position + 1
        QmfEffect* effect = nullptr; // the descriptor; null for an effect not known here
        bool doubleWidth = false;
        bool notCounted = false; // left out of the processor load (and shown as not processed)
        bool ext = false;
        bool empty = false;   // an empty unit
        bool amp = false;     // an empty unit in the amp slot
        bool missing = false; // an effect not known here: shown as missing
    };

    /** One pedal of the row. */
    struct Pedal
    {
        uint32_t effectIndex = 0;
        uint32_t unitIndex = 0;
        int half = 0; // 0 whole, 1 left half, 2 right half of a double-width effect
    };

    std::vector<Tile> tiles;
    std::vector<Pedal> pedals;
    float loadSum = 0.0f; // the processing load of the counted effects

    /** The descriptor of an effect id (never asked for 0); null when not known. */
    using Lookup = std::function<QmfEffect*(uint32_t id)>;

    /** Walks the patch's effect records (unitParams) in chain order. The slot tests read the
        connected pedal's slot count (DevicePatch's own rules). */
    static EditorChain build (const DevicePatch& patch, const Lookup& lookup);

    /** The load as a fraction of the pedal's capacity; nothing when the capacity is 0 (or the
        quotient is not finite). */
    static std::optional<float> loadFraction (float loadSum, uint32_t capacity);

    /** The whole percentage of a load fraction, rounded half up. */
    static int loadPercent (float fraction);

    /** The processor label: "Processor" (translated), a space and the percentage, or "--" for
        an unknown load. */
    static juce::String processorText (std::optional<float> fraction);
};
