#pragma once

#include "editor/PedalDisplay.h"

#include <juce_graphics/juce_graphics.h>

/** The patch editor's pictures, at their fixed pixel sizes: the embedded pictures, decoded
    once and then served from JUCE's image cache.

    Message thread.
*/
class EditorPictures
{
public:
    /** Every picture of the editor, with its size in pixels in the comment. */
    enum class Picture
    {
        ledOn,          // 48 x 48
        ledOff,         // 48 x 48
        footswitchUp,   // 104 x 104
        footswitchDown, // 104 x 104
        bannerSingle,   // 240 x 32, pointed at both ends
        bannerLeft,     // 240 x 32, pointed on the left, notched on the right
        bannerRight,    // 240 x 32, notched on the left, pointed on the right
        output,         // 23 x 30
        emptySlot,      // 406 x 48
        missingEffect,  // 58 x 58
        overflow,       // 87 x 91 (also the clipboard's warning cell)
        press,          // 28 x 48
        hold,           // 28 x 26
        stripWarning,   // 60 x 64
        scissors,       // 60 x 60
        insertMarker,   // 26 x 114
        cursorHand,     // 64 x 64 cursors, hot spot (0, 0)
        cursorBin,
        cursorScissors,
        cursorPlus,
        cursorNoEntry
    };

    /** The picture. */
    static juce::Image get (Picture picture);

    /** The 46 x 46 picture of a note value. */
    static juce::Image note (PedalDisplay::Note note);

    /** The picture's size in pixels. */
    static juce::Point<int> sizeOf (Picture picture);
};
