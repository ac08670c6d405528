#include "app/PreferenceSettings.h"

#include "device/SharedConstants.h"

#include <juce_graphics/juce_graphics.h>

bool PreferenceSettings::notifyNewApp (juce::PropertySet& settings)
{
    return settings.getBoolValue (SettingsKeys::notifyNewApp, true);
}

bool PreferenceSettings::notifyNewFirmware (juce::PropertySet& settings)
{
    return settings.getBoolValue (SettingsKeys::notifyNewFirmware, true);
}

juce::String PreferenceSettings::language (juce::PropertySet& settings)
{
    return settings.getValue (SettingsKeys::language, "en");
}

void PreferenceSettings::setNotifyNewApp (juce::PropertySet& settings, bool on)
{
    settings.setValue (SettingsKeys::notifyNewApp, on);
}

void PreferenceSettings::setNotifyNewFirmware (juce::PropertySet& settings, bool on)
{
    settings.setValue (SettingsKeys::notifyNewFirmware, on);
}

void PreferenceSettings::chooseLanguage (juce::PropertySet& settings, const juce::String& language,
                                         const juce::String& translationPath)
{
    settings.setValue (SettingsKeys::language, language);

    // The framework keeps the typefaces it has looked up by family name; the default names now
    // stand for the new language's families (Japanese needs one with its glyphs), so the next
    // text looks them up again.
    juce::Typeface::clearTypefaceCache();

    if (language != "ja")
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    // Without the file the table stays as it is (English texts after a start in English).
    if (translationPath.isEmpty())
        return;

    const juce::File file (translationPath);
    if (file.existsAsFile())
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (file, false));
}
