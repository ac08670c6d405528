#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text-only button: no background, frame or hover effect; the text in the on colour while
    toggled on or pressed, else the off colour, half transparent when disabled. Message thread
    only. */
class SonxTransparentButton : public juce::Button
{
public:
    SonxTransparentButton();
    ~SonxTransparentButton() override;

    /** Repaints. */
    void colourChanged() override;

protected:
    /** The text fitted into the button, at most 2 lines; nothing when 8 pixels wide or less. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Justification justification{juce::Justification::centred};
};
