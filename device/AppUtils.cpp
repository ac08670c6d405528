/*
 * Works out where the program's files lie, chooses the font, turns versions into numbers and
 * replaces files whole. The folder functions only build paths and create nothing. Resource paths
 * start from GetResource with the install path key, which asks resourceFolder, and joinParts
 * extends them. The free functions at the end stand alone, but replaceFileWith needs its folder to
 * exist, which ensureFolder can see to.
 */
#include "device/AppUtils.h"

#include "device/AppProperties.h"
#include "device/DebugLog.h"
#include "device/FontFallback.h"
#include "device/SharedConstants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
constexpr const char* libraryName = "QORV Sonorix";
constexpr const char* installPathKey = "InstallPath";
constexpr const char* resourcesVariable = "SONORIX_RESOURCES";

bool endsInSeparator (const std::string& text)
{
    // Empty text counts as not ending in a separator, so joinParts turns an empty base and "a"
    // into "/a".
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

juce::File resourceFolder()
{
    // A variable that is set but empty counts as unset. A relative path is taken from the working
    // directory, while getChildFile returns an absolute one as it is.
    if (const char* overridden = std::getenv (resourcesVariable); overridden != nullptr && *overridden != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (overridden));

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("resources");
}
} // namespace

juce::File AppUtils::GetLibraryFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (libraryName);
}

juce::File AppUtils::GetLegacyFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile (libraryName)
        .getChildFile ("QMFMacApplication");
}

std::string AppUtils::GetResource (const std::string& key)
{
    if (key != installPathKey)
        return {};
    return resourceFolder().getFullPathName().toStdString();
}

std::string AppUtils::joinParts (const std::string& base, std::initializer_list<const char*> parts)
{
    std::string path = base;
    for (const char* part : parts)
    {
        if (part == nullptr)
            break;
        if (!endsInSeparator (path))
            path += '/';
        path += part;
    }
    return path;
}

std::string AppUtils::GetLocalisationFile()
{
    return JoinPath (GetResource (installPathKey), "Localization", "strings.trans", nullptr);
}

std::string AppUtils::GetLanguage()
{
    debugLog ("WARNING: AppUtils::GetLanguage() not implemented - defaulting to 'en'!\n");
    const auto language = GetResource ("language");
    return language.empty() ? "en" : language;
}

std::string AppUtils::GetReferenceGuidePath (const std::string& language)
{
    if (language == "en")
        return JoinPath (GetResource (installPathKey), "documentation", "en", "Qorv Sonorix Reference Guidel_e.pdf",
                         nullptr);
    return JoinPath (GetResource (installPathKey), "documentation", "jp", "Qorv Sonorix Reference Guidel_j.pdf",
                     nullptr);
}

juce::Font getAppFont (int styleFlags, float height)
{
    // The default only has to differ from "ja": without a stored language the face is Arial.
    const auto language = getAppProperties().getUserSettings()->getValue (SettingsKeys::language, "<nonexist>");
    const juce::String face = language == "ja" ? "Arial Unicode MS" : "Arial";
    return juce::Font (FontFallback::resolve (face), height, styleFlags);
}

uint64_t versionToNumber (juce::String version)
{
    constexpr auto largest = std::numeric_limits<uint64_t>::max();
    // 2^64: every double below it converts to uint64_t.
    const double limit = std::ldexp (1.0, 64);

    uint64_t sum = 0;
    int k = 0;
    while (version.isNotEmpty())
    {
        // Each pass takes the last component and cuts it off with its dot. "1.2.3" adds 3, then 2
        // * 100, then 1 * 10000, which makes 10203. The digit loop stops at the dot by itself, as
        // a dot is no digit.
        const int dot = version.lastIndexOfChar ('.');

        double value = 0.0, scale = 1.0;
        for (int i = version.length() - 1; i >= 0 && version[i] >= '0' && version[i] <= '9'; --i)
        {
            // Zero digits add nothing; skipping them keeps 0 * infinity out of very long texts.
            if (version[i] != '0')
                value += scale * (version[i] - '0');
            scale *= 10.0;
        }

        version = dot >= 0 ? version.substring (0, dot) : juce::String();

        // pow becomes infinite once k reaches 155, and 0 times infinity is not a number, so a zero
        // component must skip the product.
        const double total =
            value > 0.0 ? static_cast<double> (sum) + value * std::pow (100.0, k) : static_cast<double> (sum);
        // Converting a double of 2^64 or more to uint64_t is undefined, hence the cap. Once
        // capped, sum converts back to 2^64 as a double, so it stays at the largest value in later
        // passes.
        sum = total >= limit ? largest : static_cast<uint64_t> (total);
        ++k;
    }
    return sum;
}

std::string getFileNameFromPath (const std::string& path)
{
    // A path that ends in a separator gives an empty name.
    const auto position = path.find_last_of ("/\\");
    return position == std::string::npos ? path : path.substr (position + 1);
}

bool ensureFolder (const juce::File& folder)
{
    // Each lost race (a parent or the folder made by another thread between the framework's
    // test and its mkdir) leaves one more level in place, so a few tries settle it.
    for (int attempt = 0; attempt < 4; ++attempt)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;

    return false;
}

bool replaceFileWith (const juce::File& target, const std::function<bool (juce::FileOutputStream&)>& write,
                      juce::String* why)
{
    // Returns false in every case, so that a failing step can store its reason and leave in one
    // statement.
    const auto fail = [why] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };

    // The destructor deletes the temporary file if it is still there, which cleans up after each
    // early return. After a successful rename nothing is left under that name.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    juce::int64 length = 0;

    {
        // The inner block closes the stream before the file is measured and renamed.
        juce::FileOutputStream stream (temporary.getFile(), 32768);

        if (!stream.openedOk())
            return fail (stream.getStatus().getErrorMessage());

        const bool written = write (stream);
        // Buffered bytes may fail only here, so the flush must come before the position and status
        // are read.
        stream.flush();
        length = stream.getPosition();

        // Tested before the callback's own result, so that a stream error reports its specific
        // reason and not the general one below.
        if (stream.getStatus().failed())
            return fail (stream.getStatus().getErrorMessage());

        if (!written)
            return fail ("the file could not be written");
    }

    if (temporary.getFile().getSize() != length)
        return fail ("the disk took only part of it");

    // rename() replaces the target in one step; the framework's own move deletes the target
    // first, which would let a reader on another thread find no file at all.
    if (std::rename (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail ("the new file could not take the old one's place");

    return true;
}
