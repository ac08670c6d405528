#include "editor/EditorPictures.h"

namespace
{
const juce::Colour dark (52, 59, 61);
const juce::Colour light (216, 247, 255);
const juce::Colour cable (40, 47, 57);

juce::Path warningTriangle (juce::Rectangle<float> r)
{
    juce::Path p;
    p.addTriangle (r.getCentreX(), r.getY(), r.getRight(), r.getBottom(), r.getX(), r.getBottom());
    return p;
}

void drawWarning (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c);
    g.fillPath (warningTriangle (r));
    g.setColour (juce::Colours::white);
    const auto w = r.getWidth();
    g.fillRect (r.getCentreX() - w * 0.05f, r.getY() + r.getHeight() * 0.3f, w * 0.1f, r.getHeight() * 0.4f);
    g.fillEllipse (r.getCentreX() - w * 0.06f, r.getBottom() - r.getHeight() * 0.2f, w * 0.12f, w * 0.12f);
}

void drawArrowCursor (juce::Graphics& g)
{
    juce::Path arrow;
    arrow.startNewSubPath (0, 0);
    arrow.lineTo (0, 30);
    arrow.lineTo (8, 23);
    arrow.lineTo (13, 34);
    arrow.lineTo (18, 32);
    arrow.lineTo (13, 21);
    arrow.lineTo (23, 21);
    arrow.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (arrow);
    g.setColour (juce::Colours::black);
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::Path banner (int kind)
{
    // kind 0 pointed both ends, 1 pointed left and notched right, 2 notched left, pointed right.
    juce::Path p;
    const float w = 240, h = 32, tip = 14;
    p.startNewSubPath (tip, 0);
    p.lineTo (w - (kind == 1 ? 0 : tip), 0);
    p.lineTo (kind == 1 ? w - tip : w, h * 0.5f);
    p.lineTo (w - (kind == 1 ? 0 : tip), h);
    p.lineTo (kind == 2 ? 0 : tip, h);
    p.lineTo (kind == 2 ? tip : 0, h * 0.5f);
    p.lineTo (kind == 2 ? 0 : tip, 0);
    p.closeSubPath();
    return p;
}
} // namespace

juce::Point<int> EditorPictures::sizeOf (Picture picture)
{
    switch (picture)
    {
        case Picture::ledOn:
        case Picture::ledOff:
            return {48, 48};
        case Picture::footswitchUp:
        case Picture::footswitchDown:
            return {104, 104};
        case Picture::bannerSingle:
        case Picture::bannerLeft:
        case Picture::bannerRight:
            return {240, 32};
        case Picture::output:
            return {23, 30};
        case Picture::emptySlot:
            return {406, 48};
        case Picture::missingEffect:
            return {58, 58};
        case Picture::overflow:
            return {87, 91};
        case Picture::press:
            return {28, 48};
        case Picture::hold:
            return {28, 26};
        case Picture::stripWarning:
            return {60, 64};
        case Picture::scissors:
            return {60, 60};
        case Picture::insertMarker:
            return {26, 114};
        default:
            return {64, 64};
    }
}

juce::Image EditorPictures::get (Picture picture)
{
    const auto hash = (juce::int64)0x50ED170000LL + (int)picture;
    auto image = juce::ImageCache::getFromHashCode (hash);

    if (image.isNull())
    {
        image = draw (picture);
        juce::ImageCache::addImageToCache (image, hash);
    }

    return image;
}

juce::Image EditorPictures::note (PedalDisplay::Note n)
{
    const auto hash = (juce::int64)0x50ED180000LL + (int)n;
    auto image = juce::ImageCache::getFromHashCode (hash);

    if (image.isNull())
    {
        image = drawNote (n);
        juce::ImageCache::addImageToCache (image, hash);
    }

    return image;
}

