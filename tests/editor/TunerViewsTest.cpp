// The tuner views' readout without a pedal: note names (and the values that have no cell in the
// table), the monochrome meter's lighting and picture positions, the colour bar's intensity
// table, arrows and light colours, the texts, and off-screen pictures of both views painted
// from the controller's tuner values.
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/ScreenshotSupport.h"

#include "editor/BWTunerComponent.h"
#include "editor/ColorTunerComponent.h"
#include "editor/TunerNoteNames.h"
#include "editor/TunerReadout.h"

#include "controller/Sonx.h"

#include "support/ConnectedController.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonorix::test;

namespace
{
// Stands for "no deviation". NaN compares unequal even to itself, so results that may hold it are
// tested with std::isnan and not with EXPECT_EQ.
const float noValue = std::numeric_limits<float>::quiet_NaN();
// The colour whose pixels are counted in the monochrome view's pictures.
const juce::Colour ink (52, 59, 61);
// The colour of an unlit light in the colour bar, which litColour returns at intensity 0 or
// without a deviation.
const juce::Colour lightBase (21, 33, 48);

// Leaves type, instrument, calibration, flat count and the colour switch at their defaults; tests
// that depend on them set them afterwards.
TunerReadout readout (uint8_t note, uint8_t position)
{
    TunerReadout r;
    r.note = note;
    r.position = position;
    return r;
}

/** Sets the controller's tuner values as the pedal's messages would. */
void setTunerValues (Sonx& sonx, uint8_t note, uint8_t position, uint8_t type = 0, uint8_t flat = 0,
                     uint8_t calibration = 5, bool colour = false, uint32_t instrument = 0)
{
    sonx.settings.tunerNote = note;
    sonx.settings.tunerPosition = position;
    const std::lock_guard<std::mutex> guard (sonx.settingsLock);
    // The guard holds the lock to the end of the function, so a reader that takes the same lock
    // sees these five values as one set and never half of an update.
    sonx.settings.tunerType = type;
    sonx.settings.tunerFlat = flat;
    sonx.settings.tunerCalibration = calibration;
    sonx.settings.colourTuner = colour;
    sonx.productInfo.tunerVariant = instrument;
}
} // namespace

// Row 0 is the chromatic table and instrument n uses row n + 1, which is why instrument 1's "HC"
// is found at [2][1]. The note is the column. An instrument or note outside the table gives "__",
// whereas a cell inside it may be empty, as note 8 of instrument 0 is.
TEST (TunerNoteNames, RowsFollowTheTypeAndInstrumentAndValuesOutsideTheTableShowNoNote)
{
    struct Case
    {
        uint8_t type;
        // Kept at 64 bits so that 0x100000000 reaches the function whole. Cut to 32 bits it would
        // become 0, a valid instrument, and the last row would return "1" instead of "__".
        int64_t instrument;
        uint8_t note;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, 0, "A"},    {0, 0, 5, "D"},  {0, 1, 11, "G#"}, {0, 7, 3, "C"}, // chromatic ignores the instrument
        {0, 0, 12, "__"},  {2, 0, 1, "1"},  {2, 0, 7, "7"},   {2, 0, 8, ""},
        {5, 1, 1, "HC"},   {5, 1, 6, "LB"}, {5, 1, 12, "__"}, {0, 0, 13, "__"},
        {2, 1, 200, "__"}, {2, 2, 1, "__"}, {2, -1, 1, "__"}, {2, 0x100000000, 1, "__"}};

    for (const auto& c : cases)
        EXPECT_STREQ (tunerNoteName (c.type, c.instrument, c.note), c.name)
            << "type " << (int)c.type << " instrument " << c.instrument << " note " << (int)c.note;

    EXPECT_STREQ (tunerNoteNames[0][12], "__");
    EXPECT_STREQ (tunerNoteNames[2][1], "HC");
}

