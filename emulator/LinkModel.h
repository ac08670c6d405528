#pragma once

#include <cstdint>
#include <string>

/** The emulated pedal's model of the USB-MIDI link: a processing delay per message the pedal
    answers and a byte rate in each direction. Zero in both for ordinary tests (answers leave
    at once); the realistic profile, for benchmarks, is about what the real pedal takes. */
struct LinkModel
{
    /** Time the pedal takes before it answers one message, in microseconds. */
    uint32_t processingDelayUs = 0;

    /** Bytes per second in each direction; 0 means no limit. */
    uint32_t bytesPerSecond = 0;

    /** No delay and no rate limit: the default. */
    static LinkModel instant() noexcept { return {}; }

    /** About 1 ms per message and about 100 kB/s, as the pedal on a real link. */
    static LinkModel realistic() noexcept { return {1000, 100000}; }

    /** The profile of this name ("instant" or "realistic"); instant for any other name. */
    static LinkModel named (const std::string& name) noexcept { return name == "realistic" ? realistic() : instant(); }

    /** Microseconds that `bytes` take on the link. */
    uint64_t transferUs (uint64_t bytes) const noexcept
    {
        return bytesPerSecond == 0 ? 0 : (bytes * 1000000 + bytesPerSecond - 1) / bytesPerSecond;
    }

    /** The least time an exchange can take on this link: all its bytes at the link rate plus
        one processing delay per sequential round trip. */
    uint64_t wireTimeBoundUs (uint64_t bytes, uint64_t roundTrips) const noexcept
    {
        return transferUs (bytes) + roundTrips * processingDelayUs;
    }
};

/** Messages and bytes that crossed the link, both ways. Bytes count whole MIDI messages,
    the F0 and F7 of System Exclusive messages included. */
struct LinkTraffic
{
    uint64_t messagesToPedal = 0;
    uint64_t bytesToPedal = 0;
    uint64_t messagesFromPedal = 0;
    uint64_t bytesFromPedal = 0;

    uint64_t totalBytes() const noexcept { return bytesToPedal + bytesFromPedal; }
};
