#pragma once

#include "controller/SupportInfo.h"
#include "device/QmfEffect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QmfEffectList;
class Sonx;

/** A copy of what the effect views show of one effect-module descriptor, taken at one moment.

    The descriptors are shared with the threads of the server connection (which fill them when
    they are fetched) and of the controller (which changes their install state, favourite mark,
    use count and version text). The views never keep a descriptor pointer across calls: they
    take a snapshot of a list on the message thread and build their rows and trees from it. */
struct EffectRecord
{
    uint32_t id = 0;          // effect id; top byte = category
    std::string displayName;  // the display name as stored (QmfEffect::name)
    std::string name;         // QmfEffect::getName (true)
    std::string categoryName; // QmfEffect::typeName
    std::string description;  // UTF-8
    std::string versionText;
    float power = 0.0f; // QmfEffect::processorLoad
    uint32_t useCount = 0;
    uint32_t installState = QmfEffect::statusNew; // QmfEffect::status
    bool favourite = false;
    QmfEffect::Rgb colour;
    bool compatible = true; // the connected pedal can run the module
    std::vector<QmfEffectParameter> parameters;

    /** The category code: the top byte of the effect id. */
    uint32_t category() const noexcept { return id >> 24; }

    /** A copy of the descriptor's fields; compatible from Sonx::isEffectCompatible against
        pedal when given, else true. The descriptor's fetch must be done. */
    static EffectRecord of (const QmfEffect& effect, const SupportInfo* pedal);

    /** Snapshots of the list's descriptors in list order, walking a copy of its pointers
        (QmfEffectList::copyEffects); a descriptor whose fetch has not ended yet is left out,
        since its fields are still being written. Any thread. */
    static std::vector<EffectRecord> snapshotOf (const QmfEffectList& list, const SupportInfo* pedal);

    /** As above for descriptors that the controller shares: the fields it changes (install
        state, favourite mark, use count, version text) come from its locked copies
        (Sonx::getEffectStandingCopies), and the pedal's capabilities from its settings copy.
        Impulse-response slot records, whose names the controller rewrites, are left out: the
        effect views show none of them. Any thread. */
    static std::vector<EffectRecord> snapshotOf (const QmfEffectList& list, Sonx& controller);

    /** The snapshot of one descriptor that the controller shares, as above; none for a null
        descriptor or one whose fetch has not ended. Any thread. */
    static std::optional<EffectRecord> snapshotOf (QmfEffect* effect, Sonx& controller);

    /** The first record with that id (as QmfEffectList::getById finds the first descriptor);
        none when the records hold none. */
    static std::optional<EffectRecord> findById (const std::vector<EffectRecord>& records, uint32_t id);
};
