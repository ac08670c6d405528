/*
 * Keeps the descriptor pool and decides who deletes each descriptor: releasePoolLocked at once, or
 * fetchEnded if a fetch is still booked.
 */
#include "device/QmfEffectRegistry.h"

#include "device/QmfEffect.h"

QmfEffectRegistry& QmfEffectRegistry::get()
{
    static QmfEffectRegistry* instance = new QmfEffectRegistry();
    return *instance;
}

void QmfEffectRegistry::fetchStarted (QmfEffect* effect)
{
    std::lock_guard<std::mutex> guard (mutex);
    // A new entry starts at 0, so the first booking makes it 1.
    ++running[effect];
}

void QmfEffectRegistry::fetchEnded (QmfEffect* effect)
{
    std::lock_guard<std::mutex> guard (mutex);
    auto it = running.find (effect);
    if (it == running.end())
        return;

    if (--it->second > 0)
        return;

    running.erase (it);

    // Only a descriptor that releasePoolLocked set aside is deleted here; otherwise the pool still
    // owns it.
    if (released.erase (effect) > 0)
        delete effect;
}

void QmfEffectRegistry::releasePoolLocked()
{
    for (auto* effect : pool)
    {
        if (running.count (effect) > 0)
            released.insert (effect);
        else
            delete effect;
    }

    pool.clear();
    pool.shrink_to_fit();
}

size_t QmfEffectRegistry::poolSize()
{
    std::lock_guard<std::mutex> guard (mutex);
    return pool.size();
}

size_t QmfEffectRegistry::runningFetches()
{
    std::lock_guard<std::mutex> guard (mutex);
    size_t n = 0;
    for (const auto& entry : running)
        n += (size_t)entry.second;
    return n;
}
