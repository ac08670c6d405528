#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The start-up handling of the "language" setting and the default font names that follow
    from it. Message thread (the settings object itself may be read from any thread). */
class LanguageSettings
{
public:
    /** The role of a default typeface the framework asks for. */
    enum class FontRole
    {
        sansSerif,
        serif,
        monospaced
    };

    /** Reads "language" from the user settings (a missing value or the stored sentinel
        "<nonexist>" becomes the first-start language, "en"), writes it back, and installs the
        translation table: for "ja" the file at translationPath when it exists (keys
        case-sensitive), for any other language none. Returns the language, which is kept as
        it is when it is neither "en" nor "ja". */
    static juce::String applyAtStart (juce::ApplicationProperties& properties, const juce::String& translationPath);

    /** The default family name for the role and language: "Arial Unicode MS" for "ja", else
        "Lucida Grande", "Times New Roman" or "Menlo". Pure. */
    static juce::String fontNameFor (FontRole role, const juce::String& language);

    /** The settings' "language" read with the default "<nonexist>" (the font-name readers'
        default). Any thread. */
    static juce::String currentLanguageOrSentinel();
};
