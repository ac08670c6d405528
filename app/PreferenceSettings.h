#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The preferences that the Preferences dialog reads and writes in the user settings: the two
    update notices and the interface language. Message thread (it may replace the current
    translation table). */
class PreferenceSettings
{
public:
    /** "notifyNewApp"; true when missing. */
    static bool notifyNewApp (juce::PropertySet& settings);

    /** "notifyNewFirmware"; true when missing. */
    static bool notifyNewFirmware (juce::PropertySet& settings);

    /** "language"; "en" when missing. */
    static juce::String language (juce::PropertySet& settings);

    /** Stores "notifyNewApp". */
    static void setNotifyNewApp (juce::PropertySet& settings, bool on);

    /** Stores "notifyNewFirmware". */
    static void setNotifyNewFirmware (juce::PropertySet& settings, bool on);

    /** Stores "language" ("en" or "ja") and makes the current translation table follow it:
        none for "en"; for "ja" the file at translationPath when the path is not empty and the
        file exists (keys case-sensitive), else the table is left as it is. Empties the
        framework's typeface cache, so text drawn afterwards takes the new language's default
        font families (SonorixLookAndFeel::getTypefaceForFont). */
    static void chooseLanguage (juce::PropertySet& settings, const juce::String& language,
                                const juce::String& translationPath);
};
