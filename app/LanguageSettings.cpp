/*
 * Settles the user's language at start-up, installs the matching translation table and picks font
 * names from the language. The setting is written back once resolved, so later readers find a real
 * language instead of the sentinel.
 */
#include "app/LanguageSettings.h"

#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/SharedConstants.h"

namespace
{
constexpr const char* absent = "<nonexist>";
}

juce::String LanguageSettings::applyAtStart (juce::ApplicationProperties& properties,
                                             const juce::String& translationPath)
{
    auto* settings = properties.getUserSettings();

    auto language = settings->getValue (SettingsKeys::language, absent);
    // Reached both when the key is missing and when the sentinel itself was stored, as the two
    // read the same.
    if (language == absent)
        language = juce::String (AppUtils::GetLanguage());

    settings->setValue (SettingsKeys::language, language);

    if (language != "ja")
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return language;
    }

    // Without the file the texts stay English: no table.
    const juce::File file = translationPath.isNotEmpty() ? juce::File (translationPath) : juce::File();
    // The framework takes ownership of the table and deletes it when another one is set.
    juce::LocalisedStrings::setCurrentMappings (file.existsAsFile() ? new juce::LocalisedStrings (file, false)
                                                                    : nullptr);
    return language;
}

juce::String LanguageSettings::fontNameFor (FontRole role, const juce::String& language)
{
    if (language == "ja")
        return "Arial Unicode MS";

    switch (role)
    {
        case FontRole::serif:
            return "Times New Roman";
        case FontRole::monospaced:
            return "Menlo";
        case FontRole::sansSerif:
            break;
    }
    return "Lucida Grande";
}

juce::String LanguageSettings::currentLanguageOrSentinel()
{
    // Before applyAtStart has run this can return the sentinel, which fontNameFor treats like any
    // language other than "ja".
    return getAppProperties().getUserSettings()->getValue (SettingsKeys::language, absent);
}
