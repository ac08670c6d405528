/*
 * Turns PNG data compiled into the program into images, with one function for each picture and a
 * single helper that does the decoding. A function must pass the data and the size of the same
 * picture, since nothing checks that they belong together.
 */
#include "app/AppPictures.h"

#include "SonorixPictures.h"

namespace
{
// The cache finds an earlier decode by the address of the data, so callers share one image. A
// juce::Image is a handle to shared pixels: drawing into a returned one would change the picture
// for its other users.
juce::Image picture (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

juce::Image AppPictures::favouriteStar()
{
    return picture (SonorixPictures::star_filled_png, SonorixPictures::star_filled_pngSize);
}

juce::Image AppPictures::toggleOff()
{
    return picture (SonorixPictures::toggle_off_png, SonorixPictures::toggle_off_pngSize);
}

juce::Image AppPictures::toggleOn()
{
    return picture (SonorixPictures::toggle_on_png, SonorixPictures::toggle_on_pngSize);
}

juce::Image AppPictures::knobFace()
{
    return picture (SonorixPictures::knob_face_png, SonorixPictures::knob_face_pngSize);
}

juce::Image AppPictures::knobFaceCentred()
{
    return picture (SonorixPictures::knob_face_centre_png, SonorixPictures::knob_face_centre_pngSize);
}

juce::Image AppPictures::noDeviceWarning()
{
    return picture (SonorixPictures::warning_no_device_png, SonorixPictures::warning_no_device_pngSize);
}

juce::Image AppPictures::aboutArtwork()
{
    return picture (SonorixPictures::about_artwork_png, SonorixPictures::about_artwork_pngSize);
}

juce::Image AppPictures::checkBoxOff()
{
    return picture (SonorixPictures::checkbox_off_png, SonorixPictures::checkbox_off_pngSize);
}

juce::Image AppPictures::checkBoxOn()
{
    return picture (SonorixPictures::checkbox_on_png, SonorixPictures::checkbox_on_pngSize);
}
