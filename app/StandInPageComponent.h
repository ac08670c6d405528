#pragma once

#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The page shown where the program has no page of its own yet: the background and the
    device-status notice of the controller's current state, repainted when the state changes.
    Message thread. */
class StandInPageComponent : public juce::Component, public SonorixDeviceDelegate
{
public:
    /** A page named name that follows the controller's state. */
    explicit StandInPageComponent (const juce::String& name);
    ~StandInPageComponent() override;

    /** The background (RGB 28, 32, 38) and the notice of the current state. */
    void paint (juce::Graphics& g) override;

    /** Repaints (message thread, through the relay). */
    void deviceStateChanged() override { repaint(); }

private:
    std::unique_ptr<MessageThreadRelay> relay;
};