// Position 7 is the centre and 6 and 8 are its near neighbours. Positions 0 to 5 light the left
// LED of the same number, and 9 to 14 the right LED position - 9, so 12 lights right LED 3.
// Without a note (12) the two sides differ: the sharp arrow still lights, but the flat side stays
// dark.
TEST (TunerReadout, MonochromeLightingFollowsThePositionAndTheNote)
{
    struct Case
    {
        uint8_t note, position;
        int leftLed, rightLed; // -1 none
        bool nearLeft, centre, nearRight, flat, sharp;
    };
    const Case cases[] = {
        {12, 7, -1, -1, false, true, false, false, false},  // in tune without a note: only the centre
        {3, 7, -1, -1, false, true, false, false, false},   // in tune
        {3, 12, -1, 3, false, false, false, false, true},   // right LED 3 and the sharp arrow
        {12, 12, -1, -1, false, false, false, false, true}, // no note: only the sharp arrow
        {3, 3, 3, -1, false, false, false, true, false},    // left LED 3 and the flat arrow
        {12, 3, -1, -1, false, false, false, false, false}, // no note on the flat side: nothing
        {0, 6, -1, -1, true, false, false, true, false},    // near left with the flat arrow
        {0, 8, -1, -1, false, false, true, false, true},    // near right with the sharp arrow
        {0, 0, 0, -1, false, false, false, true, false},    {0, 14, -1, 5, false, false, false, false, true},
        {0, 15, -1, -1, false, false, false, false, true}, // beyond the meter: only the sharp arrow
    };

    for (const auto& c : cases)
    {
        const auto l = readout (c.note, c.position).bwLights();
        // Goes through all six LEDs on both sides, so an extra lit one fails too. A expected index
        // of -1 matches no i and means the whole side is dark.
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (l.left[(size_t)i], i == c.leftLed) << (int)c.position << " left " << i;
            EXPECT_EQ (l.right[(size_t)i], i == c.rightLed) << (int)c.position << " right " << i;
        }
        EXPECT_EQ (l.nearLeft, c.nearLeft) << (int)c.position;
        EXPECT_EQ (l.centre, c.centre) << (int)c.position;
        EXPECT_EQ (l.nearRight, c.nearRight) << (int)c.position;
        EXPECT_EQ (l.flatArrow, c.flat) << (int)c.note << "/" << (int)c.position;
        EXPECT_EQ (l.sharpArrow, c.sharp) << (int)c.note << "/" << (int)c.position;
    }
}

// The pictures are 60 wide, except the centre at 34 and the arrows at 23. Neighbouring LEDs are 61
// apart, one pixel more than their width, while the centre has a gap of 4 on both sides: 376 + 60
// + 4 = 440 and 440 + 34 + 4 = 478. The flat arrow shares its x with the near-left picture; the
// sharp arrow ends where the first right LED begins, 516 + 23 = 539.
TEST (TunerReadout, MonochromeLayoutPlacesThePicturesFromTheirWidths)
{
    const auto l = TunerReadout::bwLayout (60, 60, 34, 60, 23);
    EXPECT_EQ (l.leftX, (std::array<int, 6>{10, 71, 132, 193, 254, 315}));
    EXPECT_EQ (l.nearLeftX, 376);
    EXPECT_EQ (l.centreX, 440);
    EXPECT_EQ (l.nearRightX, 478);
    EXPECT_EQ (l.flatArrow, juce::Point<int> (376, 60));
    EXPECT_EQ (l.sharpArrow, juce::Point<int> (516, 60));
    EXPECT_EQ (l.rightX, (std::array<int, 6>{539, 600, 661, 722, 783, 844}));
    EXPECT_EQ (l.flatSign, juce::Point<int> (815, 54));
    EXPECT_EQ (l.noteBox, juce::Rectangle<int> (208, 28, 40, 24));
}

