// How often each installed effect is used in the pedal's patches, and which effects and
// patches the pedal can run.
#include "controller/Sonx.h"

#include "online/ServerModelRecord.h"

// Decides whether an effect can run on the pedal and recounts how often the patches use each
// effect. A recount resolves the patches' effects once, stores the use counts, optionally marks
// incompatible effects, and only then rebuilds each patch's flagged list and unsupported mark. The
// patch lock is held throughout, while effectStandingLock is taken briefly for each write to an
// effect.
bool Sonx::isEffectCompatible (const SupportInfo& required, const SupportInfo& available)
{
    if ((required.generationMask & available.generationMask) == 0)
        return false;

    const auto shared = required.targetMask & available.targetMask;

    if (shared == 0 || available.revision < required.revision)
        return false;

    // One shared target with a sufficient version is enough: with bits 0 and 2 shared, required
    // versions 3 and 1 against available 2 and 1 fail at bit 0 but pass at bit 2.
    for (size_t bit = 0; bit < 64; ++bit)
        if (((shared >> bit) & 1) != 0 && available.versions[bit] >= required.versions[bit])
            return true;

    return false;
}

SupportInfo Sonx::supportInfoOf (const QmfEffect& effect)
{
    SupportInfo info;
    info.targetMask = effect.targetMask;
    info.versions = effect.minVersions;
    info.generationMask = effect.generationMask;
    info.revision = effect.minRevision;
    return info;
}

void Sonx::countFxUsage (bool withCompatibility)
{
    // Replies and follow-ups rewrite the patches meanwhile: the recount reads and marks them under
    // the patch lock.
    const std::lock_guard<std::mutex> guard (editingPatchMutex);

    // Each patch's effects are resolved against the device description once per recount.
    std::vector<std::vector<QmfEffect*>> modelEffects;
    modelEffects.reserve (patches.size());

    for (const auto& patch : patches)
        modelEffects.push_back (patch.getModelEffects());

    for (auto* effect : effectList.copyEffects())
    {
        uint32_t uses = 0;

        // Matching goes by id, and repeats count: a patch holding the effect twice adds 2.
        for (const auto& effects : modelEffects)
            for (const auto* used : effects)
                if (used->id == effect->id)
                    ++uses;

        const std::lock_guard<std::mutex> standing (effectStandingLock);
        effect->useCount = uses;
    }

    if (withCompatibility)
    {
        if (auto* description = getDeviceDescription())
            for (auto* effect : description->effects.copyEffects())
                if (!isEffectCompatible (supportInfoOf (*effect), settings.qmfSupport))
                {
                    const std::lock_guard<std::mutex> standing (effectStandingLock);
                    effect->status = QmfEffect::statusIncompatible;
                }
    }

    // This must follow the marking above, so that effects just found incompatible are flagged too.
    for (size_t i = 0; i < patches.size() && i < modelEffects.size(); ++i)
    {
        auto& flagged = patches[i].flaggedEffectIds;
        flagged.clear();

        for (const auto* effect : modelEffects[i])
            if (effect->status != QmfEffect::statusOnDevice)
                flagged.push_back (effect->id);
    }

    for (auto& patch : patches)
        patch.unsupported = isPatchSupported (patch) ? 0 : 1;

    // The patch lock is still held during this call.
    call ([] (SonorixDeviceDelegate*& listener) { listener->effectListChanged(); });
}
