#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's command identifiers, shown in the menus and bound to keys by the command
    target of the main content. */
namespace CommandIds
{
inline constexpr juce::CommandID showAbout = 0x2100;
inline constexpr juce::CommandID showPreferences = 0x2101;
inline constexpr juce::CommandID showManual = 0x2102;
inline constexpr juce::CommandID showDeviceSettings = 0x2103;
inline constexpr juce::CommandID showUpdateHistory = 0x2104;
inline constexpr juce::CommandID allInitialize = 0x2105;
inline constexpr juce::CommandID undo = 0x3100;
} // namespace CommandIds
