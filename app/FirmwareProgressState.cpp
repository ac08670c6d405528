#include "app/FirmwareProgressState.h"

FirmwareProgressState::FirmwareProgressState() : statusText (juce::translate ("Downloading...")) {}

bool FirmwareProgressState::apply (int status, float fraction)
{
    // After the end the panel keeps its last word: a late notice must not turn "Complete!"
    // into an error, nor bring the bar back under the OK button.
    if (hasEnded())
        return false;

    switch (status)
    {
        case writing:
            statusText = juce::translate ("Updating...");
            progress = fraction * 0.9f;
            return true;

        case finished:
            statusText = juce::translate ("Complete! Please restart the device.");
            progress = endMark;
            return true;

        case failed:
            statusText = juce::translate ("Error updating device firmware.");
            progress = endMark;
            return true;

        case started:
        default:
            return false;
    }
}
