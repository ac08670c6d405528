#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The names of the clip files that the editor page writes. Pure; any thread. */
struct ClipFileNames
{
    /** The name of a new clip when the clipboard holds rows: "Clip " and rows + 1. */
    static juce::String newClipName (int rows);

    /** The file name of a new clip: its name, "_", the time in milliseconds and ".qpcd". */
    static juce::String newClipFileName (int rows, int64_t millis);

    /** A clip's name made a plain file name (the name may come from an imported file): path
        separators, control characters and leading or trailing dots and spaces are dropped and
        every ".." becomes "."; "Clip" when nothing is left. */
    static juce::String plainFileName (const juce::String& clipName);

    /** Where a clip dragged out of the window is copied: a free ".qpcd" name for the clip in
        the folder (the plain name, then the name with a number appended). */
    static juce::File dragOutTarget (const juce::File& tempFolder, const juce::String& clipName);
};
