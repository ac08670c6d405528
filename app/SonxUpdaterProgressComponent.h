#pragma once

#include "app/FirmwareProgressState.h"

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DeviceSequenceRunner;
class MessageThreadRelay;

/** The panel of the "Firmware Updater" dialog (352 x 124): the update's status line and
    progress bar, and once the update has ended an "OK" that lets go of the pedal and closes
    the dialog. It listens to the controller from its constructor to its destructor, through a
    MessageThreadRelay, so its notices arrive on the message thread in the order announced.
    Message thread only. */
class SonxUpdaterProgressComponent : public juce::Component, public SonorixDeviceDelegate, public juce::Button::Listener
{
public:
    /** Registers with the controller. OK's disconnection runs as a sequence of runner (the
        shell's runner, which must outlive the sequences it is given). */
    explicit SonxUpdaterProgressComponent (DeviceSequenceRunner& runner);

    /** Stops listening to the controller before anything else. */
    ~SonxUpdaterProgressComponent() override;

    /** Shows panel in a modal dialog titled "Firmware Updater" (translated) of 352 x 124, as
        SonxDialogComponent::show does; the window owns and deletes the panel. Escape takes OK's
        path: once the update has ended it disconnects and closes; before that it does nothing,
        so the pedal is not let go in the middle of an update. Returns at once. */
    static void show (SonxUpdaterProgressComponent* panel);

    /** The background, the status line and, while writing, the bar. */
    void paint (juce::Graphics& g) override;

    /** OK, 44 x 26, centred, its top 42 pixels above the bottom edge. */
    void resized() override;

    /** OK: when inside a dialog window, posts the controller's disconnect to the runner and
        closes the window with 1. */
    void buttonClicked (juce::Button* button) override;

    /** One notice of the controller (on the message thread, through the relay); applied and
        shown unless the update has already ended. */
    void firmwareUpdateProgress (int status, float fraction) override;

    /** OK's path, also Escape's: nothing until the update has ended, outside a dialog window or
        once it has closed the window; then disconnects (through the runner) and closes the
        window. True when it closed it. */
    bool dismiss();

    /** What is shown, for the owners' tests. */
    const FirmwareProgressState& getState() const noexcept { return state; }
    juce::TextButton& getOkButton() { return okButton; }

private:
    DeviceSequenceRunner& runner;
    juce::TextButton okButton;
    FirmwareProgressState state;
    bool dismissed = false;
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonxUpdaterProgressComponent)
};
