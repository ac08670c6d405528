/*
 * Draws a row of effect cells into one image in two passes. The first fetches the pictures and
 * adds up a total width, from which the start position is taken; the second draws each cell at x
 * and moves x on by the cell's width. Null effects take no space.
 */
#include "editor/ClipIconRenderer.h"

#include "editor/EditorPictures.h"

#include "device/QmfEffect.h"

namespace
{
constexpr uint32_t missingId = 0xFFFFFFFF;

juce::Image halfSize (const juce::Image& image)
{
    return image.rescaled (juce::jmax (1, image.getWidth() / 2), juce::jmax (1, image.getHeight() / 2),
                           juce::Graphics::mediumResamplingQuality);
}
} // namespace

juce::Image ClipIconRenderer::effectPicture (QmfEffect& effect)
{
    auto image = effect.getImage();
    return image != nullptr ? *image : juce::Image();
}

juce::Image ClipIconRenderer::render (const std::vector<QmfEffect*>& effects, int width, int height,
                                      int generationIndex, const IsMissing& isMissing, const PictureOf& pictureOf)
{
    if (width < 1 || height < 1)
        return {};

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (colourArgb));

    std::vector<juce::Image> pictures;
    int total = 0;

    for (auto* effect : effects)
    {
        // A null effect gets a null picture too, so that pictures[i] still belongs to effects[i]
        // in the second pass.
        pictures.push_back (effect != nullptr && pictureOf ? pictureOf (*effect) : juce::Image());
        const auto& picture = pictures.back();

        if (effect == nullptr)
            continue;

        if (picture.isValid())
            total += picture.getWidth() / 2 + 12;
        else if (effect->id == missingId)
            total += 99;
        else if (effect->id == 0)
            total += 12;
    }

    // A 48-wide picture adds 24 + 12 = 36, so alone in a width of 200 it starts at 82. A total
    // beyond the width makes x negative, and the first cells are cut off at the left.
    int x = (int)((width - total) * 0.5);
    const int yc = (int)((height - 6) * 0.5);

    for (size_t i = 0; i < effects.size() && x < width; ++i)
    {
        auto* effect = effects[i];

        if (effect == nullptr)
            continue;

        const bool missing = effect->id == missingId || (effect->id != 0 && isMissing && isMissing (*effect));
        // Restored at the end of each turn, so origin and clip region apply to one cell.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, 0);
        int cell = 12;

        if (missing)
        {
            cell = missingCellWidth;
            g.reduceClipRegion (0, 0, cell, height);
            const auto warning = halfSize (EditorPictures::get (EditorPictures::Picture::overflow));
            g.drawImageAt (warning, 2, (int)((height - 44) * 0.5), true);
            g.fillRect (0, yc, 12, 6);
            g.fillRect (34, yc, 12, 6);
        }
        else if (pictures[i].isValid())
        {
            const auto scaled = halfSize (pictures[i]);
            cell = scaled.getWidth() + 12;
            g.reduceClipRegion (0, 0, cell, height);
            g.drawImageAt (scaled, 6, (int)((height - scaled.getHeight()) * 0.5), generationIndex < 2);
            // Adjoining cells each add 6, so the bar between two pictures is 12 wide.
            g.fillRect (0, yc, 6, 6);
            g.fillRect (cell - 6, yc, 6, 6);
        }
        else
        {
            g.reduceClipRegion (0, 0, cell, height);
            g.fillRect (0, yc, 12, 6);
        }

        x += cell;
    }

    return image;
}
