#pragma once

#include <juce_graphics/juce_graphics.h>

/** The embedded pictures that the shell draws, decoded once through the framework's image
    cache. An empty image when a picture is missing, so drawing simply leaves it out.
    Message thread (the image cache is not meant for concurrent decoding). */
class AppPictures
{
public:
    /** The favourites star of the table headers, 32 x 32. */
    static juce::Image favouriteStar();

    /** The toggle marks, 32 x 32: an empty ring (off) and a ring with a dot (on). */
    static juce::Image toggleOff();
    static juce::Image toggleOn();

    /** The knob faces, 108 x 108, with the scale arc and end marks, without and with a centre
        mark. */
    static juce::Image knobFace();
    static juce::Image knobFaceCentred();

    /** The no-device warning of the device-status overlay, 198 x 198. */
    static juce::Image noDeviceWarning();

    /** The About box artwork, 1400 x 800 (drawn at half size). */
    static juce::Image aboutArtwork();

    /** The check boxes, 32 x 32: an empty square (off) and a filled square (on). */
    static juce::Image checkBoxOff();
    static juce::Image checkBoxOn();
};
