#pragma once

#include <cstdint>
#include <functional>

/** The effect pedal's footswitch as the pedal's momentary switch: which state each click of
    the on-screen switch sends (1 pressed, 0 released, 2 a second press within 500 ms of the
    last single press), over an injected millisecond clock.

    Message thread (the pedal's button callbacks).
*/
class FootswitchTracker
{
public:
    /** A second press sooner than this after the last single press is a double press. */
    static constexpr uint32_t doublePressMs = 500;

    /** The state a click sends, and whether the pedal repaints. */
    struct Event
    {
        uint32_t state = 0;
        bool repaint = false;
    };

    /** A millisecond counter; wraps like juce::Time::getMillisecondCounter. */
    using Clock = std::function<uint32_t()>;

    /** With the system's millisecond counter unless a clock is given. */
    explicit FootswitchTracker (Clock clock = {});

    /** Replaces the clock (tests). */
    void setClock (Clock clock);

    /** A click of the switch: a press when the mouse button is down, else a release. */
    Event click (bool mouseDown);

    /** The counter of the last single press (0 before the first). */
    uint32_t getLastPressTime() const noexcept { return lastPressTime; }

private:
    Clock clock;
    uint32_t lastPressTime = 0;
};
