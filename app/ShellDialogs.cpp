/*
 * Gives null for each dialog content and shows no firmware panel, so callers must accept null.
 */
#include "app/ShellDialogs.h"

namespace ShellDialogs
{
std::unique_ptr<juce::Component> makeAbout()
{
    return nullptr;
}

std::unique_ptr<juce::Component> makeSettings()
{
    return nullptr;
}

std::unique_ptr<juce::Component> makeDeviceSettings()
{
    return nullptr;
}

void showFirmwarePanel() {}
} // namespace ShellDialogs
