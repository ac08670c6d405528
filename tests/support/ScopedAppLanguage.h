#pragma once

#include "device/AppProperties.h"
#include "device/SharedConstants.h"

#include <juce_data_structures/juce_data_structures.h>

namespace sonorix::test
{
/** Sets the process-wide "language" setting (and, for "ja", a translation table from the given
    .trans text) while it lives; the previous value and no table afterwards. */
class ScopedAppLanguage
{
public:
    explicit ScopedAppLanguage (const juce::String& language, const juce::File& translation = {})
    {
        auto* user = getAppProperties().getUserSettings();
        hadValue = user->containsKey (SettingsKeys::language);
        previous = user->getValue (SettingsKeys::language);
        user->setValue (SettingsKeys::language, language);
        if (translation.existsAsFile())
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (translation, false));
    }

    ~ScopedAppLanguage()
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        auto* user = getAppProperties().getUserSettings();
        if (hadValue)
            user->setValue (SettingsKeys::language, previous);
        else
            user->removeValue (SettingsKeys::language);
    }

    ScopedAppLanguage (const ScopedAppLanguage&) = delete;
    ScopedAppLanguage& operator= (const ScopedAppLanguage&) = delete;

    /** The small Japanese translation of the shell's tests. */
    static juce::File japaneseFixture()
    {
        return juce::File (SONORIX_SOURCE_DIR).getChildFile ("tests/app/fixtures/strings-ja.trans");
    }

private:
    bool hadValue = false;
    juce::String previous;
};
} // namespace sonorix::test
