/*
 * Lays out a status notice as a headline with optional hints to the right of a picture. Horizontal
 * positions come from a centred column at most 720 wide, vertical ones from the middle of the
 * area.
 */
#include "app/DeviceStatusOverlay.h"

#include "app/AppPictures.h"
#include "device/AppUtils.h"

void drawDeviceStatusOverlay (juce::Graphics& g, int width, int height, DeviceState state)
{
    // For a width of 1280 the column starts at 280 and the text at 400. The text width of 880
    // reaches to the edge of the area, not just to the end of the column.
    const int w = juce::jmin (width, 720);
    const int left = (width - w) / 2;
    const int textX = left + 120;
    const int textW = width - textX;
    const int cy = height / 2;

    const auto drawLine = [&] (const char* text, int y, int lineHeight)
    { g.drawText (juce::translate (text), textX, y, textW, lineHeight, juce::Justification::topLeft, true); };

    g.setFont (getAppFont (juce::Font::bold, 32.0f));
    g.setColour (juce::Colour ((juce::uint8)166, (juce::uint8)166, (juce::uint8)166));

    switch (state)
    {
        case DeviceState::Offline:
        case DeviceState::Disconnected:
        {
            drawLine ("No Device Found", cy - 40, 60);
            // The graphics context keeps one current font, so this must come after the headline
            // and before the hints.
            g.setFont (getAppFont (juce::Font::bold, 16.0f));
            drawLine ("1. Please check that a compatible QORV device is connected to this computer via USB cable.", cy,
                      20);
            drawLine ("2. Please turn the QORV device OFF and then ON", cy + 25, 20);

            // Drawn at half size. Scaling comes before the translation, so the offset itself is
            // not halved.
            const auto warning = AppPictures::noDeviceWarning();
            if (warning.isValid())
                g.drawImageTransformed (warning,
                                        juce::AffineTransform::scale (0.5f).translated ((float)left, (float)(cy - 50)));
            break;
        }
        case DeviceState::Loading:
            drawLine ("Device Found, Loading...", cy - 40, 60);
            break;
        case DeviceState::Error:
            drawLine ("Error", cy - 40, 60);
            break;
        case DeviceState::AllInitializing:
            drawLine ("ALL Initialize, Processing...", cy - 40, 60);
            break;
        case DeviceState::UpgradingFx:
        case DeviceState::Connected:
        case DeviceState::Unloading:
        case DeviceState::UpdatingFirmware:
            break;
    }
}
