// The dialogs with the process's controller and the emulated pedal of each kind: the About
// box's lines of the connected pedal, the device settings dialog opening on the pedal's values
// and its changes reaching the pedal through the serial runner, and the firmware progress
// panel following the controller's notices and letting go of the pedal off the message thread.
#include "app/AboutComponent.h"
#include "app/DeviceSequenceRunner.h"
#include "app/DeviceSettingsComponent.h"
#include "app/SonxUpdaterProgressComponent.h"
#include "support/ConnectedController.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include "controller/CommandCodes.h"
#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

namespace
{
using namespace sonorix::test;
constexpr int waitMs = 5000;

// Names each instance after its pedal kind. GoogleTest needs these names to be unique within a
// suite and made of letters and digits.
const char* kindName (const testing::TestParamInfo<PedalProfile::Kind>& info)
{
    return info.param == PedalProfile::Kind::interface ? "interface" : "embedded";
}

//==============================================================================
TEST (AboutComponentThreaded, WithoutAPedalTheModelIsUnknownAndTheFirmwareEmpty)
{
    testController();
    runOnMessageThread (
        []
        {
            AboutComponent about;
            about.setSize (700, 400);
            EXPECT_EQ (about.getDeviceModelLabel().getText(), "Device Model: ---");
            EXPECT_EQ (about.getFirmwareVersionLabel().getText(), "Firmware Version: ");
            EXPECT_TRUE (about.getApplicationVersionLabel().getText().startsWith ("Application Version: "));

            // The pointers refer to labels inside about, so the table must not outlive it.
            const std::pair<juce::Label*, juce::Rectangle<int>> placed[] = {
                {&about.getApplicationVersionLabel(), {152, 260, 200, 16}},
                {&about.getDeviceModelLabel(), {152, 280, 200, 16}},
                {&about.getFirmwareVersionLabel(), {152, 300, 200, 16}},
                {&about.getCopyrightLabel(), {16, 368, 400, 16}},
            };
            for (const auto& [label, bounds] : placed)
            {
                EXPECT_EQ (label->getBounds(), bounds) << label->getText();
                EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);
                EXPECT_EQ (label->getFont().getHeight(), 14.0f);
            }

            // The 1400 x 800 artwork at half size covers the whole box.
            const auto image = about.createComponentSnapshot (about.getLocalBounds());
            EXPECT_EQ (paintedBounds (image, 250), juce::Rectangle<int> (0, 0, 700, 400));
        });
}

// Holds no state; it only gives TEST_P a parameter, so that the same body runs against both pedal
// kinds.
class AboutComponentThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
};

TEST_P (AboutComponentThreaded, ShowsTheConnectedPedalsModelAndFirmware)
{
    ConnectedController cc (GetParam());
    ASSERT_TRUE (cc.connected()) << cc.lastError;
    const auto firmware = cc.controller().getDeviceInfoCopy().firmwareVersion;
    // An empty version would make the label equal to the text shown without a pedal, and the
    // comparison below would then prove nothing.
    ASSERT_FALSE (firmware.empty());
    // The interface kind is checked against a fixed model name, the embedded kind against the name
    // the controller reports.
    const juce::String model =
        GetParam() == PedalProfile::Kind::interface ? juce::String ("UXA-3")
                                                    : juce::String (cc.controller().getDeviceName());
    runOnMessageThread (
        [&]
        {
            AboutComponent about;
            EXPECT_EQ (about.getDeviceModelLabel().getText(), "Device Model: " + model);
            EXPECT_EQ (about.getFirmwareVersionLabel().getText(), "Firmware Version: " + juce::String (firmware));
        });
}

INSTANTIATE_TEST_SUITE_P (Kinds, AboutComponentThreaded,
                          testing::Values (PedalProfile::Kind::interface, PedalProfile::Kind::embedded), kindName);

//==============================================================================
class DeviceSettingsThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
};

