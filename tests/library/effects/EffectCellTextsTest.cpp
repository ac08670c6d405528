// The numbers the effect views draw: the power share with its text and bar, the used memory
// with its text and two-part bar, and the row height of the parameter list.
#include "library/effects/EffectPower.h"
#include "library/effects/EffectPropertiesLayout.h"
#include "library/effects/UsedMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST (EffectPower, TextAndBarOfTheShare)
{
    struct Case
    {
        float power;
        uint16_t capacity;
        const char* text;
        int bar; // in a 96-pixel cell: (96 - 12) x share, cut, within the cell
    };

    const Case cases[] = {
        {50.0f, 0, "0%", 0},            // capacity not reported yet
        {12.5f, 100, "13%", 10},        // 12.5 + 0.5, cut
        {12.4f, 100, "12%", 10},        //
        {0.0f, 100, "0%", 0},           //
        {100.0f, 100, "100%", 84},      //
        {200.0f, 100, "200%", 92},      // the bar is cut at the cell's edge
        {-10.0f, 100, "-9%", 0},        // a negative load draws no bar
        {std::nanf (""), 100, "0%", 0}, // a load that is not a number counts as 0
        {INFINITY, 1, "2147483647%", 92},
    };

    for (const auto& c : cases)
    {
        const auto share = EffectPower::share (c.power, c.capacity);
        EXPECT_EQ (EffectPower::text (share), juce::String (c.text)) << c.power << " / " << c.capacity;
        EXPECT_EQ (EffectPower::barWidth (96, share), c.bar) << c.power << " / " << c.capacity;
    }
}

TEST (UsedMemory, FractionTextAndBar)
{
    struct Case
    {
        bool connected;
        uint32_t total;
        uint32_t free;
        bool known;
        const char* text;
        int used;
        int rest;
    };

    const Case cases[] = {
        {true, 1000, 0, true, "Used Memory 100%", 120, 0},       // full
        {true, 1000, 500, true, "Used Memory 50%", 60, 60},      // half
        {true, 1000, 1000, true, "Used Memory 0%", 0, 120},      // empty
        {false, 1000, 0, true, "Used Memory 0%", 0, 120},        // not connected
        {true, 1000, 875, true, "Used Memory 12%", 15, 105},     // 12.5 rounds to the even 12
        {true, 8, 5, true, "Used Memory 38%", 45, 75},           // 37.5 rounds to the even 38
        {true, 3, 2, true, "Used Memory 33%", 39, 80},           // the parts come to 119
        {true, 1000, 4000, true, "Used Memory 0%", 0, 120},      // more free than total: clamped
        {true, 0xFFFFFFFF, 0, true, "Used Memory 100%", 120, 0}, //
    };

    for (const auto& c : cases)
    {
        const auto m = UsedMemory::of (c.connected, c.total, c.free);
        SCOPED_TRACE (std::to_string (c.total) + " / " + std::to_string (c.free));
        EXPECT_EQ (m.known, c.known);
        EXPECT_GE (m.fraction, 0.0f);
        EXPECT_LE (m.fraction, 1.0f);
        EXPECT_EQ (m.text(), juce::String (c.text));
        EXPECT_EQ (m.usedWidth(), c.used);
        EXPECT_EQ (m.freeWidth(), c.rest);
    }
}

TEST (UsedMemory, ATotalOfZeroIsUnknown)
{
    // 0 / 0 and x / 0: the display keeps its previous text and draws no bar.
    EXPECT_FALSE (UsedMemory::of (true, 0, 0).known);
    EXPECT_FALSE (UsedMemory::of (true, 0, 4096).known);
    EXPECT_TRUE (UsedMemory::of (false, 0, 0).known); // not connected still shows 0
}

TEST (EffectPropertiesLayout, RowHeightIsOneLinePerStartedSeventyFiveBytes)
{
    const auto withExplanations = [] (std::initializer_list<size_t> lengths)
    {
        std::vector<QmfEffectParameter> ps;

        for (auto n : lengths)
        {
            QmfEffectParameter p;
            p.name = "Gain";
            p.explanation.assign (n, 'x');
            ps.push_back (p);
        }

        return ps;
    };

    struct Case
    {
        std::vector<QmfEffectParameter> parameters;
        int height;
    };

    const Case cases[] = {
        {{}, 21},                          // no parameters
        {withExplanations ({0, 0}), 21},   // no explanation still leaves one line for the names
        {withExplanations ({1}), 21},      //
        {withExplanations ({75}), 21},     //
        {withExplanations ({76}), 42},     //
        {withExplanations ({3, 150}), 42}, // the longest decides
        {withExplanations ({151, 2}), 63}, //
    };

    for (const auto& c : cases)
        EXPECT_EQ (EffectPropertiesLayout::rowHeight (c.parameters), c.height);

    // Bytes, not characters: 26 three-byte characters are 78 bytes.
    QmfEffectParameter wide;
    std::string text;

    for (int i = 0; i < 26; ++i)
        text += "\xe9\x9f\xb3";

    wide.explanation = text;
    EXPECT_EQ (EffectPropertiesLayout::rowHeight ({wide}), 42);
}
