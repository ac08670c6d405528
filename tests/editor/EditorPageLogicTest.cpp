// The editor page's arithmetic without a component: the header and pedal-row layout, the
// processor bar and label, the tap and typed tempo rules, the editing modes and the names of
// the clip files the page writes.
#include "editor/ClipFileNames.h"
#include "editor/EditorChain.h"
#include "editor/EditorModes.h"
#include "editor/EditorPageLayout.h"
#include "editor/TempoRules.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks the page's calculations as plain functions and small value classes, with no component,
// pedal or message thread. Most tests are tables: a row holds an input with its expected results,
// and the loop prints the input when a row fails. Layout results are compared as exact integer
// rectangles, so a change in rounding or in the order of a division shows up. The tempo and mode
// tests keep one object through a sequence of steps, so their order matters. The file name tests
// end with a real temporary folder, because the choice of a free name depends on what is already
// there.
TEST (EditorPageLayout, HeaderFollowsThePageCentre)
{
    struct Row
    {
        // Expected x positions only; the y positions and sizes are the same for all the widths and
        // stand in the checks.
        int width, add, strip, tuner, panel, level, save;
    };
    // The positions are fixed offsets from width / 2: add is 1200 / 2 - 573 = 27, and at 1140 it
    // is 570 - 573 = -3, which is not clamped. Width 1201 gives the results of 1200 because the
    // halving drops the remainder.
    for (const auto& r : {Row{1200, 27, 424, 1136, 170, 952, 1046}, Row{1140, -3, 394, 1106, 140, 922, 1016},
                          Row{1600, 227, 624, 1336, 370, 1152, 1246}, Row{1201, 27, 424, 1136, 170, 952, 1046}})
    {
        const auto h = EditorPageLayout::header (r.width);
        EXPECT_EQ (h.add, juce::Rectangle<int> (r.add, 36, 41, 54)) << r.width;
        EXPECT_EQ (h.overview, juce::Rectangle<int> (r.strip, 34, 495, 56)) << r.width;
        EXPECT_EQ (h.tuner, juce::Rectangle<int> (r.tuner, 36, 34, 54)) << r.width;
        EXPECT_EQ (h.panelOrigin, juce::Point<int> (r.panel, 20)) << r.width;
        EXPECT_EQ (h.level, juce::Rectangle<int> (r.level, 36, 54, 64)) << r.width;
        EXPECT_EQ (h.save, juce::Rectangle<int> (r.save, 36, 34, 54)) << r.width;
        EXPECT_EQ (h.tap.getY(), 56) << r.width;
        EXPECT_EQ (h.processor, juce::Rectangle<int> (r.width / 2 - 406, 72, 76, 20)) << r.width;
    }
}

TEST (EditorPageLayout, PedalRowFitsOrScrolls)
{
    struct Row
    {
        int width, count;
        bool fullSize;
        int contentWidth, step, w, h, firstX;
    };
    // Nine pedals in 1200 get a step of 1200 / 9 = 133, capped at 260 for short rows. The width is
    // the step less 16 = 117, and the height keeps 268:244, so 128. The row is centred without its
    // last gap: (1200 - 9 * 133 + 16) / 2 = 9. Full size changes nothing for two pedals, which fit
    // at the largest step anyway.
    for (const auto& r : {Row{1200, 9, false, 1200, 133, 117, 128, 9}, Row{1200, 9, true, 2212, 245, 229, 251, 11},
                          Row{1200, 2, false, 1200, 260, 244, 268, 348}, Row{1200, 2, true, 1200, 260, 244, 268, 348},
                          Row{1600, 11, false, 1600, 145, 129, 141, 10}, Row{1140, 1, false, 1140, 260, 244, 268, 448}})
    {
        const auto p = EditorPageLayout::pedalRow (r.width, r.count, r.fullSize);
        EXPECT_EQ (p.contentWidth, r.contentWidth) << r.width << " " << r.count;
        EXPECT_EQ (p.step, r.step) << r.width << " " << r.count;
        EXPECT_EQ (p.pedal (0), juce::Rectangle<int> (r.firstX, 0, r.w, r.h)) << r.width << " " << r.count;
        // pedal() does not check its index against the count: the row with one pedal still gives a
        // place for index 1.
        EXPECT_EQ (p.pedal (1).getX(), r.firstX + r.step);
    }

    // No pedals: the row is the page's width and nothing is placed.
    const auto empty = EditorPageLayout::pedalRow (1200, 0, true);
    EXPECT_EQ (empty.contentWidth, 1200);
    EXPECT_EQ (empty.step, 0);
}

