// The device settings dialog: the drop-downs' entries and first choices for each instrument,
// which global settings (parameter, value) each change sends and in which order, and the
// controls' places. The rules are tested as a table; the component is driven off-screen with
// a recording sender in place of the controller (DeviceSettingsThreadedTest takes the
// controller and the emulated pedal).
#include "app/DeviceSettingsComponent.h"
#include "app/DeviceSettingsRules.h"
#include "emulator/PedalFixture.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using Write = DeviceSettingsRules::Write;

// For readable failures of the write lists.
inline std::ostream& operator<< (std::ostream& out, const Write& w)
{
    return out << (int)w.param << " = " << w.value;
}

namespace
{
using sonorix::test::flushMessageThread;
using sonorix::test::runOnMessageThread;
using Writes = std::vector<Write>;

// Returns the texts and checks on the way that the ids count up without a gap from firstId:
// out.size() is the index of the entry being looked at. Ids start at 1 by default because a JUCE
// combo box uses 0 for "nothing selected".
juce::StringArray texts (const std::vector<DeviceSettingsRules::Entry>& entries, int firstId = 1)
{
    juce::StringArray out;
    for (const auto& e : entries)
    {
        EXPECT_EQ (e.id, firstId + out.size()) << e.text;
        out.add (e.text);
    }
    return out;
}

// The texts in the order in which the box shows them, to compare with the lists below.
juce::StringArray items (const juce::ComboBox& box)
{
    juce::StringArray out;
    for (int i = 0; i < box.getNumItems(); ++i)
        out.add (box.getItemText (i));
    return out;
}

// The order matters: a stored type is an index into this list and its id is one more. Stored 3 is
// OPEN D with id 4.
const juce::StringArray guitarTypes{"CHROMATIC", "GUITAR", "OPEN A", "OPEN D", "OPEN E", "OPEN G", "DADGAD"};
const juce::StringArray bassTypes{"CHROMATIC", "BASS"};
// CHROMATIC has a single flat entry and the other types have four. That difference in length is
// how a change of form is recognised below.
const juce::StringArray chromaticFlat{"----"};
const juce::StringArray stringFlat{"b x0", "b x1", "b x2", "b x3"};

TEST (DeviceSettingsRules, TheListsAndFirstChoicesFollowTheInstrumentAndTheStoredValues)
{
    EXPECT_EQ (texts (DeviceSettingsRules::typeEntries (0)), guitarTypes);
    // Instrument 0 gets the guitar list; 255 is tried as well as 1 and 2 to show that larger
    // indexes get the bass list too.
    for (uint32_t bass : {1u, 2u, 255u})
        EXPECT_EQ (texts (DeviceSettingsRules::typeEntries (bass)), bassTypes) << bass;

    struct TypeCase
    {
        uint32_t instrument;
        uint8_t stored;
        int id;
    };
    // Normally the id is the stored value plus one. The bass list has just two entries, so stored
    // 5 is held to the last one, id 2, where 6 would select nothing.
    for (const auto& c : {TypeCase{0, 0, 1}, TypeCase{0, 3, 4}, TypeCase{0, 6, 7}, TypeCase{1, 0, 1}, TypeCase{1, 1, 2},
                          TypeCase{1, 5, 2}}) // a bass pedal with type 5 shows BASS
        EXPECT_EQ (DeviceSettingsRules::typeId (c.instrument, c.stored), c.id)
            << "instrument " << c.instrument << ", stored " << (int)c.stored;

    EXPECT_EQ (texts (DeviceSettingsRules::flatEntries (1)), chromaticFlat);
    // These are the ids of the types from GUITAR to DADGAD; id 1 is CHROMATIC, checked just above.
    for (int type = 2; type <= 7; ++type)
        EXPECT_EQ (texts (DeviceSettingsRules::flatEntries (type)), stringFlat) << type;
    EXPECT_EQ (DeviceSettingsRules::flatId (2), 3);

    const auto calibrations = DeviceSettingsRules::calibrationEntries();
    // Stops the test if the size is wrong, since the first and last entries are read next.
    ASSERT_EQ (calibrations.size(), 11u);
    // Calibration ids are the frequencies themselves, so the count starts at 435 here. A stored
    // value is the distance from there: 5 gives 435 + 5 = 440.
    EXPECT_EQ (texts (calibrations, 435)[0], "435 Hz");
    EXPECT_EQ (calibrations.back().text, "445 Hz");
    EXPECT_EQ (DeviceSettingsRules::calibrationId (5), 440);
}

// A type change is judged by the length of the flat list on show. If the new type needs a list of
// another length, flat 0 is sent after the type and the list has to be rebuilt; otherwise only the
// type is sent and the flat choice stands.
TEST (DeviceSettingsRules, EachChangeSendsItsSettingAndATypeChangeResetsFlatOnlyWhenTheFormChanges)
{
    struct TypeCase
    {
        const char* what;
        // The id just chosen, and the number of entries in the flat list before the change (1 for
        // CHROMATIC, 4 for the others).
        int newType, flatCount;
        Writes writes;
        bool rebuild;
    };
    // Followed through for OPEN D after GUITAR: id 4 is sent as 4 - 1 = 3, and four entries are
    // there and four are needed, so no flat write follows. CHROMATIC after DADGAD needs one entry
    // where there are four, so {14, 0} is added.
    const TypeCase typeCases[] = {
        {"GUITAR after CHROMATIC", 2, 1, {{13, 1}, {14, 0}}, true},
        {"OPEN D after GUITAR", 4, 4, {{13, 3}}, false},
        {"CHROMATIC after DADGAD", 1, 4, {{13, 0}, {14, 0}}, true},
        {"BASS after CHROMATIC", 2, 1, {{13, 1}, {14, 0}}, true},
        {"CHROMATIC again", 1, 1, {{13, 0}}, false},
    };
    for (const auto& c : typeCases)
    {
        const auto change = DeviceSettingsRules::typeChanged (c.newType, c.flatCount);
        EXPECT_EQ (change.writes, c.writes) << c.what;
        EXPECT_EQ (change.rebuildFlatList, c.rebuild) << c.what;
    }

    // Drop-down ids are turned back into stored values: 445 becomes 445 - 435 = 10, and flat id 4
    // becomes 3.
    const std::pair<Write, Write> others[] = {
        {DeviceSettingsRules::calibrationChanged (435), {12, 0}},
        {DeviceSettingsRules::calibrationChanged (445), {12, 10}},
        {DeviceSettingsRules::flatChanged (1), {14, 0}},
        {DeviceSettingsRules::flatChanged (4), {14, 3}},
        {DeviceSettingsRules::outputSoundChosen (false), {16, 0}},
        {DeviceSettingsRules::outputSoundChosen (true), {16, 1}},
        {DeviceSettingsRules::monitorBalanceChanged (100.0), {17, 100}},
        {DeviceSettingsRules::monitorBalanceChanged (49.9), {17, 49}}, // truncated, not rounded
        {DeviceSettingsRules::recordingGainChanged (0.0), {18, 0}},
        {DeviceSettingsRules::recordingGainChanged (12.0), {18, 12}},
        {DeviceSettingsRules::loopbackToggled (true), {19, 1}},
        {DeviceSettingsRules::loopbackToggled (false), {19, 0}},
    };
    for (const auto& [got, expected] : others)
        EXPECT_EQ (got, expected);
}

/** A dialog made from stored values whose sends are recorded, on the message thread. */
struct RecordedDialog
{
    // The dialog's sender captures this, so an instance must stay where it was made; a copy would
    // go on recording into the original.
    explicit RecordedDialog (const DeviceSettingsRules::Stored& stored)
        : dialog (stored, [this] (Write w) { sent.push_back (w); })
    {
        dialog.setSize (535, 475);
    }

