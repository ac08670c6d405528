// The effect pedal over a recorded stand-in for the controller: knob set-up on the sliders,
// what turns, the tempo knob, the footswitch and releaseKnobs send, the halves, the pop-up of
// the parameter columns, the note warning, and an off-screen picture of every drawing path.
#include "tests/editor/EditorTestSupport.h"

#include "editor/EffectPedalComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sonorix::test;

namespace
{
/** What the pedal sent, and the view it is given. */
struct Recorder
{
    // getEffect hands out a copy of this view. A change made here reaches a pedal at its next
    // fetchEffect, not before.
    EffectView view;
    uint32_t tempo = 120;
    // The meaning of the numbers depends on kind. An edit holds effect, parameter and value; a
    // global entry holds parameter, value and 0; a footswitch entry holds unit, state and the bool
    // as 1 or 0, and is the one that fills category.
    struct Sent
    {
        char kind; // 'e' edit, 'g' global, 'f' footswitch
        uint32_t a, b, c;
        int32_t category = 0;
    };
    std::vector<Sent> sent;

    // The lambdas hold this, so the Recorder is declared before the pedals that use it and
    // outlives them.
    EffectPedalComponent::Actions actions()
    {
        EffectPedalComponent::Actions a;
        a.getEffect = [this] (EffectView& v, uint8_t)
        {
            v = view;
            return true;
        };
        a.paramEdit = [this] (uint8_t e, uint8_t p, uint32_t v) { sent.push_back ({'e', e, p, v}); };
        a.globalParam = [this] (uint8_t p, uint32_t v) { sent.push_back ({'g', p, v, 0}); };
        a.setEnabled = [this] (uint8_t u, uint32_t s, int32_t c, bool q) {
            sent.push_back ({'f', u, s, q ? 1u : 0u, c});
        };
        a.tempo = [this] { return tempo; };
        return a;
    }
};

// The press position is fixed at {27, 27}, the middle of a 54 px knob, so p gives the drag
// distance from there.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &c, &c, now, {27, 27}, now, 1,
                             dragged);
}
} // namespace

TEST (EffectPedalComponent, KnobsAreSetUpFromTheView)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("DELAY", "Delay", 0x40);
            // A maximum of 0 leaves nothing to divide by; the knob gets interval 0 and value 0.
            r.view.knobs[0] = knobView ("Zero", "0", 0, 0);
            // Sliders run from 0 to 1. A maximum of 5 gives steps of 1 / 5 = 0.2, and the value 2
            // becomes 2 / 5 = 0.4.
            r.view.knobs[1] = knobView ("Five", "2", 5, 2);
            // The name "Dummy" marks an unused position, and the knob is hidden although it has a
            // valid range.
            r.view.knobs[2] = knobView ("Dummy", "", 12, 0);
            // 200 is above the maximum of 100. The knob then shows 0; it is not held at the upper
            // end.
            r.view.knobs[3] = knobView ("Over", "200", 100, 200);
            r.view.knobs[3].descriptor.flags = 0x8000;

            EffectPedalComponent pedal (0, 0, 0, r.actions());
            pedal.setSize (240, 260);

            EXPECT_DOUBLE_EQ (pedal.getKnob (0).getInterval(), 0.0);
            EXPECT_DOUBLE_EQ (pedal.getKnob (0).getValue(), 0.0);
            EXPECT_DOUBLE_EQ (pedal.getKnob (1).getInterval(), 0.2);
            EXPECT_DOUBLE_EQ (pedal.getKnob (1).getValue(), 0.4);
            EXPECT_FALSE (pedal.getKnob (2).isVisible());
            EXPECT_TRUE (pedal.getKnob (1).isVisible());
            EXPECT_DOUBLE_EQ (pedal.getKnob (3).getValue(), 0.0) << "a value above the maximum";
            // The symmetric skew is how the slider carries the fader setting. Both knobs belong to
            // the same effect, and the descriptor flag takes it away from knob 3 alone.
            EXPECT_TRUE (pedal.getKnob (1).isSymmetricSkew());
            EXPECT_FALSE (pedal.getKnob (3).isSymmetricSkew()) << "0x8000 forbids the fader";
            EXPECT_TRUE (pedal.getKnob (0).getVelocityModeIsSwappable());
            EXPECT_FALSE (pedal.getKnob (0).isScrollWheelEnabled());
            EXPECT_TRUE (pedal.getFootswitch().isVisible());
            // Putting the values on the sliders must not notify. Otherwise opening a pedal would
            // send its own settings back as edits.
            EXPECT_TRUE (r.sent.empty()) << "a refresh sends nothing";

            // Layout: knob i at (8 + i * 58, 104), 54 square; the footswitch centred at 206.
            EXPECT_EQ (pedal.getKnob (2).getBounds(), juce::Rectangle<int> (8 + 2 * 58, 104, 54, 54));
            // 94 is (240 - 52) / 2, so the switch is centred across the pedal and 206 is its top
            // edge.
            EXPECT_EQ (pedal.getFootswitch().getBounds(), juce::Rectangle<int> (94, 206, 52, 52));
            EXPECT_EQ (pedal.getTypeButton().getBounds(), juce::Rectangle<int> (100, 3, 60, 16));

            r.view.footswitchShown = false;
            // The update takes two steps: fetchEffect takes in the changed view, then
            // refreshParameters puts it on the controls.
            pedal.fetchEffect();
            pedal.refreshParameters();
            EXPECT_FALSE (pedal.getFootswitch().isVisible());
        });
}

