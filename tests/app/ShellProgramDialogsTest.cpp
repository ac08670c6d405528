// The About, Preferences, Device Settings and firmware progress dialogs in real windows on the
// X display, inside the test process: each opens modal with its title and size, takes keys and
// clicks as a user gives them (xdotool), and the language choice shows the restart notice over
// the Preferences. Skipped without a display or xdotool. With SONORIX_SCREENSHOTS naming a
// folder, each state is also saved there as a screenshot of the display.
#include "app/AboutComponent.h"
#include "app/DeviceSequenceRunner.h"
#include "app/DeviceSettingsComponent.h"
#include "app/SettingsComponent.h"
#include "app/SonorixLookAndFeel.h"
#include "app/SonxDialogComponent.h"
#include "app/SonxUpdaterProgressComponent.h"
#include "support/ConnectedController.h"
#include "support/LaunchedProgram.h"
#include "support/MessageThread.h"
#include "support/TestEnvironment.h"

#include "controller/CommandCodes.h"
#include "device/AppProperties.h"
#include "device/SharedConstants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
using namespace sonorix::test;
// Limit in milliseconds shared by the waits below; a condition that never comes true holds a test
// up for this long before it fails.
constexpr int waitMs = 5000;

std::string run (const std::string& command)
{
    return runCommand (command);
}

