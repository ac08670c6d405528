#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A title-bar button drawn as a bare glyph in one colour (dimmed when disabled, brighter
    under the mouse), with a second glyph while it is toggled. Made by the look-and-feel and
    owned by the window that asked for it. Message thread. */
class SonorixWindowButton : public juce::Button
{
public:
    /** A button named name that fills normalShape, or toggledShape while toggled, in colour. */
    SonorixWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                         const juce::Path& toggledShape);

    /** The glyph colour. */
    juce::Colour getGlyphColour() const { return colour; }

    /** The glyph of the normal (toggled false) or toggled state. */
    const juce::Path& getShape (bool toggled) const { return toggled ? toggledShape : normalShape; }

    /** Fills the glyph of the current toggle state in a square of 1.8 r about the centre, r
        being 0.65 (0.6 while pressed) of the smaller half side. Nothing behind it. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour colour;
    juce::Path normalShape, toggledShape;
};