TEST (EffectPedalComponent, TurnsSendTheEffectIndexAndTheTempoGoesGlobal)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("DELAY", "Delay");
            r.view.knobs[1].isTempo = true;
            r.view.knobs[1].name = "Tempo";

            // Effect 2 at unit 5: edits carry 2.
            EffectPedalComponent pedal (2, 5, 0, r.actions());
            pedal.setSize (240, 260);

            // The synchronous notification runs the listener before setValue returns, so the entry
            // can be checked on the next line.
            pedal.getKnob (0).setValue (0.5, juce::sendNotificationSync);
            ASSERT_EQ (r.sent.size(), 1u);
            EXPECT_EQ (r.sent[0].kind, 'e');
            EXPECT_EQ (r.sent[0].a, 2u);
            EXPECT_EQ (r.sent[0].b, 0u);
            // Half a turn arrives as 2000: the message carries the parameter's own units, not the
            // slider's 0 to 1.
            EXPECT_EQ (r.sent[0].c, 2000u);

            r.sent.clear();
            // The two ends of the tempo knob give 40 and 250. A slider notifies on a change of
            // value, so going to 0.0 first makes both calls count.
            pedal.getKnob (1).setValue (0.0, juce::sendNotificationSync);
            pedal.getKnob (1).setValue (1.0, juce::sendNotificationSync);
            ASSERT_EQ (r.sent.size(), 2u);
            EXPECT_EQ (r.sent[0].kind, 'g');
            EXPECT_EQ (r.sent[0].a, 2u);
            EXPECT_EQ (r.sent[0].b, 40u);
            EXPECT_EQ (r.sent[1].b, 250u);
            // The recorder's view was not changed and nothing was fetched, so this text was
            // written by the turn itself.
            EXPECT_EQ (pedal.getView().knobs[1].text, "250") << "the tempo knob shows n at once";
            EXPECT_FALSE (pedal.isPopupActive());
        });
}

