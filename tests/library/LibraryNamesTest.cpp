// The name rules of the library folders: a name becomes one safe component, a stored name is
// resolved only inside its folder, and the name editors' blocked characters go.
#include "library/LibraryNames.h"

#include <gtest/gtest.h>

TEST (LibraryNames, ANameBecomesOneSafeFileNameComponent)
{
    struct Case
    {
        const char* what;
        juce::String name;
        juce::String expected;
    };

    // Forbidden characters are replaced one for one, while names that are empty, blank or just
    // dots become "Unnamed". In "../../etc/passwd" only the three slashes change, giving
    // ".._.._etc_passwd". A trailing newline counts as a control character and turns into "_"
    // instead of being trimmed like a blank.
    const Case cases[] = {
        {"plain", "Clean Amp", "Clean Amp"},
        {"separator", "a/b", "a_b"},
        {"backslash and reserved", "a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"parent folder", "..", "Unnamed"},
        {"this folder", ".", "Unnamed"},
        {"empty", "", "Unnamed"},
        {"blanks only", "          ", "Unnamed"},
        {"trailing blanks of the pedal's padding", "Lead      ", "Lead"},
        {"leading blanks stay", "  Lead", "  Lead"},
        {"control characters", juce::String ("a") + juce::String::charToString (1) + "b\tc\n", "a_b_c_"},
        {"escape upwards", "../../etc/passwd", ".._.._etc_passwd"},
        {"Japanese", juce::CharPointer_UTF8 ("\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\xbc\xe3\x83\xb3"),
         juce::CharPointer_UTF8 ("\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\xbc\xe3\x83\xb3")},
        {"dots inside stay", "v1.2", "v1.2"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto safe = LibraryNames::toFileNameComponent (c.name);
        EXPECT_EQ (safe, c.expected);
        // Ties the two functions together: what the conversion produces has to pass the check for
        // a plain component.
        EXPECT_TRUE (LibraryNames::isPlainComponent (safe));

        // The folder need not exist, because juce::File compares paths here without touching the
        // disk.
        const auto folder = juce::File ("/tmp/pool");
        EXPECT_EQ (LibraryNames::childInside (folder, safe + ".qptc").getParentDirectory(), folder);
    }
}

TEST (LibraryNames, ALongNameIsCutAtACharacterBoundary)
{
    // 100 characters of three bytes make 300 bytes in UTF-8, so the length in bytes differs from
    // the length in characters.
    juce::String japanese;
    for (int i = 0; i < 100; ++i)
        japanese += juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3")); // three bytes each

    const auto safe = LibraryNames::toFileNameComponent (japanese);
    EXPECT_LE ((int)safe.getNumBytesAsUTF8(), LibraryNames::maxStemBytes);
    // A remainder would mean that the cut had split a character; with a limit of 200 bytes, for
    // instance, 198 bytes or 66 characters would fit.
    EXPECT_EQ (safe.getNumBytesAsUTF8() % 3, 0u);
    EXPECT_TRUE (japanese.startsWith (safe));
}

TEST (LibraryNames, AStoredNameResolvesOnlyDirectlyInsideItsFolder)
{
    const juce::File folder ("/tmp/pool/Patches");

    struct Case
    {
        const char* name;
        bool inside;
    };

    // Backslashes are refused as well as slashes, even where the platform allows them in file
    // names.
    const Case cases[] = {
        {"a.qptc", true},      {"Lead-1700000000000.qptc", true},
        {"", false},           {".", false},
        {"..", false},         {"../x.qptc", false},
        {"sub/a.qptc", false}, {"/etc/passwd", false},
        {"a\\b.qptc", false},  {"..\\x", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = LibraryNames::childInside (folder, c.name);
        // A default-constructed File is the refusal, so callers have to test for it before using
        // the result.
        EXPECT_EQ (file != juce::File(), c.inside);

        if (c.inside)
        {
            EXPECT_EQ (file, folder.getChildFile (c.name));
        }
    }
}

TEST (LibraryNames, TheNineBlockedCharactersAreRemovedAndNothingElse)
{
    EXPECT_EQ (LibraryNames::removeBlockedCharacters ("\\/:*?\"<>|"), "");
    // The characters are dropped, not replaced by "_" as in a file name, and the blanks between
    // them stay: <1>|2 closes up to 12.
    EXPECT_EQ (LibraryNames::removeBlockedCharacters ("My: \"Group\" <1>|2?*/\\"), "My Group 12");
    const juce::String kept = juce::CharPointer_UTF8 ("Clean.Amp_1 (Live) \xe9\x9f\xb3 #%&'");
    EXPECT_EQ (LibraryNames::removeBlockedCharacters (kept), kept);
}

TEST (LibraryNames, PatchTextThatIsNotUtf8IsShownByteByByte)
{
    EXPECT_EQ (LibraryNames::fromPatchText ("Lead"), "Lead");
    EXPECT_EQ (LibraryNames::fromPatchText ("\xe9\x9f\xb3"), juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3")));

    // The literal is split because "\x65B" would be read as one longer hex escape. The bytes are
    // 41 83 65 42; 83 cannot start a UTF-8 character, so the text is taken as four single bytes.
    const auto shown = LibraryNames::fromPatchText (std::string ("A\x83\x65") + "B");
    EXPECT_EQ (shown.length(), 4);
    // The byte without an ASCII meaning becomes the replacement character, and the 65 after it
    // survives as "e" instead of being swallowed.
    EXPECT_EQ (shown[1], (juce::juce_wchar)0xFFFD);
    EXPECT_EQ (shown[2], (juce::juce_wchar)'e');
}