TEST (TunerReadout, IntensityTableRowsStartAfterTheirZeros)
{
    struct Case
    {
        int light, k;
        float value;
    };
    // The rows probe the edges of the range in which a light glows. Light 4 glows from k = -10 to
    // 10 and is dark at -11 and 11. Ranges of neighbours overlap: at k = -10 lights 3 and 4 can
    // both glow, which gives a smooth passage between them. A light number of 9 or a k beyond 50
    // on either side gives 0 instead of reading past the table.
    const Case cases[] = {
        {0, -50, 0.6f}, {0, -44, 1.0f}, {0, -33, 0.4f}, {0, -32, 0.0f}, {1, -41, 0.0f}, {1, -40, 0.4f}, {1, -23, 0.4f},
        {2, -30, 0.4f}, {2, -13, 0.4f}, {3, -20, 0.4f}, {3, -3, 0.3f},  {3, -2, 0.0f},  {4, -11, 0.0f}, {4, -10, 0.3f},
        {4, -3, 1.0f},  {4, 0, 1.0f},   {4, 10, 0.3f},  {4, 11, 0.0f},  {5, 2, 0.0f},   {5, 3, 0.3f},   {5, 20, 0.4f},
        {6, 13, 0.4f},  {6, 30, 0.4f},  {7, 23, 0.4f},  {7, 35, 0.6f},  {7, 40, 0.4f},  {8, 32, 0.0f},  {8, 33, 0.4f},
        {8, 50, 0.6f},  {9, 0, 0.0f},   {4, 51, 0.0f},  {0, -51, 0.0f}};

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (TunerReadout::lightIntensity (c.light, c.k), c.value) << "light " << c.light << " k " << c.k;
}