TEST (EffectPedalComponent, FootswitchPressReleaseAndDoublePress)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("COMP", "Dynamics");
            r.view.category = 0x01;
            // A clock under the test's control lets the double-press limit be checked to the
            // millisecond without waiting.
            uint32_t now = 50000;

            EffectPedalComponent pedal (1, 3, 0, r.actions());
            pedal.setClock ([&now] { return now; });
            auto& fs = pedal.getFootswitch();

            // Press and release come through the same buttonClicked callback. The button state is
            // set first, because it is what differs between the two.
            auto press = [&]
            {
                fs.setState (juce::Button::buttonDown);
                pedal.buttonClicked (&fs);
            };
            auto release = [&]
            {
                fs.setState (juce::Button::buttonNormal);
                pedal.buttonClicked (&fs);
            };

            // The switch has to act on the press, not just on the release, so it starts out
            // triggering on mouse down and changes over after each click.
            EXPECT_TRUE (fs.getTriggeredOnMouseDown());
            press();
            EXPECT_FALSE (fs.getTriggeredOnMouseDown()) << "the release triggers the next click";
            now += 80;
            release();
            EXPECT_TRUE (fs.getTriggeredOnMouseDown());
            // 499 ms after the first press, this one is still a double press and sends state 2.
            now = 50000 + 499;
            press();
            release();
            // This press comes 1 ms after the second but 500 ms after the first, and it sends 1.
            // The second press does not begin a new double-press window.
            now = 50000 + 500;
            press();

            // In order: press, release, double press, release, press. A release sends 0 after
            // either kind of press.
            const uint32_t expected[] = {1, 0, 2, 0, 1};
            ASSERT_EQ (r.sent.size(), 5u);
            for (size_t i = 0; i < 5; ++i)
            {
                EXPECT_EQ (r.sent[i].kind, 'f');
                EXPECT_EQ (r.sent[i].a, 3u) << "the unit index";
                EXPECT_EQ (r.sent[i].b, expected[i]) << i;
                EXPECT_EQ (r.sent[i].category, 1);
                EXPECT_EQ (r.sent[i].c, 1u);
            }
        });
}

TEST (EffectPedalComponent, ReleaseKnobsEndsADragAndSendsTheFinalValueOnce)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("DELAY", "Delay");
            EffectPedalComponent pedal (0, 0, 0, r.actions());
            pedal.setSize (240, 260);

            // Without a drag nothing is sent.
            pedal.releaseKnobs();
            EXPECT_TRUE (r.sent.empty());
            EXPECT_FALSE (pedal.isDragging());

            auto& knob = pedal.getKnob (2);
            const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            // The mouse handlers are called directly, so the slider goes through its real drag
            // start, which is what isDragging depends on.
            knob.mouseDown (mouseAt (knob, {27, 27}, down, false));
            EXPECT_TRUE (pedal.isDragging());
            knob.mouseDrag (mouseAt (knob, {27, 7}, down, true));
            // This has to stop the test on failure, because back() on an empty list is undefined.
            ASSERT_FALSE (r.sent.empty()) << "the drag turned the knob";
            const auto last = r.sent.back();
            r.sent.clear();

            // A refresh during the drag does not move the knob.
            const double during = knob.getValue();
            // The 0 would pull the knob to its lower end if the refresh did not leave a dragged
            // knob alone, and the user would lose the position.
            r.view.knobs[2].value = 0;
            pedal.fetchEffect();
            pedal.refreshParameters();
            EXPECT_DOUBLE_EQ (knob.getValue(), during);

            // The final value is sent once more and equals the last one sent by the drag, so the
            // receiver ends on the value the knob shows.
            pedal.releaseKnobs();
            EXPECT_FALSE (pedal.isDragging());
            ASSERT_EQ (r.sent.size(), 1u);
            EXPECT_EQ (r.sent[0].kind, 'e');
            EXPECT_EQ (r.sent[0].b, 2u);
            EXPECT_EQ (r.sent[0].c, last.c);

            pedal.releaseKnobs();
            EXPECT_EQ (r.sent.size(), 1u) << "a second release sends nothing";
        });
}

