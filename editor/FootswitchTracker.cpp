/*
 * Turns footswitch presses and releases into events, timing presses with a replaceable clock.
 */
#include "editor/FootswitchTracker.h"

#include <juce_core/juce_core.h>

FootswitchTracker::FootswitchTracker (Clock c)
{
    setClock (std::move (c));
}

void FootswitchTracker::setClock (Clock c)
{
    clock = c ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounter(); });
}

FootswitchTracker::Event FootswitchTracker::click (bool mouseDown)
{
    const uint32_t t = clock();

    // Unsigned subtraction survives the counter's wrap: presses at 4294967290 and 5 are 11 ms
    // apart.
    if (mouseDown && (uint32_t)(t - lastPressTime) < doublePressMs)
        return {2, false};

    if (mouseDown)
        lastPressTime = t;

    return {mouseDown ? 1u : 0u, true};
}
