#pragma once

#include <cstdint>

/** One fault that the emulated pedal injects into its answers, for the requests that match a
    trigger. The rule lets `skip` matching requests pass first, then applies to the next
    `times` of them (a negative `times`: to all that follow). Several rules may apply to one
    request; each counts its own matches.

    The trigger is the index of the request's template in the program's template table
    (MessageTemplates::Index), or anyRequest.
*/
struct PedalFault
{
    enum class Kind
    {
        noReply,     // the request is handled but nothing is answered (the host times out)
        resultCode,  // the answer is a reply code with `value` (in place of the usual answer)
        fsStatus,    // the answer is a file-system status `value`, e.g. -4 (disk full)
        corruptCrc,  // the CRC-32 of the data in the answer is wrong
        delay,       // the answer leaves `value` ms late
        slowReply,   // `value` ms pass before each message of the answer
        strayBefore, // an unrelated System Exclusive message goes out before the answer
        strayAfter,  // ... after the answer
        vanish       // the pedal's ports vanish instead of answering
    };

    static constexpr int anyRequest = -1;

    Kind kind = Kind::noReply;
    int trigger = anyRequest;
    int skip = 0;
    int times = 1;
    int32_t value = 0;

    /** Counted by the pedal: matching requests seen so far. */
    int seen = 0;

    static PedalFault make (Kind kind, int trigger, int32_t value = 0, int skip = 0, int times = 1) noexcept
    {
        PedalFault f;
        f.kind = kind;
        f.trigger = trigger;
        f.value = value;
        f.skip = skip;
        f.times = times;
        return f;
    }

    /** The ports vanish when the n-th message (counted from 1) matching the trigger arrives. */
    static PedalFault vanishAt (int n, int trigger = anyRequest) noexcept
    {
        return make (Kind::vanish, trigger, 0, n - 1, 1);
    }
};