// The tests run on the test thread and enter the message thread for each look at a JUCE component,
// while xdotool sends input from outside through the X server. Input therefore arrives some time
// after the command returns, which is why results are mostly polled with waitUntil and not read
// once.
class ShellProgramDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        // An empty DISPLAY counts as unset.
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display";
        // "command -v" prints something only when it finds the tool, so empty output means that
        // xdotool is absent.
        if (run ("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is missing (scripts/setup.sh installs it)";

        auto* user = getAppProperties().getUserSettings();
        // Kept beside the value because getValue also gives an empty string for a missing key; the
        // flag tells "not set" from "set to nothing". Both are read before the line that forces
        // English.
        hadLanguage = user->containsKey (SettingsKeys::language);
        previousLanguage = user->getValue (SettingsKeys::language);
        user->setValue (SettingsKeys::language, "en");

        // As the main window does: the program's look-and-feel draws every dialog.
        runOnMessageThread ([] { juce::LookAndFeel::setDefaultLookAndFeel (&SonorixLookAndFeel::getInstance()); });
    }

    void TearDown() override
    {
        runOnMessageThread (
            [this]
            {
                // Cancelling only starts the closing: the modal components go away through later
                // messages, so the count is polled after this block and not inside it.
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                // The translation table and the default look-and-feel belong to the whole process,
                // so they are put back to JUCE's own here; otherwise later tests would inherit
                // them.
                juce::LocalisedStrings::setCurrentMappings (nullptr);
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
                auto* user = getAppProperties().getUserSettings();
                if (hadLanguage)
                    user->setValue (SettingsKeys::language, previousLanguage);
                else
                    user->removeValue (SettingsKeys::language);
            });
        // The runner goes last, since the device settings and firmware panels are built with a
        // reference to it and may use it until they have closed.
        waitUntil ([] { return modalCount() == 0; }, waitMs);
        if (runner != nullptr)
            runOnMessageThread ([this] { runner.reset(); });
    }

    // Counts the stacked modal components: 0 when everything is closed, 1 for a dialog alone, 2
    // for a dialog with an alert over it.
    static int modalCount()
    {
        int n = 0;
        runOnMessageThread ([&] { n = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
        return n;
    }

    /** The top modal window, its title, its content's size and its position on the screen. */
    struct Top
    {
        juce::String title;
        juce::Rectangle<int> contentOnScreen;
        juce::String text; // an alert's message
        // The close button and resizing default to true, the opposite of what the tests expect, so
        // a Top filled from no dialog at all fails those checks instead of passing them.
        bool isDialog = false, isAlert = false, hasCloseButton = true, resizable = true;
        int titleBarHeight = 0;
    };

    // Copies what the tests need into plain values during one visit to the message thread, so
    // callers never hold a component that may close meanwhile. With nothing modal, the result
    // keeps its defaults and an empty title.
    static Top top()
    {
        Top t;
        runOnMessageThread (
            [&]
            {
                auto* modal = juce::Component::getCurrentlyModalComponent();
                if (modal == nullptr)
                    return;
                t.title = modal->getName();
                if (auto* dialog = dynamic_cast<juce::DialogWindow*> (modal))
                {
                    t.isDialog = true;
                    t.contentOnScreen = dialog->getContentComponent()->getScreenBounds();
                    t.hasCloseButton = dialog->getCloseButton() != nullptr;
                    t.resizable = dialog->isResizable();
                    t.titleBarHeight = dialog->getTitleBarHeight();
                }
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal))
                {
                    t.isAlert = true;
                    // The window's description is its title, ". " and its message.
                    t.text = alert->getDescription().fromFirstOccurrenceOf (alert->getName() + ". ", false, false);
                    // For an alert this is the whole window, not an inner content component as for
                    // a dialog.
                    t.contentOnScreen = alert->getScreenBounds();
                }
            });
        return t;
    }

    /** Focuses the window of the top modal component and sends keys to it. */
    static void key (const std::string& keys)
    {
        juce::String id;
        runOnMessageThread (
            [&]
            {
                // Under X11 the native handle is the window's id, which xdotool takes as a decimal
                // number. A modal component without a peer has no window yet and leaves id empty.
                if (auto* modal = juce::Component::getCurrentlyModalComponent())
                    if (auto* peer = modal->getPeer())
                        id = juce::String ((juce::pointer_sized_uint)peer->getNativeHandle());
            });
        // A failed assertion here returns from key() only; the calling test carries on to its next
        // check.
        ASSERT_TRUE (id.isNotEmpty()) << "no modal window on the screen";
        // The keys go to whichever window has the focus, so the focus is moved first, and --sync
        // waits for that before the first key is sent.
        run ("xdotool windowfocus --sync " + id.toStdString() + " key --delay 50 " + keys);
        flushMessageThread();
    }

    // The position is in screen pixels and no window is named, so the click lands on whatever is
    // topmost there. The pause gives the X event time to arrive before the message thread is
    // flushed.
    static void click (juce::Point<int> onScreen)
    {
        run ("xdotool mousemove --sync " + std::to_string (onScreen.x) + " " + std::to_string (onScreen.y) +
             " click 1");
        juce::Thread::sleep (100);
        flushMessageThread();
    }

    /** Saves the display as name.png in SONORIX_SCREENSHOTS, when that is set. */
    static void screenshot (const std::string& name)
    {
        // An empty folder name is treated like an unset one, and no picture is taken.
        const char* folder = std::getenv ("SONORIX_SCREENSHOTS");
        if (folder == nullptr || *folder == 0)
            return;
        flushMessageThread();
        juce::Thread::sleep (300); // the window's first paint
        // import is ImageMagick's capture tool; "-window root" takes the whole display, so stacked
        // dialogs appear together.
        run ("import -window root '" + std::string (folder) + "/" + name + ".png'");
    }

    /** Waits until the window of the top modal component is mapped, so keys and clicks reach it. */
    static bool waitForWindow (const juce::String& title)
    {
        return waitUntil (
            [&]
            {
                // The title is compared first, inside the process, so xdotool is started only once
                // the right component is modal. That alone is not enough: a component can be modal
                // before its window is mapped.
                const auto t = top();
                return t.title == title && !run ("xdotool search --onlyvisible --pid " + std::to_string (getpid()) +
                                                 " --name '^" + title.toStdString() + "$'")
                                                .empty();
            },
            waitMs);
    }

    // Made on the message thread by the tests whose dialogs need it, and null in the others. It
    // belongs to the fixture and not to a test body so that it outlives dialogs that a failed
    // assertion leaves open.
    std::unique_ptr<DeviceSequenceRunner> runner;

private:
    bool hadLanguage = false;
    juce::String previousLanguage;
};

TEST_F (ShellProgramDialogs, AboutOpensModalAtItsSizeAndEscapeClosesIt)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected()) << cc.lastError;
    runOnMessageThread ([] { SonxDialogComponent::show (new AboutComponent(), "About", 700, 400); });
    ASSERT_TRUE (waitForWindow ("About"));

    const auto t = top();
    EXPECT_TRUE (t.isDialog);
    // The 700 by 400 passed to show() is expected of the content alone; the 24-pixel title bar
    // comes on top of it.
    EXPECT_EQ (t.contentOnScreen.getWidth(), 700);
    EXPECT_EQ (t.contentOnScreen.getHeight(), 400);
    EXPECT_FALSE (t.hasCloseButton);
    EXPECT_FALSE (t.resizable);
    EXPECT_EQ (t.titleBarHeight, 24);
    screenshot ("about-interface");

    key ("Escape");
    EXPECT_TRUE (waitUntil ([] { return modalCount() == 0; }, waitMs)) << "Escape closes About";
}

