#include "app/SonorixWindowButton.h"

SonorixWindowButton::SonorixWindowButton (const juce::String& name, juce::Colour c, const juce::Path& normal,
                                          const juce::Path& toggled)
    : Button (name), colour (c), normalShape (normal), toggledShape (toggled)
{
}

void SonorixWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    auto c = colour;
    if (!isEnabled())
        c = c.withAlpha (0.6f);
    else if (shouldDrawButtonAsHighlighted)
        c = c.brighter (0.4f);

    const float cx = (float)getWidth() / 2.0f;
    const float cy = (float)getHeight() / 2.0f;
    const float r = juce::jmin (cx, cy) * (shouldDrawButtonAsDown ? 0.6f : 0.65f);

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    g.setColour (c);
    g.fillPath (shape, shape.getTransformToScaleToFit (cx - 0.9f * r, cy - 0.9f * r, 1.8f * r, 1.8f * r, true));
}
