/*
 * Checks how the stored language is read at start, written back and turned into translations and
 * font names. Most tests use LocalSettings, which points a separate ApplicationProperties at a
 * temporary folder, so that a settings file can be absent, prepared or broken before applyAtStart
 * reads it. The installed translation is global to the process, so LocalSettings clears it when it
 * is destroyed. The font test works on the program's shared settings instead and has to put the
 * language back itself.
 */
#include "app/LanguageSettings.h"
#include "app/SonorixApplication.h"
#include "device/AppProperties.h"
#include "device/SharedConstants.h"

#include <gtest/gtest.h>

namespace
{
// Built from a source path fixed at compile time, so the tests find their files from any working
// directory.
juce::File fixture (const char* name)
{
    return juce::File (SONORIX_SOURCE_DIR).getChildFile ("tests/app/fixtures").getChildFile (name);
}

/** A settings object of its own over a fresh folder, with the program's file options. */
struct LocalSettings
{
    // The options are set before anything asks for the user settings, because
    // ApplicationProperties opens its file on first use.
    LocalSettings()
    {
        auto options = getAppPropertiesOptions();
        options.folderName = folder.getFile().getFullPathName();
        properties.setStorageParameters (options);
    }

    // The file is closed before the folder is deleted, since closing can still save pending
    // changes and would bring the folder back. Clearing the mappings stops a Japanese case from
    // leaking into the next test.
    ~LocalSettings()
    {
        properties.closeFiles();
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        folder.getFile().deleteRecursively();
    }

    // Must match the file name that the program's options produce; otherwise prepared files would
    // go unread.
    juce::File file() const { return folder.getFile().getChildFile ("QORV Sonorix.settings"); }

    /** Writes a settings file holding language (none when null) before the first read. */
    void writeFile (const char* language)
    {
        // The folder has only been given a name so far, so it must be created before the file is
        // written.
        folder.getFile().createDirectory();
        juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
        if (language != nullptr)
            xml << "  <VALUE name=\"language\" val=\"" << language << "\"/>\n";
        xml << "</PROPERTIES>\n";
        file().replaceWithText (xml);
    }

    struct Folder
    {
        juce::File getFile() const { return file; }
        // Evaluated once for each object, so getFile keeps returning the same path even after the
        // folder exists.
        juce::File file =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("settings-", "", false);
    } folder;
    juce::ApplicationProperties properties;
};

TEST (LanguageSettings, AFirstStartWritesEnglishAndLeavesTheNoticesOn)
{
    LocalSettings settings;
    ASSERT_FALSE (settings.file().exists());

    // A Japanese file is on offer, yet the language falls back to en, so the null mappings below
    // show that the file was not installed.
    EXPECT_EQ (LanguageSettings::applyAtStart (settings.properties, fixture ("strings-ja.trans").getFullPathName()),
               "en");
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    ASSERT_TRUE (settings.properties.saveIfNeeded());

    const auto xml = juce::parseXML (settings.file());
    ASSERT_NE (xml, nullptr) << "the first save creates the file and its folder";
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    auto* value = xml->getChildByAttribute ("name", "language");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getTagName(), "VALUE");
    EXPECT_EQ (value->getStringAttribute ("val"), "en");

    auto* user = settings.properties.getUserSettings();
    // With no stored key the result is the default passed in, here true. The containsKey check
    // shows that reading did not store it.
    EXPECT_TRUE (user->getBoolValue (SettingsKeys::notifyNewFirmware, true));
    EXPECT_TRUE (user->getBoolValue (SettingsKeys::notifyNewApp, true));
    EXPECT_FALSE (user->containsKey (SettingsKeys::notifyNewFirmware));
}

TEST (LanguageSettings, JapaneseInstallsTheTranslationFileWhenItExists)
{
    struct Case
    {
        const char* stored;
        bool fileExists;
        const char* language;
        const char* cancelText;
    };
    // Only an exact "ja" with an existing file translates: "JA" is kept as stored but stays
    // English. The escaped bytes are UTF-8, so the expected text does not depend on the source
    // file's encoding.
    const Case cases[] = {
        {"ja", true, "ja", "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xbb\xe3\x83\xab"},
        {"ja", false, "ja", "Cancel"},
        {"<nonexist>", true, "en", "Cancel"}, // the sentinel stored counts as absent
        {"fr", true, "fr", "Cancel"},         // an unknown value is kept and speaks English
        {"JA", true, "JA", "Cancel"},
    };
    for (const auto& c : cases)
    {
        LocalSettings settings;
        settings.writeFile (c.stored);
        const auto path = c.fileExists ? fixture ("strings-ja.trans").getFullPathName()
                                       : settings.folder.getFile().getChildFile ("missing.trans").getFullPathName();

        EXPECT_EQ (LanguageSettings::applyAtStart (settings.properties, path), c.language) << c.stored;
        // CharPointer_UTF8 is needed because a juce::String made from a plain char pointer expects
        // ASCII.
        EXPECT_EQ (juce::translate ("Cancel"), juce::CharPointer_UTF8 (c.cancelText)) << c.stored;
        // The returned language is also the stored one, so the sentinel row has been overwritten
        // with en.
        EXPECT_EQ (settings.properties.getUserSettings()->getValue (SettingsKeys::language), c.language);
    }
}

TEST (LanguageSettings, AnUnreadableFileStartsEmptyAndIsRewrittenAtTheNextSave)
{
    LocalSettings settings;
    settings.folder.getFile().createDirectory();
    settings.file().replaceWithText ("this is <not xml");

    EXPECT_EQ (LanguageSettings::applyAtStart (settings.properties, {}), "en");
    ASSERT_TRUE (settings.properties.saveIfNeeded());
    const auto xml = juce::parseXML (settings.file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("name", "language")->getStringAttribute ("val"), "en");
}

TEST (LanguageSettings, DefaultFontNamesFollowTheLanguage)
{
    using Role = LanguageSettings::FontRole;
    struct Case
    {
        const char* language;
        const char* sans;
        const char* serif;
        const char* mono;
    };
    const Case cases[] = {
        {"ja", "Arial Unicode MS", "Arial Unicode MS", "Arial Unicode MS"},
        {"en", "Lucida Grande", "Times New Roman", "Menlo"},
        {"<nonexist>", "Lucida Grande", "Times New Roman", "Menlo"},
        {"fr", "Lucida Grande", "Times New Roman", "Menlo"},
    };
    // These are the shared settings, because the three global font getters read the language from
    // there, while fontNameFor takes it as an argument.
    auto* user = getAppProperties().getUserSettings();
    // The sentinel as default tells an absent language from a stored one; when it comes back, the
    // key is left removed at the end.
    const auto saved = user->getValue (SettingsKeys::language, "<nonexist>");
    for (const auto& c : cases)
    {
        EXPECT_EQ (LanguageSettings::fontNameFor (Role::sansSerif, c.language), c.sans);
        EXPECT_EQ (LanguageSettings::fontNameFor (Role::serif, c.language), c.serif);
        EXPECT_EQ (LanguageSettings::fontNameFor (Role::monospaced, c.language), c.mono);

        user->setValue (SettingsKeys::language, c.language);
        EXPECT_EQ (getSansSerifFontName(), c.sans);
        EXPECT_EQ (getSerifFontName(), c.serif);
        EXPECT_EQ (getMonospacedFontName(), c.mono);
    }
    user->removeValue (SettingsKeys::language);
    EXPECT_EQ (getSansSerifFontName(), "Lucida Grande") << "an absent language is not Japanese";
    if (saved != "<nonexist>")
        user->setValue (SettingsKeys::language, saved);
}
} // namespace
