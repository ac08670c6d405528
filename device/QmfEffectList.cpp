/*
 * Finds and creates shared effect descriptors for many lists on top of one pool. Lists hold plain
 * pointers, while the pool in QmfEffectRegistry owns the objects. Lookups by file name or id fall
 * back to the pool and adopt what they find, and findOrCreate adds a descriptor when the pool has
 * no match. Constructors and the destructor count the lists alive, and the last one to go releases
 * the pool. The registry's mutex is held throughout these steps.
 */
#include "device/QmfEffectList.h"

#include "device/QmfEffectRegistry.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace
{
constexpr size_t poolReservation = 500;

std::string_view baseOf (std::string_view text)
{
    const auto dot = text.rfind ('.');
    return dot == std::string_view::npos ? text : text.substr (0, dot);
}

/** The query's base name against the descriptor's, as QmfEffect::getBaseName gives them (an
    empty query stands for the descriptor's own name, so it matches every descriptor). */
bool matchesFileName (const QmfEffect& effect, std::string_view queryBase, bool emptyQuery, uint64_t version)
{
    // A query for version 3 skips a descriptor of version 0: zero is a wildcard in the query only.
    if (version != 0 && effect.version != version)
        return false;

    return emptyQuery || baseOf (effect.fileName) == queryBase;
}

bool matchesId (const QmfEffect& effect, uint32_t id, uint64_t version)
{
    return effect.id == id && (version == 0 || effect.version == version);
}

// match runs with the registry mutex held, so it must not call anything that locks it again;
// std::mutex is not recursive.
template <typename Match> QmfEffect* findInListThenPool (std::vector<QmfEffect*>& own, Match&& match)
{
    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);

    for (auto* effect : own)
        if (match (*effect))
            return effect;

    for (auto* effect : registry.pool)
    {
        if (match (*effect))
        {
            // The first loop found no match in this list, so the descriptor cannot be in it yet
            // and no duplicate arises.
            own.push_back (effect);
            return effect;
        }
    }

    return nullptr;
}
} // namespace

QmfEffectList::QmfEffectList()
{
    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);

    // fetch_add returns the old count, so 0 means the first list alive. This can happen again
    // after a release, which gives the reserved room back.
    if (registry.instances.fetch_add (1) == 0)
        registry.pool.reserve (poolReservation);
}

QmfEffectList::QmfEffectList (const QmfEffectList& other)
{
    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);

    // Copied in the body rather than in an initializer, so that the other list is read under the
    // mutex.
    effects = other.effects;
    registry.instances.fetch_add (1);
}

QmfEffectList& QmfEffectList::operator= (const QmfEffectList& other)
{
    if (this != &other)
    {
        auto& registry = QmfEffectRegistry::get();
        std::lock_guard<std::mutex> guard (registry.mutex);
        effects = other.effects;
    }

    return *this;
}

QmfEffectList::~QmfEffectList()
{
    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);

    // The old count 1 means this was the last list. The mutex is already held, as
    // releasePoolLocked requires.
    if (registry.instances.fetch_sub (1) == 1)
        registry.releasePoolLocked();
}

QmfEffect* QmfEffectList::findByFileName (const std::string& fileName, uint64_t version)
{
    const auto queryBase = baseOf (fileName);
    return findInListThenPool (effects, [&] (const QmfEffect& e)
                               { return matchesFileName (e, queryBase, fileName.empty(), version); });
}

QmfEffect* QmfEffectList::findById (uint32_t id, uint64_t version)
{
    return findInListThenPool (effects, [&] (const QmfEffect& e) { return matchesId (e, id, version); });
}

QmfEffect* QmfEffectList::getById (uint32_t id)
{
    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);

    for (auto* effect : effects)
        if (effect->id == id)
            return effect;

    return nullptr;
}

QmfEffect* QmfEffectList::findOrCreate (const std::string& fileName, uint64_t version, bool* created)
{
    if (created != nullptr)
        *created = false;

    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);

    const auto queryBase = baseOf (fileName);

    // Searches the pool in creation order without preferring this list: with version 0, an older
    // descriptor of the same base name wins over one already listed here.
    for (auto* effect : registry.pool)
    {
        if (matchesFileName (*effect, queryBase, fileName.empty(), version))
        {
            if (std::find (effects.begin(), effects.end(), effect) == effects.end())
                effects.push_back (effect);

            return effect;
        }
    }

    auto owned = std::make_unique<QmfEffect>();
    owned->version = version;
    owned->fileName = fileName;

    // A failed allocation leaves the pool and the list as they were.
    registry.pool.push_back (owned.get());
    try
    {
        effects.push_back (owned.get());
    }
    catch (...)
    {
        // Takes the raw pointer out of the pool before owned deletes the object during unwinding.
        registry.pool.pop_back();
        throw;
    }

    // Both vectors hold the pointer now, so ownership passes to the pool.
    auto* effect = owned.release();

    if (created != nullptr)
        *created = true;

    return effect;
}

std::vector<QmfEffect*> QmfEffectList::copyEffects() const
{
    auto& registry = QmfEffectRegistry::get();
    std::lock_guard<std::mutex> guard (registry.mutex);
    // The returned copy is made before the guard unlocks.
    return effects;
}
