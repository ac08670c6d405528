/*
 * Paints the button as bare text whose size, colour and margins are worked out afresh from its
 * height and state at each paint.
 */
#include "app/widgets/SonxTransparentButton.h"

#include "device/AppUtils.h"

SonxTransparentButton::SonxTransparentButton() : Button ({}) {}

SonxTransparentButton::~SonxTransparentButton() = default;

void SonxTransparentButton::colourChanged()
{
    repaint();
}

void SonxTransparentButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const float height = (float)getHeight();
    // 90% of the height, but at least 12: height 20 gives 18, height 10 gives 12 instead of 9.
    g.setFont (getAppFont (juce::Font::bold, juce::jmax (0.9f * height, 12.0f)));

    const auto colour = findColour (getToggleState() || shouldDrawButtonAsDown ? juce::TextButton::textColourOnId
                                                                               : juce::TextButton::textColourOffId);
    g.setColour (colour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));

    // The vertical margin shrinks on low buttons so that text space remains: height 10 gives 3,
    // leaving 4; height 20 gives the full 4, leaving 12.
    const int yIndent = juce::jmin (4, juce::roundToInt (0.3f * height));
    if (getWidth() > 8)
        g.drawFittedText (getButtonText(), 4, yIndent, getWidth() - 8, getHeight() - 2 * yIndent, justification, 2);
}
