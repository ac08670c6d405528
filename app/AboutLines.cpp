/*
 * Builds the lines by putting each value into a fixed English pattern, reading std::string input
 * as UTF-8 and using no state beyond the arguments.
 */
#include "app/AboutLines.h"

#include "controller/DeviceInfo.h"

namespace
{
// "Firmware Version: {version}" with "1.20" gives "Firmware Version: 1.20"; an empty value leaves
// just the caption.
juce::String fill (const juce::String& pattern, const juce::String& value)
{
    return pattern.replace ("{version}", value);
}
} // namespace

AboutLines AboutLines::make (const juce::String& applicationVersion, uint32_t deviceWord, const std::string& deviceName,
                             const std::string& firmwareVersion)
{
    AboutLines lines;
    lines.applicationVersion = fill ("Application Version: {version}", applicationVersion);
    lines.deviceModel = fill ("Device Model: {version}", deviceWord == DeviceInfo::interfaceKind
                                                             ? juce::String ("UXA-3")
                                                             : juce::String::fromUTF8 (deviceName.c_str()));
    lines.firmwareVersion = fill ("Firmware Version: {version}", juce::String::fromUTF8 (firmwareVersion.c_str()));
    lines.copyright = copyrightLine();
    return lines;
}

juce::String AboutLines::copyrightLine()
{
    // Needs fromUTF8, since juce::String's plain const char* constructor expects ASCII only.
    return juce::String::fromUTF8 ("\xc2\xa9 QORV Corporation. All rights reserved.");
}
