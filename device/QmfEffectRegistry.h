#pragma once

#include "device/WorkerSet.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QmfEffect;

/** The process-wide pool behind every QmfEffectList: the descriptors, the count of lists
    alive, the one mutex that guards the pool and every list's own vector, and the book of
    running fetches that keeps a descriptor alive while its fetch thread uses it.

    QmfEffectList and QmfEffect use it; other code reads the counts only (tests and
    diagnostics). Any thread.
*/
class QmfEffectRegistry
{
public:
    /** The one registry of the process. Never destroyed, so detached fetch threads can still
        report to it while the process exits. */
    static QmfEffectRegistry& get();

    /** Guards pool, the own vector of every list and the book of running fetches. */
    std::mutex mutex;

    /** Owns every descriptor made through QmfEffectList::findOrCreate, in creation order. */
    std::vector<QmfEffect*> pool;

    /** The number of QmfEffectList objects alive (changed under mutex). */
    std::atomic<int> instances{0};

    /** A fetch thread is about to start for the descriptor. Takes mutex. */
    void fetchStarted (QmfEffect* effect);

    /** The descriptor's fetch thread has finished with it; deletes the descriptor when the pool
        was released meanwhile. Takes mutex. The caller must not touch the descriptor after. */
    void fetchEnded (QmfEffect* effect);

    /** Deletes every descriptor of the pool and empties it; a descriptor whose fetch is still
        running is left to its fetch thread, which deletes it when it ends. Call with mutex held. */
    void releasePoolLocked();

    /** The number of descriptors in the pool. Takes mutex. */
    size_t poolSize();

    /** The number of fetch threads still running, including those of released descriptors.
        Takes mutex. */
    size_t runningFetches();

    /** The worker set that every descriptor's fetch runs in (QmfEffect::fetchAsync). The
        program's shutdown cancels it and waits for it, bounded. Any thread. */
    WorkerSet& fetchWorkers() noexcept { return fetches; }

private:
    QmfEffectRegistry() = default;

    std::unordered_map<const QmfEffect*, int> running;
    std::unordered_set<QmfEffect*> released;
    WorkerSet fetches{"effect fetches"};
};
