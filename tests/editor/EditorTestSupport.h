#pragma once

#include "controller/EffectView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace sonorix::test
{
/** The folder screenshots of the editor's views are written to. */
inline juce::File screenshotFolder()
{
    auto f = juce::File ("/tmp/h20-editor");
    f.createDirectory();
    return f;
}

/** Paints the component off screen and writes the picture as name.png into the screenshot
    folder; the picture. Message thread. */
inline juce::Image snapshot (juce::Component& c, const std::string& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    const auto file = screenshotFolder().getChildFile (juce::String (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

/** A knob view with a name, a value text, a maximum and a value. */
inline KnobView knobView (const std::string& name, const std::string& text, uint16_t maximum, uint32_t value,
                          uint8_t param = 0)
{
    KnobView k;
    k.name = name;
    k.text = text;
    k.descriptor.word0 = maximum;
    k.descriptor.word2 = maximum;
    k.value = value;
    k.paramNumber = param;
    return k;
}

/** A view of an effect that is on, with four knobs. */
inline EffectView effectView (const std::string& name, const std::string& category, uint32_t flags = 0)
{
    EffectView v;
    v.name = name;
    v.secondName = category;
    v.on = true;
    v.flags = flags;
    v.footswitchShown = true;
    v.effectId = 0x08000010;
    v.category = 0x08;
    v.knobs = {knobView ("Time", "350ms", 4000, 350, 0), knobView ("Fdbk", "40", 100, 40, 1),
               knobView ("Mix", "50", 100, 50, 2), knobView ("Level", "100", 150, 100, 3)};
    return v;
}

/** Counts pixels of the image whose colour is within tolerance of the colour. */
inline int countPixels (const juce::Image& image, juce::Colour colour, int tolerance = 6,
                        juce::Rectangle<int> area = {}, int minAlpha = 200)
{
    if (area.isEmpty())
        area = image.getBounds();

    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance &&
                std::abs (p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs (p.getBlue() - colour.getBlue()) <= tolerance && p.getAlpha() > minAlpha)
                ++n;
        }
    return n;
}
} // namespace sonorix::test
