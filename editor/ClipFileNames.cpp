/*
 * Builds clip names from a row count and a time, and reduces arbitrary names to ones that can
 * serve as a single file name in a folder.
 */
#include "editor/ClipFileNames.h"

juce::String ClipFileNames::newClipName (int rows)
{
    return "Clip " + juce::String (rows + 1);
}

juce::String ClipFileNames::newClipFileName (int rows, int64_t millis)
{
    return newClipName (rows) + "_" + juce::String (millis) + ".qpcd";
}

juce::String ClipFileNames::plainFileName (const juce::String& clipName)
{
    juce::String name;

    for (auto p = clipName.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            continue;
        name += juce::String::charToString (c);
    }

    // Repeated because one pass can leave a new pair: "a...b" becomes "a..b", then "a.b".
    while (name.contains (".."))
        name = name.replace ("..", ".");

    // A name such as ". ." ends up empty here.
    name = name.trimCharactersAtStart (". ").trimCharactersAtEnd (". ");
    return name.isEmpty() ? juce::String ("Clip") : name;
}

juce::File ClipFileNames::dragOutTarget (const juce::File& tempFolder, const juce::String& clipName)
{
    return tempFolder.getNonexistentChildFile (plainFileName (clipName), ".qpcd", false);
}
