// The Japanese translation file: it loads as JUCE's translation table, every entry is a
// real translation, and its entries and the texts the code passes through the translation
// function agree. Texts of views that are not built yet wait on
// resources/Localization/pending-texts.txt; a view that lands takes its texts off that list.
#include "device/AppUtils.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
juce::File sourceFolder()
{
    return juce::File (SONORIX_SOURCE_DIR);
}

// The copy in the source tree. The one installed beside the executable is compared with it in the
// last test.
juce::File translationFile()
{
    return sourceFolder().getChildFile ("resources/Localization/strings.trans");
}

/** Undoes the escapes of a C++ string literal (and of the translation file's texts). */
std::string unescape (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is copied as it stands.
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        // Stepping over the escaped character keeps it from being read again: an escaped backslash
        // followed by n gives a backslash and an n, not a line break.
        const char c = text[++i];
        // Only n, t and r change. Any other character stands for itself, which covers the escaped
        // quote and backslash.
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

/** The literals passed straight to TRANS or translate in a source text, unescaped, with
    the offset of each call. */
std::vector<std::pair<std::string, size_t>> translatedLiteralsIn (const std::string& text)
{
    // The literal must be followed by a comma or a closing bracket, so a text joined from adjacent
    // literals or with + is not found. White space may include line breaks. The scan doesn't know
    // about comments, so a commented-out call counts as a use.
    static const std::regex call (R"re((?:\bTRANS|\btranslate)\s*\(\s*"((?:[^"\\\n]|\\.)*)"\s*[,)])re");
    std::vector<std::pair<std::string, size_t>> found;
    // The position is that of the whole match, the function's name, so the reported line is where
    // the call starts.
    for (auto it = std::sregex_iterator (text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        found.emplace_back (unescape ((*it)[1].str()), (size_t)it->position (0));
    return found;
}

/** Where each translated literal of the product's sources is used ("file:line"). */
std::map<std::string, std::vector<std::string>> translatedLiterals()
{
    std::map<std::string, std::vector<std::string>> uses;
    for (const auto* folder : {"app", "editor", "library", "controller", "online", "device"})
    {
        const auto root = sourceFolder().getChildFile (folder);
        // A product folder that doesn't exist is passed over and simply adds no texts.
        if (!root.isDirectory())
            continue;
        for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
        {
            const auto text = file.loadFileAsString().toStdString();
            for (const auto& [literal, offset] : translatedLiteralsIn (text))
            {
                const auto line = 1 + std::count (text.begin(), text.begin() + (std::ptrdiff_t)offset, '\n');
                uses[literal].push_back (file.getRelativePathFrom (sourceFolder()).toStdString() + ":" +
                                         std::to_string (line));
            }
        }
    }
    return uses;
}

/** The keys of the file's entry lines, in order, as written (duplicates kept). */
std::vector<std::string> entryKeys (const juce::File& file)
{
    // Spacing is looser here than in the strict form checked by
    // FileLoadsAsJapaneseWithCaseSensitiveKeys. A line that doesn't match, such as the language
    // header, is left out silently.
    static const std::regex entry (R"re(^\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*$)re");
    std::vector<std::string> keys;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        const auto text = line.toStdString();
        std::smatch match;
        if (std::regex_match (text, match, entry))
            keys.push_back (unescape (match[1].str()));
    }
    // A list and not a set, because the uniqueness test needs to see repeated keys, which the
    // loaded table would merge.
    return keys;
}

// Each line that isn't empty is one text, without quotes and with its line breaks written as \n.
// There is no comment form: a note in the file would be taken for a text.
std::vector<std::string> pendingTexts()
{
    std::vector<std::string> texts;
    juce::StringArray lines;
    sourceFolder().getChildFile ("resources/Localization/pending-texts.txt").readLines (lines);
    for (const auto& line : lines)
        if (line.isNotEmpty())
            texts.push_back (unescape (line.toStdString()));
    return texts;
}

// For failure messages: a line break is shown as \n so that each text stays on one line.
std::string quoted (const std::string& text)
{
    return "\"" + juce::String (text).replace ("\n", "\\n").toStdString() + "\"";
}

/** Sets an environment variable for the scope of a test and restores it after. */
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value) : name (n)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        // The earlier value is saved above before it is overwritten here.
        setenv (name, value, 1);
    }

    ~ScopedEnv()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object. A string literal does.
    const char* name;
    std::optional<std::string> previous;
};
} // namespace