TEST (EditorPageLayout, ProcessorBarAndTunerPlace)
{
    using P = std::pair<int, int>;
    // The pair is the filled and the remaining width, which add up to 82. A load above 1 fills the
    // bar, but NaN and infinity count as no load, so infinity gives an empty bar and not a full
    // one.
    EXPECT_EQ (EditorPageLayout::processorBar (0.0f), P (0, 82));
    EXPECT_EQ (EditorPageLayout::processorBar (0.5f), P (41, 41));
    EXPECT_EQ (EditorPageLayout::processorBar (1.7f), P (82, 0));
    EXPECT_EQ (EditorPageLayout::processorBar (NAN), P (0, 82));
    EXPECT_EQ (EditorPageLayout::processorBar (INFINITY), P (0, 82));

    // Insets of 9 at the sides and 2 above and below: 424 + 9 = 433 and 495 - 18 = 477. In the
    // next check 12 - 18 and 3 - 4 would be negative and become 0, while the origin still moves.
    EXPECT_EQ (EditorPageLayout::tunerBounds ({424, 34, 495, 56}), juce::Rectangle<int> (433, 36, 477, 52));
    EXPECT_EQ (EditorPageLayout::tunerBounds ({10, 10, 12, 3}), juce::Rectangle<int> (19, 12, 0, 0));
}

TEST (EditorChain, LoadRoundsHalfUpAndAZeroCapacityIsUnknown)
{
    EXPECT_EQ (EditorChain::loadPercent (0.456f), 46);
    EXPECT_EQ (EditorChain::loadPercent (0.454f), 45);
    EXPECT_EQ (EditorChain::loadPercent (0.0f), 0);
    // The percentage is not capped at 100, unlike the bar.
    EXPECT_EQ (EditorChain::loadPercent (1.25f), 125);

    // A zero capacity gives no value even for a zero load, so "unknown" stays distinct from 0% and
    // the label shows "--".
    EXPECT_FALSE (EditorChain::loadFraction (12.0f, 0).has_value());
    EXPECT_FALSE (EditorChain::loadFraction (0.0f, 0).has_value());
    ASSERT_TRUE (EditorChain::loadFraction (456.0f, 1000).has_value());
    EXPECT_FLOAT_EQ (*EditorChain::loadFraction (456.0f, 1000), 0.456f);

    EXPECT_EQ (EditorChain::processorText (0.456f), "Processor 46%");
    EXPECT_EQ (EditorChain::processorText (std::nullopt), "Processor --");
}

TEST (TapTempo, IntervalsOutsideTheRangeOnlyMoveTheReference)
{
    // The clock is passed in, so the test sets the time of a press without waiting.
    int64_t now = 0;
    TapTempo tap ([&] { return now; });

    struct Press
    {
        int64_t at;
        std::optional<int> bpm;
    };
    // The first press measures from 0 (the whole clock value) and is refused.
    const Press presses[] = {{100000, std::nullopt}, {100500, 120},          {100740, 250},
                             {102240, 40},           {102470, std::nullopt}, // 230 ms: 260.9
                             {104070, std::nullopt},                         // 1600 ms: 37.5
                             {104403, 180},                                  // 333 ms: 180.18
                             {104403, std::nullopt},                         // the same millisecond
                             {104000, std::nullopt},                         // a clock that went back
                             {104500, 120}};
    // The tempo is 60000 / interval: 500 ms gives 120, and 240 ms and 1500 ms give the limits 250
    // and 40, both accepted.
    for (const auto& p : presses)
    {
        now = p.at;
        EXPECT_EQ (tap.tap(), p.bpm) << p.at;
        // A refused press still becomes the new reference. That is why 104403 is measured from the
        // refused 104070 (333 ms, 180), and why 104500 gives 120 after the clock went back to
        // 104000.
        EXPECT_EQ (tap.getLastTapTime(), p.at);
    }
}

TEST (TypedTempo, LeadingNumberSentTruncatedAndShownRounded)
{
    struct Row
    {
        const char* text;
        std::optional<int> sent, shown;
    };
    // The shown value rounds halves to even: 130.5 shows 130 and 131.5 shows 132. The limits apply
    // to the number as typed, so 250.1 is refused although it would truncate to 250, and 39.9
    // although it would round to 40.
    for (const auto& r : {Row{"130", 130, 130}, Row{"130.6", 130, 131}, Row{"130.5", 130, 130}, Row{"131.5", 131, 132},
                          Row{"120 BPM", 120, 120}, Row{"40", 40, 40}, Row{"250", 250, 250}, Row{"300", {}, {}},
                          Row{"39.9", {}, {}}, Row{"250.1", {}, {}}, Row{"fast", {}, {}}, Row{"", {}, {}}})
    {
        const auto t = TypedTempo::parse (r.text);
        // Stops here on a mismatch, before an empty optional could be dereferenced below.
        ASSERT_EQ (t.has_value(), r.sent.has_value()) << r.text;
        if (t)
        {
            EXPECT_EQ (t->sent, *r.sent) << r.text;
            EXPECT_EQ (t->shown, *r.shown) << r.text;
        }
    }

    EXPECT_EQ (bpmLabelText (131), "131 BPM");
    EXPECT_EQ (bpmEditorText ("120 BPM"), "120");
    EXPECT_EQ (bpmEditorText ("120"), "120");
}

