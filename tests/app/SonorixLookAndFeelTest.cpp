/*
 * Paints the look-and-feel's drawing methods into images and checks the pixels in chosen
 * rectangles, then looks at the title bar buttons it creates. Each test builds its own
 * SonorixLookAndFeel inside the function it passes to runOnMessageThread, so the components live
 * and die in there. The drawing methods are called directly with the hover, pressed and column
 * flags as arguments, so these states need neither a mouse nor a visible window. The knob test has
 * no fixed picture to compare with: it paints the bare faces the same way and measures the knob
 * against them.
 */
#include "app/SonorixLookAndFeel.h"
#include "app/AppPictures.h"
#include "app/SonorixWindowButton.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using sonorix::test::countColour;
using sonorix::test::countPainted;
using sonorix::test::paintedBounds;
using sonorix::test::paintInto;
using sonorix::test::runOnMessageThread;

TEST (SonorixLookAndFeel, ATransparentButtonDrawsNothingAndOthersOnlyAnOutline)
{
    runOnMessageThread (
        []
        {
            SonorixLookAndFeel lnf;
            juce::TextButton button ("b");
            button.setSize (80, 30);

            // All four combinations of hover and press are tried, because a shade added for either
            // state would leave paint on a button that has to stay invisible.
            for (const bool over : {false, true})
                for (const bool down : {false, true})
                {
                    const auto image = paintInto (
                        80, 30,
                        [&] (juce::Graphics& g)
                        { lnf.drawButtonBackground (g, button, juce::Colours::transparentBlack, over, down); });
                    EXPECT_TRUE (paintedBounds (image).isEmpty()) << over << down;
                }

            const auto outlined =
                paintInto (80, 30,
                           [&] (juce::Graphics& g)
                           { lnf.drawButtonBackground (g, button, juce::Colour (40, 47, 57), false, false); });
            EXPECT_GT (countPainted (outlined, {0, 10, 6, 10}), 0) << "the left edge";
            // The area spans x 10 to 69 and y 8 to 21, well inside the 80 x 30 button, so the
            // outline stays clear of it while any fill would be counted.
            EXPECT_EQ (countPainted (outlined, {10, 8, 60, 14}), 0) << "no fill";
            // The area is 2 x 6 = 12 pixels, so the expected 12 means that columns 1 and 2 carry
            // the outline's colour without a gap.
            EXPECT_EQ (countColour (outlined, {1, 12, 2, 6}, juce::Colour (40, 47, 57), 2), 12);
        });
}

TEST (SonorixLookAndFeel, TheFavColumnShowsOnlyTheStar)
{
    // Checked before the lambda because ASSERT_TRUE only returns from the function it stands in:
    // here that ends the test, inside the lambda it would end the lambda alone.
    ASSERT_TRUE (AppPictures::favouriteStar().isValid());
    runOnMessageThread (
        []
        {
            SonorixLookAndFeel lnf;
            juce::TableHeaderComponent header;
            constexpr int width = 100, height = 30;

            const auto fav =
                paintInto (width, height,
                           [&] (juce::Graphics& g)
                           { lnf.drawTableHeaderColumn (g, header, "Fav", 1, width, height, false, false, 0); });
            // The star is centred in the width less 8: (100 - 8 - 16) / 2 = 38, so it covers x 38
            // to 53 and y 6 to 21.
            const juce::Rectangle<int> star ((width - 8 - 16) / 2, 6, 16, 16);
            EXPECT_GT (countPainted (fav, star), 20);
            // The painted bounds enclose every painted pixel, so a heading text drawn beside the
            // star would stretch them past it and fail here.
            EXPECT_TRUE (star.contains (paintedBounds (fav))) << paintedBounds (fav).toString().toStdString();

            const auto named =
                paintInto (width, height,
                           [&] (juce::Graphics& g)
                           { lnf.drawTableHeaderColumn (g, header, "Name", 2, width, height, false, false, 0); });
            // The counterpart: a column with another name still gets its text. A minimum count is
            // enough, since the exact number of text pixels depends on the font.
            EXPECT_GT (countColour (named, named.getBounds(), juce::Colour (169, 169, 169), 10), 20);
        });
}

