#pragma once

#include <cstdint>
#include <functional>

class QmfEffect;

/** The two things the effect descriptors need from layers above the device layer, each a
    function that those layers install. Both may be installed, replaced or removed at any
    time from any thread; each call reads the function in force under a lock of its own and
    runs a copy of it outside that lock. */

//==============================================================================
/** The effect fetch: finds or downloads the descriptor's module file, parses it into the
    descriptor and finds its picture, and leaves fetchState at 2 (fetched) or 3 (failed);
    true when it ended without failure. Runs on the descriptor's own fetch thread (started by
    QmfEffect::fetchAsync) and may wait for downloads. The server connection installs it.

    Unset: a started fetch ends as failed (fetchState 3), as it does when the program has no
    server connection to fetch with. Whatever the fetcher does, the fetch thread never leaves
    the descriptor in state 1: when the fetcher throws, or returns with the state still 1, the
    state becomes 3 after a throw or a false result and 2 after a true one. */
using EffectFetcher = std::function<bool (QmfEffect& effect)>;

/** Installs the effect fetcher (an empty function removes it) and returns the one it
    replaces. Fetches already running keep the fetcher they started with. */
EffectFetcher setEffectFetcher (EffectFetcher fetcher);

//==============================================================================
/** The generation mask of the connected pedal's "Support QMF" record (the controller's
    qmfSupport); its highest set bit is the generation index that chooses between an effect's
    SVG and BMP pictures. Called by QmfEffect::getImage on the message thread; must not wait.
    The controller installs it.

    Unset: 0 (no pedal's support record known, generation index 0). */
using QmfGenerationMaskSource = std::function<uint32_t()>;

/** Installs the source of the generation mask (an empty function removes it) and returns the
    one it replaces. */
QmfGenerationMaskSource setQmfGenerationMaskSource (QmfGenerationMaskSource source);

/** The generation mask in force: the installed source's answer, or 0 when none is installed. */
uint32_t currentQmfGenerationMask();

/** The fetcher in force (empty when none is installed). */
EffectFetcher currentEffectFetcher();
