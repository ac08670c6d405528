/*
 * Reports a window's first paint on the standard output and can then ask the application to quit,
 * as chosen by a mode fixed at construction.
 */
#include "app/FirstPaintSignal.h"

#include <cstdio>

FirstPaintSignal::Mode FirstPaintSignal::modeFor (const juce::String& value)
{
    if (value == "log")
        return Mode::log;
    if (value == "quit")
        return Mode::quit;
    return Mode::none;
}

FirstPaintSignal::FirstPaintSignal() : mode (modeFor (juce::SystemStats::getEnvironmentVariable (variable, {}))) {}

void FirstPaintSignal::painted()
{
    if (done || mode == Mode::none)
        return;
    done = true;

    std::printf ("%s\n", line);
    // Output to a pipe is buffered, so without the flush a reader would see the line late.
    std::fflush (stdout);

    // Posted, so the quit request runs after this paint has returned.
    if (mode == Mode::quit)
        juce::MessageManager::callAsync (
            []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
}
