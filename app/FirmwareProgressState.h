#pragma once

#include <juce_core/juce_core.h>

/** What the firmware progress panel shows, driven by the controller's firmwareUpdateProgress
    notices: the status line and the bar's fraction, with 2 marking the end. Once the update
    has ended (finished or failed), later notices change nothing. Pure; one thread at a time. */
class FirmwareProgressState
{
public:
    /** The notices' statuses. */
    enum Status : int
    {
        started = 0,
        writing = 1,
        finished = 2,
        failed = 3
    };

    /** The progress value that marks the end. */
    static constexpr float endMark = 2.0f;

    /** "Downloading..." (translated) and no bar. */
    FirmwareProgressState();

    /** Applies one notice; true when it changed what is shown. Writing shows fraction x 0.9;
        finished and failed show their text and end the update; status 0, unknown statuses and
        anything after the end change nothing. */
    bool apply (int status, float fraction);

    /** The status line (translated when it was set). */
    const juce::String& getStatusText() const noexcept { return statusText; }

    /** -1 at first, 0..0.9 while writing, endMark after the end. */
    float getProgress() const noexcept { return progress; }

    /** The bar is drawn (0 <= progress <= 1). */
    bool showsBar() const noexcept { return progress >= 0.0f && progress <= 1.0f; }

    /** The update has ended: OK is offered. */
    bool hasEnded() const noexcept { return progress == endMark; }

private:
    juce::String statusText;
    float progress = -1.0f;
};
