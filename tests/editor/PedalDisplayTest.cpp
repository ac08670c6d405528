// What the pedal's display shows: the halves of a double-width name, the choice between the
// notice, looper, play display and parameter columns, the looper texts and the note table.
#include "editor/PedalDisplay.h"

#include <gtest/gtest.h>

using PD = PedalDisplay;

// The left half takes the extra character of an odd length: five split into three and two, and a
// single one leaves the right half empty. An undivided pedal gets the whole name.
TEST (PedalDisplay, NameHalves)
{
    EXPECT_EQ (PD::nameHalf ("DELAY", PD::leftHalf), "DEL");
    EXPECT_EQ (PD::nameHalf ("DELAY", PD::rightHalf), "AY");
    EXPECT_EQ (PD::nameHalf ("X", PD::leftHalf), "X");
    EXPECT_EQ (PD::nameHalf ("X", PD::rightHalf), "");
    EXPECT_EQ (PD::nameHalf ("AMP", PD::single), "AMP");
    EXPECT_EQ (PD::nameHalf ("", PD::rightHalf), "");
    // Characters, not bytes: a two-byte character is never cut.
    EXPECT_EQ (PD::nameHalf ("\xc3\xa9t\xc3\xa9", PD::leftHalf), "\xc3\xa9t");
}

TEST (PedalDisplay, ChoiceOfContent)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool on;
        uint32_t state;
        PD::Half half;
        bool popup;
        PD::Content expected;
    };

    using C = PD::Content;
    // The rows fix the order of precedence. A looper that is on wins over the play display when
    // both bits are set (0x0A0), and the pop-up puts the parameter columns in front of either. An
    // idle looper still shows its own content on the left half, while the right half and a single
    // pedal fall back to columns. The play display also needs the effect to be on.
    const Case cases[] = {
        {"plain effect", 0, true, 0, PD::single, false, C::columns},
        {"empty slot", 0x001, false, 0, PD::single, false, C::special},
        {"overflow 0x004", 0x004, false, 0, PD::single, false, C::special},
        {"overflow 0x008", 0x008, false, 0, PD::single, false, C::special},
        {"overflow 0x200", 0x200, false, 0, PD::single, false, C::special},
        {"missing", 0x010, false, 0, PD::single, false, C::special},
        {"output effect", 0x400, false, 0, PD::single, false, C::placeholder},
        {"looper recording", 0x080, true, 3, PD::single, false, C::looper},
        {"looper idle, single", 0x080, false, 1, PD::single, false, C::columns},
        {"looper idle, left half", 0x080, false, 1, PD::leftHalf, false, C::looper},
        {"looper idle, right half", 0x080, false, 1, PD::rightHalf, false, C::columns},
        {"looper with the pop-up", 0x080, true, 4, PD::single, true, C::columns},
        {"play display on", 0x020, true, 0, PD::single, false, C::play},
        {"play display off", 0x020, false, 0, PD::single, false, C::columns},
        {"play display with the pop-up", 0x020, true, 0, PD::single, true, C::columns},
        {"looper before play", 0x0A0, true, 4, PD::single, false, C::looper},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh view for each row, so no flag or state carries over from the row before.
        EffectView v;
        v.flags = c.flags;
        v.on = c.on;
        v.displayState = c.state;
        EXPECT_EQ (PD::choose (v, c.half, c.popup), c.expected);
    }
}

// The right half's LED follows secondOn; the left half and a single pedal follow on. Turning a
// knob raises the columns for a play display only while the effect is on, but for a looper even
// when it is off. The view is changed step by step, so the order of the checks matters.
TEST (PedalDisplay, LedAndPopupRules)
{
    EffectView v;
    v.on = true;
    v.secondOn = false;
    EXPECT_TRUE (PD::ledLit (v, PD::single));
    EXPECT_TRUE (PD::ledLit (v, PD::leftHalf));
    EXPECT_FALSE (PD::ledLit (v, PD::rightHalf));

    EXPECT_FALSE (PD::turnRaisesColumns (v));
    v.flags = 0x020;
    EXPECT_TRUE (PD::turnRaisesColumns (v));
    v.on = false;
    EXPECT_FALSE (PD::turnRaisesColumns (v));
    v.flags = 0x080;
    EXPECT_TRUE (PD::turnRaisesColumns (v));
}

// State 8 is the one whose text is checked for both layouts: STOPPED on a single pedal, PLAY on
// the left half. States without a text of their own, such as 0 and 99, fall back to REC.
TEST (PedalDisplay, LooperTexts)
{
    EXPECT_STREQ (PD::looperText (3, PD::single), "REC");
    EXPECT_STREQ (PD::looperText (4, PD::single), "PLAY");
    EXPECT_STREQ (PD::looperText (5, PD::single), "OVERDUB");
    EXPECT_STREQ (PD::looperText (6, PD::single), "FINISH");
    EXPECT_STREQ (PD::looperText (7, PD::single), "FADE OUT");
    EXPECT_STREQ (PD::looperText (8, PD::single), "STOPPED");
    EXPECT_STREQ (PD::looperText (8, PD::leftHalf), "PLAY");
    EXPECT_STREQ (PD::looperText (0, PD::single), "REC");
    EXPECT_STREQ (PD::looperText (99, PD::leftHalf), "REC");

    EXPECT_TRUE (PD::looperShowsPress (2, PD::single));
    EXPECT_FALSE (PD::looperShowsPress (8, PD::single));
    // State 8 shows the press on the left half but not on a single pedal, the same split as in its
    // text.
    EXPECT_TRUE (PD::looperShowsPress (8, PD::leftHalf));
    EXPECT_FALSE (PD::looperShowsPress (4, PD::leftHalf));
}

TEST (PedalDisplay, NoteTable)
{
    using N = PD::Note;
    struct Case
    {
        uint32_t code;
        N picture;
        bool triplet, multiplied;
    };

    // Of these codes only the plain quarter, 0x19, sets multiplied; its dotted and triplet forms,
    // 0x192E and 0x1933, do not.
    const Case cases[] = {
        {0x16, N::thirtySecond, false, false},   {0x17, N::sixteenth, false, false},
        {0x18, N::eighth, false, false},         {0x19, N::quarter, false, true},
        {0x1A, N::half, false, false},           {0x172E, N::dottedSixteenth, false, false},
        {0x182E, N::dottedEighth, false, false}, {0x192E, N::dottedQuarter, false, false},
        {0x1A2E, N::dottedHalf, false, false},   {0x1933, N::quarter, true, false},
        {0x1A33, N::half, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto v = PD::noteValue (c.code);
        // An assertion, not an expectation, because the lines below dereference the optional.
        ASSERT_TRUE (v.has_value());
        EXPECT_EQ (v->picture, c.picture);
        EXPECT_EQ (v->triplet, c.triplet);
        EXPECT_EQ (v->multiplied, c.multiplied);
    }

    // 0x15 and 0x1B lie just outside the plain codes 0x16 to 0x1A. 0x162E and 0x1833 extend valid
    // plain codes and are still refused, so a new combination needs its own entry.
    for (uint32_t code : {0x15u, 0x1Bu, 0x162Eu, 0x1833u, 0xFFFFFFFFu})
        EXPECT_FALSE (PD::noteValue (code).has_value()) << std::hex << code;

    EXPECT_EQ (PD::unknownNoteWarning (0x1B), "Warning: Unknown note value (0x1B)!\n");
}
