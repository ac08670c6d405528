#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The contents of the shell's dialogs, made for the main content's commands and device
    reactions. A content not built into this program is null, and its command then shows
    nothing. Message thread. */
namespace ShellDialogs
{
/** The About box's content (700 x 400). */
std::unique_ptr<juce::Component> makeAbout();

/** The Preferences content (535 x 350). */
std::unique_ptr<juce::Component> makeSettings();

/** The device settings content (535 x 475). */
std::unique_ptr<juce::Component> makeDeviceSettings();

/** Shows a fresh firmware progress panel, which its dialog window owns. */
void showFirmwarePanel();
} // namespace ShellDialogs
