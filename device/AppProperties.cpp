#include "device/AppProperties.h"

namespace
{
constexpr const char* applicationName = "QORV Sonorix";
constexpr const char* settingsSuffix = "settings";
constexpr const char* librarySubFolder = "Application Support";
} // namespace

juce::PropertiesFile::Options getAppPropertiesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = settingsSuffix;
    options.osxLibrarySubFolder = librarySubFolder;

    // On Linux the framework puts the file at "~/<folderName>/", by default a hidden folder
    // in the home folder. Place it deliberately in the application-data folder instead.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder =
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (librarySubFolder);
    options.folderName = folder.getRelativePathFrom (home);
    return options;
}

juce::ApplicationProperties& getAppProperties()
{
    struct Holder
    {
        Holder()
        {
            properties.setStorageParameters (getAppPropertiesOptions());
            properties.getUserSettings();
        }
        juce::ApplicationProperties properties;
    };
    static Holder holder;
    return holder.properties;
}
