/*
 * Checks how a requested font family is turned into an installed one. chooseFamily gets its list
 * of installed families as an argument, so its table does not depend on the machine, while resolve
 * is tried on the real machine by laying out and drawing Japanese text.
 */
#include "device/FontFallback.h"

#include <gtest/gtest.h>

namespace
{
TEST (FontFallback, ChoosesTheFirstInstalledFamilyOfEachChain)
{
    const juce::StringArray debian{"DejaVu Sans",      "DejaVu Serif",    "DejaVu Sans Mono", "Liberation Sans",
                                   "Liberation Serif", "Liberation Mono", "IPAGothic"};
    const juce::StringArray dejaVuOnly{"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
    const juce::StringArray notoOnly{"Noto Sans CJK JP", "DejaVu Sans"};
    const juce::StringArray withArial{"Arial", "Liberation Sans"};
    const juce::StringArray bothGothics{"IPAGothic", "IPAPGothic", "DejaVu Sans"};
    const juce::StringArray none{};

    struct Case
    {
        const char* requested;
        // Points to one of the lists above, which outlive the table.
        const juce::StringArray* installed;
        juce::String expected;
    };
    // The order within a chain decides, not the order of the installed list: bothGothics names
    // IPAGothic first, yet IPAPGothic is chosen.
    const Case cases[] = {
        {"Arial", &debian, "Liberation Sans"},
        {"Lucida Grande", &debian, "Liberation Sans"},
        {"Times New Roman", &debian, "Liberation Serif"},
        {"Menlo", &debian, "Liberation Mono"},
        {"Arial Unicode MS", &debian, "IPAGothic"},
        {"Arial", &dejaVuOnly, "DejaVu Sans"},
        {"Times New Roman", &dejaVuOnly, "DejaVu Serif"},
        {"Menlo", &dejaVuOnly, "DejaVu Sans Mono"},
        {"Arial Unicode MS", &bothGothics, "IPAPGothic"}, // the proportional face before the fixed-width one
        {"Arial Unicode MS", &notoOnly, "Noto Sans CJK JP"},
        {"Arial Unicode MS", &dejaVuOnly, "DejaVu Sans"}, // no Japanese family: still Latin text
        {"Arial", &withArial, "Arial"},                   // an installed name is kept
        {"Arial", &none, juce::Font::getDefaultSansSerifFontName()},
        {"Some Other Family", &debian, "Some Other Family"}, // no chain: left to the framework
    };

    for (const auto& c : cases)
        EXPECT_EQ (FontFallback::chooseFamily (c.requested, *c.installed), c.expected)
            << c.requested << " among " << c.installed->joinIntoString (", ");
}

TEST (FontFallback, ResolvesTheJapaneseNameToAFamilyWithJapaneseGlyphsOnThisMachine)
{
    // The set-up script installs the Japanese gothic family.
    const auto family = FontFallback::resolve ("Arial Unicode MS");
    juce::Font font (family, 20.0f, juce::Font::plain);
    juce::GlyphArrangement glyphs;
    // Three characters of three UTF-8 bytes each, hence the three glyphs expected below.
    // CharPointer_UTF8 is needed because juce::String does not take a plain char literal as UTF-8.
    glyphs.addLineOfText (font, juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"), 0.0f, 20.0f);
    ASSERT_EQ (glyphs.getNumGlyphs(), 3);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        EXPECT_FALSE (glyphs.getGlyph (i).isWhitespace()) << family;

    // The right number of glyphs does not prove that anything is drawn, so the outline is measured
    // as well. An empty path would have a width of 0.
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_GT (outline.getBounds().getWidth(), 30.0f) << family << " draws the Japanese text";
}
} // namespace
