// The editor page and the pedal's modes against the emulated pedal: what each step sends, and
// what a failure leaves behind.
#include "tests/controller/ControllerTestSupport.h"

#include "support/RecordingDelegate.h"

#include "device/MessageTemplates.h"
#include "device/Timing.h"

#include <gtest/gtest.h>

using namespace sonorix::test;
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

namespace
{
// The transcript keeps raw bytes, while a template's pattern is matched against a
// juce::MidiMessage, so the entry is wrapped in one first.
bool isTemplate (const EmulatedPedal::TranscriptEntry& entry, size_t index)
{
    auto pattern = T::get (index);
    return pattern.matches (juce::MidiMessage (entry.bytes.data(), (int)entry.bytes.size()));
}

/** The template indices of the messages sent to the pedal, in order (-1 for none known). */
std::vector<int> sentTemplates (EmulatedPedal& pedal)
{
    std::vector<int> sent;

    for (const auto& entry : pedal.getTranscript())
    {
        if (!entry.toPedal)
            continue;

        // The search stops at the first hit, so a message that fits several templates is reported
        // under the lowest index. A message that fits none is still recorded as -1 rather than
        // dropped, which keeps positions such as sent[1] true to the sending order and makes an
        // exact or empty comparison fail on an unexpected message.
        int found = -1;
        for (size_t i = 0; i < T::all().size() && found < 0; ++i)
            if (isTemplate (entry, i))
                found = (int)i;

        sent.push_back (found);
    }

    return sent;
}

int count (const std::vector<int>& sent, size_t index)
{
    return (int)std::count (sent.begin(), sent.end(), (int)index);
}

/** The controller's follow-up threads have ended and the pedal has answered everything. */
void settle (ConnectedController& cc)
{
    // The order matters: a follow-up thread may still send requests, so the pedal being idle means
    // something only once those threads have ended. Both checks are EXPECT, so a timeout is
    // reported and the test goes on to its own checks.
    EXPECT_TRUE (cc.controller().waitForReplyFollowUps (5000));
    EXPECT_TRUE (cc.pedal().waitUntilIdle (5000));
}

//==============================================================================
TEST (EditorPageThreaded, EnteringWithCurrentParameterInfoSendsOnlyTheModeDumpAndTexts)
{
    ConnectedController cc (Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    // With the parameter information marked as current, entering the page has no reason to fetch
    // it again; the zero count of fxParamInfoRequest below depends on this line.
    sonx.paramInfoValid = true;
    // Recording starts only after the connection is up, so sent[0] is the first message caused by
    // EnterEditorPage and not part of connecting.
    cc.pedal().setTranscriptEnabled (true);

    sonx.EnterEditorPage();
    settle (cc);

    EXPECT_TRUE (sonx.inEditorPage);
    const auto sent = sentTemplates (cc.pedal());
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent[0], (int)T::exitAsyncMode);
    EXPECT_EQ (sent[1], (int)T::editPatchDumpRequest);
    EXPECT_EQ (count (sent, T::fxParamInfoRequest), 0);
    EXPECT_GE (count (sent, T::displayParamRequest), 9); // every unit of a 9-slot pedal at least once
    sonx.inEditorPage = false;
}

TEST (EditorPageThreaded, EnteringWhenTheEditDumpTimesOutStopsThere)
{
    // "Exit Async mode" expects no reply, so the first step that can time out is the dump.
    ConnectedController cc (Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    sonx.paramInfoValid = true;
    cc.pedal().setTranscriptEnabled (true);
    // The fault takes away only the pedal's answer. The request itself still reaches the
    // transcript, so the count of 1 below also shows that the dump is not asked for a second time.
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::editPatchDumpRequest));

    sonx.EnterEditorPage();
    settle (cc);