// Follows values both ways: pedal globals are seeded, read by the controller and shown by the
// dialog, then two choices travel back through the runner and are checked in the pedal and in the
// controller's own copy.
TEST_P (DeviceSettingsThreaded, OpensOnThePedalsValuesAndAChangeReachesThePedal)
{
    ConnectedController cc (GetParam());
    ASSERT_TRUE (cc.connected()) << cc.lastError;
    auto& pedal = cc.pedal();
    // Seeded before the requests below, because the dialog shows what those reads bring in. Global
    // 12 is the calibration (5 shows as 440 Hz, and 442 Hz is stored as 7), 13 the type, 14 the
    // flat setting, 17 the balance and 18 the gain; 16 and 19 are the two switches. None of the
    // chosen values is zero, so a value that was never read stands out.
    pedal.withState (
        [] (PedalResponder& r)
        {
            r.globals[12] = 5;
            r.globals[13] = 1;
            r.globals[14] = 2;
            r.globals[16] = 1;
            r.globals[17] = 30;
            r.globals[18] = 6;
            r.globals[19] = 1;
            return 0;
        });
    // What the handshake reads before the dialog can open: the capability word chooses the
    // message variant.
    for (auto code : {CommandCodes::supportPatchCode, CommandCodes::supportQmfCode, CommandCodes::fxGlobalDataCode,
                      CommandCodes::fxProductInfoCode})
        ASSERT_NE (cc.run (ConnectedController::request (code)), nullptr) << cc.lastError;
    // The same stored type 1 reads BASS in a list of two or GUITAR in a list of seven, depending
    // on this variant.
    const bool bass = cc.controller().getProductInfoCopy().tunerVariant != 0;

    // The runner lives outside the lambda and is declared before the dialog, so it outlasts the
    // dialog and can finish work the dialog handed over.
    std::unique_ptr<DeviceSequenceRunner> runner;
    std::unique_ptr<DeviceSettingsComponent> dialog;
    runOnMessageThread (
        [&]
        {
            runner = std::make_unique<DeviceSequenceRunner>();
            dialog = std::make_unique<DeviceSettingsComponent> (*runner);
            EXPECT_EQ (dialog->getCalibrationBox().getText(), "440 Hz");
            EXPECT_EQ (dialog->getTypeBox().getText(), bass ? "BASS" : "GUITAR");
            EXPECT_EQ (dialog->getTypeBox().getNumItems(), bass ? 2 : 7);
            EXPECT_EQ (dialog->getFlatBox().getText(), "b x2");
            EXPECT_TRUE (dialog->getMuteChoice().getToggleState());
            EXPECT_EQ (dialog->getMonitorBalanceSlider().getValue(), 30.0);
            EXPECT_EQ (dialog->getRecordingGainSlider().getValue(), 6.0);
            EXPECT_TRUE (dialog->getLoopbackSwitch().getToggleState());

            // CALIBRATION 442 Hz, then TYPE CHROMATIC (which resets FLAT), then the dialog closes
            // at once: what was chosen still reaches the pedal, in order.
            dialog->getCalibrationBox().setSelectedId (442, juce::sendNotificationSync);
            // Synchronous notification runs the change handler before setSelectedId returns. An
            // asynchronous one would still be pending when the dialog is destroyed on the next
            // line, and the choice would be lost. Item ids start at 1 while the pedal counts from
            // 0, so id 1 is stored as type 0.
            dialog->getTypeBox().setSelectedId (1, juce::sendNotificationSync);
            dialog.reset();
        });

    // Reads one global through withState on each call, so the wait below sees the pedal's current
    // value and not a copy taken earlier.
    const auto global = [&pedal] (int param)
    { return pedal.withState ([param] (PedalResponder& r) { return r.globals[param]; }); };
    // The seeded values were 5, 1 and 2, so none of the three conditions holds at the start.
    // Nothing sets global 14 directly: its change from 2 to 0 comes from the new type.
    EXPECT_TRUE (waitUntil ([&] { return global (12) == 7 && global (13) == 0 && global (14) == 0; }, waitMs))
        << "pedal holds 12 = " << global (12) << ", 13 = " << global (13) << ", 14 = " << global (14);
    const auto settings = cc.controller().getSettingsCopy();
    EXPECT_EQ (settings.tunerCalibration, 7);
    EXPECT_EQ (settings.tunerType, 0);
    EXPECT_EQ (settings.tunerFlat, 0);
    // Each protocol error is added as its own failure, so a broken exchange lists all of them.
    for (const auto& e : pedal.getProtocolErrors())
        ADD_FAILURE() << e;

    // Released on the message thread, where it was made, and only after the wait, since the
    // dialog's changes pass through it.
    runOnMessageThread ([&] { runner.reset(); });
}

INSTANTIATE_TEST_SUITE_P (Kinds, DeviceSettingsThreaded,
                          testing::Values (PedalProfile::Kind::interface, PedalProfile::Kind::embedded), kindName);