TEST (Translation, FileLoadsAsJapaneseWithCaseSensitiveKeys)
{
    ASSERT_TRUE (translationFile().existsAsFile());
    // The false keeps upper and lower case apart in the keys, which the "no device found" check
    // below relies on.
    const juce::LocalisedStrings strings (translationFile(), false);

    EXPECT_EQ (strings.getLanguageName(), "Japanese");
    EXPECT_EQ (strings.getCountryCodes(), juce::StringArray ("jp"));

    // Every entry line became one mapping: none was dropped by a quoting slip.
    const auto keys = entryKeys (translationFile());
    // The table holds each key once, so a repeated key makes the two numbers differ just as a
    // dropped line does.
    EXPECT_EQ (strings.getMappings().size(), (int)keys.size());
    juce::StringArray lines;
    translationFile().readLines (lines);
    for (const auto& line : lines)
        if (line.trim().startsWithChar ('"'))
        {
            // Each line that opens with a quote must have the exact form "key" = "value", with one
            // space on either side of the sign and nothing before or after. This also catches
            // lines that entryKeys would leave out.
            EXPECT_TRUE (
                std::regex_match (line.toStdString(), std::regex (R"re(^"(?:[^"\\]|\\.)*" = "(?:[^"\\]|\\.)*"$)re")))
                << "malformed entry: " << line;
        }

    EXPECT_EQ (strings.translate ("No Device Found"), juce::String::fromUTF8 ("デバイスが見つかりません"));
    // A text without an entry comes back unchanged, so the lower-case form shows that the look-up
    // did not match the entry above.
    EXPECT_EQ (strings.translate ("no device found"), "no device found");
    // The key holds a real line break here, so this also shows that the \n escapes of the file are
    // undone on loading.
    EXPECT_EQ (strings.translate ("MISSING EFFECT\nNOT FOUND"),
               juce::String::fromUTF8 ("エフェクトが\n見つかりません"));
}

TEST (Translation, EveryEntryIsARealTranslationAndKeysAreUnique)
{
    const juce::LocalisedStrings strings (translationFile(), false);
    const auto& mappings = strings.getMappings();
    for (int i = 0; i < mappings.size(); ++i)
    {
        const auto key = mappings.getAllKeys()[i];
        const auto value = mappings.getAllValues()[i];
        EXPECT_TRUE (value.trim().isNotEmpty()) << quoted (key.toStdString());
        // An entry whose value repeats its key would look the same as a missing one on screen.
        EXPECT_NE (value, key) << quoted (key.toStdString()) << " is not translated";
    }

    std::set<std::string> seen;
    // Works on the file's lines because a duplicate is no longer visible in the loaded mappings.
    for (const auto& key : entryKeys (translationFile()))
        EXPECT_TRUE (seen.insert (key).second) << quoted (key) << " has two entries";
}

TEST (Translation, EntriesAndTranslatedTextsOfTheCodeAgree)
{
    const auto keyList = entryKeys (translationFile());
    const std::set<std::string> keys (keyList.begin(), keyList.end());
    const auto uses = translatedLiterals();
    const auto pendingList = pendingTexts();
    const std::set<std::string> pending (pendingList.begin(), pendingList.end());

    // The three loops together require that the entries are exactly the used texts plus the
    // pending ones, with no text in both groups. A new TRANS call therefore needs an entry, and a
    // removed one needs its entry removed or put on the pending list.
    for (const auto& [text, where] : uses)
    {
        EXPECT_EQ (keys.count (text), 1u)
            << quoted (text) << " (" << where.front() << ") has no entry in resources/Localization/strings.trans";
        EXPECT_EQ (pending.count (text), 0u) << quoted (text) << " (" << where.front()
                                             << ") is used now: take it off resources/Localization/pending-texts.txt";
    }
    // A key passes when it is used or pending. Being both is already reported by the loop above.
    for (const auto& key : keys)
        EXPECT_TRUE (uses.count (key) == 1 || pending.count (key) == 1)
            << quoted (key) << " has an entry but no code translates it (nor is it on pending-texts.txt)";
    for (const auto& text : pending)
        EXPECT_EQ (keys.count (text), 1u) << quoted (text) << " is on pending-texts.txt but has no entry";

    std::set<std::string> seen;
    // Checked on the list, as the pending set has already merged any repeats.
    for (const auto& text : pendingList)
        EXPECT_TRUE (seen.insert (text).second) << quoted (text) << " is on pending-texts.txt twice";
}

TEST (Translation, ScannerFindsTheFormsTheCodeUses)
{
    // The scan is a regular expression over the sources: check it on the forms that occur.
    const std::string sample = "label.setText (TRANS (\"OK\"), dontSendNotification);\n"
                               "auto a = juce::translate(\"Say \\\"hi\\\"\\n\");\n"
                               "auto b = juce::translate (\"Cancel\", \"fallback\");\n"
                               "auto c = translate (name);  // not a literal\n"
                               "auto d = TRANSLATE (\"no\");\n";
    std::vector<std::string> found;
    for (const auto& [literal, offset] : translatedLiteralsIn (sample))
        found.push_back (literal);
    // The escapes of the sample are undone in the result. The call with a variable has no literal
    // to find, and TRANSLATE doesn't match because the pattern needs the bracket right after
    // TRANS.
    EXPECT_EQ (found, (std::vector<std::string>{"OK", "Say \"hi\"\n", "Cancel"}));
}

TEST (Translation, TheProgramFindsTheFileBesideItsExecutable)
{
    // Set before the look-up, so that the path is resolved against the built program's resources.
    const ScopedEnv resources ("SONORIX_RESOURCES", SONORIX_APP_RESOURCES);
    const juce::File installed (juce::String::fromUTF8 (AppUtils::GetLocalisationFile().c_str()));
    ASSERT_TRUE (installed.existsAsFile()) << installed.getFullPathName();
    EXPECT_EQ (installed.getParentDirectory().getFileName(), "Localization");
    // Comparing the whole text catches an installed copy that was not refreshed after the source
    // file changed.
    EXPECT_EQ (installed.loadFileAsString(), translationFile().loadFileAsString());
}
