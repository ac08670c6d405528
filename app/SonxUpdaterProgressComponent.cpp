#include "app/SonxUpdaterProgressComponent.h"

#include "app/DeviceSequenceRunner.h"
#include "app/SonxDialogComponent.h"

#include "controller/MessageThreadRelay.h"
#include "controller/Sonx.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/Timing.h"

namespace
{
constexpr int panelWidth = 352;
constexpr int panelHeight = 124;
constexpr int panelTitleBarHeight = 24;
constexpr int okWidth = 44;
constexpr int okHeight = 26;
constexpr int okFromBottom = 42;

/** The longest the disconnection may wait for the pedal: its two closing requests, the drain
    of the request ring, the pause before the ports close and the controller's jobs. */
int disconnectTimeoutMs()
{
    const auto& t = Timing::get();
    return 2 * t.defaultCommandTimeoutMs + t.ringDrainLimitMs + t.teardownPauseMs + t.followUpShutdownLimitMs;
}

/** The dialog window of the panel: Escape and the (absent) close button take OK's path. */
class UpdaterWindow : public juce::DialogWindow
{
public:
    UpdaterWindow (SonxUpdaterProgressComponent* panel)
        : juce::DialogWindow (juce::translate ("Firmware Updater"), SonxDialogComponent::backgroundColour(), true, true)
    {
        panel->setSize (panelWidth, panelHeight);
        setContentOwned (panel, true);
        setResizable (false, false);
        setUsingNativeTitleBar (false);
        // The title bar is set up before the window turns modal: changing its buttons rebuilds
        // the window, and a modal window that is hidden even for a moment is dismissed.
        setTitleBarHeight (panelTitleBarHeight);
        setTitleBarButtonsRequired (0, false);
        setContentComponentSize (panelWidth, panelHeight);
        centreAroundComponent (nullptr, getWidth(), getHeight());
    }

    bool escapeKeyPressed() override
    {
        closeButtonPressed();
        return true;
    }

    void closeButtonPressed() override
    {
        if (auto* panel = dynamic_cast<SonxUpdaterProgressComponent*> (getContentComponent()))
            panel->dismiss();
    }
};
} // namespace

SonxUpdaterProgressComponent::SonxUpdaterProgressComponent (DeviceSequenceRunner& sequenceRunner)
    : runner (sequenceRunner)
{
    okButton.setButtonText (juce::translate ("OK"));
    okButton.addListener (this);
    addChildComponent (okButton);

    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

SonxUpdaterProgressComponent::~SonxUpdaterProgressComponent()
{
    relay.reset();
    okButton.removeListener (this);
}

void SonxUpdaterProgressComponent::show (SonxUpdaterProgressComponent* panel)
{
    auto* window = new UpdaterWindow (panel);
    window->enterModalState (true, nullptr, true);
}

void SonxUpdaterProgressComponent::paint (juce::Graphics& g)
{
    g.fillAll (SonxDialogComponent::backgroundColour());
    g.setColour (juce::Colour ((juce::uint8)212, (juce::uint8)236, (juce::uint8)243));
    SonxDialogComponent::layOutMessage (state.getStatusText(), getWidth()).draw (g);

    if (state.showsBar())
    {
        const float p = state.getProgress();
        const int span = getWidth() - 64;
        const int filled = (int)(p * (float)span);
        const int rest = (int)((1.0f - p) * (float)span);
        g.setColour (juce::Colour ((juce::uint8)33, (juce::uint8)145, (juce::uint8)175));
        g.fillRect (32, 75, filled, 16);
        g.setColour (juce::Colour ((juce::uint8)30, (juce::uint8)97, (juce::uint8)134));
        g.fillRect (32 + filled, 75, rest, 16);
    }
}

void SonxUpdaterProgressComponent::resized()
{
    okButton.setBounds ((getWidth() - okWidth) / 2, getHeight() - okFromBottom, okWidth, okHeight);
}

void SonxUpdaterProgressComponent::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
        dismiss();
}

void SonxUpdaterProgressComponent::firmwareUpdateProgress (int status, float fraction)
{
    if (!state.apply (status, fraction))
        return;

    okButton.setVisible (state.hasEnded());
    repaint();
}

bool SonxUpdaterProgressComponent::dismiss()
{
    if (!state.hasEnded() || dismissed)
        return false;

    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return false;

    // The window goes away later, with its modal state: a second press meanwhile does nothing.
    dismissed = true;

    // The disconnection waits for the pedal; the message thread does not.
    const bool posted = runner.post (
        this, disconnectTimeoutMs(), [] { Sonx::getInstance().disconnect(); },
        [] (SonxUpdaterProgressComponent&, DeviceSequenceRunner::Outcome<std::monostate> outcome)
        {
            if (!outcome.ok())
                debugLog ("Disconnecting after the firmware update failed: %s", outcome.error.toRawUTF8());
        });
    if (!posted)
        debugLog ("Disconnecting after the firmware update: the program is closing");

    window->exitModalState (1);
    return true;
}
