#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace sonorix::test
{
/** Paints the component off screen and writes the picture as name.png into the build tree's
    "screenshots" folder (kept out of the sources); the picture. Message thread. */
inline juce::Image screenshot (juce::Component& c, const std::string& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    const auto folder = juce::File (SONORIX_SOURCE_DIR).getChildFile ("build/test/screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (juce::String (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}
} // namespace sonorix::test
