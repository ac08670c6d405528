#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The check every impulse-response file passes before any of it goes to the pedal: a RIFF
    file of form "WAVE" whose chunks, among them a "fmt " chunk and a "data" chunk, all lie
    inside the file, and at most maxBytes in all (what the pedal takes as its "SOURCE.WAV").
    The sample format is the pedal's to judge. The reader never looks past the bytes it is
    given. Pure; any thread. */
class WavFileCheck
{
public:
    /** The most bytes an impulse-response file may hold. */
    static constexpr juce::int64 maxBytes = 81920;

    enum class Problem
    {
        none,
        unreadable,      // the file cannot be opened or read
        empty,           // no byte at all
        tooLarge,        // more than maxBytes
        notWave,         // no "RIFF" ... "WAVE" header
        truncatedHeader, // shorter than the 12 bytes of that header
        chunkBeyondEnd,  // a chunk (its header or its data) runs past the end of the file
        missingFormat,   // no "fmt " chunk of at least 16 bytes
        missingData      // no "data" chunk
    };

    /** Checks a whole file held in memory. */
    static Problem checkBytes (const void* data, size_t size);

    /** Checks the file on disk: its size first, then its bytes (read only when the size is
        within maxBytes). */
    static Problem checkFile (const juce::File& file);

    /** The problem in the user's words (translated), "" for none. */
    static juce::String describe (Problem problem);
};
