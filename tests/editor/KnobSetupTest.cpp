// The knob set-up table of the effect pedal: interval, drag distance, position and visibility
// for the maxima that change the rules, and the value a turn sends.
#include "editor/KnobSetup.h"

#include <gtest/gtest.h>

namespace
{
// Fills just the name, the maximum and the value. Tempo, flags and word2 keep their defaults, so a
// test that needs them sets them on the returned copy.
KnobView knob (uint16_t maximum, uint32_t value, const char* name = "Gain")
{
    KnobView k;
    k.name = name;
    k.descriptor.word0 = maximum;
    k.value = value;
    return k;
}
} // namespace

TEST (KnobSetup, TableOfMaximaValuesAndNames)
{
    struct Case
    {
        const char* what;
        KnobView k;
        double interval;
        int drag;
        double position;
        bool visible;
    };

    // The drag distance is ten times the maximum up to 12 (5 gives 50, 12 gives 120) and 125 from
    // 13 on or for maximum 0. The position is value / maximum, but a value above the maximum gives
    // 0, not 1: 101 of 100 shows at the bottom. "Dummy" hides the knob while its numbers are still
    // worked out.
    const Case cases[] = {
        {"maximum 0", knob (0, 0), 0.0, 125, 0.0, true},
        {"maximum 5", knob (5, 2), 0.2, 50, 0.4, true},
        {"maximum 12", knob (12, 12), 1.0 / 12, 120, 1.0, true},
        {"maximum 13", knob (13, 0), 1.0 / 13, 125, 0.0, true},
        {"maximum 4000", knob (4000, 1000), 1.0 / 4000, 125, 0.25, true},
        {"value above the maximum", knob (100, 101), 0.01, 125, 0.0, true},
        {"no parameter", knob (10, 5, "Dummy"), 0.1, 100, 0.5, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto s = KnobSetup::make (c.k, 0, 120);
        EXPECT_DOUBLE_EQ (s.interval, c.interval);
        EXPECT_EQ (s.dragDistance, c.drag);
        EXPECT_DOUBLE_EQ (s.position, c.position);
        EXPECT_EQ (s.visible, c.visible);
        EXPECT_FALSE (s.symmetricSkew);
    }
}

TEST (KnobSetup, TempoKnobRunsFrom40To250)
{
    auto k = knob (0, 0, "Tempo");
    k.isTempo = true;

    // The descriptor's maximum and the knob's value are both 0 here, so the results come from the
    // tempo range and the third argument: (145 - 40) / 210 = 0.5.
    const auto s = KnobSetup::make (k, 0, 145);
    EXPECT_DOUBLE_EQ (s.interval, 1.0 / 210);
    EXPECT_EQ (s.dragDistance, 125);
    EXPECT_DOUBLE_EQ (s.position, 0.5);

    EXPECT_EQ (KnobSetup::turnValue (k, 0.0), 40u);
    EXPECT_EQ (KnobSetup::turnValue (k, 1.0), 250u);
    EXPECT_EQ (KnobSetup::turnValue (k, 0.5), 145u);

    // A tempo above the range puts the knob at its top.
    EXPECT_DOUBLE_EQ (KnobSetup::make (k, 0, 300).position, 1.0);
}

TEST (KnobSetup, TurnsRoundToTheNearestStepHalvesAwayFromZero)
{
    const auto k = knob (4, 0);
    // 4 * 0.125 is exactly 0.5 in binary, so this checks the tie itself; rounding halves to even
    // would give 0.
    EXPECT_EQ (KnobSetup::turnValue (k, 0.125), 1u); // 0.5
    EXPECT_EQ (KnobSetup::turnValue (k, 0.1), 0u);
    EXPECT_EQ (KnobSetup::turnValue (k, 0.375), 2u); // 1.5
    EXPECT_EQ (KnobSetup::turnValue (k, 1.0), 4u);
    EXPECT_EQ (KnobSetup::turnValue (knob (0, 0), 1.0), 0u);
}

TEST (KnobSetup, FaderStyleNeedsTheViewFlagAndNoForbiddingBit)
{
    auto k = knob (10, 5);
    EXPECT_TRUE (KnobSetup::make (k, 0x40, 0).symmetricSkew);
    EXPECT_FALSE (KnobSetup::make (k, 0x00, 0).symmetricSkew);

    for (uint32_t bit : {0x8000u, 0x10000u, 0x20000u, 0x40000u})
    {
        // Assigned, not or-ed, so one bit at a time has to be enough to forbid the style.
        k.descriptor.flags = bit;
        EXPECT_FALSE (KnobSetup::make (k, 0x40, 0).symmetricSkew) << std::hex << bit;
    }
}

TEST (KnobSetup, BarUsesTheBarMaximumWhenTheDescriptorAsks)
{
    auto k = knob (100, 50);
    k.descriptor.word2 = 200;
    EXPECT_DOUBLE_EQ (KnobSetup::barPosition (k, 0), 0.5);

    // The same value of 50 is now measured against word2: 50 / 200 = 0.25 instead of 50 / 100.
    k.descriptor.flags = KnobSetup::barMaximumFlag;
    EXPECT_DOUBLE_EQ (KnobSetup::barPosition (k, 0), 0.25);

    k.value = 201;
    EXPECT_DOUBLE_EQ (KnobSetup::barPosition (k, 0), 0.0);
}