TEST (EditorModes, AtMostOneModeAndTheClipQuestion)
{
    EditorModes m;
    m.toggle (EditorModes::add);
    EXPECT_EQ (m.stripMode(), 1);
    m.toggle (EditorModes::add);
    EXPECT_EQ (m.stripMode(), 0);
    m.toggle (EditorModes::add);
    // Switching on a second mode replaces the first, with no need to switch that off beforehand.
    m.toggle (EditorModes::remove);
    EXPECT_EQ (m.get(), EditorModes::remove);
    EXPECT_FALSE (m.isOn (EditorModes::add));
    m.toggle (EditorModes::clip);
    EXPECT_EQ (m.stripMode(), 3);
    m.clear();
    EXPECT_EQ (m.stripMode(), 0);
    // Even with no mode active, asking for none answers false, so isOn() is true for a real mode
    // only.
    EXPECT_FALSE (m.isOn (EditorModes::none));

    // Only switching clip mode on, without the pedal's own saving, over an edited patch asks.
    EXPECT_TRUE (EditorModes::clipAsksToSave (false, false, true));
    // This check and the next two change one argument each from the case that asks, so all three
    // conditions are needed.
    EXPECT_FALSE (EditorModes::clipAsksToSave (true, false, true));
    EXPECT_FALSE (EditorModes::clipAsksToSave (false, true, true));
    EXPECT_FALSE (EditorModes::clipAsksToSave (false, false, false));
}

TEST (ClipFileNames, NewClipsAndPlainNamesForTheDragOut)
{
    // The argument counts from zero and the name from one.
    EXPECT_EQ (ClipFileNames::newClipName (4), "Clip 5");
    EXPECT_EQ (ClipFileNames::newClipFileName (4, 1767000000123), "Clip 5_1767000000123.qpcd");

    struct Row
    {
        juce::String name, plain;
    };
    // Separators and control characters are removed, runs of dots shrink to one, and dots and
    // spaces at the ends are cut: "../../etc/x" becomes "....etcx", then ".etcx", then "etcx". If
    // nothing remains the name is "Clip". Other scripts are kept.
    for (const auto& r :
         {Row{"X", "X"}, Row{"Lead Boost", "Lead Boost"}, Row{"../../etc/x", "etcx"}, Row{"a/b\\c:d", "abcd"},
          Row{"..", "Clip"}, Row{"", "Clip"}, Row{" . ", "Clip"}, Row{"a..b", "a.b"}, Row{"a....b", "a.b"},
          Row{juce::String ("tab\tnew\nline\x7f"), "tabnewline"}, Row{".hidden", "hidden"},
          Row{juce::String::fromUTF8 ("ギター"), juce::String::fromUTF8 ("ギター")}})
    {
        const auto plain = ClipFileNames::plainFileName (r.name);
        EXPECT_EQ (plain, r.plain) << r.name;
        EXPECT_FALSE (plain.containsAnyOf ("/\\:"));
        EXPECT_FALSE (plain.contains (".."));
    }

    // The copy lands in the folder: the plain name first, then a numbered variant.
    juce::TemporaryFile tempDir;
    const auto folder = tempDir.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto first = ClipFileNames::dragOutTarget (folder, "X");
    EXPECT_EQ (first, folder.getChildFile ("X.qpcd"));
    // The plain name is offered while it is free; creating the file takes it, so the next call has
    // to pick another.
    ASSERT_TRUE (first.create());
    const auto second = ClipFileNames::dragOutTarget (folder, "X");
    EXPECT_EQ (second.getParentDirectory(), folder);
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.getFileName().startsWith ("X"));
    EXPECT_EQ (ClipFileNames::dragOutTarget (folder, "../../x").getParentDirectory(), folder);
    // The folder still holds "X.qpcd", and the plain delete of TemporaryFile's own clean-up would
    // not remove a folder with files in it.
    folder.deleteRecursively();
}