juce::Image EditorPictures::draw (Picture picture)
{
    const auto size = sizeOf (picture);
    juce::Image image (juce::Image::ARGB, size.x, size.y, true);
    juce::Graphics g (image);
    const auto r = image.getBounds().toFloat();

    switch (picture)
    {
        case Picture::ledOn:
            g.setColour (juce::Colour (255, 60, 40).withAlpha (0.35f));
            g.fillEllipse (r);
            g.setColour (juce::Colour (255, 70, 50));
            g.fillEllipse (r.reduced (12));
            break;
        case Picture::ledOff:
            g.setColour (juce::Colour (90, 30, 30));
            g.fillEllipse (r.reduced (12));
            break;
        case Picture::footswitchUp:
        case Picture::footswitchDown:
        {
            const bool down = picture == Picture::footswitchDown;
            g.setColour (juce::Colour (30, 34, 40));
            g.fillEllipse (r.reduced (4));
            g.setColour (down ? juce::Colour (120, 130, 138) : juce::Colour (176, 186, 194));
            g.fillEllipse (r.reduced (down ? 16.0f : 12.0f));
            g.setColour (juce::Colour (230, 236, 240));
            g.drawEllipse (r.reduced (down ? 22.0f : 18.0f), 3.0f);
            break;
        }
        case Picture::bannerSingle:
        case Picture::bannerLeft:
        case Picture::bannerRight:
            g.setColour (dark);
            g.fillPath (banner (picture == Picture::bannerSingle ? 0 : picture == Picture::bannerLeft ? 1 : 2));
            break;
        case Picture::output:
            g.setColour (dark);
            g.drawRoundedRectangle (r.reduced (1.5f), 3.0f, 2.0f);
            for (int i = 0; i < 3; ++i)
                g.fillRect (6.0f, 8.0f + (float)i * 6.0f, 11.0f, 2.0f);
            break;
        case Picture::emptySlot:
            g.setColour (dark);
            g.drawRoundedRectangle (r.reduced (2), 8.0f, 4.0f);
            g.setFont (juce::Font (30.0f, juce::Font::bold));
            g.drawText ("EMPTY", image.getBounds(), juce::Justification::centred);
            break;
        case Picture::missingEffect:
            g.setColour (dark);
            g.drawEllipse (r.reduced (4), 5.0f);
            g.setFont (juce::Font (40.0f, juce::Font::bold));
            g.drawText ("?", image.getBounds(), juce::Justification::centred);
            break;
        case Picture::overflow:
        case Picture::stripWarning:
            drawWarning (g, r.reduced (3), picture == Picture::overflow ? dark : juce::Colour (247, 170, 103));
            break;
        case Picture::press:
            g.setColour (dark);
            g.fillRect (12.0f, 2.0f, 4.0f, 20.0f);
            g.fillPath (warningTriangle ({4.0f, 20.0f, 20.0f, 0.1f}));
            {
                juce::Path head;
                head.addTriangle (4, 20, 24, 20, 14, 32);
                g.fillPath (head);
            }
            g.fillRoundedRectangle (2.0f, 36.0f, 24.0f, 10.0f, 3.0f);
            break;
        case Picture::hold:
            g.setColour (dark);
            g.fillRoundedRectangle (2.0f, 14.0f, 24.0f, 10.0f, 3.0f);
            g.fillRect (6.0f, 4.0f, 16.0f, 8.0f);
            break;
        case Picture::scissors:
            g.setColour (juce::Colours::white);
            g.drawEllipse (10, 36, 16, 16, 4.0f);
            g.drawEllipse (34, 36, 16, 16, 4.0f);
            g.drawLine (22, 38, 44, 6, 4.0f);
            g.drawLine (38, 38, 16, 6, 4.0f);
            break;
        case Picture::insertMarker:
        {
            g.setColour (juce::Colours::red);
            g.fillRect (10.0f, 10.0f, 6.0f, 94.0f);
            juce::Path ends;
            ends.addTriangle (0, 0, 26, 0, 13, 14);
            ends.addTriangle (0, 114, 26, 114, 13, 100);
            g.fillPath (ends);
            break;
        }
        case Picture::cursorHand:
        case Picture::cursorBin:
        case Picture::cursorScissors:
        case Picture::cursorPlus:
        case Picture::cursorNoEntry:
        {
            drawArrowCursor (g);
            const juce::Rectangle<float> badge (30, 30, 30, 30);
            g.setColour (juce::Colours::black);
            if (picture == Picture::cursorHand)
            {
                g.setColour (juce::Colours::white);
                g.fillRoundedRectangle (badge.reduced (4), 6.0f);
                g.setColour (juce::Colours::black);
                g.drawRoundedRectangle (badge.reduced (4), 6.0f, 2.0f);
            }
            else if (picture == Picture::cursorBin)
            {
                g.fillRect (36.0f, 34.0f, 18.0f, 3.0f);
                g.drawRect (38.0f, 38.0f, 14.0f, 18.0f, 3.0f);
            }
            else if (picture == Picture::cursorScissors)
            {
                g.drawEllipse (34, 48, 8, 8, 2.5f);
                g.drawEllipse (48, 48, 8, 8, 2.5f);
                g.drawLine (40, 48, 54, 30, 2.5f);
                g.drawLine (50, 48, 36, 30, 2.5f);
            }
            else if (picture == Picture::cursorPlus)
            {
                g.setColour (juce::Colour (40, 160, 60));
                g.fillEllipse (badge);
                g.setColour (juce::Colours::white);
                g.fillRect (43.0f, 34.0f, 4.0f, 22.0f);
                g.fillRect (34.0f, 43.0f, 22.0f, 4.0f);
            }
            else
            {
                g.setColour (juce::Colours::red);
                g.drawEllipse (badge.reduced (2), 4.0f);
                g.drawLine (36, 36, 54, 54, 4.0f);
            }
            break;
        }
    }

    return image;
}

juce::Image EditorPictures::drawNote (PedalDisplay::Note n)
{
    using Note = PedalDisplay::Note;
    juce::Image image (juce::Image::ARGB, 46, 46, true);
    juce::Graphics g (image);
    g.setColour (dark);

    const bool dotted =
        n == Note::dottedSixteenth || n == Note::dottedEighth || n == Note::dottedQuarter || n == Note::dottedHalf;
    const bool hollow = n == Note::half || n == Note::dottedHalf;
    int flagsCount = 0;

    if (n == Note::thirtySecond)
        flagsCount = 3;
    else if (n == Note::sixteenth || n == Note::dottedSixteenth)
        flagsCount = 2;
    else if (n == Note::eighth || n == Note::dottedEighth)
        flagsCount = 1;

    const juce::Rectangle<float> head (8, 30, 14, 10);

    if (hollow)
        g.drawEllipse (head, 2.5f);
    else
        g.fillEllipse (head);

    g.fillRect (19.5f, 4.0f, 2.5f, 31.0f);

    for (int i = 0; i < flagsCount; ++i)
        g.drawLine (21, 5.0f + (float)i * 7.0f, 31, 13.0f + (float)i * 7.0f, 2.5f);

    if (dotted)
        g.fillEllipse (27, 32, 5, 5);

    return image;
}
