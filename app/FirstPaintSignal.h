#pragma once

#include <juce_events/juce_events.h>

/** What a window does at its first paint when the environment asks for it, so that a start-up
    measurement sees when the window first shows: with SONORIX_FIRST_PAINT set to "log" the line
    "first paint" goes to the standard output at the end of the window's first paint; with
    "quit" the line goes out and the application is then asked to quit (the system's quit
    request, so the program ends through its own quit path). Anything else, or no variable:
    nothing. Message thread. */
class FirstPaintSignal
{
public:
    /** The environment variable read. */
    static constexpr const char* variable = "SONORIX_FIRST_PAINT";

    /** The line written. */
    static constexpr const char* line = "first paint";

    /** What the variable asks for. */
    enum class Mode
    {
        none,
        log,
        quit
    };

    /** The mode for a value of the variable. Pure. */
    static Mode modeFor (const juce::String& value);

    /** Reads the variable once, when constructed. */
    FirstPaintSignal();

    /** Call at the end of every paint of the window: acts on the first call only. */
    void painted();

private:
    const Mode mode;
    bool done = false;
};
