#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

class QmfEffect;

/** Draws the strip of a clip's effect pictures for a clipboard row: the pictures at half size
    joined by bars, a warning cell for each missing effect, centred in the column.

    Message thread (effect pictures are made there).
*/
struct ClipIconRenderer
{
    /** The colour of the bars and of pictures drawn as masks. */
    static constexpr uint32_t colourArgb = 0xFF282F39;

    /** The width of a missing effect's cell. */
    static constexpr int missingCellWidth = 46;

    /** Whether an effect counts as missing (not on the pedal). */
    using IsMissing = std::function<bool (const QmfEffect& effect)>;

    /** The picture of an effect; null when it has none. */
    using PictureOf = std::function<juce::Image (QmfEffect& effect)>;

    /** The row's image, width x height, for the effects (null entries are skipped); pictures
        are drawn as alpha masks below generation index 2. A null image for a width or height
        below 1. */
    static juce::Image render (const std::vector<QmfEffect*>& effects, int width, int height, int generationIndex,
                               const IsMissing& isMissing, const PictureOf& pictureOf);

    /** The effect's own picture (QmfEffect::getImage). */
    static juce::Image effectPicture (QmfEffect& effect);
};
