#pragma once

#include <juce_graphics/juce_graphics.h>

/** Chooses an installed font family for a family name the program asks for.

    The framework matches family names exactly and falls back to a default sans-serif family
    without Japanese glyphs, so each name the program uses is mapped along a chain of
    installed families with the same role:
    - "Arial", "Lucida Grande": Liberation Sans, then DejaVu Sans;
    - "Times New Roman": Liberation Serif, then DejaVu Serif;
    - "Menlo": Liberation Mono, then DejaVu Sans Mono;
    - "Arial Unicode MS": a Japanese family that also covers Latin (IPAPGothic, IPAGothic,
      Noto Sans CJK JP, then the Latin chain above).
    A name that is installed itself is kept. Never fails: with nothing of the chain installed
    the result is the framework's default sans-serif placeholder. */
class FontFallback
{
public:
    /** The family to use for requested, given the installed family names. Pure; any thread. */
    static juce::String chooseFamily (const juce::String& requested, const juce::StringArray& installed);

    /** chooseFamily over the families installed on this machine (listed once per process).
        Any thread; the first call lists the fonts. */
    static juce::String resolve (const juce::String& requested);

    /** The chain tried for requested, in order (empty for a name without one). */
    static juce::StringArray chainFor (const juce::String& requested);
};
