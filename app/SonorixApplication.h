#pragma once

#include "app/ControllerStartup.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: starts the program, owns the main window, quits cleanly. */
class SonorixApplication : public juce::JUCEApplication
{
public:
    SonorixApplication() = default;

    const juce::String getApplicationName() override { return "QORV Sonorix"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<ControllerStartup> controllerStartup; // until the main content takes this over
    std::unique_ptr<juce::DocumentWindow> mainWindow;
};
