#pragma once

#include <array>
#include <cstdint>

/** What a pedal offers, or an effect module or patch requires, to run together: one record
    of the pedal's "Support QMF" and "Support Patch" replies. An effect descriptor carries the
    same four fields (QmfEffect::targetMask, minVersions, generationMask, minRevision).

    Also called VersionInfo; its revision is also called the unit limit (unit-limit byte). */
struct SupportInfo
{
    uint64_t targetMask = 0;            // one bit per target (also called the capability mask)
    std::array<uint8_t, 64> versions{}; // one version byte per bit of targetMask (bit i uses byte i)
    uint32_t generationMask = 0;        // one bit per hardware generation
    uint8_t revision = 0;               // also called the unit limit
};
