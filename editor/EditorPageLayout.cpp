/*
 * Turns page widths, pedal counts, the processor load and the strip's bounds into pixel geometry,
 * keeping no state, so the methods can be called in any order.
 */
#include "editor/EditorPageLayout.h"

#include <algorithm>
#include <cmath>

EditorPageLayout::Header EditorPageLayout::header (int width)
{
    const int cx = width / 2;
    Header h;
    h.add = {cx - 573, 36, 41, 54};
    h.remove = {cx - 524, 36, 34, 54};
    h.clip = {cx - 477, 36, 34, 54};
    h.save = {cx + 446, 36, 34, 54};
    h.tap = {cx + 492, 56, 34, 34};
    h.tuner = {cx + 536, 36, 34, 54};
    h.bpm = {cx + 487, 38, 44, 14};
    h.overview = {cx - 176, 34, 495, 56};
    h.patchNumber = {cx - 406, 32, 64, 24};
    h.patchName = {cx - 336, 32, 128, 24};
    h.processor = {cx - 406, 72, 76, 20};
    h.level = {cx + 352, 36, 54, 64};
    h.levelCaption = {cx + 352, 26, 54, 14};
    h.panelOrigin = {cx - 430, 20};
    return h;
}

EditorPageLayout::PedalRow EditorPageLayout::pedalRow (int width, int count, bool fullSize)
{
    PedalRow row;
    row.contentWidth = fullSize ? std::max (count * 244 + 16, width) : width;

    // Leaves before the division by count; the step and sizes stay 0.
    if (count <= 0)
        return row;

    // The step stops at 260 and spare width is split evenly: in 1200 pixels, 3 pedals get step
    // 260, width 244, height 268 and firstX 218, while 5 get step 240 and firstX 8.
    row.step = std::min (row.contentWidth / count, 260);
    row.pedalWidth = row.step - 16;
    row.pedalHeight = (int)std::floor ((double)row.pedalWidth * 1.1);
    row.firstX = (int)std::floor ((double)(row.contentWidth - count * row.step) * 0.5 + 8.0);
    return row;
}

std::pair<int, int> EditorPageLayout::processorBar (float load)
{
    // NaN would pass through clamp into an int cast that has no defined result.
    if (!std::isfinite (load))
        return {0, processorBarWidth};

    const float l = std::clamp (load, 0.0f, 1.0f);
    // Both parts round down, so they can miss a pixel: load 0.3 gives 24 and 57.
    return {(int)std::floor ((float)processorBarWidth * l), (int)std::floor ((1.0f - l) * (float)processorBarWidth)};
}

juce::Rectangle<int> EditorPageLayout::tunerBounds (juce::Rectangle<int> strip)
{
    return {strip.getX() + 9, strip.getY() + 2, std::max (0, strip.getWidth() - 18),
            std::max (0, strip.getHeight() - 4)};
}
