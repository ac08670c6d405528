/*
 * Holds a set of replaceable callbacks that supply patch code with outside answers, such as the
 * interface language and the effect lists. Each setter goes through install, which copies the
 * current set, changes one member and publishes the copy. Each getter takes a snapshot and calls
 * its hook, or returns a fixed default when none is set. Published sets are never modified, so a
 * reader sees either the old set or the new one.
 */
#include "device/PatchSeams.h"

#include <memory>
#include <mutex>
#include <utility>

namespace
{
struct Hooks
{
    std::function<bool()> isEnglish;
    std::function<int()> effectSlotCount;
    std::function<uint8_t (uint8_t)> unitToEffectIndex;
    std::function<PatchSeams::CategoryRules()> categoryRules;
    std::function<QmfEffectList*()> effectList;
    std::function<QmfEffect*()> bypassEffect;
    std::function<QmfEffectList*()> deviceDescriptionEffects;
};

// Readers take a snapshot of the whole set without a lock; writers replace it under one.
std::shared_ptr<const Hooks>& current()
{
    static std::shared_ptr<const Hooks> hooks = std::make_shared<const Hooks>();
    return hooks;
}

std::mutex& writerLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const Hooks> snapshot()
{
    // The shared pointer itself is replaced while others read it, so it must be accessed through
    // the atomic functions; a plain copy would be a data race.
    return std::atomic_load (&current());
}

template <typename Member, typename Hook> void install (Member member, Hook hook)
{
    // Held from copy to publication: two writers starting from the same set would otherwise lose
    // one of the changes.
    const std::lock_guard<std::mutex> lock (writerLock());
    auto changed = std::make_shared<Hooks> (*snapshot());
    (*changed).*member = std::move (hook);
    std::atomic_store (&current(), std::shared_ptr<const Hooks> (std::move (changed)));
}
} // namespace

void PatchSeams::setIsEnglish (std::function<bool()> hook)
{
    install (&Hooks::isEnglish, std::move (hook));
}

bool PatchSeams::isEnglish()
{
    // The local pointer keeps the hook alive during the call even if it is replaced meanwhile. The
    // writer lock isn't held, so a hook may itself call a setter.
    const auto hooks = snapshot();
    return hooks->isEnglish ? hooks->isEnglish() : true;
}

void PatchSeams::setEffectSlotCount (std::function<int()> hook)
{
    install (&Hooks::effectSlotCount, std::move (hook));
}

int PatchSeams::effectSlotCount()
{
    const auto hooks = snapshot();
    return hooks->effectSlotCount ? hooks->effectSlotCount() : 0;
}

void PatchSeams::setUnitToEffectIndex (std::function<uint8_t (uint8_t)> hook)
{
    install (&Hooks::unitToEffectIndex, std::move (hook));
}

uint8_t PatchSeams::unitToEffectIndex (uint8_t unit)
{
    const auto hooks = snapshot();
    // Without a hook the mapping is the identity: unit 3 gives 3.
    return hooks->unitToEffectIndex ? hooks->unitToEffectIndex (unit) : unit;
}

void PatchSeams::setCategoryRules (std::function<CategoryRules()> hook)
{
    install (&Hooks::categoryRules, std::move (hook));
}

PatchSeams::CategoryRules PatchSeams::categoryRules()
{
    const auto hooks = snapshot();
    return hooks->categoryRules ? hooks->categoryRules() : CategoryRules{};
}

void PatchSeams::setEffectList (std::function<QmfEffectList*()> hook)
{
    install (&Hooks::effectList, std::move (hook));
}

QmfEffectList* PatchSeams::effectList()
{
    const auto hooks = snapshot();
    return hooks->effectList ? hooks->effectList() : nullptr;
}

void PatchSeams::setBypassEffect (std::function<QmfEffect*()> hook)
{
    install (&Hooks::bypassEffect, std::move (hook));
}

QmfEffect* PatchSeams::bypassEffect()
{
    const auto hooks = snapshot();
    return hooks->bypassEffect ? hooks->bypassEffect() : nullptr;
}

void PatchSeams::setDeviceDescriptionEffects (std::function<QmfEffectList*()> hook)
{
    install (&Hooks::deviceDescriptionEffects, std::move (hook));
}

QmfEffectList* PatchSeams::deviceDescriptionEffects()
{
    const auto hooks = snapshot();
    return hooks->deviceDescriptionEffects ? hooks->deviceDescriptionEffects() : nullptr;
}

void PatchSeams::resetAll()
{
    const std::lock_guard<std::mutex> lock (writerLock());
    // Calls already running finish with the set they hold; later ones get the defaults.
    std::atomic_store (&current(), std::make_shared<const Hooks>());
}
