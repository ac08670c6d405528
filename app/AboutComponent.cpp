/*
 * Fills four labels once from the running application and the controller's device values, then
 * only places and paints them. AboutLines::make words the texts, so this code decides just colour,
 * font and position. A pedal connected while the box is open does not change what it shows.
 */
#include "app/AboutComponent.h"

#include "app/AboutLines.h"
#include "app/AppPictures.h"

#include "controller/Sonx.h"
#include "device/AppUtils.h"

namespace
{
// Without a running JUCE application object the version is empty, and the line then shows its
// caption alone.
juce::String runningVersion()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return {};
}
} // namespace

AboutComponent::AboutComponent()
{
    auto& sonx = Sonx::getInstance();
    const auto info = sonx.getDeviceInfoCopy();
    const auto lines = AboutLines::make (runningVersion(), info.deviceWord, sonx.getDeviceName(), info.firmwareVersion);

    const std::pair<juce::Label*, juce::String> texts[] = {{&applicationVersion, lines.applicationVersion},
                                                           {&deviceModel, lines.deviceModel},
                                                           {&firmwareVersion, lines.firmwareVersion},
                                                           {&copyright, lines.copyright}};
    for (const auto& [label, text] : texts)
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setFont (getAppFont (juce::Font::plain, 14.0f));
        addAndMakeVisible (*label);
    }
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::paint (juce::Graphics& g)
{
    const auto artwork = AppPictures::aboutArtwork();
    if (artwork.isValid())
        g.drawImageTransformed (artwork, juce::AffineTransform::scale (0.5f));
}

void AboutComponent::resized()
{
    const int h = getHeight();
    applicationVersion.setBounds (152, h - 140, 200, 16);
    deviceModel.setBounds (152, h - 120, 200, 16);
    firmwareVersion.setBounds (152, h - 100, 200, 16);
    copyright.setBounds (16, h - 32, 400, 16);
}
