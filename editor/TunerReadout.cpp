/*
 * Turns the controller's tuner bytes and settings into plain values that views can draw. A readout
 * is filled once by copying, and its texts, meter lights and deviation are then worked out from
 * that copy. The layout, arrow and light-colour functions take their input as arguments and use no
 * readout. For the colour bar, the deviation is rounded to an index into a fixed intensity table,
 * and the value found there becomes the alpha of a colour laid over a dark base.
 */
#include "editor/TunerReadout.h"

#include "editor/TunerNoteNames.h"

#include "controller/Sonx.h"

#include "device/DevicePatch.h"

#include <cmath>

namespace
{
/** One light's row of the intensity table: the zeros before it and its values. */
struct IntensityRow
{
    int zeros;
    std::vector<float> values;
};

using IntensityTable = std::array<std::array<float, 101>, TunerReadout::lightCount>;

// Built on the first call; a function-local static is initialised once even when several threads
// arrive together, and later calls only read it.
const IntensityTable& intensityTable()
{
    static const IntensityTable table = []
    {
        // Zeros plus value count may not exceed 101, as the copy below has no bounds check: the
        // last row just fits with 83 + 18.
        const IntensityRow rows[TunerReadout::lightCount] = {
            {0,
             {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.6f, 0.6f, 0.6f, 0.4f,
              0.4f}},
            {10,
             {0.4f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f,
              0.4f}},
            {20,
             {0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f,
              0.4f}},
            {30,
             {0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f,
              0.3f}},
            {40, {0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f,
                  1.0f, 1.0f, 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f}},
            {53,
             {0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f,
              0.4f}},
            {63,
             {0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.6f, 0.6f, 0.4f,
              0.4f}},
            {73,
             {0.4f, 0.4f, 0.6f, 0.6f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.6f, 0.6f, 0.4f, 0.4f,
              0.4f}},
            {83,
             {0.4f, 0.4f, 0.6f, 0.6f, 0.6f, 0.8f, 0.8f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f,
              0.6f}},
        };

        IntensityTable t{};

        // A column is the deviation plus 50, so the centre light's 21 values from column 40 cover
        // -10 to 10.
        for (int i = 0; i < TunerReadout::lightCount; ++i)
            for (size_t v = 0; v < rows[i].values.size(); ++v)
                t[(size_t)i][(size_t)rows[i].zeros + v] = rows[i].values[v];

        return t;
    }();

    return table;
}

const juce::Colour lightBase (21, 33, 48);
const juce::Colour centreLight (170, 242, 0);
const juce::Colour otherLight (255, 0, 0);
} // namespace

TunerReadout TunerReadout::of (Sonx& sonx)
{
    TunerReadout r;
    r.note = sonx.settings.tunerNote.load();
    r.position = sonx.settings.tunerPosition.load();

    const auto s = sonx.getTunerSettings();
    r.tunerType = s.tunerType;
    r.flatCount = s.flatCount;
    r.calibration = s.calibration;
    r.colourTuner = s.colourTuner;
    r.instrumentIndex = s.instrumentIndex;
    return r;
}

juce::String TunerReadout::noteName() const
{
    return tunerNoteName (tunerType, (int64_t)instrumentIndex, note);
}

juce::String TunerReadout::calibrationText() const
{
    return juce::String (435 + (int)calibration);
}

juce::String TunerReadout::flatText() const
{
    return "x" + juce::String ((int)flatCount);
}

TunerReadout::BWLights TunerReadout::bwLights() const noexcept
{
    constexpr uint8_t noNote = 12;
    // Position 0 is also the default, so without this test a readout with no note would light left
    // LED 0 and the flat arrow.
    const bool hasNote = note != noNote;
    BWLights l;
    l.centre = position == 7;
    l.nearLeft = position == 6;
    l.nearRight = position == 8;
    l.flatArrow = hasNote && position < 7;
    l.sharpArrow = position > 7;

    for (int i = 0; i < 6; ++i)
    {
        l.left[(size_t)i] = hasNote && position == i;
        l.right[(size_t)i] = hasNote && position == 9 + i;
    }

    return l;
}

// Works from left to right, each x building on the one before. With widths LED 9, near-left 10,
// centre 20, near-right 10 and sharp arrow 12, the left LEDs start at 10 to 60, the near-left
// picture at 70, the centre at 84, the near-right at 108 and the right LEDs at 119 to 169.
TunerReadout::BWLayout TunerReadout::bwLayout (int ledWidth, int nearLeftWidth, int centreWidth, int nearRightWidth,
                                               int sharpWidth) noexcept
{
    BWLayout l;
    const int s = ledWidth + 1;

    for (int i = 0; i < 6; ++i)
        l.leftX[(size_t)i] = 10 + i * s;

    const int x = 10 + 6 * s;
    l.nearLeftX = x;
    l.flatArrow = {x, 60};
    l.centreX = x + 4 + nearLeftWidth;
    l.nearRightX = l.centreX + centreWidth + 4;
    const int x4 = l.nearRightX + nearRightWidth + 1;
    l.sharpArrow = {x4 - sharpWidth, 60};

    for (int j = 0; j < 6; ++j)
        l.rightX[(size_t)j] = x4 + j * s;

    l.flatSign = {l.rightX[5] + s - 90, 54};

    // The width of the middle group with its two gaps of 4. The box is in halved coordinates, so x
    // / 2 + g / 4 is the group's middle and 20 is half the box's width: with the widths above, 35
    // - 20 + 12 = 27.
    const int g = nearLeftWidth + centreWidth + nearRightWidth + 8;
    l.noteBox = {x / 2 - 20 + g / 4, 28, 40, 24};
    return l;
}

float TunerReadout::deviation() const noexcept
{
    return getTunerDeviation (colourTuner, position);
}

TunerReadout::ColourArrows TunerReadout::colourArrows (float d) noexcept
{
    ColourArrows a;

    if (std::isnan (d))
        return a;

    // Exactly 0 sets all three flags; -3 sets flat alone.
    a.inTune = d == 0.0f;
    a.flat = d <= 0.0f;
    a.sharp = d >= 0.0f;
    return a;
}

float TunerReadout::lightIntensity (int light, int k) noexcept
{
    if (light < 0 || light >= lightCount || k < -50 || k > 50)
        return 0.0f;

    return intensityTable()[(size_t)light][(size_t)(k + 50)];
}

juce::Colour TunerReadout::lightColour (int light, float d) noexcept
{
    // NaN has to be caught before the cast below, since converting it to int is undefined.
    if (std::isnan (d) || light < 0 || light >= lightCount)
        return juce::Colours::transparentBlack;

    // Halves round away from zero.
    const int k = (int)std::round (d);
    const float a = lightIntensity (light, k);
    // The cast truncates: 1.0 gives 255 and 0.6 gives 153.
    const int alpha = juce::jlimit (0, 255, (int)(a * 255.996f));
    return (light == 4 ? centreLight : otherLight).withAlpha ((uint8_t)alpha);
}

juce::Colour TunerReadout::litColour (int light, float d) noexcept
{
    const auto overlay = lightColour (light, d);
    return overlay.getAlpha() == 0 ? lightBase : lightBase.overlaidWith (overlay);
}
