/*
 * Draws the stored picture in its own colours or, once a tint is set on this component, as a mask
 * filled with that tint.
 */
#include "app/widgets/SonxImageComponent.h"

SonxImageComponent::SonxImageComponent (const juce::String& name) : Component (name) {}

SonxImageComponent::~SonxImageComponent() = default;

void SonxImageComponent::setImage (const juce::Image& newImage)
{
    if (newImage == image)
        return;
    image = newImage;
    repaint();
}

void SonxImageComponent::paint (juce::Graphics& g)
{
    const bool tinted = isColourSpecified (tintColourId);
    if (tinted)
        g.setColour (findColour (tintColourId));
    // Replaces the tint's own alpha as well, so a half transparent tint still paints at full
    // strength.
    g.setOpacity (1.0f);
    g.drawImage (image, getLocalBounds().toFloat(), placement, tinted);
}

void SonxImageComponent::colourChanged()
{
    repaint();
}
