#pragma once

#include "device/QmfEffect.h"

#include <cstdint>
#include <string>
#include <vector>

/** A list of effect-module descriptors over the one process-wide pool.

    The pool owns every descriptor ever made through findOrCreate; lists hold pointers into it
    and never delete one. A pointer obtained from any list stays valid until the last list alive
    is destroyed: that destructor deletes the whole pool (a descriptor whose fetch is still
    running is deleted by its fetch thread when the fetch ends, never touched after).

    One mutex guards the pool and every list's own vector; all operations below take it and may
    wait for it, briefly. They run on any thread. No descriptor field is read or written under
    it except the fileName and version that findOrCreate gives a new descriptor.
*/
class QmfEffectList
{
public:
    /** An empty list. The first list alive makes room for 500 descriptors in the pool. */
    QmfEffectList();

    /** Copies the other list's pointers. */
    QmfEffectList (const QmfEffectList& other);

    /** Replaces this list's pointers with a copy of the other's. */
    QmfEffectList& operator= (const QmfEffectList& other);

    /** The last list alive deletes every descriptor of the pool and empties it. */
    ~QmfEffectList();

    /** The descriptor whose fileName has the base name of fileName (an empty fileName matches
        any) and, when version is not 0, that version: this list first, then the pool; a pool
        hit is appended to this list. Null when none matches. */
    QmfEffect* findByFileName (const std::string& fileName, uint64_t version);

    /** The descriptor with that id and, when version is not 0, that version: this list first,
        then the pool; a pool hit is appended to this list. Null when none matches. */
    QmfEffect* findById (uint32_t id, uint64_t version);

    /** The first descriptor of this list with that id, whatever its version; the pool is not
        searched. Null when this list holds none. */
    QmfEffect* getById (uint32_t id);

    /** The pool's descriptor with the base name of fileName and that version (0 = any), else a
        new descriptor with that fileName (extension kept) and version; either way it is in this
        list afterwards. created, when not null, tells whether it is new. */
    QmfEffect* findOrCreate (const std::string& fileName, uint64_t version, bool* created = nullptr);

    /** A copy of this list's pointers, in insertion order, taken under the registry mutex: the
        way to walk a list that other threads may be appending to. */
    std::vector<QmfEffect*> copyEffects() const;

    /** This list's own pointers in insertion order. The owner may iterate it directly where no
        other thread can append to it at the same time; otherwise use copyEffects(). */
    std::vector<QmfEffect*> effects;
};
