// The emulated pedal drives the tuner views: "TUNER" asks the pedal to enter its tuner, its
// notice brings the view (the colour view on the embedded kind, the monochrome one on the
// interface kind), the pedal's own stream of readings repaints it, leaving the tuner takes it
// away again. A small host stands in for the page: it shows a view exactly while the
// controller records that the pedal is in its tuner.
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/ScreenshotSupport.h"

#include "editor/BWTunerComponent.h"
#include "editor/ColorTunerComponent.h"

#include "controller/CommandCodes.h"
#include "controller/MessageThreadRelay.h"

#include "device/MessageTemplates.h"

#include "support/ConnectedController.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <set>

using namespace sonorix::test;

namespace
{
constexpr int waitMs = 3000;

/** Shows a tuner view on either tuner notice while the controller says the pedal tunes. */
struct TunerHost : juce::Component, SonorixDeviceDelegate
{
    explicit TunerHost (Sonx& s) : sonx (s), relay (std::make_unique<MessageThreadRelay> (s, *this))
    {
        setSize (760, 64);
    }

    ~TunerHost() override { relay.reset(); }

    void deviceModeChanged (int mode) override
    {
        if (mode == 2 || mode == 3)
            setTunerVisible (sonx.isTunerActive());
    }

    void setTunerVisible (bool show)
    {
        if (!show)
        {
            tuner.reset();
            return;
        }

        if (tuner != nullptr)
            return;

        if (sonx.getTunerSettings().colourTuner)
            tuner = std::make_unique<ColorTunerComponent> (sonx);
        else
            tuner = std::make_unique<BWTunerComponent> (sonx);

        tuner->setBounds (getLocalBounds().reduced (9, 2));
        addAndMakeVisible (*tuner);
        ++viewsMade;
    }

    void paint (juce::Graphics& g) override
    {
        // The page's header behind the view: dark on the embedded kind, light on the interface kind.
        g.fillAll (sonx.getTunerSettings().colourTuner ? juce::Colour (26, 30, 36) : juce::Colour (216, 247, 255));
    }

    Sonx& sonx;
    std::unique_ptr<TunerComponent> tuner;
    int viewsMade = 0;
    std::unique_ptr<MessageThreadRelay> relay;
};

class TunerViewsThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());
        for (auto code : {CommandCodes::fxGlobalDataCode, CommandCodes::fxProductInfoCode})
            ASSERT_NE (cc->run (ConnectedController::request (code)), nullptr) << cc->lastError;
        ASSERT_EQ (sonx().getTunerSettings().colourTuner, GetParam() == PedalProfile::Kind::embedded);
        runOnMessageThread ([this] { host = std::make_unique<TunerHost> (sonx()); });
    }

    void TearDown() override
    {
        runOnMessageThread ([this] { host.reset(); });
        if (cc != nullptr)
        {
            EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
            EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        }
        cc.reset();
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }

    /** What the host shows now: -1 no view, else the view's reading repaints so far. */
    int shownRepaints()
    {
        int n = -1;
        runOnMessageThread ([&] { n = host->tuner != nullptr ? host->tuner->getReadingRepaints() : -1; });
        return n;
    }

    /** Waits until the pedal and the relay have delivered everything sent so far. */
    void settle()
    {
        EXPECT_TRUE (sonx().getCommandManager().waitUntilQueueEmpty (waitMs)); // sent to the pedal
        EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
        EXPECT_TRUE (controllerPorts()->waitUntilDelivered (waitMs));
        EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        EXPECT_TRUE (flushMessageThread());
    }

    std::unique_ptr<ConnectedController> cc;
    std::unique_ptr<TunerHost> host;
};
} // namespace

