/*
 * Checks two calls of Sonx that need no pedal: isEffectCompatible compares the SupportInfo of an
 * effect with that of a device, and supportInfoOf builds such a record from an effect descriptor.
 * The record helper makes the inputs of the first test, whose table varies one agreeing record so
 * that a failing row points at the condition that broke.
 */
#include "controller/Sonx.h"

#include <gtest/gtest.h>

namespace
{
SupportInfo record (uint32_t generations, uint64_t targets, std::initializer_list<std::pair<int, uint8_t>> versions,
                    uint8_t revision)
{
    SupportInfo info;
    info.generationMask = generations;
    info.targetMask = targets;
    info.revision = revision;

    // The bit number is the index into versions, so {63, 7} sets the entry of the highest target
    // bit.
    for (auto [bit, version] : versions)
        info.versions[(size_t)bit] = version;

    return info;
}

TEST (SonxCompatibility, EffectFitsWhenGenerationTargetRevisionAndOneVersionAgree)
{
    const auto device = record (0x6, 0x3, {{0, 2}, {1, 2}}, 2);

    struct Case
    {
        const char* what;
        SupportInfo effect;
        bool compatible;
    };

    // In the row with versions 9 and 2 the device holds version 2 for both targets: bit 0 fails,
    // bit 1 passes, and one pass is enough.
    const Case cases[] = {
        {"all agree", record (0x2, 0x1, {{0, 2}}, 1), true},
        {"equal revision", record (0x2, 0x1, {{0, 1}}, 2), true},
        {"no shared generation", record (0x1, 0x1, {}, 0), false},
        {"no shared target", record (0x2, 0x4, {}, 0), false},
        {"revision above the device's", record (0x2, 0x1, {}, 3), false},
        {"every shared target needs a newer version", record (0x2, 0x3, {{0, 3}, {1, 3}}, 0), false},
        {"a later shared target is enough", record (0x2, 0x3, {{0, 9}, {1, 2}}, 0), true},
        {"versions of unshared targets do not count", record (0x2, 0x5, {{0, 9}, {2, 0}}, 0), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (Sonx::isEffectCompatible (c.effect, device), c.compatible) << c.what;

    const auto highBit = record (0x1, 1ull << 63, {{63, 7}}, 0);
    EXPECT_TRUE (Sonx::isEffectCompatible (highBit, highBit)) << "the last target bit";
}

TEST (SonxCompatibility, DescriptorFieldsFormTheRecord)
{
    QmfEffect effect;
    effect.targetMask = 0x11;
    effect.minVersions[4] = 3;
    effect.generationMask = 0x2;
    effect.minRevision = 5;

    const auto info = Sonx::supportInfoOf (effect);
    EXPECT_EQ (info.targetMask, 0x11u);
    EXPECT_EQ (info.versions[4], 3);
    EXPECT_EQ (info.generationMask, 0x2u);
    EXPECT_EQ (info.revision, 5);
}
} // namespace
