#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A picture button with one picture per state (normal, mouse over, pressed or toggled on,
    disabled) and an optional text label over the picture. Message thread only. */
class SonxImageButton : public juce::ImageButton
{
public:
    /** Colours of the label text, set by the owners. */
    enum ColourIds
    {
        textColourId = 0x1005010,        ///< enabled, not pressed, not toggled, mouse not over
        textOverColourId = 0x1005011,    ///< enabled, mouse over, not pressed, not toggled
        textDownColourId = 0x1005012,    ///< enabled and pressed or toggled on
        textDisabledColourId = 0x1005013 ///< disabled
    };

    /** A button named name, with no pictures yet. */
    explicit SonxImageButton (const juce::String& name);

    ~SonxImageButton() override;

    /** Stores the four pictures and repaints. */
    void setImages (const juce::Image& normal, const juce::Image& over, const juce::Image& down,
                    const juce::Image& disabled);

    /** Replaces the label font (no repaint). */
    void setFont (const juce::Font& font);

    /** The picture for the current state (may be empty: then nothing is drawn). */
    juce::Image getCurrentImage() const;

    /** The label colour for the current state. */
    juce::Colour getCurrentTextColour() const;

    /** Where the picture of size imageWidth x imageHeight is drawn in a button of
        buttonWidth x buttonHeight. Pure. */
    static juce::Rectangle<int> placeImage (int imageWidth, int imageHeight, int buttonWidth, int buttonHeight,
                                            bool scaleToFit, bool keepProportions);

    /** Scale the picture to the button's size (true at first). */
    bool scaleImageToFit = true;

    /** When scaling, keep the picture's aspect ratio (true at first). */
    bool preserveProportions = true;

    /** Draw the button text over the picture (false at first). */
    bool showLabel = false;

protected:
    /** Passes the double-click to the parent component. */
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    /** The current picture and, with showLabel, the text; nothing when the picture is empty. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image normalImage, overImage, downImage, disabledImage;
    juce::Font labelFont;
};
