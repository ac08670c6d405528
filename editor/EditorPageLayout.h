#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor page's geometry, without a component: the header controls around the page's
    centre, the pedal row, the bottom row, the processor bar and the tuner view's place.
    Pure arithmetic on the page's own pixels; any thread. */
class EditorPageLayout
{
public:
    /** The header's controls for a page width (the centre is width / 2). */
    struct Header
    {
        juce::Rectangle<int> add, remove, clip, save, tap, tuner;
        juce::Rectangle<int> bpm, overview, patchNumber, patchName, processor, level;
        juce::Rectangle<int> levelCaption;
        juce::Point<int> panelOrigin; // the header panel picture's top-left corner, drawn at half size
    };

    static Header header (int width);

    /** Where the pedals go in the row. */
    struct PedalRow
    {
        int contentWidth = 0; // width of the scrolled area that holds the pedals
        int step = 0;         // distance from one pedal's left edge to the next
        int pedalWidth = 0;
        int pedalHeight = 0;
        int firstX = 0;

        /** The bounds of pedal i inside the scrolled area. */
        juce::Rectangle<int> pedal (int i) const { return {firstX + i * step, 0, pedalWidth, pedalHeight}; }
    };

    /** The row of count pedals in a page of width; fullSize gives each its full width and lets
        the row grow past the page. */
    static PedalRow pedalRow (int width, int count, bool fullSize);

    /** The pedal row's viewport and the bottom row (patch list, resizer bar, clipboard). */
    static juce::Rectangle<int> pedalViewport (int width) { return {0, 120, width, 280}; }
    static juce::Rectangle<int> bottomRow (int width, int height) { return {0, 400, width, height - 400}; }

    /** The full-size toggle, beside the resizer bar's top. */
    static juce::Rectangle<int> fullSizeButton (int width, int resizerTop)
    {
        return {width - 32, resizerTop - 36, 18, 18};
    }

    /** The two parts of the processor bar for a load (a fraction of the capacity): the filled
        width and the width of the rest, 82 pixels in all at most. An unknown load (not
        finite) leaves the bar empty. */
    static std::pair<int, int> processorBar (float load);

    /** The tuner view in place of the strip: 9 pixels in on the left and right, 2 at the top
        and bottom, never negative. */
    static juce::Rectangle<int> tunerBounds (juce::Rectangle<int> strip);

    static constexpr int processorBarWidth = 82;
    static constexpr int pedalRowHeight = 280;
};