//==============================================================================
/** A progress panel inside a dialog window that is not on the screen, with its runner. */
struct PanelInWindow
{
    // Must run on the message thread, as it creates components. The size is set before
    // setContentOwned because its second argument makes the window fit itself to the content.
    PanelInWindow()
    {
        runner = std::make_unique<DeviceSequenceRunner>();
        auto* p = new SonxUpdaterProgressComponent (*runner);
        p->setSize (352, 124);
        window = std::make_unique<juce::DialogWindow> ("Firmware Updater", juce::Colours::black, true, false);
        window->setContentOwned (p, true);
        panel = p;
    }

    // The window goes first: it deletes the panel, which was given a reference to the runner.
    ~PanelInWindow()
    {
        window.reset();
        runner.reset();
    }

    std::unique_ptr<DeviceSequenceRunner> runner;
    std::unique_ptr<juce::DialogWindow> window;
    // Borrowed from the window, which owns the panel; it dangles once window is reset.
    SonxUpdaterProgressComponent* panel = nullptr;
};

// The bar occupies x 32 to 319 and y 75 to 90, 288 by 16 pixels. Its filled part is the written
// fraction times 0.9, and the pixel counts below follow from that.
TEST (SonxUpdaterProgressThreaded, PaintsTheBarAtNinetyPercentOfTheFractionAndOKOnlyAtTheEnd)
{
    testController();
    runOnMessageThread (
        []
        {
            PanelInWindow w;
            auto& panel = *w.panel;
            const juce::Colour filled (33, 145, 175), rest (30, 97, 134);
            const auto snapshot = [&] { return panel.createComponentSnapshot (panel.getLocalBounds()); };

            EXPECT_EQ (panel.getState().getStatusText(), "Downloading...");
            EXPECT_FALSE (panel.getOkButton().isVisible());
            auto image = snapshot();
            // The strip covers y 70 to 99 over the full width, which includes every row of the
            // bar, so a sum of zero rules out both of its colours.
            EXPECT_EQ (
                countColour (image, {0, 70, 352, 30}, filled, 2) + countColour (image, {0, 70, 352, 30}, rest, 2), 0)
                << "no bar while downloading";

            // Half written: 45 % of the 288-pixel bar filled (129.6 pixels) and 55 % left
            // (158.4), each width truncated.
            panel.firmwareUpdateProgress (1, 0.5f);
            image = snapshot();
            EXPECT_EQ (countColour (image, {32, 75, 129, 16}, filled, 2), 129 * 16);
            // The unfilled part starts where the filled part ends, at 32 + 129 = 161.
            EXPECT_EQ (countColour (image, {161, 75, 158, 16}, rest, 2), 158 * 16);
            // These four pixels lie just outside the bar on each side. The right one is at 319,
            // not 320, because truncating both parts leaves them 287 pixels wide together: 161 +
            // 158 = 319.
            EXPECT_EQ (image.getPixelAt (31, 80), juce::Colour (28, 32, 38));
            EXPECT_EQ (image.getPixelAt (319, 80), juce::Colour (28, 32, 38));
            EXPECT_EQ (image.getPixelAt (100, 74), juce::Colour (28, 32, 38));
            EXPECT_EQ (image.getPixelAt (100, 91), juce::Colour (28, 32, 38));
            EXPECT_FALSE (panel.getOkButton().isVisible());

            // All written: 90 %, never full.
            panel.firmwareUpdateProgress (1, 1.0f);
            image = snapshot();
            // 0.9 x 288 = 259.2 gives 259 filled columns and the remaining 28.8 gives 28, so one
            // column of the 288 shows neither colour.
            EXPECT_EQ (countColour (image, {32, 75, 288, 16}, filled, 2), 259 * 16);
            EXPECT_EQ (countColour (image, {32, 75, 288, 16}, rest, 2), 28 * 16);

            panel.firmwareUpdateProgress (2, 1.0f);
            image = snapshot();
            EXPECT_EQ (panel.getState().getStatusText(), "Complete! Please restart the device.");
            // The strip ends at y 80, above the OK button at y 82, yet still crosses the bar's
            // upper rows, so a leftover bar would be counted.
            EXPECT_EQ (countColour (image, {0, 60, 352, 20}, filled, 2), 0) << "no bar after the end";
            EXPECT_TRUE (panel.getOkButton().isVisible());
            // The button is centred: (352 - 44) / 2 = 154.
            EXPECT_EQ (panel.getOkButton().getBounds(), juce::Rectangle<int> (154, 82, 44, 26));
            EXPECT_EQ (panel.getOkButton().getButtonText(), "OK");
            EXPECT_GT (countColour (image, {0, 14, 352, 26}, juce::Colour (212, 236, 243), 24), 20) << "the status";
        });
}

