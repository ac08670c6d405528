/*
 * Turns effect records into table rows, orders those rows and maps device states to what the list
 * does about them. A rebuild passes the records through build, which filters with isListed and
 * keeps their order; sort then reorders the finished vector in place. Nothing is kept between
 * calls, so the results depend on the arguments alone. The comparators given to std::sort must
 * return false for equal rows in both directions.
 */
#include "library/effects/EffectListRows.h"

#include <algorithm>
#include <cmath>

namespace
{
// Decodes both names as UTF-8 and compares them case-sensitively, so "Zoom" comes before "amp"
// when ascending. The result is negative, zero or positive.
int compareNames (const std::string& a, const std::string& b)
{
    return juce::String (juce::CharPointer_UTF8 (a.c_str()))
        .compare (juce::String (juce::CharPointer_UTF8 (b.c_str())));
}

/** A load that is not a number sorts as 0, so the comparison stays a strict weak order. */
float powerKey (float power)
{
    return std::isnan (power) ? 0.0f : power;
}

/** Category, then number, ascending: the tie-break of "Use" and "Fav". */
bool categoryThenNumber (const EffectListRow& a, const EffectListRow& b)
{
    // The number decides only within one category: 0x01000009 comes before 0x02000001 although 9
    // is greater than 1.
    if (a.category != b.category)
        return a.category < b.category;

    return a.number() < b.number();
}
} // namespace

bool EffectListRows::isListed (uint32_t effectId)
{
    // Id 0 needs its own test, because its category is 0 and would pass the check below.
    if (effectId == 0)
        return false;

    // The top byte is the category: 0x1B000003 gives 0x1B and is dropped, 0x05000012 gives 5 and
    // is kept.
    const auto category = effectId >> 24;
    return category != 0x1A && category != 0x1B && category != 0x1E && category != 0x1F;
}

std::vector<EffectListRow> EffectListRows::build (const std::vector<EffectRecord>& records)
{
    std::vector<EffectListRow> rows;

    for (const auto& record : records)
        if (isListed (record.id))
            rows.push_back (EffectListRow::of (record));

    return rows;
}

void EffectListRows::sort (std::vector<EffectListRow>& rows, int columnId, bool forwards)
{
    using Row = EffectListRow;

    switch (columnId)
    {
        case categoryColumn:
            std::sort (rows.begin(), rows.end(),
                       [forwards] (const Row& a, const Row& b)
                       {
                           if (a.category != b.category)
                               return forwards ? a.category < b.category : a.category > b.category;

                           // The direction is ignored here: backwards, 0x02000001 still precedes
                           // 0x02000003, and both precede category 1.
                           return a.number() < b.number();
                       });
            break;

        case effectColumn:
            std::sort (rows.begin(), rows.end(),
                       [forwards] (const Row& a, const Row& b)
                       {
                           const auto order = compareNames (a.name, b.name);
                           // Backwards tests order > 0 rather than negating the forward result,
                           // which would call equal names "before" each other and break std::sort.
                           return forwards ? order < 0 : order > 0;
                       });
            break;

        case powerColumn:
            std::sort (rows.begin(), rows.end(),
                       [forwards] (const Row& a, const Row& b) {
                           return forwards ? powerKey (a.power) < powerKey (b.power)
                                           : powerKey (a.power) > powerKey (b.power);
                       });
            break;

        case useColumn:
            std::sort (rows.begin(), rows.end(),
                       [forwards] (const Row& a, const Row& b)
                       {
                           if (a.useCount != b.useCount)
                               return forwards ? a.useCount < b.useCount : a.useCount > b.useCount;

                           return categoryThenNumber (a, b);
                       });
            break;

        case favouriteColumn:
            std::sort (rows.begin(), rows.end(),
                       [forwards] (const Row& a, const Row& b)
                       {
                           // The marks differ here, so a's mark alone tells whether a goes first;
                           // forwards puts the favourites on top.
                           if (a.favourite != b.favourite)
                               return forwards ? a.favourite : b.favourite;

                           return categoryThenNumber (a, b);
                       });
            break;

        default:
            break;
    }
}

EffectListRows::StateReaction EffectListRows::reactionTo (DeviceState state)
{
    switch (state)
    {
        case DeviceState::Loading:
            return StateReaction::repaint;
        case DeviceState::Connected:
            return StateReaction::rebuild;
        case DeviceState::Disconnected:
        case DeviceState::Unloading:
        case DeviceState::AllInitializing:
            return StateReaction::clear;
        // These states break out to the shared result below and leave the rows untouched.
        case DeviceState::Offline:
        case DeviceState::UpgradingFx:
        case DeviceState::Error:
        case DeviceState::UpdatingFirmware:
            break;
    }

    return StateReaction::none;
}

juce::String EffectListRows::commentText (const std::string& comment)
{
    // Characters are replaced one for one, so "a\r\nb" becomes "a", two spaces, "b" and the length
    // stays the same.
    return juce::String (juce::CharPointer_UTF8 (comment.c_str())).replaceCharacters ("\r\n", "  ");
}