    EXPECT_FALSE (sonx.inEditorPage);
    const auto sent = sentTemplates (cc.pedal());
    EXPECT_EQ (count (sent, T::editPatchDumpRequest), 1);
    // The display texts come after the dump in the sequence, so a count of zero shows that the
    // sequence ended at the failed step.
    EXPECT_EQ (count (sent, T::displayParamRequest), 0);
}

TEST (EditorPageThreaded, LeavingSendsAndAnnouncesOnlyForKindsOtherThanTheEmbedded)
{
    struct Case
    {
        const char* label;
        Kind kind;
        int enterAsync;
        int announced;
    };

    const Case cases[] = {{"embedded", Kind::embedded, 0, 0}, {"interface", Kind::interface, 1, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ConnectedController cc (c.kind);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        RecordingDelegate recorder;
        // Locals are destroyed in reverse order, so the registration goes before the recorder it
        // refers to, and both go before the controller. Keep the declarations in this order.
        Registration registration (sonx, recorder);
        // The flag is set by hand instead of through EnterEditorPage, so the transcript holds only
        // what leaving sends.
        sonx.inEditorPage = true;
        cc.pedal().setTranscriptEnabled (true);

        sonx.LeaveEditorPage();
        settle (cc);

        EXPECT_FALSE (sonx.inEditorPage);
        EXPECT_EQ (count (sentTemplates (cc.pedal()), T::enterAsyncMode), c.enterAsync);
        // The announcement can arrive after the call has returned, so the positive case waits up
        // to two seconds for it instead of reading the count at once.
        if (c.announced > 0)
            EXPECT_TRUE (recorder.waitFor ("editorPageLeft", 1, 2000));
        else
            EXPECT_EQ (recorder.count ("editorPageLeft"), 0);
    }
}

TEST (EditorPageThreaded, AppScreenAndTunerSendWhatThePageAndKindAsk)
{
    struct Case
    {
        const char* label;
        Kind kind;
        bool connected;
        int screen;
        size_t expected; // the one template sent, or T::count for none
    };

    const Case cases[] = {
        {"effect page, embedded", Kind::embedded, true, 8, T::enterAsyncMode},
        {"patch page, interface", Kind::interface, true, 9, T::count},
        {"IR page, embedded", Kind::embedded, true, 11, T::enterAsyncMode},
        {"screen 10, embedded", Kind::embedded, true, 10, T::count},
        {"screen 10, interface", Kind::interface, true, 10, T::count},
        {"other screen, interface", Kind::interface, true, 3, T::appScreenChange},
        {"not connected", Kind::embedded, false, 3, T::count},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ConnectedController cc (c.kind);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        // The state is changed after a successful connection, so the emulated pedal is still there
        // to record a message. An empty transcript then shows that the controller itself held it
        // back.
        if (!c.connected)
            sonx.setState (DeviceState::Error);
        cc.pedal().setTranscriptEnabled (true);

        // The call reports success in every case of the table, including those that send nothing
        // and the one that is not connected, so the result says nothing about whether a message
        // went out.
        EXPECT_TRUE (sonx.setAppScreen (c.screen, true));
        settle (cc);

        const auto sent = sentTemplates (cc.pedal());
        if (c.expected == T::count)
            EXPECT_TRUE (sent.empty());
        else
            EXPECT_EQ (sent, std::vector<int>{(int)c.expected});
    }

    // A new controller and pedal keep the tuner check apart from the screen cases, and the exact
    // comparison at the end needs a transcript that starts empty.
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    cc.pedal().setTranscriptEnabled (true);
    cc.controller().setTunerMode (2);
    cc.controller().setTunerMode (0);
    // The pedal could count as idle before the tuner message has reached it, so its arrival is
    // awaited before settling. The two mode calls together must leave exactly one message.
    EXPECT_TRUE (waitUntil ([&] { return cc.pedal().countReceived ((int)T::enterTuner) == 1; }, 2000));
    settle (cc);
    EXPECT_EQ (sentTemplates (cc.pedal()), std::vector<int>{(int)T::enterTuner});
}

TEST (EditorPageThreaded, SelectingTheCurrentPatchOnlyAnnouncesAnotherIsSelectedOnThePedal)
{
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    ASSERT_NE (cc.run (ConnectedController::request (0x44)), nullptr) << cc.lastError;
    ASSERT_NO_THROW (sonx.loadAllPatches());
    // Patches 3 and 5 are used below, so at least six must have been loaded.
    ASSERT_GT (sonx.patches.size(), 5u);

    RecordingDelegate recorder;
    Registration registration (sonx, recorder);
    // Makes patch 3 the current one for the controller without any traffic, so choosing it again
    // takes the path that only announces.
    sonx.editingPatchIndex = 3;
    sonx.reselectPending = false;
    cc.pedal().setTranscriptEnabled (true);

    sonx.SelectEditingPatch (&sonx.patches[3], false);
    ASSERT_TRUE (recorder.waitFor ("editingPatchChanged", 1, 2000));
    settle (cc);
    EXPECT_TRUE (sentTemplates (cc.pedal()).empty());

    sonx.SelectEditingPatch (&sonx.patches[5], false);
    EXPECT_TRUE (waitUntil ([&] { return sonx.editingPatchIndex == 5; }, 5000));
    // The recorder is not cleared between the two selections, so the second announcement is
    // awaited as a total of 2.
    ASSERT_TRUE (recorder.waitFor ("editingPatchChanged", 2, 5000));
    settle (cc);

    // The transcript was not cleared either, but it was shown to be empty after the first
    // selection, so these counts belong to the second one alone.
    const auto sent = sentTemplates (cc.pedal());
    EXPECT_EQ (count (sent, T::bankSelectMsb), 1);
    EXPECT_EQ (count (sent, T::programChange), 1);
    EXPECT_GE (count (sent, T::editPatchDumpRequest), 1);
    EXPECT_EQ (cc.pedal().withState ([] (PedalResponder& r) { return r.selectedPatch; }), 5u);
    EXPECT_EQ (sonx.preselectedPatch, -1);
}

TEST (EditorPageThreaded, ASelectionThePedalTakesWithoutConfirmingIsSaidAndTheProgramFollowsThePedal)
{
    for (const auto kind : {Kind::embedded, Kind::interface})
    {
        SCOPED_TRACE (kind == Kind::embedded ? "embedded" : "interface");
        ConnectedController cc (kind);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        ASSERT_NE (cc.run (ConnectedController::request (0x44)), nullptr) << cc.lastError;
        ASSERT_NO_THROW (sonx.loadAllPatches());
        ASSERT_GT (sonx.patches.size(), 5u);
        sonx.editingPatchIndex = 3;
        sonx.reselectPending = false;

        // The pedal switches to patch 5 but its answer to the program change is lost.
        cc.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::programChange));
        sonx.SelectEditingPatch (&sonx.patches[5], false);

        // The pedal's own state is awaited first, which proves that the program change took effect
        // there; only then does it make sense to ask whether the controller has caught up.
        ASSERT_TRUE (waitUntil (
            [&] { return cc.pedal().withState ([] (PedalResponder& r) { return r.selectedPatch; }) == 5u; }, 5000));
        // The controller learns of the lost answer only when the command times out and has more to
        // do after that, so the limit is a multiple of the command timeout.
        EXPECT_TRUE (
            waitUntil ([&] { return sonx.editingPatchIndex == 5; }, 4 * Timing::get().defaultCommandTimeoutMs));
        settle (cc);
        EXPECT_NE (sonx.lastError().find ("ERROR selecting patch 5"), std::string::npos) << sonx.lastError();
        const auto held = cc.pedal().withState ([] (PedalResponder& r) { return r.editBuffer.name(); });
        // Trailing blanks are trimmed on both sides, so a difference in padding alone does not
        // count as a different name.
        EXPECT_EQ (juce::String (editingCopy (sonx).name).trimEnd(), juce::String (held).trimEnd());
    }
}
} // namespace