TEST_F (ShellProgramDialogs, ALanguageChoiceWritesTheSettingAndShowsTheRestartNoticeOverThePreferences)
{
    runOnMessageThread ([] { SonxDialogComponent::show (new SettingsComponent(), "Preferences", 535, 350); });
    ASSERT_TRUE (waitForWindow ("Preferences"));
    // Kept for both clicks below: while the notice is up, top() describes the alert and not the
    // Preferences.
    const auto prefs = top();
    EXPECT_EQ (prefs.contentOnScreen.getWidth(), 535);
    EXPECT_EQ (prefs.contentOnScreen.getHeight(), 350);
    screenshot ("preferences");

    // "Japanese" at (198, 215, 160, 22): its radio mark sits at the left of the box.
    click (prefs.contentOnScreen.getPosition() + juce::Point<int> (198 + 12, 215 + 11));
    // Two modal components mean that the Preferences stayed open beneath the notice. top() is
    // asked only once the count is right.
    ASSERT_TRUE (waitUntil ([] { return modalCount() == 2 && top().isAlert; }, waitMs)) << "the restart notice";
    auto notice = top();
    EXPECT_EQ (notice.title, SettingsComponent::restartNoticeTitle());
    EXPECT_EQ (notice.text, SettingsComponent::restartNoticeText());
    // Checked while the notice is still open: the choice is stored at once and does not wait for
    // the notice to be dismissed.
    EXPECT_EQ (getAppProperties().getUserSettings()->getValue (SettingsKeys::language), "ja");
    screenshot ("preferences-restart-notice");

    key ("Return");
    ASSERT_TRUE (waitUntil ([] { return modalCount() == 1; }, waitMs)) << "Return closes the notice only";
    EXPECT_EQ (top().title, "Preferences");

    // Back to English: the table goes, so the notice is in English.
    click (prefs.contentOnScreen.getPosition() + juce::Point<int> (68 + 12, 215 + 11));
    ASSERT_TRUE (waitUntil ([] { return modalCount() == 2 && top().isAlert; }, waitMs));
    notice = top();
    // Literal text here, unlike the first notice, whose expected text comes from SettingsComponent
    // and so could follow the language in use. A translation table still installed would show up
    // as a mismatch.
    EXPECT_EQ (notice.title, "Language");
    EXPECT_EQ (notice.text, "Changing language requires application restart to take affect");
    EXPECT_EQ (getAppProperties().getUserSettings()->getValue (SettingsKeys::language), "en");
    key ("Return");
    ASSERT_TRUE (waitUntil ([] { return modalCount() == 1; }, waitMs));

    key ("Escape");
    EXPECT_TRUE (waitUntil ([] { return modalCount() == 0; }, waitMs)) << "Escape closes the Preferences";
}

TEST_F (ShellProgramDialogs, DeviceSettingsOpensForEitherKindAndEscapeClosesIt)
{
    for (auto kind : {PedalProfile::Kind::interface, PedalProfile::Kind::embedded})
    {
        const std::string name = kind == PedalProfile::Kind::interface ? "interface" : "embedded";
        // A new controller for each pass, destroyed at its end, so the dialog has to be closed and
        // the runner idle before the loop goes round.
        ConnectedController cc (kind);
        ASSERT_TRUE (cc.connected()) << cc.lastError;
        // Set before the requests and the dialog, so that whatever reads these globals afterwards
        // finds these values.
        cc.pedal().withState (
            [] (PedalResponder& r)
            {
                r.globals[12] = 5;
                r.globals[13] = 1;
                r.globals[18] = 6;
                return 0;
            });
        // What the handshake reads before the dialog can open: the capability word chooses the
        // message variant.
        for (auto code : {CommandCodes::supportPatchCode, CommandCodes::supportQmfCode, CommandCodes::fxGlobalDataCode,
                          CommandCodes::fxProductInfoCode})
            ASSERT_NE (cc.run (ConnectedController::request (code)), nullptr) << cc.lastError;

        runOnMessageThread (
            [this]
            {
                // Only the first pass creates the runner; the second dialog reuses it.
                if (runner == nullptr)
                    runner = std::make_unique<DeviceSequenceRunner>();
                SonxDialogComponent::show (new DeviceSettingsComponent (*runner), "Device Settings", 535, 475);
            });
        ASSERT_TRUE (waitForWindow ("Device Settings")) << name;
        const auto t = top();
        EXPECT_EQ (t.contentOnScreen.getWidth(), 535) << name;
        EXPECT_EQ (t.contentOnScreen.getHeight(), 475) << name;
        screenshot ("device-settings-" + name);

        key ("Escape");
        EXPECT_TRUE (waitUntil ([] { return modalCount() == 0; }, waitMs)) << name;
        // Waits for sequences still in progress, so that none is running when cc goes out of scope
        // at the end of this pass.
        runOnMessageThread ([this] { runner->waitUntilIdle (waitMs); });
    }
}

