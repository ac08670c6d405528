/*
 * Checks convertShiftJis in both directions, its second argument being true for Shift-JIS to UTF-8
 * and false for the way back. Convertible texts are run both ways, while text that cannot be
 * converted has to come back byte for byte.
 */
#include "device/ShiftJis.h"

#include <gtest/gtest.h>

namespace
{
std::string utf8 (const char* text)
{
    // Passes the bytes through unchanged, so the compiler has to treat this source and its
    // literals as UTF-8.
    return text;
}
} // namespace

TEST (ShiftJis, ConvertsBothWays)
{
    const struct
    {
        const char* what;
        std::string shiftJis;
        std::string utf8;
    } cases[] = {
        {"ASCII stays ASCII, tilde and backslash included", "Clean ~\\ 123", "Clean ~\\ 123"},
        {"kanji and kana", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x70\x83\x62\x83\x60", utf8 ("日本語のパッチ")},
        // One Shift-JIS byte becomes three UTF-8 bytes: the whole text comes back, not a cut one.
        {"half-width katakana", "\xb1", utf8 ("ｱ")},
        {"vendor extension and full-width tilde", "\x87\x40\x81\x60", utf8 ("①～")},
        {"mixed", "Lead \x83\x4d\x83\x5e\x81\x5b", utf8 ("Lead ギター")},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (convertShiftJis (c.shiftJis, true), c.utf8) << c.what;
        EXPECT_EQ (convertShiftJis (c.utf8, false), c.shiftJis) << c.what;
    }
}

// One bad spot returns the whole input, including parts that would convert, such as the leading
// "ab". In these literals a hex escape takes in any hex digits that follow it, so plain text after
// one must not begin with 0-9 or a-f.
TEST (ShiftJis, UnconvertibleTextComesBackUnchanged)
{
    const struct
    {
        const char* what;
        std::string text;
        bool fromShiftJis;
    } cases[] = {
        {"lead byte without its second byte", "ab\x81", true},
        {"lead byte followed by a byte that cannot follow it", "\x81\x20zz", true},
        {"byte outside the table", "x\xa0y", true},
        {"UTF-8 cut inside a character", "ok\xe6\x97", false},
        {"not UTF-8 at all", "\xff\xfe", false},
        {"a character the Shift-JIS table lacks", utf8 ("fun \xF0\x9F\x98\x80"), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (convertShiftJis (c.text, c.fromShiftJis), c.text) << c.what;

    EXPECT_EQ (convertShiftJis ("", true), "");
    EXPECT_EQ (convertShiftJis ("", false), "");
}

// 2000 bytes become 6000 and shrink back again, so an output buffer sized from the input would be
// too small one way.
TEST (ShiftJis, LongTextsGrowTheirBuffer)
{
    std::string shiftJis, expected;

    for (int i = 0; i < 2000; ++i)
    {
        shiftJis += "\xb1";     // one byte each
        expected += utf8 ("ｱ"); // three bytes each
    }

    EXPECT_EQ (convertShiftJis (shiftJis, true), expected);
    EXPECT_EQ (convertShiftJis (expected, false), shiftJis);
}