TEST (SonorixLookAndFeel, ASortableColumnShowsItsArrowOnlyWhileHoveredAndASortedOneAlways)
{
    runOnMessageThread (
        []
        {
            SonorixLookAndFeel lnf;
            juce::TableHeaderComponent header;
            constexpr int width = 200, height = 30;
            // w' = 192, a = 15: the arrow is fitted into (177, 4, 7, 20).
            const juce::Rectangle<int> arrow (177, 4, 7, 20);
            const juce::Colour grey (128, 128, 128);

            struct Case
            {
                int flags;
                bool over;
                bool arrowShown;
            };
            using H = juce::TableHeaderComponent;
            // The third case hovers over a column without flags: hovering alone must not bring up
            // an arrow. The two sorted cases are not hovered, so their arrow can only come from
            // the sort flag.
            const Case cases[] = {
                {H::sortable, false, false},      {H::sortable, true, true},         {0, true, false},
                {H::sortedForwards, false, true}, {H::sortedBackwards, false, true},
            };
            for (const auto& c : cases)
            {
                const auto image = paintInto (
                    width, height,
                    [&] (juce::Graphics& g)
                    { lnf.drawTableHeaderColumn (g, header, "Name", 1, width, height, c.over, false, c.flags); });
                // The count is turned into a yes or no first, so one line checks both presence and
                // absence, and up to 5 grey pixels still pass as no arrow.
                EXPECT_EQ (countColour (image, arrow, grey, 4) > 5, c.arrowShown) << c.flags << " over " << c.over;
            }
        });
}