// Sends notices from the test's thread through the controller's delegate, so they have to cross to
// the message thread before the panel shows them.
TEST (SonxUpdaterProgressThreaded, TheControllersNoticesArriveInOrderAndNoneAfterTheEndOrThePanel)
{
    auto& sonx = testController();
    std::unique_ptr<PanelInWindow> w;
    runOnMessageThread ([&] { w = std::make_unique<PanelInWindow>(); });

    // Status and fraction are captured by value, so each notice carries its own numbers.
    const auto announce = [&sonx] (int status, float fraction)
    { sonx.callSync ([=] (SonorixDeviceDelegate*& l) { l->firmwareUpdateProgress (status, fraction); }); };
    announce (0, 0.0f);
    announce (1, 0.25f);
    announce (1, 0.5f);
    announce (2, 1.0f);
    announce (3, 0.0f); // after the end: changes nothing
    announce (1, 0.75f);
    // Lets the message thread work through what the notices queued. Without it the checks could
    // run while the panel is still at an earlier notice.
    ASSERT_TRUE (flushMessageThread());
    runOnMessageThread (
        [&]
        {
            // This text also proves the order: had the failure (3) been applied before the
            // completion (2), the panel would have stopped at the error text.
            EXPECT_EQ (w->panel->getState().getStatusText(), "Complete! Please restart the device.");
            EXPECT_EQ (w->panel->getState().getProgress(), FirmwareProgressState::endMark);
            EXPECT_TRUE (w->panel->getOkButton().isVisible());
            w.reset();
        });

    // The panel is gone: a notice reaches nobody.
    announce (3, 0.0f);
    // Anything still queued for the deleted panel would run during this flush, while the test can
    // still catch it.
    EXPECT_TRUE (flushMessageThread());
}

// Checks that dismiss hands the disconnection to the runner and returns at once, with the pedal
// made slow enough to tell the two apart.
TEST (SonxUpdaterProgressThreaded, OKLetsGoOfThePedalWithoutHoldingTheMessageThread)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected()) << cc.lastError;
    // The pedal is slow to leave its mode: the disconnection takes at least this long.
    constexpr int slowMs = 600;
    // Has to be in place before OK is pressed, because the delay applies to the message that
    // leaves sync mode.
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::delay, MessageTemplates::exitSyncMode, slowMs));

    std::unique_ptr<PanelInWindow> w;
    runOnMessageThread ([&] { w = std::make_unique<PanelInWindow>(); });
    double took = 0;
    // The lambda writes took and the test reads it right afterwards, so this relies on
    // runOnMessageThread returning only once the lambda has finished.
    runOnMessageThread (
        [&]
        {
            EXPECT_FALSE (w->panel->dismiss()) << "nothing before the end";
            // A failure (3) counts as an end just as a completion (2) does, so OK is accepted from
            // here on.
            w->panel->firmwareUpdateProgress (3, 0.0f);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            EXPECT_TRUE (w->panel->dismiss());
            took = juce::Time::getMillisecondCounterHiRes() - start;
            EXPECT_FALSE (w->panel->dismiss()) << "a second press posts nothing more";
        });
    // Half the delay, 300 ms, leaves room for a slow machine while a call that waited for the
    // pedal would take 600 ms or more.
    EXPECT_LT (took, slowMs / 2) << "the message thread did not wait for the pedal";
    // Depends on being reached within the 600 ms delay; this is why it comes before the wait and
    // not after it.
    EXPECT_NE (cc.controller().getState(), DeviceState::Disconnected) << "still leaving the pedal";

    EXPECT_TRUE (waitUntil ([&] { return cc.controller().getState() == DeviceState::Disconnected; }, waitMs));
    EXPECT_TRUE (cc.pedal().getProtocolErrors().empty());
    // The panel stays alive until the disconnection is over, then is destroyed on the message
    // thread.
    runOnMessageThread ([&] { w.reset(); });
}

TEST (SonxUpdaterProgressThreaded, WithoutADialogWindowOKDoesNothing)
{
    testController();
    runOnMessageThread (
        []
        {
            // Declared before the panel so that it is destroyed after it.
            DeviceSequenceRunner runner;
            SonxUpdaterProgressComponent panel (runner);
            // The end is reached first, so the lack of a dialog window is the only reason left for
            // dismiss to refuse.
            panel.firmwareUpdateProgress (2, 1.0f);
            EXPECT_FALSE (panel.dismiss());
            // A timeout of zero gives posted work no time to finish, so it cannot hide behind a
            // wait.
            EXPECT_TRUE (runner.waitUntilIdle (0)) << "nothing was posted";
        });
}
} // namespace
