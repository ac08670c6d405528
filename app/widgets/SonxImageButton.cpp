/*
 * Picks a picture and a label colour from the button's enabled, pressed, toggled and hover state
 * at each paint, so no separate current state is stored. The paint step asks for the picture
 * first, has its rectangle worked out from the picture and button sizes, then draws the label on
 * top. Picture and colour are chosen by separate methods that test the states in the same order,
 * so a change to one order belongs in both.
 */
#include "app/widgets/SonxImageButton.h"

#include "device/AppUtils.h"

#include <cmath>

SonxImageButton::SonxImageButton (const juce::String& name)
    : ImageButton (name), labelFont (getAppFont (juce::Font::bold, 12.0f))
{
}

SonxImageButton::~SonxImageButton() = default;

void SonxImageButton::setImages (const juce::Image& normal, const juce::Image& over, const juce::Image& down,
                                 const juce::Image& disabled)
{
    normalImage = normal;
    overImage = over;
    downImage = down;
    disabledImage = disabled;
    repaint();
}

void SonxImageButton::setFont (const juce::Font& font)
{
    labelFont = font;
}

juce::Image SonxImageButton::getCurrentImage() const
{
    if (!isEnabled())
        return disabledImage;

    const bool down = getState() == juce::Button::buttonDown;
    if (down || getToggleState())
    {
        // Without a down picture, a pressed or toggled button falls back to the over picture, then
        // the normal one; the disabled picture has no such fallback.
        if (downImage.isValid())
            return downImage;
        return overImage.isValid() ? overImage : normalImage;
    }

    if (getState() != juce::Button::buttonNormal && overImage.isValid())
        return overImage;

    return normalImage;
}

juce::Colour SonxImageButton::getCurrentTextColour() const
{
    if (!isEnabled())
        return findColour (textDisabledColourId);
    if (getState() == juce::Button::buttonDown || getToggleState())
        return findColour (textDownColourId);
    if (getState() == juce::Button::buttonOver)
        return findColour (textOverColourId);
    return findColour (textColourId);
}

juce::Rectangle<int> SonxImageButton::placeImage (int iw, int ih, int W, int H, bool scaleToFit, bool keepProportions)
{
    if (!scaleToFit)
        return {(W - iw) / 2, (H - ih) / 2, iw, ih};

    // Keeps both divisions below from dividing by zero.
    if (!keepProportions || iw <= 0 || W <= 0)
        return {0, 0, W, H};

    const double r = (double)ih / (double)iw;
    int newW, newH;
    // A picture relatively taller than the button is limited by height, otherwise by width: 50x100
    // in 40x40 becomes 20x40 at (10, 0).
    if (r > (double)H / (double)W)
    {
        newW = (int)std::lround ((double)H / r);
        newH = H;
    }
    else
    {
        newW = W;
        newH = (int)std::lround ((double)W * r);
    }
    // Centred across but resting on the bottom edge: 100x50 in 40x40 gives 40x20 at (0, 20).
    return {(W - newW) / 2, H - newH, newW, newH};
}

void SonxImageButton::mouseDoubleClick (const juce::MouseEvent& event)
{
    // The event is passed on unconverted, so its position stays relative to this button.
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick (event);
}

void SonxImageButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto image = getCurrentImage();
    if (!image.isValid())
        return;

    const auto area =
        placeImage (image.getWidth(), image.getHeight(), getWidth(), getHeight(), scaleImageToFit, preserveProportions);
    g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, image.getWidth(),
                 image.getHeight());

    if (showLabel)
    {
        g.setFont (labelFont);
        g.setColour (getCurrentTextColour());
        g.drawFittedText (getButtonText(), 0, 0, getWidth(), (int)(labelFont.getHeight() + 4.0f),
                          juce::Justification::centred, 1);
    }
}