TEST (EffectPedalComponent, TurnOnALooperShowsTheColumnsFor2000Ms)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("LOOPER", "Looper", 0x80);
            r.view.displayState = 4;
            EffectPedalComponent pedal (0, 0, 0, r.actions());
            pedal.setSize (240, 260);

            EXPECT_FALSE (pedal.isPopupActive());
            // Turning a knob brings up the parameter columns in place of the looper display, so
            // that the changed value can be seen.
            pedal.getKnob (0).setValue (0.25, juce::sendNotificationSync);
            EXPECT_TRUE (pedal.isPopupActive());
            EXPECT_TRUE (pedal.isTimerRunning());
            EXPECT_EQ (pedal.getTimerInterval(), 2000);
            EXPECT_EQ (PedalDisplay::choose (pedal.getView(), pedal.getHalf(), pedal.isPopupActive()),
                       PedalDisplay::Content::columns);

            // Called directly instead of waiting two seconds. The callback also stops the timer,
            // so the pop-up ends once and does not keep firing.
            pedal.timerCallback();
            EXPECT_FALSE (pedal.isPopupActive());
            EXPECT_FALSE (pedal.isTimerRunning());
            EXPECT_EQ (PedalDisplay::choose (pedal.getView(), pedal.getHalf(), pedal.isPopupActive()),
                       PedalDisplay::Content::looper);

            // A play display that is off raises nothing.
            r.view = effectView ("RHYTHM", "Rhythm", 0x20);
            r.view.on = false;
            pedal.fetchEffect();
            pedal.getKnob (1).setValue (0.5, juce::sendNotificationSync);
            EXPECT_FALSE (pedal.isPopupActive());
        });
}

TEST (EffectPedalComponent, HalvesAndTheTypeControl)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("AMPCL", "Amp");
            // The two states are opposite, so each half shows which one it reads: half 1 uses on
            // and half 2 uses secondOn.
            r.view.on = false;
            r.view.secondOn = true;

            EffectPedalComponent left (0, 0, 1, r.actions());
            EffectPedalComponent right (0, 1, 2, r.actions());
            left.setSize (240, 260);
            right.setSize (240, 260);

            EXPECT_TRUE (left.getTypeButton().isVisible());
            EXPECT_EQ (left.getTypeButton().getParentComponent(), &left);
            EXPECT_EQ (right.getTypeButton().getParentComponent(), nullptr) << "no type button on a right half";
            EXPECT_FALSE (PedalDisplay::ledLit (left.getView(), left.getHalf()));
            EXPECT_TRUE (PedalDisplay::ledLit (right.getView(), right.getHalf()));

            struct Counter : juce::ChangeListener
            {
                int n = 0;
                void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
            } counter;
            left.addChangeListener (&counter);
            left.buttonClicked (&left.getTypeButton());
            // A change broadcaster delivers its message later; this delivers it now, so the count
            // can be read on the next line.
            left.dispatchPendingMessages();
            EXPECT_EQ (counter.n, 1);
            // The counter is destroyed before the pedal, so it must not stay registered.
            left.removeChangeListener (&counter);

            // The right half draws no "TYPE": its caption area is plain body colour.
            const auto li = snapshot (left, "pedal-half-left");
            const auto ri = snapshot (right, "pedal-half-right");
            // The first 40 px of the type button's area. The same rectangle is used on both
            // halves, so the left picture shows that the right one would have been caught with a
            // caption.
            const juce::Rectangle<int> typeArea (100, 3, 40, 16);
            EXPECT_GT (countPixels (li, juce::Colour (203, 218, 222), 30, typeArea), 5);
            EXPECT_EQ (countPixels (ri, juce::Colour (203, 218, 222), 30, typeArea), 0);
        });
}

TEST (EffectPedalComponent, UnknownNoteCodeDrawsNoValueAndWarns)
{
    runOnMessageThread (
        []
        {
            Recorder r;
            r.view = effectView ("DELAY", "Delay");
            r.view.knobs[0].noteCode = 0x1B;
            // 0x19 with a multiplier is a known note and serves as the comparison: it must draw
            // something and add no warning of its own.
            r.view.knobs[1].noteCode = 0x19;
            r.view.knobs[1].multiplier = 3;
            EffectPedalComponent pedal (0, 0, 0, r.actions());
            pedal.setSize (240, 260);

            // The warning is printed while painting, so the capture has to surround the snapshot.
            // The exact comparison also shows that it is printed once.
            testing::internal::CaptureStdout();
            const auto image = snapshot (pedal, "pedal-notes-unknown");
            const auto out = testing::internal::GetCapturedStdout();
            EXPECT_EQ (out, "Warning: Unknown note value (0x1B)!\n");

            // Column 0's value area (bar or picture) stays panel colour; column 1 has a note.
            const juce::Colour dark (52, 59, 61);
            // The three rectangles tell the value row from the name row above it. Column 0 may
            // lose its value but not its name.
            EXPECT_EQ (countPixels (image, dark, 10, {16, 74, 42, 24}), 0);
            EXPECT_GT (countPixels (image, dark, 10, {72, 74, 42, 24}), 8);
            EXPECT_GT (countPixels (image, dark, 60, {16, 61, 42, 11}), 0) << "the name is still drawn";
        });
}