TEST_P (TunerViewsThreaded, ThePedalsTunerBringsTheViewItsReadingsRepaintItAndLeavingRemovesIt)
{
    const bool colour = GetParam() == PedalProfile::Kind::embedded;

    sonx().setTunerMode (0); // "TUNER"
    ASSERT_TRUE (waitUntil ([&] { return shownRepaints() >= 0; }, waitMs)) << "the view appears on the notice";
    EXPECT_TRUE (sonx().isTunerActive());

    bool rightKind = false;
    runOnMessageThread (
        [&]
        {
            rightKind = colour ? dynamic_cast<ColorTunerComponent*> (host->tuner.get()) != nullptr
                               : dynamic_cast<BWTunerComponent*> (host->tuner.get()) != nullptr;
        });
    EXPECT_TRUE (rightKind);

    // The pedal's stream sweeps the position: the view repaints with each reading, and the
    // controller sees the positions move within the kind's range.
    std::set<int> positions;
    ASSERT_TRUE (waitUntil (
        [&]
        {
            positions.insert (sonx().settings.tunerPosition.load());
            return shownRepaints() >= 6;
        },
        waitMs));
    for (int p : positions)
    {
        EXPECT_GE (p, colour ? 1 : 0);
        EXPECT_LE (p, colour ? 126 : 14);
    }
    EXPECT_GE (positions.size(), 2u);

    runOnMessageThread (
        [&]
        {
            const auto image = screenshot (*host, colour ? "h21-tuner-colour-embedded" : "h21-tuner-bw-interface");
            EXPECT_EQ (image.getWidth(), 760);
        });

    sonx().setTunerMode (1); // any page button while the tuner shows
    ASSERT_TRUE (waitUntil ([&] { return shownRepaints() < 0; }, waitMs)) << "the view goes on the exit notice";
    EXPECT_FALSE (sonx().isTunerActive());
    EXPECT_TRUE (waitUntil ([&] { return !pedal().tunerStream().isRunning(); }, waitMs)) << "the stream stops";

    const auto steps = pedal().tunerStream().getStepsSent();
    settle();
    EXPECT_EQ (pedal().tunerStream().getStepsSent(), steps);
    EXPECT_LT (shownRepaints(), 0);
}

TEST_P (TunerViewsThreaded, AQuickEnterThenLeaveLeavesNoViewAndTheTeardownClearsTheRecord)
{
    sonx().setTunerMode (0);
    sonx().setTunerMode (1);
    ASSERT_TRUE (waitUntil ([&] { return pedal().countReceived ((int)MessageTemplates::leaveTuner) == 1; }, waitMs));
    settle();
    EXPECT_FALSE (sonx().isTunerActive());
    EXPECT_LT (shownRepaints(), 0);

    sonx().setTunerMode (0);
    ASSERT_TRUE (waitUntil ([&] { return sonx().isTunerActive(); }, waitMs));
    cc->disconnect();
    EXPECT_FALSE (sonx().isTunerActive()) << "a pedal that goes is not in its tuner any more";
}

TEST_P (TunerViewsThreaded, TheViewPaintsWhatThePedalLastSent)
{
    const bool colour = GetParam() == PedalProfile::Kind::embedded;
    pedal().tunerStream().setEnabled (false); // the readings here are the test's own

    sonx().setTunerMode (0);
    ASSERT_TRUE (waitUntil ([&] { return shownRepaints() >= 0; }, waitMs));

    // In tune on A: the colour view's centre light is full green, the monochrome centre is lit.
    pedal().sendTunerReading (0, colour ? 64 : 7);
    ASSERT_TRUE (waitUntil ([&] { return shownRepaints() >= 1; }, waitMs));

    runOnMessageThread (
        [&]
        {
            auto& view = *host->tuner;
            const auto image = screenshot (view, colour ? "h21-tuner-colour-in-tune" : "h21-tuner-bw-in-tune");
            if (colour)
            {
                EXPECT_EQ (image.getPixelAt (52 * 4 + 24, 14).withAlpha ((uint8_t)255), juce::Colour (170, 242, 0));
                EXPECT_EQ (image.getPixelAt (52 * 3 + 24, 14).withAlpha ((uint8_t)255), juce::Colour (21, 33, 48));
            }
            else
            {
                // The centre picture (440 before the half scale) is filled.
                EXPECT_GT (countPixels (image, juce::Colour (52, 59, 61), 40, {220, 0, 17, 21}, 100), 60);
            }
        });

    sonx().setTunerMode (1);
    ASSERT_TRUE (waitUntil ([&] { return shownRepaints() < 0; }, waitMs));
}

INSTANTIATE_TEST_SUITE_P (Kinds, TunerViewsThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface),
                          [] (const testing::TestParamInfo<PedalProfile::Kind>& info) {
                              return info.param == PedalProfile::Kind::embedded ? std::string ("Embedded")
                                                                                : std::string ("Interface");
                          });
