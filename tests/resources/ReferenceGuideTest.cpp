// The reference guides are printed at build time and lie where the Manual command looks.
#include "device/AppUtils.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace
{
/** Points the program's resource folder at the one beside the built executable. */
struct ScopedBuiltResources
{
    ScopedBuiltResources()
    {
        // The value is copied because the pointer from getenv may no longer be valid after setenv
        // changes the variable.
        if (const char* old = std::getenv (name))
            previous = old;
        setenv (name, SONORIX_APP_RESOURCES, 1);
    }

    ~ScopedBuiltResources()
    {
        // An empty optional means the variable was not set before, which differs from set but
        // empty. Restoring it as unset keeps later tests in the process unaffected.
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    static constexpr const char* name = "SONORIX_RESOURCES";
    std::optional<std::string> previous;
};

/** The number of page objects of a PDF ("/Type /Page", not "/Pages"). */
int countPages (const juce::MemoryBlock& pdf)
{
    // The length is passed explicitly because PDF streams are binary and a zero byte would
    // otherwise end the text early.
    const std::string text (static_cast<const char*> (pdf.getData()), pdf.getSize());
    // The optional white space accepts both "/Type /Page" and "/Type/Page", and the lookahead
    // turns down "/Pages". Page objects inside compressed object streams are not seen, so the
    // count relies on them being written plainly.
    static const std::regex page (R"re(/Type\s*/Page(?![a-zA-Z]))re");
    return (int)std::distance (std::sregex_iterator (text.begin(), text.end(), page), std::sregex_iterator());
}
} // namespace

TEST (ReferenceGuide, BothGuidesArePdfsWhereTheManualCommandLooks)
{
    // Must stay alive for the whole test, as the paths are looked up inside the loop.
    const ScopedBuiltResources resources;
    struct Case
    {
        const char* language;
        const char* folder;
        const char* fileName;
    };
    // Every language but "en" gets the Japanese guide.
    for (const auto& c : {Case{"en", "en", "Qorv Sonorix Reference Guidel_e.pdf"},
                          Case{"ja", "jp", "Qorv Sonorix Reference Guidel_j.pdf"},
                          Case{"fr", "jp", "Qorv Sonorix Reference Guidel_j.pdf"}})
    {
        SCOPED_TRACE (c.language);
        const juce::File guide (juce::String::fromUTF8 (AppUtils::GetReferenceGuidePath (c.language).c_str()));
        EXPECT_EQ (guide.getFileName(), c.fileName);
        EXPECT_EQ (guide.getParentDirectory().getFileName(), c.folder);
        // Together these three checks fix the end of the path: for "ja" it is documentation/jp/
        // and the Japanese file name.
        EXPECT_EQ (guide.getParentDirectory().getParentDirectory().getFileName(), "documentation");
        ASSERT_TRUE (guide.existsAsFile()) << guide.getFullPathName();

        juce::MemoryBlock data;
        ASSERT_TRUE (guide.loadFileAsData (data));
        // The next check reads five bytes, so a shorter file has to stop the test here.
        ASSERT_GT (data.getSize(), 4u);
        EXPECT_EQ (std::string (static_cast<const char*> (data.getData()), 5), "%PDF-");
        EXPECT_GE (countPages (data), 1);
        const std::string text (static_cast<const char*> (data.getData()), data.getSize());
        // Looks for the end marker in the last 64 bytes only: a file of 1000 bytes is searched
        // from 936. A file of 64 bytes or fewer is searched from 0, as the unsigned subtraction
        // would wrap around.
        EXPECT_NE (text.find ("%%EOF", text.size() > 64 ? text.size() - 64 : 0), std::string::npos)
            << "the file is cut short";
    }
}

TEST (ReferenceGuide, TheJapaneseGuideCarriesAJapaneseFont)
{
    // Without a font that has the glyphs, WeasyPrint prints Japanese as empty boxes.
    const ScopedBuiltResources resources;
    const juce::File guide (juce::String::fromUTF8 (AppUtils::GetReferenceGuidePath ("ja").c_str()));
    juce::MemoryBlock data;
    ASSERT_TRUE (guide.loadFileAsData (data));
    const std::string text (static_cast<const char*> (data.getData()), data.getSize());
    // A plain byte search, which works because the font's name stands uncompressed in the PDF.
    EXPECT_NE (text.find ("IPA"), std::string::npos) << "no IPA font embedded in " << guide.getFullPathName();
}

TEST (ReferenceGuide, PageCountReadsPageObjectsOnly)
{
    const char sample[] = "1 0 obj << /Type /Pages /Kids [2 0 R 3 0 R] >> 2 0 obj << /Type /Page >> "
                          "3 0 obj <</Type/Page/Parent 1 0 R>>";
    // The array's closing zero byte is left out, so the block holds just the text.
    juce::MemoryBlock block (sample, sizeof (sample) - 1);
    // The page tree's "/Type /Pages" is not counted; the spaced and the unspaced page object are,
    // which makes two.
    EXPECT_EQ (countPages (block), 2);
}