    // Hands over the writes so far and empties the record, so each check sees just the writes of
    // its own step.
    Writes take()
    {
        auto out = sent;
        sent.clear();
        return out;
    }

    // Declared before the dialog so that it is built first and destroyed last: the dialog's sender
    // can then write to it for as long as the dialog exists.
    Writes sent;
    DeviceSettingsComponent dialog;
};

// The emulated pedals start with settings that the dialog can show: each stored value lies in
// its control's range (a value outside would leave a drop-down without a choice or pin a slider
// at its end, and the first edit would jump).
TEST (DeviceSettingsRules, TheEmulatedPedalsStoreSettingsWithinTheDialogsRanges)
{
    struct Range
    {
        int param;
        uint32_t highest;
    };
    // The highest value is the number of choices less one (10 for eleven calibrations, 6 for seven
    // guitar types, 3 for four flats) or the slider's upper end.
    const Range ranges[] = {
        {DeviceSettingsRules::calibration, 10},
        {DeviceSettingsRules::tunerType, 6},
        {DeviceSettingsRules::flat, 3},
        {DeviceSettingsRules::outputSound, 1},
        {DeviceSettingsRules::monitorBalance, 100},
        {DeviceSettingsRules::recordingGain, 12},
        {DeviceSettingsRules::loopback, 1},
    };
    for (const auto& pedal : PedalFixture::getDefault().pedals)
        for (const auto& range : ranges)
        {
            // A pedal need not store every setting; those it lacks are passed over here.
            // Calibration alone is required, in the loop below.
            const auto found = pedal.globals.find (range.param);
            if (found == pedal.globals.end())
                continue;
            EXPECT_LE (found->second, range.highest) << pedal.modelName << ", setting " << range.param;
        }

    for (const auto& pedal : PedalFixture::getDefault().pedals)
    {
        const auto found = pedal.globals.find (DeviceSettingsRules::calibration);
        // Stops the test before found is dereferenced when the setting is missing.
        ASSERT_NE (found, pedal.globals.end()) << pedal.modelName;
        // Goes through the dialog's own rule instead of the range above, and asks that the
        // resulting id is one that the drop-down really has.
        const int id = DeviceSettingsRules::calibrationId ((uint8_t)found->second);
        const auto entries = DeviceSettingsRules::calibrationEntries();
        EXPECT_TRUE (std::any_of (entries.begin(), entries.end(), [id] (const auto& e) { return e.id == id; }))
            << pedal.modelName << " calibration id " << id;
    }
}

// Values for opening a dialog. Calibration, balance and gain are the same each time, and the tests
// count on them: 5 shows as 440 Hz, 30 and 6 are where the sliders start.
DeviceSettingsRules::Stored stored (uint32_t instrument, uint8_t type, uint8_t flat, uint8_t output = 0,
                                    uint8_t loopback = 0)
{
    DeviceSettingsRules::Stored s;
    s.instrumentIndex = instrument;
    s.calibration = 5;
    s.tunerType = type;
    s.flat = flat;
    s.outputSound = output;
    s.monitorBalance = 30;
    s.recordingGain = 6;
    s.loopback = loopback;
    return s;
}

// The cases also cover stored values outside the usual choices. Type 5 on a bass shows BASS,
// output sound 2 is not Mute because only 1 is, and loopback 7 counts as on like any value other
// than 0.
TEST (DeviceSettingsComponent, OpensOnTheStoredValuesWithoutSendingAnything)
{
    struct Case
    {
        const char* what;
        DeviceSettingsRules::Stored values;
        juce::StringArray types, flats;
        const char *type, *flat;
        bool mute, loopback;
    };
    const Case cases[] = {
        {"guitar, chromatic", stored (0, 0, 0), guitarTypes, chromaticFlat, "CHROMATIC", "----", false, false},
        {"guitar, open a, flat 2, mute, loopback", stored (0, 2, 2, 1, 1), guitarTypes, stringFlat, "OPEN A", "b x2",
         true, true},
        {"bass with type 5", stored (1, 5, 1), bassTypes, stringFlat, "BASS", "b x1", false, false},
        {"output sound 2 is not Mute", stored (0, 1, 0, 2, 7), guitarTypes, stringFlat, "GUITAR", "b x0", false, true},
    };
    runOnMessageThread (
        [&]
        {
            for (const auto& c : cases)
            {
                // A new dialog for each case, destroyed at the end of the round while still on the
                // message thread.
                RecordedDialog d (c.values);
                auto& dialog = d.dialog;
                EXPECT_EQ (items (dialog.getTypeBox()), c.types) << c.what;
                EXPECT_EQ (items (dialog.getFlatBox()), c.flats) << c.what;
                EXPECT_EQ (dialog.getTypeBox().getText(), c.type) << c.what;
                EXPECT_EQ (dialog.getFlatBox().getText(), c.flat) << c.what;
                EXPECT_EQ (dialog.getCalibrationBox().getText(), "440 Hz") << c.what;
                EXPECT_EQ (dialog.getCalibrationBox().getNumItems(), 11) << c.what;
                EXPECT_EQ (dialog.getMuteChoice().getToggleState(), c.mute) << c.what;
                EXPECT_EQ (dialog.getBypassChoice().getToggleState(), !c.mute) << c.what;
                EXPECT_EQ (dialog.getLoopbackSwitch().getToggleState(), c.loopback) << c.what;
                EXPECT_EQ (dialog.getMonitorBalanceSlider().getValue(), 30.0) << c.what;
                EXPECT_EQ (dialog.getRecordingGainSlider().getValue(), 6.0) << c.what;
                EXPECT_TRUE (d.sent.empty()) << c.what;
            }
        });
    ASSERT_TRUE (flushMessageThread());
}

TEST (DeviceSettingsComponent, ChangesSendTheirSettingsInOrderAndTheFlatListFollowsTheType)
{
    std::unique_ptr<RecordedDialog> d;
    // Chooses an entry as a user would and returns what was sent. The notification is
    // asynchronous, so the writes are fetched in a second turn after the flush; fetched in the
    // first, the list would still be empty.
    const auto select = [&] (juce::ComboBox& box, int id)
    {
        runOnMessageThread ([&] { box.setSelectedId (id, juce::sendNotificationAsync); });
        EXPECT_TRUE (flushMessageThread());
        Writes writes;
        runOnMessageThread ([&] { writes = d->take(); });
        return writes;
    };
    runOnMessageThread ([&] { d = std::make_unique<RecordedDialog> (stored (0, 0, 0)); });
    // Refers into d, so it must not be used once d is reset at the end.
    auto& dialog = d->dialog;

    // Every notice of the drop-downs has arrived when these are read: the cleared flat list
    // sends nothing of its own.
    EXPECT_EQ (select (dialog.getTypeBox(), 2), (Writes{{13, 1}, {14, 0}})) << "GUITAR after CHROMATIC";
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (items (dialog.getFlatBox()), stringFlat);
            EXPECT_EQ (dialog.getFlatBox().getText(), "b x0");
        });
    // Id 3 is "b x2", sent as 3 - 1 = 2. The next step changes between two types with equally long
    // flat lists and expects this choice to survive.
    EXPECT_EQ (select (dialog.getFlatBox(), 3), (Writes{{14, 2}}));
    EXPECT_EQ (select (dialog.getTypeBox(), 4), (Writes{{13, 3}})) << "OPEN D after GUITAR";
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (items (dialog.getFlatBox()), stringFlat);
            EXPECT_EQ (dialog.getFlatBox().getText(), "b x2") << "the flat choice is kept";
        });
    // From four flat entries to one, so the earlier choice of 2 has no place any more and flat 0
    // is sent after the type.
    EXPECT_EQ (select (dialog.getTypeBox(), 1), (Writes{{13, 0}, {14, 0}})) << "CHROMATIC after OPEN D";
    runOnMessageThread ([&] { EXPECT_EQ (items (dialog.getFlatBox()), chromaticFlat); });
    EXPECT_EQ (select (dialog.getCalibrationBox(), 445), (Writes{{12, 10}}));

    // Radio pair: only the choice switched on sends; the loopback box sends its new state.
    const auto click = [&] (juce::Button& button)
    {
        // triggerClick() only posts the click, hence the flush before the writes are taken.
        runOnMessageThread ([&] { button.triggerClick(); });
        EXPECT_TRUE (flushMessageThread());
        Writes writes;
        runOnMessageThread ([&] { writes = d->take(); });
        return writes;
    };
    // Choosing Mute also switches Bypass off. Exactly one write is expected, so the button that
    // goes off must stay silent.
    EXPECT_EQ (click (dialog.getMuteChoice()), (Writes{{16, 1}}));
    EXPECT_EQ (click (dialog.getBypassChoice()), (Writes{{16, 0}}));
    EXPECT_EQ (click (dialog.getLoopbackSwitch()), (Writes{{19, 1}}));
    EXPECT_EQ (click (dialog.getLoopbackSwitch()), (Writes{{19, 0}}));

    // Destroyed on the message thread, where it was made.
    runOnMessageThread ([&] { d.reset(); });
}

