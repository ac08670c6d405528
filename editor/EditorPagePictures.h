#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor page's embedded pictures (drawn at half their pixel size), decoded once and then
    served from the framework's image cache. Message thread. */
class EditorPagePictures
{
public:
    /** The four states of one button's picture. */
    struct ButtonSet
    {
        juce::Image normal, down, over, disabled;
    };

    enum class Button
    {
        add,    // 82 x 68 each
        remove, // 68 x 68 each, as the four below
        clip,
        save,
        tap,
        tuner,
        fullSize // 48 x 48 each
    };

    static ButtonSet button (Button which);

    /** The header panel, 1718 x 168: light for generation index 0 or 1, dark from 2 on. */
    static juce::Image headerPanel (int generationIndex);
};