// The deviation is rounded to k for the lights, while the arrows use it unrounded. So -0.4 gives k
// = 0 and a full centre light, yet only the flat arrow and no in-tune state. Both arrows show
// together at exactly 0.
TEST (TunerReadout, ColourLightsAndArrowsFollowTheDeviation)
{
    const juce::Colour green (170, 242, 0), red (255, 0, 0);
    struct Case
    {
        float d;
        std::array<uint8_t, 9> alpha;
        bool flat, sharp, inTune;
    };
    // Alpha is the intensity times 255 with the fraction dropped: 0.6 gives 153, and 0.3 gives 76
    // from 76.5. At -10 light 3 is full and light 4 is at 0.3, hence 255 and 76.
    const Case cases[] = {
        {0.0f, {0, 0, 0, 0, 255, 0, 0, 0, 0}, true, true, true},
        {-0.4f, {0, 0, 0, 0, 255, 0, 0, 0, 0}, true, false, false}, // k = 0
        {-0.6f, {0, 0, 0, 0, 255, 0, 0, 0, 0}, true, false, false}, // k = -1, still full
        {-0.5f, {0, 0, 0, 0, 255, 0, 0, 0, 0}, true, false, false}, // halves away from zero: k = -1
        {-10.0f, {0, 0, 0, 255, 76, 0, 0, 0, 0}, true, false, false},
        {3.0f, {0, 0, 0, 0, 255, 76, 0, 0, 0}, false, true, false},
        {-50.0f, {153, 0, 0, 0, 0, 0, 0, 0, 0}, true, false, false},
        {49.0f, {0, 0, 0, 0, 0, 0, 0, 0, 153}, false, true, false},
        {noValue, {0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, false},
    };

    for (const auto& c : cases)
    {
        for (int i = 0; i < TunerReadout::lightCount; ++i)
        {
            const auto colour = TunerReadout::lightColour (i, c.d);
            EXPECT_EQ (colour.getAlpha(), c.alpha[(size_t)i]) << "d " << c.d << " light " << i;
            if (colour.getAlpha() > 0)
            {
                // Alpha was checked above, so it is set to full here to compare just the hue:
                // green for the centre light, red for the others. Fully transparent colours are
                // skipped, as their hue cannot be seen.
                EXPECT_EQ (colour.withAlpha ((uint8_t)255), i == 4 ? green : red);
            }
        }

        const auto a = TunerReadout::colourArrows (c.d);
        EXPECT_EQ (a.flat, c.flat) << c.d;
        EXPECT_EQ (a.sharp, c.sharp) << c.d;
        EXPECT_EQ (a.inTune, c.inTune) << c.d;
    }

    // Here the result is the opaque colour after mixing with the unlit base: full intensity gives
    // pure green, zero intensity the base itself.
    EXPECT_EQ (TunerReadout::litColour (4, 0.0f), green);
    EXPECT_EQ (TunerReadout::litColour (3, 0.0f), lightBase);
    EXPECT_EQ (TunerReadout::litColour (4, noValue), lightBase);

    // Positions 0 and 127 have no deviation; 64 is exactly in tune.
    auto r = readout (0, 64);
    // Set before deviation() is read, since this scale has its centre at 64, unlike the monochrome
    // meter with its centre at 7.
    r.colourTuner = true;
    EXPECT_EQ (r.deviation(), 0.0f);
    for (uint8_t p : {(uint8_t)0, (uint8_t)127})
    {
        r.position = p;
        EXPECT_TRUE (std::isnan (r.deviation())) << (int)p;
    }
}

// The calibration is a step and not a frequency: 5 reads as "440". The same readout then becomes a
// string type, where the instrument picks the row, so note 6 of instrument 1 is "LB" and
// instrument 3, which has no row, shows "__".
TEST (TunerReadout, TextsShowThePitchTheFlatCountAndTheNote)
{
    auto r = readout (5, 7);
    r.calibration = 5;
    r.flatCount = 2;
    EXPECT_EQ (r.calibrationText(), "440");
    EXPECT_EQ (r.flatText(), "x2");
    EXPECT_EQ (r.noteName(), "D");
    EXPECT_FALSE (r.isStringType());

    r.tunerType = 1;
    r.instrumentIndex = 1;
    r.note = 6;
    EXPECT_TRUE (r.isStringType());
    EXPECT_EQ (r.noteName(), "LB");
    r.instrumentIndex = 3;
    EXPECT_EQ (r.noteName(), "__");
}

//==============================================================================
TEST (BWTunerComponent, PaintsTheLitPicturesFilledAndTheFlatSignOnlyForStrings)
{
    auto& sonx = testController();

    // JUCE components belong to the message thread, so the view is created, painted and destroyed
    // inside the callback.
    runOnMessageThread (
        [&]
        {
            BWTunerComponent view (sonx);
            view.setSize (700, 60);

            // Area of a picture drawn at (x, y) before the half scale, w x h pixels.
            const auto area = [] (int x, int y, int w, int h)
            { return juce::Rectangle<int> (x / 2, y / 2, w / 2, h / 2); };
            // Ink is counted, not compared pixel by pixel, because drawing at half scale blends
            // the edges of the pictures.
            const auto inkIn = [&] (const juce::Image& image, juce::Rectangle<int> a)
            { return countPixels (image, ink, 40, a, 100); };

            // Note 3 at position 3 lights left LED 3, whose picture starts at 10 + 3 * 61 = 193.
            // LED 2 at 132 stays unlit and serves as the reference.
            setTunerValues (sonx, 3, 3);
            auto image = screenshot (view, "h21-bw-unit-flat3");
            const int litLed = inkIn (image, area (193, 0, 60, 40));
            const int unlitLed = inkIn (image, area (132, 0, 60, 40));
            // An unlit picture may hold some ink as well, so the lit one must have more than twice
            // as much rather than just any.
            EXPECT_GT (litLed, unlitLed * 2) << "left LED 3 lit";
            EXPECT_GT (inkIn (image, area (376, 60, 23, 34)), inkIn (image, area (516, 60, 23, 34)))
                << "flat arrow lit";
            EXPECT_EQ (inkIn (image, area (815, 54, 12, 36)), 0) << "no flat sign in the chromatic type";

            // A string type with flat count 1, no note and position 7, so on the meter only the
            // centre should be lit.
            setTunerValues (sonx, 12, 7, 2, 1, 5, false, 0);
            image = screenshot (view, "h21-bw-unit-centre-strings");
            // The centre picture is narrower than the unlit near-left one, 34 against 60, so it is
            // measured against half of that one's ink.
            EXPECT_GT (inkIn (image, area (440, 0, 34, 42)), inkIn (image, area (376, 0, 60, 40)) / 2) << "centre lit";
            // These are the twelve LED positions that bwLayout gives for pictures 60 wide; a
            // change to the layout has to be repeated here. The limit is half the ink of the lit
            // LED in the first picture.
            for (int x : {10, 71, 132, 193, 254, 315, 539, 600, 661, 722, 783, 844})
                EXPECT_LT (inkIn (image, area (x, 0, 60, 40)), litLed / 2) << "LED at " << x << " unlit";
            EXPECT_GT (inkIn (image, area (815, 54, 12, 36)), 10) << "flat sign in a string type";
        });
}

TEST (ColorTunerComponent, PaintsTheLightsAndArrowsOfTheDeviation)
{
    auto& sonx = testController();

    runOnMessageThread (
        [&]
        {
            ColorTunerComponent view (sonx);
            view.setSize (700, 60);
            const juce::Colour green (170, 242, 0);
            // A point inside light i. The lights are 52 pixels apart, so light 4 is probed at x =
            // 232 and light 8 at x = 440. Unlike the monochrome areas, these are view coordinates
            // and are not halved.
            const auto lightCentre = [] (int i) { return juce::Point<int> (52 * i + 24, 14); };
            const auto opaque = [] (juce::Colour c) { return c.withAlpha ((uint8_t)255); };

            // Position 64 means a deviation of 0, where the centre light alone is lit, at full
            // green, and both arrows show.
            setTunerValues (sonx, 0, 64, 0, 0, 5, true, 0);
            auto image = screenshot (view, "h21-colour-unit-in-tune");
            for (int i = 0; i < 9; ++i)
            {
                const auto p = lightCentre (i);
                EXPECT_EQ (opaque (image.getPixelAt (p.x, p.y)), i == 4 ? green : lightBase) << "light " << i;
            }
            // Each area holds 11 * 17 = 187 pixels. More than 40 painted ones count as an arrow,
            // which leaves room for its shape and soft edges.
            const auto flatArrow = juce::Rectangle<int> (190, 30, 11, 17),
                       sharpArrow = juce::Rectangle<int> (264, 30, 11, 17);
            EXPECT_GT (countPainted (image, flatArrow, 100), 40) << "both in-tune arrows";
            EXPECT_GT (countPainted (image, sharpArrow, 100), 40);

            // Both end positions mean no reading, so lights and arrows must go dark even though
            // the previous picture had them lit. The two rounds share one file name, so the
            // picture of position 127 is the one that stays on disk.
            for (uint8_t position : {(uint8_t)0, (uint8_t)127})
            {
                setTunerValues (sonx, 0, position, 0, 0, 5, true, 0);
                image = screenshot (view, "h21-colour-unit-no-reading");
                for (int i = 0; i < 9; ++i)
                {
                    const auto p = lightCentre (i);
                    EXPECT_EQ (opaque (image.getPixelAt (p.x, p.y)), lightBase) << (int)position << " light " << i;
                }
                EXPECT_EQ (countPainted (image, flatArrow, 100), 0) << (int)position;
                EXPECT_EQ (countPainted (image, sharpArrow, 100), 0) << (int)position;
            }

            // Far flat (position 30, d = -21): light 2's row at k = -21 and only the flat arrow.
            setTunerValues (sonx, 0, 30, 0, 0, 5, true, 0);
            image = screenshot (view, "h21-colour-unit-flat");
            // Taken from the readout and not written out as numbers, so this checks that the view
            // paints what the readout computes, and a change to the intensity table does not break
            // it.
            const auto expected = TunerReadout::litColour (2, -21.0f);
            const auto got = image.getPixelAt (lightCentre (2).x, lightCentre (2).y);
            // A difference of 2 levels is allowed for rounding when the light is mixed with its
            // base.
            EXPECT_NEAR (got.getRed(), expected.getRed(), 2);
            EXPECT_NEAR (got.getGreen(), expected.getGreen(), 2);
            EXPECT_GT (countPainted (image, flatArrow, 100), 40);
            EXPECT_EQ (countPainted (image, sharpArrow, 100), 0);
        });
}
