#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The name rules of the library folders: how a patch or impulse-response name becomes one
    file-name component, how a stored file name is resolved inside its folder, and the
    characters that group and impulse-response names keep out. Pure functions; any thread. */
class LibraryNames
{
public:
    /** The component that an empty name, or one that would mean "this folder" or "the folder
        above", becomes. */
    static constexpr const char* fallbackName = "Unnamed";

    /** The longest component stem, in UTF-8 bytes, that toFileNameComponent makes: room is left
        for a suffix of the time and an extension within the file system's 255 bytes. */
    static constexpr int maxStemBytes = 200;

    /** The name as one safe file-name component: path separators, the reserved characters
        \ / : * ? " < > | and control characters are replaced by "_", trailing blanks (the pedal
        pads its names) are dropped, the text is cut to maxStemBytes at a character boundary, and
        "", "." and ".." become fallbackName. Letters of every script stay as they are. */
    static juce::String toFileNameComponent (const juce::String& name);

    /** True when name is one plain component: not empty, not "." or "..", and free of "/",
        backslash and control characters. */
    static bool isPlainComponent (const juce::String& name);

    /** The file called name directly inside folder, or juce::File() when name is not a plain
        component or would resolve elsewhere. Never touches the disk. */
    static juce::File childInside (const juce::File& folder, const juce::String& name);

    /** The text with every \ / : * ? " < > | removed (the rule of the name editors' input
        filter); no length limit. */
    static juce::String removeBlockedCharacters (const juce::String& text);

    /** A patch text (raw bytes, normally UTF-8) as a string: valid UTF-8 is taken as it is,
        anything else byte by byte, with every byte above 0x7F shown as U+FFFD. */
    static juce::String fromPatchText (const std::string& text);
};
