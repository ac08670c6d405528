/*
 * Paints the monochrome tuner view in one pass from a single TunerReadout taken at the start of
 * paint. The readout decides which lights are on and supplies the texts, while bwLayout turns the
 * picture widths into positions. The meter is drawn first, in picture pixels under a half-size
 * transform, and the texts follow in component units.
 */
#include "editor/BWTunerComponent.h"

#include "editor/TunerReadout.h"

#include "device/AppUtils.h"

#include "SonorixPictures.h"

namespace
{
const juce::Colour inkColour (52, 59, 61);

juce::Image picture (const char* data, int size)
{
    // ImageCache keeps the decoded picture, so building a Pictures on each paint does not decode
    // the PNG data anew while it is cached.
    return juce::ImageCache::getFromMemory (data, size);
}

// TUNER_PICTURE (tuner_led_lit) becomes picture (SonorixPictures::tuner_led_lit_png,
// SonorixPictures::tuner_led_lit_pngSize).
#define TUNER_PICTURE(name) picture (SonorixPictures::name##_png, SonorixPictures::name##_pngSize)

struct Pictures
{
    juce::Image ledLit = TUNER_PICTURE (tuner_led_lit), ledUnlit = TUNER_PICTURE (tuner_led_unlit);
    juce::Image nearLeftLit = TUNER_PICTURE (tuner_near_left_lit),
                nearLeftUnlit = TUNER_PICTURE (tuner_near_left_unlit);
    juce::Image centreLit = TUNER_PICTURE (tuner_centre_lit), centreUnlit = TUNER_PICTURE (tuner_centre_unlit);
    juce::Image nearRightLit = TUNER_PICTURE (tuner_near_right_lit),
                nearRightUnlit = TUNER_PICTURE (tuner_near_right_unlit);
    juce::Image flatLit = TUNER_PICTURE (tuner_flat_arrow_lit), flatUnlit = TUNER_PICTURE (tuner_flat_arrow_unlit);
    juce::Image sharpLit = TUNER_PICTURE (tuner_sharp_arrow_lit), sharpUnlit = TUNER_PICTURE (tuner_sharp_arrow_unlit);
    juce::Image flatSign = TUNER_PICTURE (tuner_flat_sign);
};
} // namespace

void BWTunerComponent::paint (juce::Graphics& g)
{
    const auto r = TunerReadout::of (sonx);
    const auto lights = r.bwLights();
    const Pictures p;
    const auto l = TunerReadout::bwLayout (p.ledUnlit.getWidth(), p.nearLeftUnlit.getWidth(), p.centreUnlit.getWidth(),
                                           p.nearRightUnlit.getWidth(), p.sharpUnlit.getWidth());

    {
        // Ends before the texts are drawn, which undoes the scaling; an x of 100 in here lands at
        // 50 in the component.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (0.5f));

        // Six LEDs a side, two near lights and the centre make up the 15 steps.
        for (size_t i = 0; i < 6; ++i)
        {
            g.drawImageAt (lights.left[i] ? p.ledLit : p.ledUnlit, l.leftX[i], 0);
            g.drawImageAt (lights.right[i] ? p.ledLit : p.ledUnlit, l.rightX[i], 0);
        }

        g.drawImageAt (lights.nearLeft ? p.nearLeftLit : p.nearLeftUnlit, l.nearLeftX, 0);
        g.drawImageAt (lights.centre ? p.centreLit : p.centreUnlit, l.centreX, 0);
        g.drawImageAt (lights.nearRight ? p.nearRightLit : p.nearRightUnlit, l.nearRightX, 0);
        g.drawImageAt (lights.flatArrow ? p.flatLit : p.flatUnlit, l.flatArrow.x, l.flatArrow.y);
        g.drawImageAt (lights.sharpArrow ? p.sharpLit : p.sharpUnlit, l.sharpArrow.x, l.sharpArrow.y);

        if (r.isStringType())
            g.drawImageAt (p.flatSign, l.flatSign.x, l.flatSign.y);
    }

    const auto bounds = getLocalBounds();
    g.setColour (inkColour);
    g.setFont (getAppFont (juce::Font::bold, 24.0f));
    g.drawText (r.noteName(), l.noteBox, juce::Justification::centred, false);

    g.setFont (getAppFont (juce::Font::bold, 14.0f));
    // Placed from the right edge: in a component 300 wide this box spans 190 to 214, and the flat
    // text's 264 to 280.
    g.drawText (r.calibrationText(), juce::Rectangle<int> (bounds.getRight() - 110, 32, 24, 16),
                juce::Justification::centred, false);

    if (r.isStringType())
        g.drawText (r.flatText(), juce::Rectangle<int> (bounds.getRight() - 36, 32, 16, 16),
                    juce::Justification::centred, false);
}
