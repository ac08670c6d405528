#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

/** The four text lines of the About box, worked out from the values of the moment it opens.
    Pure; any thread. */
struct AboutLines
{
    juce::String applicationVersion; ///< "Application Version: " and the application's version
    juce::String deviceModel;        ///< "Device Model: " and the model name
    juce::String firmwareVersion;    ///< "Firmware Version: " and the pedal's firmware version
    juce::String copyright;          ///< the maker's copyright line

    /** The lines for the application version, the connected pedal's device word (0 when none),
        the controller's model name ("---" without a description) and the pedal's firmware
        version text (empty when none was read). An interface-kind pedal is named "UXA-3",
        whatever model it emulates. */
    static AboutLines make (const juce::String& applicationVersion, uint32_t deviceWord, const std::string& deviceName,
                            const std::string& firmwareVersion);

    /** The copyright line shown at the bottom of the box. */
    static juce::String copyrightLine();
};
