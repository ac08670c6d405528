/*
 * Turns effect descriptors, which other threads may still be changing, into plain records for the
 * views. A private helper copies what the fetch fills. The install state, favourite mark, use
 * count and version text are added afterwards, either straight from the descriptor or, in the
 * overloads that take the controller, from copies it hands out. Each snapshot function drops null
 * pointers and unfinished fetches before any other field is read.
 */
#include "library/effects/EffectRecord.h"

#include "controller/Sonx.h"
#include "device/QmfEffectList.h"

namespace
{
// What the fetch fills; the controller leaves these alone once it has ended.
EffectRecord fetchedFieldsOf (const QmfEffect& effect, const SupportInfo* pedal)
{
    EffectRecord r;
    r.id = effect.id;
    r.displayName = effect.name;
    r.name = effect.getName (true);
    r.categoryName = effect.typeName;
    r.description = effect.description;
    r.power = effect.processorLoad;
    r.colour = effect.colour;
    // A null pedal short-circuits to true, so the compatibility check never dereferences it.
    r.compatible = pedal == nullptr || Sonx::isEffectCompatible (Sonx::supportInfoOf (effect), *pedal);
    r.parameters = effect.parameters;
    return r;
}
} // namespace

EffectRecord EffectRecord::of (const QmfEffect& effect, const SupportInfo* pedal)
{
    auto r = fetchedFieldsOf (effect, pedal);
    r.versionText = effect.versionText;
    r.useCount = effect.useCount;
    r.installState = effect.status;
    r.favourite = effect.favorite;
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

namespace
{
std::vector<EffectRecord> snapshotOfFetched (const std::vector<QmfEffect*>& fetched, Sonx& controller)
{
    // standing[i] is paired with fetched[i] by index below, so both must keep the same order and
    // length.
    const auto standing = controller.getEffectStandingCopies (fetched);
    const auto pedal = controller.getSettingsCopy().qmfSupport;
    std::vector<EffectRecord> records;
    records.reserve (fetched.size());

    for (size_t i = 0; i < fetched.size(); ++i)
    {
        auto r = fetchedFieldsOf (*fetched[i], &pedal);
        r.installState = standing[i].status;
        r.favourite = standing[i].favorite;
        r.useCount = standing[i].useCount;
        r.versionText = standing[i].versionText;
        records.push_back (std::move (r));
    }

    return records;
}
} // namespace

std::vector<EffectRecord> EffectRecord::snapshotOf (const QmfEffectList& list, Sonx& controller)
{
    std::vector<QmfEffect*> fetched;

    // isFetchDone comes before the id is read, as an unfinished descriptor may not have one yet.
    // The shift leaves the top byte: 0x03000012 gives category 3.
    for (auto* effect : list.copyEffects())
        if (effect != nullptr && effect->isFetchDone() && (effect->id >> 24) != QmfEffect::impulseResponseCategory)
            fetched.push_back (effect);

    return snapshotOfFetched (fetched, controller);
}

std::optional<EffectRecord> EffectRecord::snapshotOf (QmfEffect* effect, Sonx& controller)
{
    if (effect == nullptr || !effect->isFetchDone())
        return std::nullopt;

    // The one pointer has passed the checks above and yields one record, so front() has an
    // element.
    return snapshotOfFetched ({effect}, controller).front();
}

std::optional<EffectRecord> EffectRecord::findById (const std::vector<EffectRecord>& records, uint32_t id)
{
    for (const auto& r : records)
        if (r.id == id)
            return r;

    return std::nullopt;
}