// A left-button event at x for a press that began at downX, given straight to the slider's
// handlers so that no real mouse is needed. The height of 12 is the middle of the 24-pixel slider,
// and dragged tells whether the mouse has moved since the press.
juce::MouseEvent mouseAt (juce::Component& c, float x, float downX, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {x, 12.0f},
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, {downX, 12.0f}, now, 1, dragged);
}

TEST (DeviceSettingsComponent, ASliderDragSendsEachValueAndTheLastOnceMoreOnRelease)
{
    runOnMessageThread (
        []
        {
            RecordedDialog d (stored (0, 0, 0)); // recording gain 6
            auto& gain = d.dialog.getRecordingGainSlider();
            // The positions below rest on this width: 180 pixels over 12 steps is 15 a step, so x
            // = 90 is gain 6 and x = 120 is gain 8.
            ASSERT_EQ (gain.getWidth(), 180);

            // 15 pixels a step: pressed on 6, dragged to 8, back to 6, let go there.
            gain.mouseDown (mouseAt (gain, 90.0f, 90.0f, false));
            gain.mouseDrag (mouseAt (gain, 120.0f, 90.0f, true));
            gain.mouseDrag (mouseAt (gain, 90.0f, 90.0f, true));
            gain.mouseUp (mouseAt (gain, 90.0f, 90.0f, true));
            // The press lands on the value already set and sends nothing. The two drags send 8 and
            // 6, and the release sends 6 again although it has not changed since the last drag.
            EXPECT_EQ (d.take(), (Writes{{18, 8}, {18, 6}, {18, 6}}));

            // A press and release without a move still sends the value once.
            auto& balance = d.dialog.getMonitorBalanceSlider();
            // Pressing exactly where 30 lies leaves the value as it is, so the one write comes
            // from the release.
            const float x = (float)balance.getPositionOfValue (30.0);
            balance.mouseDown (mouseAt (balance, x, x, false));
            balance.mouseUp (mouseAt (balance, x, x, false));
            EXPECT_EQ (d.take(), (Writes{{17, 30}}));
        });
}

