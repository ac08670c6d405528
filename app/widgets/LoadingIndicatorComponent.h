#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The spinning busy indicator: a short grey arc that turns 0.1 radian every 25 ms while the
    component is visible. Message thread only. */
class LoadingIndicatorComponent : public juce::Component, private juce::Timer
{
public:
    LoadingIndicatorComponent();
    ~LoadingIndicatorComponent() override;

    /** Stops the timer when hidden; starts it (25 ms) when shown. */
    void visibilityChanged() override;

    /** The arc from the angle to the angle + 0.1, stroked 8 pixels wide; no background. */
    void paint (juce::Graphics& g) override;

    /** The current angle in radians (0 at construction, never wrapped). */
    float getAngle() const { return angle; }

    /** Whether the arc is turning. */
    bool isTurning() const { return isTimerRunning(); }

    /** The period of the turning. */
    static constexpr int periodMs = 25;

private:
    void timerCallback() override;

    float angle = 0.0f;
};
