#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

class Sonx;

/** What the tuner views draw, worked out without a component: the controller's tuner values at
    one moment, the monochrome meter's lights and picture positions, the colour bar's arrows and
    light colours, and the texts. Any thread.
*/
struct TunerReadout
{
    uint8_t note = 12;     // column of tunerNoteNames; 12 no note
    uint8_t position = 0;  // 0..14 (monochrome) or 1..126 (colour); 0 and 127 no reading
    uint8_t tunerType = 0; // 0 chromatic, other values string types
    uint8_t flatCount = 0;
    uint8_t calibration = 0; // reference pitch 435 + value
    bool colourTuner = false;
    uint32_t instrumentIndex = 0; // 0 guitar strings, 1 bass strings

    /** The controller's values now (the tuner bytes atomically, the settings through their
        locked copy). Any thread but one that holds the controller's settings lock. */
    static TunerReadout of (Sonx& sonx);

    /** A string type is shown (tuner type not 0). */
    bool isStringType() const noexcept { return tunerType != 0; }

    /** tunerNoteName of the values. */
    juce::String noteName() const;

    /** 435 + calibration as decimal text. */
    juce::String calibrationText() const;

    /** "x" and the flat count. */
    juce::String flatText() const;

    //==============================================================================
    // Monochrome meter

    /** Which pictures of the meter are lit. */
    struct BWLights
    {
        std::array<bool, 6> left{};  // left LEDs 0..5 (positions 0..5)
        std::array<bool, 6> right{}; // right LEDs 0..5 (positions 9..14)
        bool nearLeft = false;       // position 6
        bool centre = false;         // position 7
        bool nearRight = false;      // position 8
        bool flatArrow = false;      // a note and position below 7
        bool sharpArrow = false;     // position above 7
    };

    BWLights bwLights() const noexcept;

    /** Where the meter's pictures go, in the coordinates before its 0.5 scale. */
    struct BWLayout
    {
        std::array<int, 6> leftX{};
        std::array<int, 6> rightX{};
        int nearLeftX = 0, centreX = 0, nearRightX = 0;
        juce::Point<int> flatArrow, sharpArrow, flatSign;
        juce::Rectangle<int> noteBox; // unscaled
    };

    /** The layout from the pictures' widths (LED, near-left, centre, near-right, sharp arrow). */
    static BWLayout bwLayout (int ledWidth, int nearLeftWidth, int centreWidth, int nearRightWidth,
                              int sharpWidth) noexcept;

    //==============================================================================
    // Colour bar

    /** The deviation (getTunerDeviation); NaN when there is no value. */
    float deviation() const noexcept;

    /** The arrows of the colour bar. */
    struct ColourArrows
    {
        bool flat = false;
        bool sharp = false;
        bool inTune = false; // the green pair (deviation exactly 0)
    };

    static ColourArrows colourArrows (float deviation) noexcept;

    /** Light i's (0..8) overlay colour for the deviation: transparent without a value, else the
        base colour (centre light green, others red) at the intensity table's alpha. */
    static juce::Colour lightColour (int light, float deviation) noexcept;

    /** The intensity table's value for light i at k (-50..50); 0 outside. */
    static float lightIntensity (int light, int k) noexcept;

    /** The colour of the light's rectangle: RGB 21, 33, 48 with lightColour over it. */
    static juce::Colour litColour (int light, float deviation) noexcept;

    static constexpr int lightCount = 9;
};
