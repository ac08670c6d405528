#include "library/effects/EffectRecord.h"

#include "controller/Sonx.h"
#include "device/QmfEffectList.h"

EffectRecord EffectRecord::of (const QmfEffect& effect, const SupportInfo* pedal)
{
    EffectRecord r;
    r.id = effect.id;
    r.displayName = effect.name;
    r.name = effect.getName (true);
    r.categoryName = effect.typeName;
    r.description = effect.description;
    r.versionText = effect.versionText;
    r.power = effect.processorLoad;
    r.useCount = effect.useCount;
    r.installState = effect.status;
    r.favourite = effect.favorite;
    r.colour = effect.colour;
    r.compatible = pedal == nullptr || Sonx::isEffectCompatible (Sonx::supportInfoOf (effect), *pedal);
    r.parameters = effect.parameters;
    return r;
}

std::vector<EffectRecord> EffectRecord::snapshotOf (const QmfEffectList& list, const SupportInfo* pedal)
{
    std::vector<EffectRecord> records;
    const auto effects = list.copyEffects();
    records.reserve (effects.size());

    for (const auto* effect : effects)
        if (effect != nullptr && effect->isFetchDone())
            records.push_back (of (*effect, pedal));

    return records;
}

std::optional<EffectRecord> EffectRecord::findById (const std::vector<EffectRecord>& records, uint32_t id)
{
    for (const auto& r : records)
        if (r.id == id)
            return r;

    return std::nullopt;
}
