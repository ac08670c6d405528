/*
 * Turns the pedal's flat effect list into the two-level tree that the picker shows, and looks up
 * an effect's position in it again. An Entry is filled from each descriptor; build() then groups
 * the installed entries by the top byte of their id, asks the placement rule about each one and
 * sorts each group afterwards. The row pair from find() holds only while the order of the tree
 * stays the same, because it consists of plain child indexes.
 */
#include "editor/EffectCatalogue.h"

#include "device/QmfEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace EffectCatalogue
{
Entry Entry::of (const QmfEffect& effect)
{
    Entry e;
    e.effectId = effect.id;
    e.name = effect.getName (true);
    e.categoryName = effect.typeName;
    e.processorLoad = effect.processorLoad;
    e.installState = effect.status;
    return e;
}

juce::String loadText (float processorLoad, uint16_t capacity)
{
    // A pedal that reported no capacity has no share to show.
    if (capacity == 0)
        return "--";

    // The added 0.5 makes the later truncation round to the nearest percent: a load of 25 on a
    // capacity of 200 gives 12.5 + 0.5 = 13, shown as 13%.
    const float share = processorLoad / (float)capacity * 100.0f + 0.5f;

    if (!std::isfinite (share))
        return "--";

    return juce::String ((long long)std::trunc (share)) + "%";
}

juce::ValueTree build (const std::vector<Entry>& effects, uint16_t capacity, const PlacementRule& canPlace)
{
    juce::ValueTree root ("Effects");
    juce::ValueTree bypass ("0");
    bypass.setProperty ("name", "BYPASS", nullptr);
    root.appendChild (bypass, nullptr);

    for (const auto& e : effects)
    {
        if (e.installState != 0)
            continue;

        // The category number is the top byte of the id, so 0x07000010 goes under the node type 7.
        // An id with top byte 0 joins the BYPASS node, which keeps the name set above.
        const juce::Identifier categoryType (juce::String (e.effectId >> 24));
        auto category = root.getChildWithName (categoryType);

        if (!category.isValid())
        {
            category = juce::ValueTree (categoryType);
            root.appendChild (category, nullptr);
        }

        if (!category.hasProperty ("name"))
            category.setProperty ("name", juce::String (e.categoryName), nullptr);

        // An effect without a name still needs a node type: the framework refuses empty ones.
        const auto name = juce::String (e.name);
        juce::ValueTree effect (name.isEmpty() ? juce::Identifier ("_") : juce::Identifier (name));
        effect.setProperty ("name", name, nullptr);
        effect.setProperty ("load", loadText (e.processorLoad, capacity), nullptr);
        effect.setProperty ("effectId", (juce::int64)e.effectId, nullptr);
        effect.setProperty ("enabled", canPlace ? canPlace (e.effectId) : false, nullptr);
        category.appendChild (effect, nullptr);

        std::printf ("Adding %s\n", e.name.c_str());
    }

    std::fflush (stdout);

    for (auto category : root)
    {
        std::vector<juce::ValueTree> children;

        for (auto child : category)
            children.push_back (child);

        std::stable_sort (children.begin(), children.end(),
                          [] (const juce::ValueTree& a, const juce::ValueTree& b) {
                              return ((uint32_t)(juce::int64)a["effectId"] & 0xFFFFFFu) <
                                     ((uint32_t)(juce::int64)b["effectId"] & 0xFFFFFFu);
                          });

        // A node can have only one parent, so the children are detached before they are added back
        // in sorted order; the vector's references keep them alive in between.
        category.removeAllChildren (nullptr);

        for (auto& child : children)
            category.appendChild (child, nullptr);
    }

    return root;
}

std::pair<int, int> find (const juce::ValueTree& catalogue, uint32_t effectId)
{
    for (int c = 0; c < catalogue.getNumChildren(); ++c)
    {
        const auto category = catalogue.getChild (c);

        for (int r = 0; r < category.getNumChildren(); ++r)
            if ((uint32_t)(juce::int64)category.getChild (r)["effectId"] == effectId)
                return {c, r};
    }

    return {0, 0};
}
} // namespace EffectCatalogue
