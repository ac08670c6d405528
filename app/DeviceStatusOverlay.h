#pragma once

#include "device/DeviceState.h"

#include <juce_graphics/juce_graphics.h>

/** Paints the device-status notice for state into an area of width x height whose top-left
    corner is the origin of g: "No Device Found" with two hints and the warning picture for
    Offline and Disconnected, "Device Found, Loading..." for Loading, "Error" for Error and
    "ALL Initialize, Processing..." for AllInitializing; nothing in the other states. No
    background. Texts go through the current translation table. Message thread (painting). */
void drawDeviceStatusOverlay (juce::Graphics& g, int width, int height, DeviceState state);
