/*
 * Copies one record field by field into a display row.
 */
#include "library/effects/EffectListRow.h"

EffectListRow EffectListRow::of (const EffectRecord& record)
{
    EffectListRow row;
    // The category is stored on its own, although effectId still contains it, so the sorts can
    // compare it directly; picture is left unset here.
    row.category = static_cast<int32_t> (record.category());
    row.categoryName = record.categoryName;
    row.name = record.name;
    row.comment = record.description;
    row.power = record.power;
    row.useCount = record.useCount;
    row.favourite = record.favourite;
    row.installState = record.installState;
    row.effectId = record.id;
    row.colour = juce::Colour (record.colour.red, record.colour.green, record.colour.blue);
    return row;
}