TEST_F (ShellProgramDialogs, TheFirmwarePanelIgnoresEscapeUntilTheEndThenEscapeTakesOKsPath)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected()) << cc.lastError;
    // Used only to feed progress while the panel is up; after the key or click that closes it, the
    // pointer is not touched again.
    SonxUpdaterProgressComponent* panel = nullptr;
    runOnMessageThread (
        [&]
        {
            runner = std::make_unique<DeviceSequenceRunner>();
            panel = new SonxUpdaterProgressComponent (*runner);
            SonxUpdaterProgressComponent::show (panel);
        });
    ASSERT_TRUE (waitForWindow ("Firmware Updater"));
    auto t = top();
    EXPECT_EQ (t.contentOnScreen.getWidth(), 352);
    EXPECT_EQ (t.contentOnScreen.getHeight(), 124);
    EXPECT_FALSE (t.hasCloseButton);
    EXPECT_EQ (t.titleBarHeight, 24);
    screenshot ("firmware-downloading");

    // The test plays the updater's part by calling the progress callback itself: 1 with 0.5 is
    // halfway through writing, 2 with 1.0 is the finished update, and the next test uses 3 for a
    // failed one.
    runOnMessageThread ([&] { panel->firmwareUpdateProgress (1, 0.5f); });
    key ("Escape");
    // A fixed pause, because the expected outcome is that nothing happens and there is no change
    // to poll for; a panel that wrongly closed would have 200 ms to do so.
    juce::Thread::sleep (200);
    EXPECT_EQ (modalCount(), 1) << "Escape in the middle of the update leaves the panel up";
    EXPECT_EQ (cc.controller().getState(), DeviceState::Connected) << "and the pedal connected";
    screenshot ("firmware-writing");

    runOnMessageThread ([&] { panel->firmwareUpdateProgress (2, 1.0f); });
    screenshot ("firmware-complete");
    key ("Escape");
    EXPECT_TRUE (waitUntil ([] { return modalCount() == 0; }, waitMs)) << "Escape closes after the end";
    // Polled separately from the closing, as the controller may reach Disconnected only after the
    // panel has gone.
    EXPECT_TRUE (waitUntil ([&] { return cc.controller().getState() == DeviceState::Disconnected; }, waitMs))
        << "and lets go of the pedal";
}

TEST_F (ShellProgramDialogs, TheFirmwarePanelsOKClickClosesItAndLetsGoOfThePedal)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected()) << cc.lastError;
    SonxUpdaterProgressComponent* panel = nullptr;
    runOnMessageThread (
        [&]
        {
            runner = std::make_unique<DeviceSequenceRunner>();
            panel = new SonxUpdaterProgressComponent (*runner);
            SonxUpdaterProgressComponent::show (panel);
        });
    ASSERT_TRUE (waitForWindow ("Firmware Updater"));
    // Takes the failure ending, so together with the previous test both outcomes are shown to let
    // the user out, here by mouse instead of keyboard.
    runOnMessageThread ([&] { panel->firmwareUpdateProgress (3, 0.0f); });
    screenshot ("firmware-failed");

    const auto t = top();
    // With content of 352 by 124, x = 176 is half the width, and y = 95 lies 13 below 124 - 42 =
    // 82.
    click (t.contentOnScreen.getPosition() + juce::Point<int> (176, 95)); // OK, centred, 42 above the bottom
    EXPECT_TRUE (waitUntil ([] { return modalCount() == 0; }, waitMs));
    EXPECT_TRUE (waitUntil ([&] { return cc.controller().getState() == DeviceState::Disconnected; }, waitMs));
}
} // namespace
