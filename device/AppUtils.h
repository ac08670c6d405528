#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

/** Where the program's folders and resources are, and which language it speaks.
    Static functions only; none keeps state. Any thread. */
class AppUtils
{
public:
    /** The library root: "QORV Sonorix" in the user's documents folder. The patch,
        impulse-response, clipboard and scratch folders lie below it. */
    static juce::File GetLibraryFolder();

    /** The root of the legacy data that the patch library imports: the user's
        application-data folder, then "Application Support", "QORV Sonorix",
        "QMFMacApplication". */
    static juce::File GetLegacyFolder();

    /** For the key "InstallPath", the absolute path of the program's resource folder in
        UTF-8: the folder named by the environment variable SONORIX_RESOURCES when it is
        set, else the "resources" folder beside the executable. "" for any other key. */
    static std::string GetResource (const std::string& key);

    /** The base with each part appended in order; before each part a "/" is added unless
        the text built so far is non-empty and ends in "/" or a backslash. The parts are
        C strings; a null pointer ends the list (it may be left out). */
    template <typename... Parts> static std::string JoinPath (const std::string& base, Parts... parts)
    {
        return joinParts (base, {static_cast<const char*> (parts)...});
    }

    /** The translation file: the resource folder, "Localization", "strings.trans". */
    static std::string GetLocalisationFile();

    /** The language for a first start: always "en" (the platform is not asked). */
    static std::string GetLanguage();

    /** The reference guide for the language: the English one for exactly "en", the
        Japanese one for any other text; below the resource folder's "documentation". */
    static std::string GetReferenceGuidePath (const std::string& language);

private:
    static std::string joinParts (const std::string& base, std::initializer_list<const char*> parts);
};

/** The application font of the given style flags (juce::Font::plain, bold, ...) and height:
    "Arial Unicode MS" when the settings' "language" is "ja", else "Arial", each mapped to an
    installed family by FontFallback. The setting is read at each call. Message thread (it reads the settings object,
   which any thread may). */
juce::Font getAppFont (int styleFlags, float height);

/** A version text as a number for comparisons: the dot-separated components from the
    right, each times 100 to the power of its distance from the right end, summed
    ("1.2.3" is 10203). A component counts the decimal digits at its end (0 without).
    Sums beyond the range of the result give its largest value. */
uint64_t versionToNumber (juce::String version);

/** The text after the last "/" or backslash of a path, or the whole text without either. */
std::string getFileNameFromPath (const std::string& path);

/** Makes the folder and its parents; true when it exists afterwards, also when another thread
    made it at the same moment (the framework then reports the lost race as a failure). */
bool ensureFolder (const juce::File& folder);

/** Replaces target in one step with what write puts into a stream: the bytes go to a hidden
    file beside it, which takes target's place only when whole, that is written without an error
    and as long as the stream says (the framework's stream reports no error for a write that a
    full disk cut short). write returns false to give up. A failure leaves target as it was and
    no file behind, and puts its reason into why when given. The folder must exist. Any thread;
    one writer per target at a time. */
bool replaceFileWith (const juce::File& target, const std::function<bool (juce::FileOutputStream&)>& write,
                      juce::String* why = nullptr);