TEST (EffectPedalComponent, PicturesOfEveryDrawingPath)
{
    runOnMessageThread (
        []
        {
            struct Case
            {
                const char* name;
                EffectView view;
                // 0 draws the undivided pedal, 1 the left half and 2 the right half.
                int half = 0;
            };

            std::vector<Case> cases;
            cases.push_back ({"single", effectView ("DELAY", "Delay")});
            {
                auto v = effectView ("", "");
                v.flags = 0x001;
                // The one case with no footswitch, which turns the last check of the loop round.
                v.footswitchShown = false;
                cases.push_back ({"empty", v});
            }
            cases.push_back ({"missing", effectView ("???", "", 0x010)});
            cases.push_back ({"overflow", effectView ("HALL", "Reverb", 0x004)});
            {
                auto v = effectView ("LOOPER", "Looper", 0x080);
                // push_back copies the view, so v can be changed and used again without altering
                // the cases already added.
                v.displayState = 8;
                v.on = false;
                cases.push_back ({"looper-stopped", v});
                v.displayState = 3;
                v.on = true;
                cases.push_back ({"looper-rec", v});
                // The same view goes to both halves, so any difference between the two pictures
                // comes from half alone.
                cases.push_back ({"looper-left", v, 1});
                cases.push_back ({"looper-right", v, 2});
            }
            cases.push_back ({"play", effectView ("RHYTHM", "Rhythm", 0x020)});
            cases.push_back ({"faders", effectView ("EQ", "Filter", 0x040)});
            {
                auto v = effectView ("DELAY", "Delay");
                // One effect covers several value styles: three columns with note codes, one of
                // them with a multiplier, and a fourth with large inverted text.
                v.knobs[0].noteCode = 0x192E;
                v.knobs[1].noteCode = 0x19;
                v.knobs[1].multiplier = 2;
                v.knobs[2].noteCode = 0x1A33;
                v.knobs[3].largeText = true;
                v.knobs[3].inverted = true;
                v.knobs[2].pedalMark = true;
                cases.push_back ({"notes", v});
            }
            {
                auto v = effectView ("ABAMP", "Amp", 0x100);
                // The two sides differ in secondOn and isA, so the left and right pictures run
                // different branches.
                v.secondOn = true;
                v.isA = false;
                cases.push_back ({"ab-left", v, 1});
                cases.push_back ({"ab-right", v, 2});
            }
            cases.push_back ({"output", effectView ("OUTPUT", "Out", 0x400)});

            const juce::Colour body (54, 66, 80), panel (216, 247, 255);

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                Recorder r;
                r.view = c.view;
                EffectPedalComponent pedal (0, 4, c.half, r.actions());
                pedal.setSize (240, 260);
                const auto image = snapshot (pedal, std::string ("pedal-") + c.name);

                // The knobs end at 104 + 54 = 158 and the footswitch starts at 206, so this point
                // in the middle lies on bare body in each case.
                EXPECT_EQ (image.getPixelAt (120, 160).getARGB(), body.getARGB()) << "body below the knobs";
                EXPECT_GT (countPixels (image, panel, 2, {10, 36, 220, 66}), 1000) << "the display panel";
                // The area has 190 * 10 = 1900 pixels. More than half must have the body colour
                // when the footswitch is shown, and must not when it is hidden.
                EXPECT_EQ (countPixels (image, body, 2, {25, 240, 190, 10}) > 1000, c.view.footswitchShown)
                    << "the footswitch panel";
            }
        });
}
