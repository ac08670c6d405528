/*
 * Checks the application's settings store: where its file lies and with which options, what the
 * saved XML looks like, and whether it stands use from several threads. The tests share the store
 * that getAppProperties returns, so those that write remove their keys again and save.
 */
#include "device/AppProperties.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// The path is built from the test environment's home folder, so the comparison does not depend on
// the user running the tests.
juce::File settingsFile()
{
    return juce::File (sonorix::test::TestEnvironment::home())
        .getChildFile (".config/Application Support/QORV Sonorix.settings");
}
} // namespace

TEST (AppProperties, SettingsFileIsTheXmlPropertiesFileInTheApplicationDataFolder)
{
    const auto options = getAppPropertiesOptions();
    EXPECT_EQ (options.getDefaultFile(), settingsFile());
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.processLock, nullptr);
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");

    auto* settings = getAppProperties().getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getFile(), settingsFile());
}

TEST (AppProperties, ValuesAreSavedAsTextAndReadBackCaseSensitively)
{
    auto* settings = getAppProperties().getUserSettings();
    settings->setValue ("language", "ja");
    settings->setValue ("notifyNewFirmware", false);
    settings->setValue ("notifyNewApp", true);
    // The options delay automatic saving by 3000 ms, so the file has to be written explicitly
    // before it is parsed below.
    ASSERT_TRUE (settings->saveIfNeeded());

    auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    std::map<juce::String, juce::String> stored;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        stored[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
    EXPECT_EQ (stored["language"], "ja");
    // Booleans are stored as the texts "0" and "1".
    EXPECT_EQ (stored["notifyNewFirmware"], "0");
    EXPECT_EQ (stored["notifyNewApp"], "1");

    // A fresh reader of the same file sees the values; key names are case-sensitive.
    juce::PropertiesFile reread (getAppPropertiesOptions());
    EXPECT_EQ (reread.getValue ("language"), "ja");
    // The default is the opposite of the stored value, so false can only have come from the file.
    EXPECT_FALSE (reread.getBoolValue ("notifyNewFirmware", true));
    EXPECT_FALSE (reread.containsKey ("Language"));

    for (auto* key : {"language", "notifyNewFirmware", "notifyNewApp"})
        settings->removeValue (key);
    settings->saveIfNeeded();
}

TEST (AppPropertiesThreaded, ReadsAndWritesFromManyThreads)
{
    auto& properties = getAppProperties();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back (
            [&properties, t]
            {
                for (int i = 0; i < 300; ++i)
                {
                    auto* settings = properties.getUserSettings();
                    // Threads 0, 2 and 4 each write a key of their own, while the odd ones read a
                    // shared key from the same store.
                    if (t % 2 == 0)
                        settings->setValue ("threadTest" + juce::String (t), i);
                    else
                        (void)settings->getValue ("language", "<nonexist>");
                }
            });
    for (auto& t : threads)
        t.join();

    auto* settings = properties.getUserSettings();
    for (int t = 0; t < 6; t += 2)
    {
        // The last value each writer sets is 299, since its loop runs from 0 to 299. Joining first
        // makes this the final state, so any other number means that a write was lost.
        EXPECT_EQ (settings->getIntValue ("threadTest" + juce::String (t)), 299);
        settings->removeValue ("threadTest" + juce::String (t));
    }
    settings->saveIfNeeded();
}
