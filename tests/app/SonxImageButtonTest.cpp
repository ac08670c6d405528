/*
 * Checks which picture and text colour a button chooses for its state, what it really draws, and
 * where a picture of a given shape lands. The first test walks a table of states and missing
 * pictures and asks the button for its choice without painting. The second paints snapshots of one
 * button, first disabled and then enabled, to show that the label disappears together with the
 * picture. The last calls the static placement function with plain numbers, so it needs neither a
 * button nor the message thread.
 */
#include "app/widgets/SonxImageButton.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

namespace
{
using sonorix::test::paintedBounds;
using sonorix::test::runOnMessageThread;

juce::Image solid (juce::Colour colour, int w = 4, int h = 4)
{
    // The image may start uncleared because the next line overwrites every pixel.
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

TEST (SonxImageButton, PictureAndTextColourFollowTheState)
{
    runOnMessageThread (
        []
        {
            const auto normal = solid (juce::Colours::red), over = solid (juce::Colours::green),
                       down = solid (juce::Colours::blue), disabled = solid (juce::Colours::grey);
            enum class Pic
            {
                normal,
                over,
                down,
                disabled,
                none
            };
            // The enumerators take the values of the button's colour ids, so a table entry can
            // serve directly as the id to set and to look up.
            enum Text
            {
                plainText = SonxImageButton::textColourId,
                overText = SonxImageButton::textOverColourId,
                downText = SonxImageButton::textDownColourId,
                disabledText = SonxImageButton::textDisabledColourId
            };
            struct Case
            {
                bool enabled, toggled;
                juce::Button::ButtonState state;
                // False passes an empty image for that state, which exercises the fallback from
                // one picture to another.
                bool withOver, withDown, withDisabled;
                Pic picture;
                // The text colour does not follow the picture's fallback: a pressed button that
                // shows the normal or over picture still uses the down colour.
                Text text;
            };
            using B = juce::Button;
            // Disabled outranks toggled, and toggled outranks the mouse: a toggled button under
            // the mouse shows down, and a disabled one shows disabled even when it is toggled and
            // pressed.
            const Case cases[] = {
                {true, false, B::buttonNormal, true, true, true, Pic::normal, plainText},
                {true, false, B::buttonOver, true, true, true, Pic::over, overText},
                {true, false, B::buttonDown, true, true, true, Pic::down, downText},
                {true, true, B::buttonNormal, true, true, true, Pic::down, downText}, // toggled, mouse elsewhere
                {true, true, B::buttonOver, true, true, true, Pic::down, downText},
                {false, false, B::buttonNormal, true, true, true, Pic::disabled, disabledText},
                {false, true, B::buttonDown, true, true, true, Pic::disabled, disabledText},
                // Empty over and down pictures: the normal one in every enabled state.
                {true, false, B::buttonOver, false, false, true, Pic::normal, overText},
                {true, false, B::buttonDown, false, false, true, Pic::normal, downText},
                {true, true, B::buttonNormal, false, false, true, Pic::normal, downText},
                // Pressed without a down picture: the over picture.
                {true, false, B::buttonDown, true, false, true, Pic::over, downText},
                // Disabled without a disabled picture: nothing.
                {false, false, B::buttonNormal, true, true, false, Pic::none, disabledText},
            };

            for (size_t i = 0; i < std::size (cases); ++i)
            {
                const auto& c = cases[i];
                SonxImageButton button ("b");
                button.setSize (40, 40);
                button.setImages (normal, c.withOver ? over : juce::Image(), c.withDown ? down : juce::Image(),
                                  c.withDisabled ? disabled : juce::Image());
                // Each slot gets an opaque colour made from its own id, so the expected colour can
                // be computed again from the id below.
                for (const int id : {plainText, overText, downText, disabledText})
                    button.setColour (id, juce::Colour ((juce::uint32) (0xff000000 | id)));
                button.setEnabled (c.enabled);
                button.setToggleState (c.toggled, juce::dontSendNotification);
                // The state is forced last because a change of enablement makes a juce::Button
                // work out its state again from the mouse, which would overwrite a value set
                // earlier.
                button.setState (c.state);

                // Comparing juce::Image objects tests whether they share the same pixel data, not
                // whether the pixels look alike, so the checks below require the very picture that
                // was passed in.
                const auto image = button.getCurrentImage();
                switch (c.picture)
                {
                    case Pic::normal:
                        EXPECT_EQ (image, normal) << i;
                        break;
                    case Pic::over:
                        EXPECT_EQ (image, over) << i;
                        break;
                    case Pic::down:
                        EXPECT_EQ (image, down) << i;
                        break;
                    case Pic::disabled:
                        EXPECT_EQ (image, disabled) << i;
                        break;
                    case Pic::none:
                        EXPECT_FALSE (image.isValid()) << i;
                        break;
                }
                EXPECT_EQ (button.getCurrentTextColour(), juce::Colour ((juce::uint32) (0xff000000 | c.text))) << i;
            }
        });
}

TEST (SonxImageButton, ADisabledButtonWithoutItsPictureDrawsNotEvenItsLabel)
{
    runOnMessageThread (
        []
        {
            SonxImageButton button ("b");
            button.setButtonText ("Label");
            // The label is switched on and given a visible colour, so the empty snapshot below
            // cannot be put down to a label that was never asked for.
            button.showLabel = true;
            button.setColour (SonxImageButton::textDisabledColourId, juce::Colours::white);
            button.setSize (60, 30);
            button.setImages (solid (juce::Colours::red), {}, {}, {});
            button.setEnabled (false);
            // With no disabled picture, the paint must leave the snapshot fully empty instead of
            // falling back to the red normal picture.
            EXPECT_TRUE (paintedBounds (button.createComponentSnapshot (button.getLocalBounds())).isEmpty());

            button.setEnabled (true);
            button.setColour (SonxImageButton::textColourId, juce::Colours::white);
            // Unscaled, the 4 x 4 picture sits at x = (60 - 4) / 2 = 28 and y = (30 - 4) / 2 = 13,
            // so it covers (30, 15) and leaves the rest of the button to the label.
            button.scaleImageToFit = false;
            const auto shown = button.createComponentSnapshot (button.getLocalBounds());
            EXPECT_EQ (shown.getPixelAt (30, 15), juce::Colours::red) << "the small picture, centred";
            EXPECT_GT (sonorix::test::countColour (shown, {0, 0, 60, 16}, juce::Colours::white, 40), 10) << "the label";
        });
}

TEST (SonxImageButton, PicturesArePlacedByTheirShape)
{
    struct Case
    {
        // iw and ih are the picture's size, w and h the button's.
        int iw, ih, w, h;
        bool scale, keep;
        juce::Rectangle<int> expected;
    };
    // A scaled picture that keeps its shape uses the smaller ratio: 20 x 40 in 100 x 50 gives min
    // (5, 1.25), so 25 x 50 at x = 37.5, cut to 37. Spare height goes above the picture, as in 100
    // - 25 = 75, while spare width is shared between the sides. An unscaled picture is centred
    // both ways: 21 x 41 lands at 79 / 2 = 39 and 9 / 2 = 4. The keep flag has no effect on the
    // unscaled rows' rule.
    const Case cases[] = {
        {20, 40, 100, 50, true, true, {37, 0, 25, 50}}, // tall picture, wide button: full height, centred
        {40, 20, 50, 100, true, true, {0, 75, 50, 25}}, // wide picture, tall button: full width, on the bottom
        {30, 30, 100, 50, true, true, {25, 0, 50, 50}},
        {33, 10, 100, 50, true, true, {0, 20, 100, 30}},  // 100 x 10 / 33 = 30.3 rounds to 30
        {20, 40, 100, 50, true, false, {0, 0, 100, 50}},  // stretched
        {20, 40, 100, 50, false, true, {40, 5, 20, 40}},  // its own size, centred
        {21, 41, 100, 50, false, false, {39, 4, 21, 41}}, // halves truncate
    };
    for (const auto& c : cases)
        EXPECT_EQ (SonxImageButton::placeImage (c.iw, c.ih, c.w, c.h, c.scale, c.keep), c.expected)
            << c.iw << "x" << c.ih << " in " << c.w << "x" << c.h;
}
} // namespace
