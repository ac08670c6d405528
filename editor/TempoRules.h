#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

/** The page's tempo rules: the tap tempo with its clock, the typed tempo and the label text.
    Plain values; the tap tempo is for one thread (the message thread on the page). */
class TapTempo
{
public:
    /** Milliseconds of some steady clock. */
    using Clock = std::function<int64_t()>;

    /** A tap tempo on the clock (the framework's current time when empty). */
    explicit TapTempo (Clock clock = {});

    /** A press: the tempo of the interval since the previous press (the first press measures
        from 0), when it lies in 40 .. 250 BPM, truncated to whole BPM; nothing otherwise. The
        press becomes the reference for the next one either way. */
    std::optional<int> tap();

    /** The tempo for an interval in milliseconds, when it lies in 40 .. 250 BPM (truncated);
        nothing for a zero or negative interval. Pure. */
    static std::optional<int> bpmForInterval (int64_t intervalMs);

    int64_t getLastTapTime() const noexcept { return lastTapTime; }

    static constexpr double minimumBpm = 40.0;
    static constexpr double maximumBpm = 250.0;

private:
    Clock clock;
    int64_t lastTapTime = 0;
};

/** A tempo typed into the page's tempo label. */
struct TypedTempo
{
    int sent = 0;  // what the pedal is sent: the number truncated
    int shown = 0; // what the label shows: the number rounded, halves to even

    /** The leading number of the text (0 when there is none), when it lies in 40 .. 250. */
    static std::optional<TypedTempo> parse (const juce::String& text);
};

/** The tempo label's text: the number, a space and "BPM". */
juce::String bpmLabelText (int bpm);

/** The text the tempo editor starts with: the label's text without its " BPM". */
juce::String bpmEditorText (const juce::String& labelText);