TEST (DeviceSettingsComponent, PaintsItsBackgroundAndPlacesEveryControl)
{
    runOnMessageThread (
        []
        {
            // A guitar on GUITAR. The size of 535 by 475 set by RecordedDialog is what the places
            // and the picture below refer to.
            RecordedDialog d (stored (0, 1, 0));
            auto& dialog = d.dialog;
            const std::pair<juce::Component*, juce::Rectangle<int>> placed[] = {
                {&dialog.getBypassChoice(), {218, 78, 160, 22}},
                {&dialog.getMuteChoice(), {338, 78, 160, 22}},
                {&dialog.getCalibrationBox(), {218, 125, 140, 24}},
                {&dialog.getTypeBox(), {218, 170, 140, 24}},
                {&dialog.getFlatBox(), {218, 215, 140, 24}},
                {&dialog.getMonitorBalanceSlider(), {218, 298, 180, 24}},
                {&dialog.getRecordingGainSlider(), {218, 353, 180, 24}},
                {&dialog.getLoopbackSwitch(), {218, 410, 18, 18}},
            };
            for (const auto& [component, bounds] : placed)
                EXPECT_EQ (component->getBounds(), bounds) << component->getName();

            EXPECT_EQ (dialog.getCalibrationBox().getName(), "Calibration Dropdown");
            EXPECT_EQ (dialog.getTypeBox().getName(), "Type Dropdown");
            EXPECT_EQ (dialog.getFlatBox().getName(), "Flat Dropdown");
            EXPECT_EQ (dialog.getRecordingGainSlider().getSliderStyle(), juce::Slider::LinearBar);
            EXPECT_EQ (dialog.getMonitorBalanceSlider().getSliderStyle(), juce::Slider::LinearHorizontal);
            EXPECT_EQ (dialog.getMonitorBalanceSlider().getTextBoxPosition(), juce::Slider::NoTextBox);

            // Drawn without a window. The three points lie near two corners and at the left edge,
            // away from the controls and captions.
            const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds());
            for (auto p : {juce::Point<int> (4, 4), juce::Point<int> (530, 470), juce::Point<int> (20, 300)})
                EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colour (28, 32, 38)) << p.toString();

            // Headings and captions in the text colour, inside their boxes.
            const juce::Colour text (212, 236, 243);
            // The last four are captions of the lower controls. The pair at y = 325 and y = 380
            // sits just below the sliders, which end at 322 and 377; the one at x = 328 ends at
            // 398, flush with the slider's right end (218 + 180).
            const juce::Rectangle<int> labels[] = {{44, 35, 200, 20},  {78, 80, 120, 20},  {78, 125, 120, 20},
                                                   {44, 255, 200, 20}, {64, 300, 134, 18}, {64, 410, 134, 18},
                                                   {218, 325, 70, 16}, {328, 380, 70, 16}};
            for (const auto& r : labels)
                EXPECT_GT (sonorix::test::countColour (image, r, text, 24), 5) << r.toString();
        });
}
} // namespace
