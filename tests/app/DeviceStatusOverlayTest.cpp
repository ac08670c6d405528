/*
 * Paints the device status overlay into off-screen images and measures where paint landed, instead
 * of comparing against stored pictures. The overlay helper makes one image for a size and a
 * DeviceState; countPainted then counts painted pixels inside a rectangle and paintedBounds gives
 * the extent of the paint. The expected rectangles are computed from the image size by the same
 * layout rule the tests pin down: a 720-wide block with the picture at its left edge and the text
 * 120 pixels further in.
 */
#include "app/DeviceStatusOverlay.h"
#include "app/AppPictures.h"
#include "support/ImageProbe.h"
#include "support/ScopedAppLanguage.h"

#include <gtest/gtest.h>

namespace
{
using sonorix::test::countPainted;
using sonorix::test::paintedBounds;
using sonorix::test::paintInto;

juce::Image overlay (int width, int height, DeviceState state)
{
    return paintInto (width, height, [&] (juce::Graphics& g) { drawDeviceStatusOverlay (g, width, height, state); });
}

TEST (DeviceStatusOverlay, EachStatePaintsItsNoticeOrNothing)
{
    constexpr int width = 1280, height = 602;
    // At 1280 x 602 this gives left = 280, textX = 400 and cy = 301, so the picture spans x 280 to
    // 378 and the text begins 21 pixels after it.
    constexpr int left = (width - 720) / 2, textX = left + 120, cy = height / 2;
    const juce::Rectangle<int> picture (left, cy - 50, 99, 99);
    const juce::Rectangle<int> headline (textX, cy - 40, width - textX, 40);
    const juce::Rectangle<int> hints (textX, cy, width - textX, 45);

    struct Case
    {
        DeviceState state;
        bool text, hintLines, warning;
    };
    const Case cases[] = {
        {DeviceState::Offline, true, true, true},
        {DeviceState::Loading, true, false, false},
        {DeviceState::UpgradingFx, false, false, false},
        {DeviceState::Connected, false, false, false},
        {DeviceState::Disconnected, true, true, true},
        {DeviceState::Unloading, false, false, false},
        {DeviceState::Error, true, false, false},
        {DeviceState::AllInitializing, true, false, false},
        {DeviceState::UpdatingFirmware, false, false, false},
    };

    ASSERT_TRUE (AppPictures::noDeviceWarning().isValid());
    for (const auto& c : cases)
    {
        const auto image = overlay (width, height, c.state);
        const auto name = deviceStateName (c.state);
        if (!c.text)
        {
            EXPECT_TRUE (paintedBounds (image).isEmpty()) << name << " paints nothing";
            continue;
        }
        EXPECT_GT (countPainted (image, headline), 50) << name;
        // Comparing two bools checks both directions: a state without hint lines fails if more
        // than 50 pixels are painted below the headline.
        EXPECT_EQ (countPainted (image, hints) > 50, c.hintLines) << name;
        EXPECT_EQ (countPainted (image, picture) > 100, c.warning) << name;

        // The text starts at textX and nothing lies left of the picture or the text.
        const auto text = paintedBounds (image.getClippedImage ({textX - 20, 0, width - textX + 20, height}));
        // The clip starts at textX - 20 = 380, just past the picture's last column, so x 20 in the
        // clip is x 400 in the image. The four pixels of slack allow for the blank edge of a first
        // glyph.
        EXPECT_GE (text.getX(), 20) << name;
        EXPECT_LE (text.getX(), 24) << name;
        EXPECT_EQ (countPainted (image, {0, 0, c.warning ? left : textX, height}), 0) << name;
    }
}

TEST (DeviceStatusOverlay, UnderSevenHundredTwentyWideThePictureStartsAtZeroAndTheTextAt120)
{
    // Centring 720 in 600 would give left = -60; the expected layout begins at 0 instead, which
    // puts the text at 120.
    constexpr int width = 600, height = 400, cy = height / 2;
    const auto image = overlay (width, height, DeviceState::Offline);

    const auto all = paintedBounds (image);
    EXPECT_LE (all.getX(), 2) << "the picture's ring starts at x 0";
    EXPECT_GE (all.getY(), cy - 50);
    // The clip begins at x 110, so 110 is added back to compare in image coordinates.
    const auto text = paintedBounds (image.getClippedImage ({110, cy - 40, width - 110, 70}));
    EXPECT_GE (text.getX() + 110, 120);
    EXPECT_LE (text.getX() + 110, 124);
    EXPECT_EQ (countPainted (image, {100, 0, 20, height}), 0) << "a gap between picture and text";
}

TEST (DeviceStatusOverlay, ALoadedTranslationReplacesTheTexts)
{
    const auto english = overlay (1280, 602, DeviceState::Error);
    juce::Image translated;
    {
        // The second image has to be painted while this object is alive; the inner block ends its
        // life before the widths are compared.
        sonorix::test::ScopedAppLanguage japanese ("ja", sonorix::test::ScopedAppLanguage::japaneseFixture());
        translated = overlay (1280, 602, DeviceState::Error);
    }

    // "Error" in three Japanese glyphs of the Japanese family: wider than the English word.
    EXPECT_GT (paintedBounds (translated).getWidth(), paintedBounds (english).getWidth() + 10);
}
} // namespace
