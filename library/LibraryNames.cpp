/*
 * Turns free text into a single file-name component and resolves stored names inside a folder.
 * Making a name replaces or trims what does not fit, while resolving one refuses it, so a stored
 * name is not quietly altered. No state is kept between calls.
 */
#include "library/LibraryNames.h"

namespace
{
constexpr const char* blockedCharacters = "\\/:*?\"<>|";

bool isControl (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7F;
}
} // namespace

juce::String LibraryNames::toFileNameComponent (const juce::String& name)
{
    juce::String safe;

    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        safe += (isControl (c) || juce::String (blockedCharacters).containsChar (c)) ? juce::juce_wchar ('_') : c;
    }

    // Trimming comes before the fallback test, so spaces alone, or ". ", end as fallbackName.
    while (safe.endsWithChar (' ') || safe.endsWithChar ('\t'))
        safe = safe.dropLastCharacters (1);

    // Whole characters are dropped: 199 ASCII letters plus one three-byte character make 202
    // bytes, and 199 remain.
    while ((int)safe.getNumBytesAsUTF8() > maxStemBytes)
        safe = safe.dropLastCharacters (1);

    if (safe.isEmpty() || safe == "." || safe == "..")
        return fallbackName;

    return safe;
}

bool LibraryNames::isPlainComponent (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '/' || c == '\\' || isControl (c))
            return false;
    }

    return true;
}

juce::File LibraryNames::childInside (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || !isPlainComponent (name))
        return {};

    const auto child = folder.getChildFile (name);
    // getChildFile can take a name starting with "~" for an absolute path; comparing the parent
    // refuses a result outside folder.
    return child.getParentDirectory() == folder ? child : juce::File();
}

juce::String LibraryNames::removeBlockedCharacters (const juce::String& text)
{
    return text.removeCharacters (blockedCharacters);
}

juce::String LibraryNames::fromPatchText (const std::string& text)
{
    if (juce::CharPointer_UTF8::isValidString (text.data(), (int)text.size()))
        return juce::String::fromUTF8 (text.data(), (int)text.size());

    juce::String out;

    // Bytes 41 FF 42 give "A", U+FFFD, "B".
    for (const auto byte : text)
        out += static_cast<uint8_t> (byte) < 0x80 ? juce::juce_wchar (byte) : juce::juce_wchar (0xFFFD);

    return out;
}
