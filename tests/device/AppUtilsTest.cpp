/*
 * Checks the helpers that turn version texts into numbers, split and join paths, find the
 * resource, guide and user folders, choose the font and create folders. Several tests run a table
 * of inputs through one helper and print the failing input. The resource folder depends on an
 * environment variable and the font on a stored setting, so their tests change this process-wide
 * state through scope objects that put it back. Block boundaries therefore matter: a lookup made
 * after the block ends sees the earlier value again. The last test lets eight threads compete for
 * one folder.
 */
#include "device/AppUtils.h"
#include "device/AppProperties.h"
#include "device/DebugLog.h"
#include "device/FontFallback.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace
{
/** Sets an environment variable for the scope of a test and restores it after. */
struct ScopedEnv
{
    // Keeps only the pointer to the name, so that text must outlive the object; the string
    // literals passed here do.
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv (name))
            previous = old;
        // Null removes the variable, while an empty text leaves it set but empty; the resource
        // test needs both states.
        if (value == nullptr)
            unsetenv (name);
        else
            setenv (name, value, 1);
    }

    ~ScopedEnv()
    {
        // No saved value means the variable was unset before, so it is removed again instead of
        // being left as an empty text.
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

/** Sets (or removes, for nullopt) the settings' "language" for a test and restores it. */
struct ScopedLanguage
{
    explicit ScopedLanguage (std::optional<juce::String> value)
    {
        auto* settings = getAppProperties().getUserSettings();
        // Asking for the key first keeps an absent setting apart from one stored as an empty text,
        // so each is restored as it was.
        if (settings->containsKey ("language"))
            previous = settings->getValue ("language");
        if (value)
            settings->setValue ("language", *value);
        else
            settings->removeValue ("language");
    }

    ~ScopedLanguage()
    {
        auto* settings = getAppProperties().getUserSettings();
        if (previous)
            settings->setValue ("language", *previous);
        else
            settings->removeValue ("language");
        // Writes the restored state out at once if the settings count as changed, so that the
        // test's value does not linger in the file.
        settings->saveIfNeeded();
    }

    std::optional<juce::String> previous;
};

juce::File home()
{
    return juce::File (sonorix::test::TestEnvironment::home());
}
} // namespace

