#pragma once

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MessageThreadRelay;
class Sonx;

/** The base of the tuner views that the editor page shows while the pedal is in its tuner:
    it keeps no tuner data and repaints whenever the controller announces a tuner reading
    (deviceModeChanged 0); the views read the controller's values at each paint.

    It listens to the controller through a MessageThreadRelay, so deviceModeChanged runs on
    the message thread. Create and destroy it on the message thread.
*/
class TunerComponent : public juce::Component, public SonorixDeviceDelegate
{
public:
    /** Registers with the controller (the process's unless a test gives one). */
    explicit TunerComponent (Sonx& controller);
    TunerComponent();

    /** Unregisters before the component goes. */
    ~TunerComponent() override;

    /** 0: repaint; other modes are the page's. Message thread (through the relay). */
    void deviceModeChanged (int mode) override;

    /** The number of repaints asked for by readings so far (tests). */
    int getReadingRepaints() const noexcept { return readingRepaints; }

protected:
    Sonx& sonx;

private:
    std::unique_ptr<MessageThreadRelay> relay;
    int readingRepaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerComponent)
};
