#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QmfEffect;

/** The effect picker's catalogue: the installed effects grouped by category, as one
    juce::ValueTree of type "Effects" whose children are the categories (type: the category
    number as decimal text; "name") and whose grandchildren are the effects (type: the trimmed
    name; "name", "load", "effectId", "enabled").

    Plain data, no controller: the picker feeds it what the controller lists. Any thread.
*/
namespace EffectCatalogue
{
/** What the catalogue needs of one descriptor of the pedal's effect list. */
struct Entry
{
    uint32_t effectId = 0;
    std::string name;         // the descriptor's trimmed name
    std::string categoryName; // the descriptor's second name
    float processorLoad = 0.0f;
    uint32_t installState = 0; // 0: installed on the pedal

    /** The fields of a descriptor (the name trimmed). */
    static Entry of (const QmfEffect& effect);
};

/** Whether an effect may be placed in the picker's slot. */
using PlacementRule = std::function<bool (uint32_t effectId)>;

/** Builds the catalogue: "BYPASS" (category 0) first, then the categories in the order their
    first installed effect appears, each taking that effect's second name; entries whose
    install state is not 0 are left out; the effects of each category are sorted stably by
    their id below the top byte. Prints "Adding <name>" for each effect listed. */
juce::ValueTree build (const std::vector<Entry>& effects, uint16_t capacity, const PlacementRule& canPlace);

/** The load text of an effect: trunc (load / capacity x 100 + 0.5) in single precision and
    "%"; "--" when the capacity is 0 (no share can be computed). */
juce::String loadText (float processorLoad, uint16_t capacity);

/** The category row and the effect row of the first effect with the id, in catalogue order;
    (0, 0) when no effect has it. */
std::pair<int, int> find (const juce::ValueTree& catalogue, uint32_t effectId);
} // namespace EffectCatalogue
