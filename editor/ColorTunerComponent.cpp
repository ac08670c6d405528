/*
 * Draws the colour tuner from a single readout taken at the start of each paint, so that arrows,
 * lights and texts all show the same moment. The deviation alone picks the arrows and the colour
 * of each light.
 */
#include "editor/ColorTunerComponent.h"

#include "editor/TunerReadout.h"

#include "device/AppUtils.h"

#include "SonorixPictures.h"

namespace
{
const juce::Colour captionColour (225, 248, 255);

juce::Image picture (const char* data, int size)
{
    // The image cache spares decoding the same picture again on every repaint.
    return juce::ImageCache::getFromMemory (data, size);
}

#define TUNER_PICTURE(name) picture (SonorixPictures::name##_png, SonorixPictures::name##_pngSize)

// Pictures are drawn at half their pixel size; x and y are applied after the scaling, so they are
// plain component coordinates.
void drawScaled (juce::Graphics& g, const juce::Image& image, float x, float y)
{
    g.drawImageTransformed (image, juce::AffineTransform::scale (0.5f).translated (x, y));
}
} // namespace

void ColorTunerComponent::paint (juce::Graphics& g)
{
    const auto r = TunerReadout::of (sonx);
    const float d = r.deviation();
    const auto arrows = TunerReadout::colourArrows (d);

    if (arrows.flat)
        drawScaled (g,
                    arrows.inTune ? TUNER_PICTURE (tuner_colour_flat_arrow_in_tune)
                                  : TUNER_PICTURE (tuner_colour_flat_arrow),
                    190.0f, 30.0f);

    if (arrows.sharp)
        drawScaled (g,
                    arrows.inTune ? TUNER_PICTURE (tuner_colour_sharp_arrow_in_tune)
                                  : TUNER_PICTURE (tuner_colour_sharp_arrow),
                    264.0f, 30.0f);

    if (r.isStringType())
        drawScaled (g, TUNER_PICTURE (tuner_flat_sign_colour), 420.0f, 27.0f);

    for (int i = 0; i < TunerReadout::lightCount; ++i)
    {
        // Lights are 48 wide at a pitch of 52, which leaves gaps of 4: light 2 covers x from 104
        // to 152.
        g.setColour (TunerReadout::litColour (i, d));
        g.fillRect (52 * i, 2, 48, 24);
    }

    g.setColour (juce::Colours::white);
    g.setFont (getAppFont (juce::Font::bold, 24.0f));
    g.drawText (r.noteName(), juce::Rectangle<int> (208, 28, 48, 24), juce::Justification::centred, false);

    const auto bounds = getLocalBounds();
    g.setColour (captionColour);
    g.setFont (getAppFont (juce::Font::bold, 14.0f));
    // The calibration and flat texts are placed from the right edge and move with the width,
    // unlike the arrows and the note name.
    g.drawText (r.calibrationText(), juce::Rectangle<int> (bounds.getRight() - 110, 32, 24, 16),
                juce::Justification::centred, false);

    if (r.isStringType())
        g.drawText (r.flatText(), juce::Rectangle<int> (bounds.getRight() - 36, 32, 16, 16),
                    juce::Justification::centred, false);
}
