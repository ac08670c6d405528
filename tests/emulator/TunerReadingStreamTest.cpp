// The emulated pedal's own tuner readings: the sweep (flat end, in tune, sharp end and back,
// in each kind's range) and, against the controller, that the stream runs exactly while the
// tuner is on, the ports are there and the switch lets it.
#include "emulator/TunerReadingStream.h"

#include "controller/CommandCodes.h"

#include "support/ConnectedController.h"
#include "support/MessageThread.h"
#include "support/RecordingDelegate.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

// Each row gives the note and position expected at one step. Monochrome climbs 0 to 14 and
// returns, so a sweep lasts 28 steps: step 15 is back at 13, step 27 at 1, and step 28 starts the
// next note at 0. Colour runs from 1 to 126 and back in 250 steps.
TEST (TunerReadingStream, TheSweepRunsThroughFlatInTuneAndSharpWithinTheRange)
{
    struct Case
    {
        uint64_t step;
        bool colour, strings;
        uint8_t note, position;
    };
    // The note moves on once per sweep and wraps: chromatic notes run 0 to 11, so step 250 * 12 is
    // note 0 again, while strings run 1 to 6, so step 28 * 6 is string 1 again.
    const Case cases[] = {
        {0, false, false, 0, 0},       {7, false, false, 0, 7},     {14, false, false, 0, 14},
        {15, false, false, 0, 13},     {27, false, false, 0, 1},    {28, false, false, 1, 0},
        {0, true, false, 0, 1},        {63, true, false, 0, 64},    {125, true, false, 0, 126},
        {126, true, false, 0, 125},    {250, true, false, 1, 1},    {0, false, true, 1, 0},
        {28 * 5, false, true, 6, 0},   {28 * 6, false, true, 1, 0}, {250 * 11, true, false, 11, 1},
        {250 * 12, true, false, 0, 1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (TunerReadingStream::reading (c.step, c.colour, c.strings), std::make_pair (c.note, c.position))
            << c.step << (c.colour ? " colour" : " monochrome") << (c.strings ? " strings" : "");

    // 2000 steps cover 71 full monochrome sweeps and 8 colour ones, so the bounds are checked at
    // both turning points and across note changes, not just at the rows above.
    for (bool colour : {false, true})
        for (uint64_t step = 0; step < 2000; ++step)
        {
            const auto [note, position] = TunerReadingStream::reading (step, colour, false);
            ASSERT_LE (note, 11);
            ASSERT_GE (position, colour ? 1 : 0);
            ASSERT_LE (position, colour ? 126 : 14);
        }
}

namespace
{
class TunerReadingStreamThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown(), which
        // can rely on cc being set.
        ASSERT_TRUE (cc->connected());
        cc->controller().addListener (&listener);
    }

    void TearDown() override
    {
        // The listener is declared after cc and so would be destroyed first; it has to be
        // unregistered while the controller still exists.
        cc->controller().removeListener (&listener);
        EXPECT_EQ (cc->pedal().getProtocolErrors(), std::vector<std::string>{});
        cc.reset();
    }

    TunerReadingStream& stream() { return cc->pedal().tunerStream(); }

    std::unique_ptr<ConnectedController> cc;
    RecordingDelegate listener;
};
} // namespace

TEST_P (TunerReadingStreamThreaded, ReadingsFlowWhileTheTunerIsOnAndStopWhenItIsLeft)
{
    // A short interval lets the ten readings awaited below arrive quickly.
    stream().setIntervalMs (5);
    // Mode 0 turns the tuner on and mode 1 leaves it. The listener sees 2 on entry, 0 for a
    // reading and 3 on exit.
    cc->controller().setTunerMode (0);
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 2"));
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 0", 10));

    cc->controller().setTunerMode (1);
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 3"));
    ASSERT_TRUE (waitUntil ([&] { return !stream().isRunning(); }));
    // The pedal has to be idle before the ports are drained; otherwise it could still send a
    // reading after the delivery wait had ended.
    ASSERT_TRUE (cc->pedal().waitUntilIdle (2000));
    ASSERT_TRUE (controllerPorts()->waitUntilDelivered (2000));

    // No reading follows the exit notice: one queued before it is dropped by the pedal.
    ASSERT_TRUE (cc->controller().waitForReplyFollowUps (2000));
    const auto events = listener.events();
    const auto exit = std::find (events.begin(), events.end(), "deviceModeChanged 3");
    // Without this check a missing exit notice would make the range below empty, and the count of
    // 0 would pass without proving anything.
    ASSERT_NE (exit, events.end());
    EXPECT_EQ (std::count (exit, events.end(), "deviceModeChanged 0"), 0);
}

TEST_P (TunerReadingStreamThreaded, TheStreamStopsWhenThePortsVanish)
{
    stream().setIntervalMs (5);
    cc->controller().setTunerMode (0);
    // Three readings prove that the stream was running, so the stop seen after unplugging comes
    // from the lost ports. The tuner is not left in this test.
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 0", 3));
    cc->pedal().unplug();
    EXPECT_TRUE (waitUntil ([&] { return !stream().isRunning(); }));
    // The count is taken once the stream has stopped; it must still be the same after the pedal
    // has finished its remaining work.
    const auto steps = stream().getStepsSent();
    ASSERT_TRUE (cc->pedal().waitUntilIdle (2000));
    EXPECT_EQ (stream().getStepsSent(), steps);
}

TEST_P (TunerReadingStreamThreaded, SwitchedOffItLeavesTheReadingsToTheTest)
{
    // The switch goes off before the tuner is turned on, so the stream sends no step and the
    // hand-sent reading is the only one that can set the note.
    stream().setEnabled (false);
    cc->controller().setTunerMode (0);
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 2"));
    cc->pedal().sendTunerReading (3, 7);
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 0"));
    ASSERT_TRUE (cc->pedal().waitUntilIdle (2000));
    ASSERT_TRUE (controllerPorts()->waitUntilDelivered (2000));
    EXPECT_FALSE (stream().isRunning());
    // Together with the note of 3 below, zero steps show that the reading came from
    // sendTunerReading() and not from the sweep.
    EXPECT_EQ (stream().getStepsSent(), 0u);
    EXPECT_EQ (cc->controller().settings.tunerNote.load(), 3);

    // Switched on again while the tuner is on, it starts.
    stream().setIntervalMs (5);
    stream().setEnabled (true);
    // The count covers all events since the start: one reading was sent by hand, so a total of
    // three needs at least two from the stream.
    EXPECT_TRUE (listener.waitFor ("deviceModeChanged 0", 3));
    cc->controller().setTunerMode (1);
    ASSERT_TRUE (listener.waitFor ("deviceModeChanged 3"));
    EXPECT_TRUE (waitUntil ([&] { return !stream().isRunning(); }));
    ASSERT_TRUE (cc->controller().waitForReplyFollowUps (2000));
}

INSTANTIATE_TEST_SUITE_P (Kinds, TunerReadingStreamThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface),
                          [] (const testing::TestParamInfo<PedalProfile::Kind>& info) {
                              // The returned text becomes the test name's suffix, where GoogleTest
                              // accepts only letters, digits and underscores.
                              return info.param == PedalProfile::Kind::embedded ? std::string ("Embedded")
                                                                                : std::string ("Interface");
                          });
