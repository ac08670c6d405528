/*
 * Checks a message dialog in three ways: where its buttons sit, how its text wraps and which
 * colours it paints. The dialogs are never put on screen: the button test reads child bounds after
 * setSize, and the paint test reads pixels from a snapshot. The wrapping test needs no dialog,
 * because the glyph layout comes from a static function that takes the text and the width. Each
 * test does its work inside one runOnMessageThread call, so its components are built, measured and
 * destroyed in the same step.
 */
#include "app/SonxDialogComponent.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using sonorix::test::runOnMessageThread;

TEST (SonxDialogComponent, TheThreeButtonSetsAreLaidOutOnTheBottomRow)
{
    runOnMessageThread (
        []
        {
            struct Case
            {
                bool ok, cancel;
                juce::Rectangle<int> okBounds, cancelBounds;
            };
            const Case cases[] = {
                {true, false, {154, 82, 44, 26}, {}},
                {true, true, {108, 82, 44, 26}, {208, 82, 59, 26}},
                {false, false, {}, {}},
            };
            for (const auto& c : cases)
            {
                SonxDialogComponent dialog ("Message", c.ok, c.cancel);
                // Bounds are read only after this call, because setSize runs the component's
                // layout synchronously. At this width a lone OK is centred: (352 - 44) / 2 = 154.
                dialog.setSize (352, 124);
                EXPECT_EQ (dialog.getOkButton().isVisible(), c.ok);
                EXPECT_EQ (dialog.getCancelButton().isVisible(), c.cancel);
                // An unwanted button must be missing from the component tree, not merely hidden,
                // so visibility and parent are checked separately.
                EXPECT_EQ (dialog.getOkButton().getParentComponent() != nullptr, c.ok);
                EXPECT_EQ (dialog.getCancelButton().getParentComponent() != nullptr, c.cancel);
                if (c.ok)
                {
                    EXPECT_EQ (dialog.getOkButton().getBounds(), c.okBounds);
                }
                if (c.cancel)
                {
                    EXPECT_EQ (dialog.getCancelButton().getBounds(), c.cancelBounds);
                }
                EXPECT_EQ (dialog.getOkButton().getButtonText(), c.ok ? "OK" : "");
            }

            // Any other width centres a lone OK by integer halves.
            SonxDialogComponent wide ("Message", true, false);
            wide.setSize (401, 200);
            // The halves truncate: (401 - 44) / 2 = 178.5 gives 178. The row keeps its distance
            // from the bottom edge, 200 - 42 = 158 here as 124 - 42 = 82 above.
            EXPECT_EQ (wide.getOkButton().getBounds(), juce::Rectangle<int> (178, 158, 44, 26));
        });
}

TEST (SonxDialogComponent, ALongMessageWrapsToTheWidthAndIsNotCut)
{
    runOnMessageThread (
        []
        {
            const juce::String message =
                "The number of files in device has exceeded the maximum limit. Please remove some of the effects "
                "or impulse responses from the device and try again.";
            auto glyphs = SonxDialogComponent::layOutMessage (message, 352);

            juce::String drawn;
            float firstBaseline = 0.0f;
            std::set<int> baselines;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            {
                const auto& glyph = glyphs.getGlyph (i);
                if (i == 0)
                    firstBaseline = glyph.getBaselineY();
                // Rounding keeps tiny float differences within one line from counting as two
                // baselines.
                baselines.insert (juce::roundToInt (glyph.getBaselineY()));
                // Spaces are left out of the margin checks and of the collected text, which is why
                // they are also removed from the message before the two are compared.
                if (!glyph.isWhitespace())
                {
                    drawn += juce::String::charToString (glyph.getCharacter());
                    // The side margins are 8 pixels with half a pixel of tolerance, so visible
                    // glyphs must lie between 7.5 and 344.5.
                    EXPECT_GE (glyph.getLeft(), 8.0f - 0.5f);
                    EXPECT_LE (glyph.getRight(), 352.0f - 8.0f + 0.5f);
                }
            }
            EXPECT_FLOAT_EQ (firstBaseline, 32.0f);
            EXPECT_GE (baselines.size(), 2u) << "wrapped";
            EXPECT_EQ (drawn, message.removeCharacters (" ")) << "every character is laid out";

            // Each line is centred: its left and right margins match.
            const auto bounds = glyphs.getBoundingBox (0, -1, true);
            // The box is the union of the glyphs from all lines, so this compares the margins of
            // the whole block, within 3 pixels.
            EXPECT_NEAR (bounds.getX() - 0.0f, 352.0f - bounds.getRight(), 3.0f);
        });
}

TEST (SonxDialogComponent, PaintsTheBackgroundAndTheMessageInThePalette)
{
    runOnMessageThread (
        []
        {
            SonxDialogComponent dialog ("Updating Effects...", false, false);
            dialog.setSize (352, 124);
            const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds());
            EXPECT_EQ (image.getPixelAt (2, 120), juce::Colour (28, 32, 38));
            int text = 0;
            // These rows surround the first baseline at 32. Only exact matches count, and blended
            // glyph edges do not match, so the threshold is low.
            for (int y = 18; y < 40; ++y)
                for (int x = 0; x < 352; ++x)
                    text += image.getPixelAt (x, y) == juce::Colour (212, 236, 243) ? 1 : 0;
            EXPECT_GT (text, 20);
        });
}
} // namespace