// Each component weighs 100 times the one after it: "1.2.3" gives 1 * 10000 + 2 * 100 + 3 = 10203.
// The weight depends on the number of components, so only texts with equally many compare
// sensibly: "10" gives 10, but "3.0" gives 300.
TEST (AppUtils, VersionTextsBecomeComparableNumbers)
{
    struct Case
    {
        const char* text;
        uint64_t expected;
    };
    // A component counts by the digits at its end, so "v1.2" gives 1 * 100 + 2 = 102, whereas "2b"
    // in "1.2b" adds nothing. Empty components still take a place: "1..2" gives 10000 + 0 + 2.
    const Case cases[] = {
        {"", 0},         {"1.2.3", 10203}, {"3.0", 300},  {"10", 10}, {"1.2.3.4", 1020304}, {"6.0.0.94", 6000094},
        {"1.100", 200},                 // a component of 100 runs into the next one
        {"2.0", 200},    {"1.2b", 100}, // a component not ending in a digit counts 0
        {"1.2.", 10200},                // a trailing dot adds an empty component
        {"1..2", 10002}, {".5", 5},        {"v1.2", 102}, {"abc", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (versionToNumber (c.text), c.expected) << '"' << c.text << '"';
}

// A wrapped result would make a huge version compare as a small one, so anything beyond 64 bits
// must stop at the largest value.
TEST (AppUtils, VersionTextsBeyondTheRangeSaturateInsteadOfWrapping)
{
    constexpr auto largest = std::numeric_limits<uint64_t>::max();

    juce::String manyComponents;
    // Each component is only 1, but the first of 400 weighs 100 to the power 399, so here the
    // weight overflows and not the number itself.
    for (int i = 0; i < 400; ++i)
        manyComponents << (i == 0 ? "" : ".") << "1";

    const juce::String cases[] = {
        juce::String::repeatedString ("9", 40),
        manyComponents,
        "1" + juce::String::repeatedString ("0", 400),
        juce::String::repeatedString ("9", 400) + ".0",
    };
    for (const auto& c : cases)
        EXPECT_EQ (versionToNumber (c), largest) << c.substring (0, 30);

    // 400 zero components stay 0: nothing is added, however large the power of 100.
    juce::String zeros;
    for (int i = 0; i < 400; ++i)
        zeros << (i == 0 ? "" : ".") << "0";
    EXPECT_EQ (versionToNumber (zeros), 0u);
}

// Slash and backslash both separate, whichever comes last wins, and a text ending in one has an
// empty file name.
TEST (AppUtils, FileNameIsTheTextAfterTheLastSeparator)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b/", ""},
        {"a/b/c.qptc", "c.qptc"},
        {"C:\\x\\y.wav", "y.wav"},
        {"a/b\\c", "c"},
        {"a\\b/c", "c"},
        {"plain", "plain"},
        {"", ""},
        {"/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (getFileNameFromPath (c.path), c.expected) << c.path;
}

TEST (AppUtils, JoinPathAddsOneSeparatorWhereNeeded)
{
    EXPECT_EQ (AppUtils::JoinPath ("a/", "b", nullptr), "a/b");
    EXPECT_EQ (AppUtils::JoinPath ("a", "b", nullptr), "a/b");
    EXPECT_EQ (AppUtils::JoinPath ("", "b", nullptr), "/b");
    EXPECT_EQ (AppUtils::JoinPath ("a\\", "b", nullptr), "a\\b");
    EXPECT_EQ (AppUtils::JoinPath ("a", "b/", "c", nullptr), "a/b/c");
    // An empty part adds no second separator: "a" becomes "a/", the empty part leaves it so, and
    // "c" then finds a separator already there.
    EXPECT_EQ (AppUtils::JoinPath ("a", "", "c", nullptr), "a/c");
    EXPECT_EQ (AppUtils::JoinPath ("a", "b", "c"), "a/b/c");
    EXPECT_EQ (AppUtils::JoinPath ("a", nullptr), "a");
    // The null pointer ends the list: nothing after it is read.
    EXPECT_EQ (AppUtils::JoinPath ("a", "b", nullptr, "c"), "a/b");
}

TEST (AppUtils, ResourceFolderComesFromTheEnvironmentOrBesideTheExecutable)
{
    // Before any ScopedEnv exists, the lookup must already lead to the source tree's resources
    // folder, so this test relies on how the run was set up.
    const auto fromEnv = juce::File (juce::String (SONORIX_SOURCE_DIR) + "/resources").getFullPathName().toStdString();
    EXPECT_EQ (AppUtils::GetResource ("InstallPath"), fromEnv);
    EXPECT_EQ (AppUtils::GetResource ("language"), "");
    EXPECT_EQ (AppUtils::GetResource (""), "");
    EXPECT_EQ (AppUtils::GetLocalisationFile(), fromEnv + "/Localization/strings.trans");

    {
        // A relative value is resolved against the current working directory and comes back as a
        // full path.
        ScopedEnv env ("SONORIX_RESOURCES", "relative/res");
        const auto expected = juce::File::getCurrentWorkingDirectory().getChildFile ("relative/res");
        EXPECT_EQ (AppUtils::GetResource ("InstallPath"), expected.getFullPathName().toStdString());
    }

    // The cast gives both list elements the type const char*; a bare nullptr beside a text would
    // leave the loop's list type undeducible.
    for (const char* unset : {static_cast<const char*> (nullptr), ""})
    {
        ScopedEnv env ("SONORIX_RESOURCES", unset);
        const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory()
                                .getChildFile ("resources");
        EXPECT_EQ (AppUtils::GetResource ("InstallPath"), beside.getFullPathName().toStdString());
    }

    {
        // A space and UTF-8 bytes outside ASCII must come back byte for byte, without a detour
        // through another encoding.
        const char* unicode = "/tmp/r\xc3\xa9sources \xe6\x97\xa5\xe6\x9c\xac";
        ScopedEnv env ("SONORIX_RESOURCES", unicode);
        EXPECT_EQ (AppUtils::GetResource ("InstallPath"), unicode);
    }
}

// The comparison is exact, so "EN" and "en " with a trailing blank get the Japanese guide, as does
// any other language tried here.
TEST (AppUtils, ReferenceGuideIsEnglishOnlyForExactlyEn)
{
    const auto root = AppUtils::GetResource ("InstallPath");
    const auto english = root + "/documentation/en/Qorv Sonorix Reference Guidel_e.pdf";
    const auto japanese = root + "/documentation/jp/Qorv Sonorix Reference Guidel_j.pdf";

    EXPECT_EQ (AppUtils::GetReferenceGuidePath ("en"), english);
    for (const char* other : {"ja", "", "EN", "en ", "de"})
        EXPECT_EQ (AppUtils::GetReferenceGuidePath (other), japanese) << '"' << other << '"';
}

TEST (AppUtils, LanguageForAFirstStartIsEnglishWithAWarning)
{
    std::vector<std::string> logged;
    auto old = setDebugLogSink ([&] (const std::string& t) { logged.push_back (t); });
    const auto language = AppUtils::GetLanguage();
    // The previous sink returns before the checks, since the temporary one refers to the local
    // vector and must not outlive it.
    setDebugLogSink (std::move (old));

    EXPECT_EQ (language, "en");
    EXPECT_EQ (logged,
               std::vector<std::string>{"WARNING: AppUtils::GetLanguage() not implemented - defaulting to 'en'!\n"});
}

TEST (AppUtils, LibraryAndLegacyFoldersAreUnderTheUsersFolders)
{
    EXPECT_EQ (AppUtils::GetLibraryFolder(), home().getChildFile ("Documents/QORV Sonorix"));
    EXPECT_EQ (AppUtils::GetLegacyFolder(),
               home().getChildFile (".config/Application Support/QORV Sonorix/QMFMacApplication"));
}

TEST (AppUtils, AppFontFollowsTheLanguageSettingAtEachCall)
{
    struct Case
    {
        std::optional<juce::String> language;
        const char* face;
    };
    const Case cases[] = {
        {juce::String ("ja"), "Arial Unicode MS"}, {juce::String ("en"), "Arial"}, {juce::String ("JA"), "Arial"},
        {juce::String ("<nonexist>"), "Arial"},    {std::nullopt, "Arial"},
    };
    // The setting changes on each pass without a restart, so a font helper that remembered its
    // first answer would fail at the second case.
    for (const auto& c : cases)
    {
        ScopedLanguage language (c.language);
        const auto plain = getAppFont (juce::Font::plain, 13.0f);
        const auto bold = getAppFont (juce::Font::bold, 20.5f);
        // The name is mapped to an installed family of the same role (Arial is not installed here).
        EXPECT_EQ (plain.getTypefaceName(), FontFallback::resolve (c.face)) << c.language.value_or ("(absent)");
        EXPECT_EQ (bold.getTypefaceName(), FontFallback::resolve (c.face));
        EXPECT_FLOAT_EQ (plain.getHeight(), 13.0f);
        EXPECT_FLOAT_EQ (bold.getHeight(), 20.5f);
        EXPECT_FALSE (plain.isBold());
        EXPECT_TRUE (bold.isBold());
    }
}

// Creating a folder can fail merely because another thread made it first; ensureFolder must report
// success to the losers of that race too.
TEST (AppUtilsThreaded, ManyThreadsMakingOneFolderAllSucceed)
{
    for (int round = 0; round < 20; ++round)
    {
        const auto root =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("folders-" + juce::String (round));
        // Three missing levels give the threads several places to collide, not just the last
        // folder.
        const auto folder = root.getChildFile ("a/b/c");
        std::atomic<int> made{0};
        std::vector<std::thread> threads;

        for (int i = 0; i < 8; ++i)
            threads.emplace_back ([&] { made += ensureFolder (folder) ? 1 : 0; });

        for (auto& t : threads)
            t.join();

        EXPECT_EQ (made.load(), 8) << "round " << round;
        EXPECT_TRUE (folder.isDirectory());
        // Removing the whole tree makes the next round start from missing folders again.
        root.deleteRecursively();
    }

    // A path held by a file is not a folder.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plain-file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (ensureFolder (file));
}
