/*
 * Each test builds a widget directly, with no window, draws it with createComponentSnapshot and
 * judges the result by its pixels: painted bounds, colour counts and single points. Everything
 * that touches a component runs inside runOnMessageThread. The indicator's test goes back to the
 * test thread between steps, which leaves the message thread free while it waits; the other two
 * tests do all their work in one block.
 */
#include "app/widgets/LoadingIndicatorComponent.h"
#include "app/widgets/SonxImageComponent.h"
#include "app/widgets/SonxTransparentButton.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

namespace
{
using sonorix::test::countColour;
using sonorix::test::paintedBounds;
using sonorix::test::runOnMessageThread;
using sonorix::test::waitUntil;

TEST (LoadingIndicatorComponent, TurnsOnlyWhileVisibleAndResumesFromItsAngle)
{
    // Declared outside the blocks so that one indicator lives through all of them; the last block
    // resets it, which puts its destruction on the message thread too.
    std::unique_ptr<LoadingIndicatorComponent> indicator;
    runOnMessageThread (
        [&]
        {
            indicator = std::make_unique<LoadingIndicatorComponent>();
            indicator->setSize (100, 100);
            EXPECT_FALSE (indicator->isTurning());
            indicator->setVisible (true);
            EXPECT_TRUE (indicator->isTurning());
        });
    float angle = 0.0f;
    // Reaching 0.3 matters for the later comparison: an indicator that started again from zero
    // would then differ from hiddenAngle.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            runOnMessageThread ([&] { angle = indicator->getAngle(); });
            return angle >= 0.3f;
        }));
    float hiddenAngle = 0.0f;
    runOnMessageThread (
        [&]
        {
            indicator->setVisible (false);
            EXPECT_FALSE (indicator->isTurning());
            hiddenAngle = indicator->getAngle();
        });
    // This sleeps on the test thread, so a callback that still turned the hidden indicator would
    // have 100 ms in which to change the angle.
    juce::Thread::sleep (100);
    runOnMessageThread (
        [&]
        {
            EXPECT_FLOAT_EQ (indicator->getAngle(), hiddenAngle) << "hidden: no turning";
            indicator->setVisible (true);
            EXPECT_TRUE (indicator->isTurning());
            // Read in the same block as setVisible, before another message can run, so the angle
            // has had no chance to advance.
            EXPECT_FLOAT_EQ (indicator->getAngle(), hiddenAngle) << "resumes from where it stopped";

            // The arc is a short grey stroke on the circle of radius 45, nothing else.
            const auto image = indicator->createComponentSnapshot (indicator->getLocalBounds());
            const auto arc = paintedBounds (image);
            EXPECT_FALSE (arc.isEmpty());
            // A full circle of radius 45 would be about 90 pixels wide, so a width under 30 shows
            // that only a short piece is drawn.
            EXPECT_LT (arc.getWidth(), 30);
            EXPECT_GT (countColour (image, image.getBounds(), juce::Colour (128, 128, 128), 2), 10);
            EXPECT_EQ (image.getPixelAt (50, 50).getAlpha(), 0) << "no background";
            indicator.reset();
        });
}

TEST (SonxTransparentButton, DrawsOnlyItsTextAndNothingWhenEightPixelsWideOrLess)
{
    runOnMessageThread (
        []
        {
            SonxTransparentButton button;
            button.setButtonText ("HOLD");
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
            button.setColour (juce::TextButton::textColourOnId, juce::Colours::orange);

            for (const int width : {1, 8})
            {
                button.setSize (width, 20);
                EXPECT_TRUE (paintedBounds (button.createComponentSnapshot (button.getLocalBounds())).isEmpty())
                    << width;
            }

            button.setSize (60, 20);
            const auto off = button.createComponentSnapshot (button.getLocalBounds());
            EXPECT_GT (countColour (off, off.getBounds(), juce::Colours::white, 10), 10);
            EXPECT_EQ (countColour (off, off.getBounds(), juce::Colours::orange, 10), 0);
            EXPECT_EQ (off.getPixelAt (1, 1).getAlpha(), 0) << "no background";

            // dontSendNotification changes the toggle state without telling listeners; only the
            // text colour should follow.
            button.setToggleState (true, juce::dontSendNotification);
            const auto on = button.createComponentSnapshot (button.getLocalBounds());
            EXPECT_GT (countColour (on, on.getBounds(), juce::Colours::orange, 10), 10);
        });
}

TEST (SonxImageComponent, PaintsThePictureInItsColoursOrAsATintedMask)
{
    runOnMessageThread (
        []
        {
            juce::Image picture (juce::Image::ARGB, 10, 10, true);
            picture.clear ({0, 0, 10, 10}, juce::Colours::red);

            SonxImageComponent view ("view");
            view.setSize (20, 20);
            view.setImage (picture);
            // juce::Image compares the shared pixel data, not the pixels, so this expects the very
            // image that was set.
            EXPECT_EQ (view.getImage(), picture);
            const auto plain = view.createComponentSnapshot (view.getLocalBounds());
            EXPECT_EQ (plain.getPixelAt (10, 10), juce::Colours::red) << "scaled to fit, centred";

            view.setColour (SonxImageComponent::tintColourId, juce::Colours::blue);
            // The red picture must come out pure blue: its alpha serves as the mask and its own
            // colour is dropped.
            const auto tinted = view.createComponentSnapshot (view.getLocalBounds());
            EXPECT_EQ (tinted.getPixelAt (10, 10), juce::Colours::blue);
        });
}
} // namespace
