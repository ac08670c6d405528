#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A picture view with a tooltip; with tintColourId set, the picture is painted as a mask in
    that colour. Message thread only. */
class SonxImageComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The colour of the mask, when set by the owner. */
    enum ColourIds
    {
        tintColourId = 0x1004000
    };

    /** A view named name with no picture. */
    explicit SonxImageComponent (const juce::String& name);

    ~SonxImageComponent() override;

    /** Stores image and repaints, unless it shares the current picture's pixel data. */
    void setImage (const juce::Image& image);

    /** The current picture. */
    const juce::Image& getImage() const { return image; }

    /** The picture centred and scaled to fit, in its colours or as a tinted mask. */
    void paint (juce::Graphics& g) override;

    /** Repaints. */
    void colourChanged() override;

private:
    juce::Image image;
    juce::RectanglePlacement placement{juce::RectanglePlacement::centred};
};
