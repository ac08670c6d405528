/*
 * Turns taps and typed text into a tempo within one shared range, and converts between a tempo and
 * its label text.
 */
#include "editor/TempoRules.h"

#include <cmath>

TapTempo::TapTempo (Clock c) : clock (std::move (c))
{
    if (!clock)
        clock = [] { return (int64_t)juce::Time::currentTimeMillis(); };
}

std::optional<int> TapTempo::tap()
{
    const int64_t now = clock();
    const auto bpm = bpmForInterval (now - lastTapTime);
    // Stored even when the interval gave no tempo, so a long pause spoils one tap only.
    lastTapTime = now;
    return bpm;
}

std::optional<int> TapTempo::bpmForInterval (int64_t intervalMs)
{
    if (intervalMs <= 0)
        return std::nullopt;

    const double bpm = 60000.0 / (double)intervalMs;

    // Limits are inclusive: 1500 ms gives 40 and 240 ms gives 250.
    if (!(bpm >= minimumBpm && bpm <= maximumBpm))
        return std::nullopt;

    return (int)bpm;
}

std::optional<TypedTempo> TypedTempo::parse (const juce::String& text)
{
    const double v = text.getDoubleValue();

    // Written as a negation so that NaN is refused too.
    if (!(v >= TapTempo::minimumBpm && v <= TapTempo::maximumBpm))
        return std::nullopt;

    // The two can differ: 121.5 sends 121 and shows 122.
    return TypedTempo{(int)v, (int)std::nearbyint (v)};
}

juce::String bpmLabelText (int bpm)
{
    return juce::String (bpm) + " " + "BPM";
}

juce::String bpmEditorText (const juce::String& labelText)
{
    return labelText.endsWith (" BPM") ? labelText.dropLastCharacters (4) : labelText;
}
