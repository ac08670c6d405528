#pragma once

#include "app/MainWindow.h"
#include "app/QuitSignalWatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The application object that the framework's runner drives: one instance, the settings and
    the language at start, the main window, and a quit that waits for open dialogs to close.
    Everything runs on the message thread. */
class SonorixApplication : public juce::JUCEApplication
{
public:
    /** Makes the main window's content. */
    using ContentFactory = std::function<std::unique_ptr<juce::Component>()>;

    SonorixApplication() = default;

    /** Closes the settings and deletes the main window if shutdown has not. */
    ~SonorixApplication() override;

    /** "QORV Sonorix". */
    const juce::String getApplicationName() override { return "QORV Sonorix"; }

    /** "6.0.0.94". */
    const juce::String getApplicationVersion() override { return "6.0.0.94"; }

    /** False: a second launch hands its command line to the running instance and ends. */
    bool moreThanOneInstanceAllowed() override { return false; }

    /** Takes over the settings object, applies the language, opens the main window and starts
        the work that reaches a pedal. The command line is not used. */
    void initialise (const juce::String& commandLine) override;

    /** Deletes the main window (stopping the controller and the server connection), then saves
        and closes the settings. */
    void shutdown() override;

    /** Does nothing: the running instance carries on unchanged. */
    void anotherInstanceStarted (const juce::String&) override {}

    /** Cancels every modal component; when one was open, tries again 200 ms later
        (AsyncQuitRetrier). Then shuts the main content's controller down and, while its
        connection work has not ended, tries again every 50 ms (at most quitWorkLimitMs in all,
        never blocking the message thread); then ends the message loop. Also reached by the
        window's close button, the Quit command, SIGTERM and SIGINT. */
    void systemRequestedQuit() override;

    /** Replaces what the main window holds (an empty 1280 x 700 component by default). For
        programs built on this application, before the framework starts it. */
    static void setContentFactory (ContentFactory factory);

    /** The interval of the quit retries while dialogs keep opening. */
    static constexpr int quitRetryIntervalMs = 200;

    /** The interval of the quit retries while the controller's connection work ends, and the
        longest the quit waits for it. */
    static constexpr int quitWorkRetryIntervalMs = 50;
    static constexpr int quitWorkLimitMs = 3000;

private:
    class AsyncQuitRetrier;

    std::unique_ptr<MainWindow> mainWindow;
    juce::ApplicationProperties* settings = nullptr; // the process-wide one, from initialise to shutdown
    double quitWorkStartedMs = 0;                    // when the quit began waiting for the controller's work
    std::unique_ptr<QuitSignalWatcher> quitSignals;
};

/** The framework's default sans-serif family name: "Arial Unicode MS" when the settings'
    "language" is "ja", else "Lucida Grande". Any thread. */
juce::String getSansSerifFontName();

/** The default serif family name: "Arial Unicode MS" for "ja", else "Times New Roman". */
juce::String getSerifFontName();

/** The default monospaced family name: "Arial Unicode MS" for "ja", else "Menlo". */
juce::String getMonospacedFontName();