TEST (SonorixLookAndFeel, TheKnobFaceFollowsTheSkewAndADisabledPointerIsHalfTransparentGrey)
{
    ASSERT_TRUE (AppPictures::knobFace().isValid());
    ASSERT_TRUE (AppPictures::knobFaceCentred().isValid());
    runOnMessageThread (
        []
        {
            SonorixLookAndFeel lnf;
            constexpr int size = 108;
            // The bare face, scaled into the same square as the knob, so that the two can be
            // compared pixel by pixel.
            const auto faceAlone = [&] (const juce::Image& face)
            {
                return paintInto (size, size,
                                  [&] (juce::Graphics& g)
                                  { g.drawImageWithin (face, 0, 0, size, size, juce::RectanglePlacement::centred); });
            };
            const auto plainFace = faceAlone (AppPictures::knobFace());
            const auto centredFace = faceAlone (AppPictures::knobFaceCentred());

            const auto knob = [&] (bool symmetric, bool enabled)
            {
                juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                slider.setSize (size, size);
                slider.setRange (0.0, 1.0);
                // A factor of 1 keeps the range linear either way; only the symmetric flag differs
                // between the knobs, so a change of face must come from it.
                slider.setSkewFactor (1.0, symmetric);
                slider.setEnabled (enabled);
                return paintInto (size, size,
                                  [&] (juce::Graphics& g)
                                  {
                                      // Straight up: start + 0.5 (end - start) is 2 pi for the framework's default
                                      // angles.
                                      lnf.drawRotarySlider (g, 0, 0, size, size, 0.5f,
                                                            juce::MathConstants<float>::pi * 1.2f,
                                                            juce::MathConstants<float>::pi * 2.8f, slider);
                                  });
            };
            // Counts the pixels that are not exactly equal. It reads b at a's coordinates, so both
            // images need the same size.
            const auto differing = [] (const juce::Image& a, const juce::Image& b)
            {
                int n = 0;
                for (int y = 0; y < a.getHeight(); ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
                return n;
            };

            const auto symmetric = knob (true, true);
            const auto skewed = knob (false, true);
            // Only the pointer differs from the face the skew chose.
            EXPECT_LT (differing (symmetric, centredFace), differing (symmetric, plainFace));
            // Both directions are tested, since a knob that used one face for every slider would
            // pass one of the two comparisons and fail the other.
            EXPECT_LT (differing (skewed, plainFace), differing (skewed, centredFace));

            // The pointer's middle, straight up from the centre: t = 2, from y 50 to y 32.4.
            const auto disabled = knob (true, false);
            // The face without a pointer at this spot is the background that the half-transparent
            // grey is mixed with.
            const auto face = centredFace.getPixelAt (54, 41);
            const auto drawn = disabled.getPixelAt (54, 41);
            // 128 / 255 is about 0.502, so on an opaque face a channel of 200 becomes about 200 -
            // 72 x 0.502 = 164. The tolerance of 6 below absorbs rounding in the blending.
            const auto expected = face.interpolatedWith (juce::Colour (128, 128, 128), 128.0f / 255.0f);
            EXPECT_NEAR (drawn.getRed(), expected.getRed(), 6);
            EXPECT_NEAR (drawn.getGreen(), expected.getGreen(), 6);
            EXPECT_NEAR (drawn.getBlue(), expected.getBlue(), 6);
            EXPECT_NE (symmetric.getPixelAt (54, 41), disabled.getPixelAt (54, 41)) << "enabled: the fill colour";
        });
}

TEST (SonorixLookAndFeel, OnlyCloseMinimiseAndMaximiseGetATitleBarButton)
{
    runOnMessageThread (
        []
        {
            SonorixLookAndFeel lnf;
            struct Case
            {
                int type;
                const char* name;
                juce::Colour colour;
            };
            const Case cases[] = {
                {juce::DocumentWindow::minimiseButton, "minimise", juce::Colour (170, 136, 17)},
                {juce::DocumentWindow::maximiseButton, "maximise", juce::Colour (17, 153, 17)},
                {juce::DocumentWindow::closeButton, "close", juce::Colour (221, 17, 0)},
            };
            for (const auto& c : cases)
            {
                // The caller owns the returned button; the unique_ptr deletes it at the end of
                // each pass.
                std::unique_ptr<juce::Button> button (lnf.createDocumentWindowButton (c.type));
                ASSERT_NE (button, nullptr) << c.type;
                EXPECT_EQ (button->getName(), c.name);
                auto* window = dynamic_cast<SonorixWindowButton*> (button.get());
                ASSERT_NE (window, nullptr);
                EXPECT_EQ (window->getGlyphColour(), c.colour);
                EXPECT_EQ (window->getShape (false).isEmpty(), false);
            }
            // The framework's button types are the bits 1, 2 and 4, so 3, 5, 6 and 7 are
            // combinations of them. They must give no button, which means the type has to be
            // compared as a whole and not bit by bit.
            for (const int type : {0, 3, 5, 6, 7, 8, -1, 100})
            {
                std::unique_ptr<juce::Button> button (lnf.createDocumentWindowButton (type));
                EXPECT_EQ (button, nullptr) << type;
            }

            // The maximise button turns into the full-screen glyph while toggled.
            std::unique_ptr<juce::Button> maximise (
                lnf.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
            // A new component has no size, so it needs one before a snapshot can show anything.
            maximise->setSize (20, 20);
            const auto normal = maximise->createComponentSnapshot ({0, 0, 20, 20});
            maximise->setToggleState (true, juce::dontSendNotification);
            const auto toggled = maximise->createComponentSnapshot ({0, 0, 20, 20});
            // The two glyphs cover different numbers of pixels, so unequal counts show that the
            // drawing changed with the toggle state.
            EXPECT_NE (countPainted (normal, normal.getBounds(), 128),
                       countPainted (toggled, toggled.getBounds(), 128));
        });
}

} // namespace
