#include "app/StandInPageComponent.h"

#include "app/DeviceStatusOverlay.h"
#include "controller/Sonx.h"

StandInPageComponent::StandInPageComponent (const juce::String& name) : juce::Component (name)
{
    setOpaque (true);
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), static_cast<SonorixDeviceDelegate&> (*this));
}

StandInPageComponent::~StandInPageComponent()
{
    relay.reset();
}

void StandInPageComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (28, 32, 38));
    drawDeviceStatusOverlay (g, getWidth(), getHeight(), Sonx::getInstance().getState());
}
