// The parameter replies against the emulated pedal: the pedal's parameter notices (effect
// parameters, on/off switches, the patch name, the global settings), notices that name units or
// parameters the editing patch lacks, the parameter commands' messages and edit dumps, and the
// edit buffer that the pedal sends on its own, with the follow-up threads that refresh the
// display texts and announce.
#include "tests/controller/ControllerTestSupport.h"

#include "controller/CommandCodes.h"

#include "support/LogCapture.h"
#include "support/RecordingDelegate.h"

#include "emulator/PedalFixture.h"

#include "device/MessageTemplates.h"
#include "device/PatchLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
using namespace CommandCodes;

/** The command whose name ends in 2: its code has a 2 before the first variant's digits. */
uint64_t secondVariantOf (uint64_t code)
{
    // Finds the first power of 16 above the code, so the new digit 2 lands just in front of the
    // existing hex digits. For 0x31 digit grows from 1 through 0x10 to 0x100, and the result is
    // 0x231. The code needs room for one more hex digit in 64 bits.
    uint64_t digit = 1;

    while (digit <= code)
        digit <<= 4;

    return code + 2 * digit;
}

// Splits a 32-bit value into five 7-bit groups, lowest first, because a data byte inside a MIDI
// message must stay below 0x80. 0x1A5 becomes 0x25, 0x03, 0, 0, 0, and 0xFFFFFFFF becomes four
// times 0x7F and then 0x0F.
std::vector<uint8_t> groups (uint32_t v)
{
    // The last group needs no mask: a shift by 28 leaves 4 bits, so at most 15.
    return {(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F), (uint8_t)((v >> 14) & 0x7F), (uint8_t)((v >> 21) & 0x7F),
            (uint8_t)(v >> 28)};
}

/** The parameter messages that went to the pedal (display requests and the like left out). */
std::vector<std::vector<uint8_t>> sentParameterMessages (EmulatedPedal& pedal, uint8_t head)
{
    std::vector<std::vector<uint8_t>> out;

    // The size test comes first so that the indexed bytes exist. The head byte at index 4 differs
    // between the two kinds of pedal, so the caller passes the one its kind uses; the order of the
    // messages is kept for comparisons of whole sequences.
    for (auto& body : transcriptBodies (pedal, true))
        if (body.size() > 5 && body[0] == 0x52 && body[3] == 0x64 && body[4] == head)
            out.push_back (body);

    return out;
}

/** A listener that also runs a hook when editingPatchChanged arrives (on the announcing thread). */
class HookedDelegate : public ResetCountingDelegate
{
public:
    // Empty unless a test sets it. Set it before the action that leads to the announcement, as it
    // is read on another thread.
    std::function<void()> onEditingPatchChanged;

    void editingPatchChanged() override
    {
        // An empty std::function throws when called, hence the test. The hook runs before the base
        // class is told, so a test that wakes from waiting for this event already sees what the
        // hook wrote.
        if (onEditingPatchChanged)
            onEditingPatchChanged();

        ResetCountingDelegate::editingPatchChanged();
    }
};

// Runs the tests against both kinds of pedal. SetUp brings the controller and the emulated pedal
// to a common start: the patches loaded, patch 1 being edited, the unedited copy equal to it and
// the listener empty. Tests then send notices or run commands, and check copies of the patch and
// counts of announcements. Handlers and follow-ups work on other threads, so each check needs a
// wait that suits it.
class ParamRepliesThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes googletest skip the test body, but TearDown still runs,
        // so cc has to exist before anything here can fail.
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());
        embedded = GetParam() == PedalProfile::Kind::embedded;

        // The controller is the process's one object: start from what a fresh one holds.
        sonx().editingPatchIndex = -1;
        clearUnedited();
        sonx().inEditorPage = false;
        sonx().settings.autoSave = false;
        registration = std::make_unique<Registration> (sonx(), listener);

        // Has to succeed before the loop below, which takes the number of patches and the way to
        // split a patch number from patchLayout.
        ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
        // Patches left by an earlier test would otherwise stay in the list; the loads below fill
        // it from this test's pedal.
        sonx().patches.clear();

        for (uint32_t n = 0; n < sonx().patchLayout.patchCount; ++n)
        {
            // The load request addresses a patch by bank, row and column instead of its running
            // number, each sent as one byte followed by a 0.
            uint32_t bank = 0, row = 0, column = 0;
            splitPatchNumber (sonx().patchLayout, n, &bank, &row, &column);
            auto request =
                ConnectedController::withFixed (patchLoadCode, {(uint8_t)bank, 0, (uint8_t)row, 0, (uint8_t)column, 0});
            ASSERT_NE (cc->run (request), nullptr) << cc->lastError;
        }

        // The pedal selects patch 1: on both kinds it holds an effect in slot 0.
        pedal().selectPatchOnPedal (editingNumber);
        // The selection arrives as a message of its own, so the event has to be seen before
        // waiting for follow-ups; otherwise there might be none yet to wait for.
        ASSERT_TRUE (listener.waitFor ("deviceEvent 7"));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));

        // The embedded kind's selection asks for the edit buffer, whose own follow-up refreshes
        // the display texts and announces the editing patch: let it end first.
        if (embedded)
        {
            ASSERT_TRUE (listener.waitFor ("editingPatchChanged", 1, 3000));
        }

        ASSERT_NE (editing(), nullptr);
        // Gives the unedited copy a known content. The edit buffer test relies on it when it
        // expects the original name back.
        sonx().storeUneditedPatch();
        // Must come last: several tests wait for absolute counts or expect 0, and the
        // announcements of the set-up would be counted too.
        listener.clear();
    }

    void TearDown() override
    {
        // Follow-up threads use the controller and announce to the listener, so they have to end
        // before either goes away.
        EXPECT_TRUE (sonx().waitForReplyFollowUps (3000));
        // Checks after every test, whatever its subject, that the emulated pedal recorded no
        // protocol error.
        EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        // The settings outlive this fixture with the controller, and the test of the global
        // settings switches autoSave on.
        sonx().settings.autoSave = false;
        // The registration was made with the controller that cc hands out, so it is released
        // before cc.
        registration.reset();
        cc.reset();
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }

    DevicePatch uneditedCopy() { return uneditedCopyOf (sonx()); }
    void clearUnedited() { clearUneditedOf (sonx()); }
    DevicePatch patchCopy (size_t index) { return patchCopyOf (sonx(), index); }
    // Gives the bare pointer without taking the lock; use current() to read while handlers may be
    // writing.
    DevicePatch* editing() { return sonx().getEditingPatch(); }

    /** A copy of the editing patch, taken under its lock (the handlers write it meanwhile). */
    DevicePatch current()
    {
        // Held until the copy is made, so a test never sees a half-written patch. Without an
        // editing patch the result is a default-constructed one, not a null pointer.
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        auto* patch = sonx().getEditingPatch();
        return patch != nullptr ? *patch : DevicePatch();
    }

    // Translates a slot of the patch into an index in unitParams. The two differ because both
    // halves of a double-width effect share one entry. Takes the same lock as current(), so don't
    // call it with editingPatchMutex already held.
    uint8_t effectIndexOf (uint8_t unit)
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        return sonx().unitToEffectIndex (unit);
    }
    // The pseudo unit whose parameters are the global settings, as opposed to the slots that hold
    // effects. Parameter 1 of it moves the knob window.
    uint8_t globalUnit() const { return embedded ? 100 : 10; }
    // The pseudo unit for the patch name: the parameter number is the character's position and the
    // value is the character.
    uint8_t nameUnit() const { return embedded ? 95 : 9; }
    // The embedded kind is driven by the second variant of a parameter command, the other kind by
    // the plain code.
    uint64_t variant (uint64_t code) const { return embedded ? secondVariantOf (code) : code; }

    /** The pedal's parameter message, as it sends it for a change made on the pedal itself. */
    juce::MidiMessage notice (uint8_t lead, uint8_t unit, uint8_t param, uint32_t value) const
    {
        // Eight bytes of header and address, then the five value groups, 13 in all. The lead byte
        // decides whether the notice is stored and announced; 0 means both.
        std::vector<uint8_t> body{0x52, 0x00, 0x6E, 0x64, (uint8_t)(embedded ? 0x20 : 0x03), lead, unit, param};
        auto v = groups (value);
        body.insert (body.end(), v.begin(), v.end());
        return sysEx (body);
    }

    // Does not wait for the notice to be handled. Follow it with waitForNotices(), or with a wait
    // for the change or the announcement it should cause.
    void sendNotice (uint8_t lead, uint8_t unit, uint8_t param, uint32_t value)
    {
        pedal().sendRaw (notice (lead, unit, param, value));
    }

    /** Returns once every notice sent so far has been handled: the pedal sends its answer to a
        later request only after them, and the MIDI input thread handles them in order. */
    void waitForNotices()
    {
        // On failure this assertion leaves only the helper; the calling test goes on with its
        // checks.
        ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
        std::this_thread::sleep_for (std::chrono::milliseconds (30)); // announcements already started
    }

    /** The first slot of the editing patch holding an effect of its own (not its second half). */
    uint8_t effectSlot()
    {
        const auto ids = current().effectIds;

        // An id of 0 marks an empty slot and 1 the second half of a double-width effect, so only
        // ids above 1 are effects.
        for (size_t s = 0; s < ids.size(); ++s)
            if (ids[s] > 1)
                return (uint8_t)s;

        // A non-fatal failure, as googletest's fatal assertions can't be used in a function that
        // returns a value. The 0 merely lets the test run on to its end.
        ADD_FAILURE() << "the editing patch holds no effect";
        return 0;
    }

    // A running count that includes requests from the set-up, so compare it with a value taken
    // before the action.
    int displayRequests() { return pedal().countReceived (T::displayParamRequest); }

    std::unique_ptr<ConnectedController> cc;
    HookedDelegate listener;
    std::unique_ptr<Registration> registration;
    // Set once in SetUp from the test parameter; it selects the head byte, the pseudo units and
    // the command variant.
    bool embedded = false;
    // Serves both as the patch number selected on the pedal and as the index into the controller's
    // patches.
    static constexpr uint32_t editingNumber = 1;
};

//==============================================================================
TEST_P (ParamRepliesThreaded, AKnobTurnedOnThePedalChangesTheEditingPatchAndRefreshesItsTexts)
{
    // In a unit's notices parameter 0 is the on/off switch, 1 the effect type and 2 the first
    // knob. Parameter 3 is therefore the second knob, found at params[1].
    const auto slot = effectSlot();
    const auto e = effectIndexOf (slot);
    const auto old = current().unitParams.at (e).params.at (1);
    // Picks a value that differs from the old one; with an equal value the wait below would
    // succeed without any notice.
    const auto value = old == 0 ? 1u : 0u;
    const auto requestsBefore = displayRequests();

    pedal().changeOnPedal (slot, 3, value);

    ASSERT_TRUE (waitUntil ([&] { return current().unitParams.at (e).params.at (1) == value; }, 2000));
    EXPECT_TRUE (listener.waitFor ("deviceEvent 1"));
    // The display texts are requested by the follow-up, so the count is compared only once that
    // has ended.
    ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
    EXPECT_GT (displayRequests(), requestsBefore) << "the unit's display texts are asked for again";
    EXPECT_TRUE (sonx().editingPatchConsistent.load());
}

TEST_P (ParamRepliesThreaded, OnOffNoticesSwitchTheUnitAndAnnounceItsDisplayTexts)
{
    const auto slot = effectSlot();
    const auto e = effectIndexOf (slot);
    const bool wasOn = current().unitParams.at (e).on;

    pedal().changeOnPedal (slot, 0, wasOn ? 0 : 1);

    ASSERT_TRUE (waitUntil ([&] { return current().unitParams.at (e).on != wasOn; }, 2000));
    EXPECT_TRUE (listener.waitFor ("deviceEvent 16"));
    EXPECT_TRUE (listener.waitFor ("displayParamsChanged")) << "after the unit's texts were refreshed";

    // The second half of a double-width effect switches its own flag.
    const auto ids = current().effectIds;
    // The id 1 marks a second half. The rest of the test runs only if the patch holds a
    // double-width effect.
    const auto continuation = std::find (ids.begin(), ids.end(), 1u);

    if (continuation != ids.end())
    {
        const auto half = (uint8_t)(continuation - ids.begin());
        // The second half's slot leads to the same unitParams entry as the first half, which is
        // why that entry has two flags.
        const auto wide = effectIndexOf (half);
        const bool firstOn = current().unitParams.at (wide).on;
        const bool secondOn = current().unitParams.at (wide).secondOn;

        pedal().changeOnPedal (half, 0, secondOn ? 0 : 1);
        ASSERT_TRUE (waitUntil ([&] { return current().unitParams.at (wide).secondOn != secondOn; }, 2000));
        EXPECT_EQ (current().unitParams.at (wide).on, firstOn);
        // Waits for the second event, since the one from the first switch is still counted.
        EXPECT_TRUE (listener.waitFor ("deviceEvent 16", 2));
    }
}

TEST_P (ParamRepliesThreaded, TheRhythmUnitTogglesWhateverTheValueAndAnnouncesNothing)
{
    const auto slot = effectSlot();
    const auto e = effectIndexOf (slot);
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        // rhythmSlots is a bit mask with one bit for each slot: slot 2 sets the value 4. It is
        // written under the lock because the handlers read the same patch.
        sonx().getEditingPatch()->values[DevicePatch::rhythmSlots] |= 1u << slot;
    }
    const bool wasOn = current().unitParams.at (e).on;

    sendNotice (0, slot, 0, 1);
    waitForNotices();
    EXPECT_NE (current().unitParams.at (e).on, wasOn);

    // The same value 1 is sent again. A plain switch would leave the unit as it is; the return to
    // the first state shows that the notice toggles.
    sendNotice (0, slot, 0, 1);
    waitForNotices();
    EXPECT_EQ (current().unitParams.at (e).on, wasOn);
    // These counts prove something only because waitForNotices() has also given started
    // announcements time to arrive.
    EXPECT_EQ (listener.count ("deviceEvent 16"), 0);
    EXPECT_EQ (listener.count ("displayParamsChanged"), 0);
}

TEST_P (ParamRepliesThreaded, NameNoticesReplaceOrAppendACharacter)
{
    struct Row
    {
        uint8_t position;
        char character;
        std::string want;
    };

    const Row rows[] = {
        {3, 'x', "ABCxEFGHIJ"},
        {10, 'K', "ABCDEFGHIJK"}, // one past the end: appended
        {0, 'z', "zBCDEFGHIJ"},
    };

    int announced = 0;

    // The name is reset for each row so that the rows don't build on one another, while the
    // announcements add up and are awaited by their running total.
    for (const auto& row : rows)
    {
        {
            const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
            sonx().getEditingPatch()->name = "ABCDEFGHIJ";
        }

        sendNotice (0, nameUnit(), row.position, (uint32_t)row.character);
        ++announced;
        EXPECT_TRUE (listener.waitFor ("deviceEvent 8", announced));
        EXPECT_TRUE (listener.waitFor ("patchesChanged", announced));
        EXPECT_EQ (current().name, row.want) << "position " << (int)row.position;
    }
}

TEST_P (ParamRepliesThreaded, GlobalSettingNoticesStoreTheValueAndAnnounceTheirKind)
{
    auto& s = sonx().settings;
    // Moving the knob window writes five consecutive values that wrap within a byte. A start of
    // 0xFE therefore gives 0xFE, 0xFF, 0x00, 0x01, 0x02.
    const auto window = [this]
    {
        const auto v = current().values;
        return std::vector<uint32_t> (v.begin() + DevicePatch::windowFirstSlot,
                                      v.begin() + DevicePatch::windowFirstSlot + 5);
    };

    struct Row
    {
        uint8_t param;
        uint32_t value;
        std::function<bool()> stored;
        std::string announcement; // empty: none
    };

    // The values are chosen to show how each is stored. 0x105 for parameter 22 keeps only its low
    // byte, 5; 2 for parameter 31 becomes true; 0xFFFFFFFF for parameter 97 shows that all 32 bits
    // survive the split into groups. Parameter 59 lands two places after patchChangeFirst.
    const std::vector<Row> rows = {
        {0, 90, [this] { return current().values[DevicePatch::patchLevel] == 90; }, "deviceEvent 2"},
        {1, 0xFE,
         [&] {
             return window() == std::vector<uint32_t>{0xFE, 0xFF, 0x00, 0x01, 0x02};
         },
         "deviceEvent 10"},
        {2, 133, [&] { return s.tempo == 133; }, "deviceEvent 4"},
        {10, 0, [&] { return !s.categoryRuleA; }, "deviceEvent 6"},
        {11, 1, [&] { return s.categoryRuleB; }, "deviceEvent 6"},
        {12, 0x1A5, [&] { return s.tunerCalibration == 0xA5; }, "deviceModeChanged 0"}, // the low byte
        {15, 1, [&] { return s.autoSave; }, "deviceEvent 5"},
        {19, 3, [&] { return s.loopback == 3; }, "deviceModeChanged 0"},
        {22, 0x105, [&] { return s.global22 == 5; }, ""},
        {31, 2, [&] { return s.global31; }, ""},
        {59, 77, [this] { return current().values[DevicePatch::patchChangeFirst + 2] == 77; }, ""},
        {80, 300, [&] { return s.global80 == 300; }, "deviceEvent 6"},
        {92, 1, [&] { return s.global92; }, "deviceEvent 13"},
        {94, 0x12345678, [&] { return s.global94 == 0x12345678; }, "deviceEvent 14"},
        {97, 0xFFFFFFFF, [&] { return s.global97 == 0xFFFFFFFF; }, "deviceEvent 14"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("global parameter " + std::to_string (row.param));
        // Some rows share an announcement, such as deviceEvent 6, so each row waits for one more
        // than was there before it.
        const auto before = row.announcement.empty() ? 0 : listener.count (row.announcement);

        sendNotice (0, globalUnit(), row.param, row.value);
        waitForNotices();

        EXPECT_TRUE (row.stored());

        if (!row.announcement.empty())
        {
            EXPECT_TRUE (listener.waitFor (row.announcement, before + 1));
        }
    }

    // A parameter number without a meaning is logged and changes nothing.
    LogCapture log;
    const auto tempo = s.tempo;
    sendNotice (0, globalUnit(), 99, 7);
    waitForNotices();
    EXPECT_TRUE (log.contains ("Warning: PrmChange::Other case not handled!"));
    EXPECT_EQ (s.tempo, tempo);
}

TEST_P (ParamRepliesThreaded, TheLeadByteSilencesTheNoticeAndOneIgnoresATempoNotice)
{
    struct Row
    {
        uint8_t lead;
        uint16_t tempo;
        bool stored, announced;
    };

    // Lead byte 1 drops the tempo, 2 stores it silently and 0 stores and announces it. Each row
    // has its own tempo, so a stored value can't be mistaken for an earlier one: the setting goes
    // 120, 120, 142, 143.
    const Row rows[] = {{1, 141, false, false}, {2, 142, true, false}, {0, 143, true, true}};
    sonx().settings.tempo = 120;

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("lead byte " + std::to_string (row.lead));
        const auto before = listener.count ("deviceEvent 4");
        const auto tempoBefore = sonx().settings.tempo;

        sendNotice (row.lead, globalUnit(), 2, row.tempo);
        waitForNotices();

        EXPECT_EQ (sonx().settings.tempo, row.stored ? row.tempo : tempoBefore);

        if (row.announced)
        {
            EXPECT_TRUE (listener.waitFor ("deviceEvent 4", before + 1));
        }
        else
        {
            EXPECT_EQ (listener.count ("deviceEvent 4"), before);
        }
    }
}

TEST_P (ParamRepliesThreaded, NoticesForUnitsOrParametersThePatchLacksAreIgnoredWithALogLine)
{
    const auto slot = effectSlot();

    struct Row
    {
        uint8_t unit, param;
        std::string logged;
        bool event1;
    };

    // The log names the knob index, which is the parameter number less 2: 40 is logged as 38 and
    // 127 as 125. The switch, parameter 0, is logged as 0. Knob notices raise deviceEvent 1 even
    // when nothing was stored; switch notices don't.
    std::vector<Row> rows = {
        {50, 2, "Warning: PrmChange received for invalid index (mod: 50, param: 0)!", true},
        {50, 0, "Warning: PrmChange received for invalid index (mod: 50, param: 0)!", false},
        {slot, 40, "Warning: PrmChange received for invalid index (mod: " + std::to_string (slot) + ", param: 38)!",
         true},
        {127, 127, "Warning: PrmChange received for invalid index (mod: 127, param: 125)!", true},
    };

    // Only the embedded kind gets this row. Here the parameter number is logged unreduced, 60, and
    // no deviceEvent 1 follows.
    if (embedded)
        rows.push_back ({90, 60, "Warning: PrmChange received for invalid index (mod: 90, param: 60)!", false});

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("unit " + std::to_string (row.unit) + ", parameter " + std::to_string (row.param));
        LogCapture log;
        const auto unitsBefore = current().unitParams;
        const auto events1 = listener.count ("deviceEvent 1");

        sendNotice (0, row.unit, row.param, 1);
        waitForNotices();

        EXPECT_TRUE (log.contains (row.logged));
        // Fatal, because the loop below indexes both lists by the old size.
        ASSERT_EQ (current().unitParams.size(), unitsBefore.size());

        for (size_t i = 0; i < unitsBefore.size(); ++i)
        {
            EXPECT_EQ (current().unitParams[i].params, unitsBefore[i].params);
            EXPECT_EQ (current().unitParams[i].on, unitsBefore[i].on);
            EXPECT_EQ (current().unitParams[i].secondOn, unitsBefore[i].secondOn);
        }

        if (row.event1)
        {
            EXPECT_TRUE (listener.waitFor ("deviceEvent 1", events1 + 1));
        }
        else
        {
            EXPECT_EQ (listener.count ("deviceEvent 1"), events1);
        }
    }

    // The input thread is alive: a notice that fits still lands.
    const auto e = effectIndexOf (slot);
    const auto value = current().unitParams.at (e).params.at (0) == 0 ? 1u : 0u;
    sendNotice (0, slot, 2, value);
    EXPECT_TRUE (waitUntil ([&] { return current().unitParams.at (e).params.at (0) == value; }, 2000));
}

TEST_P (ParamRepliesThreaded, WithoutAnEditingPatchOnlyGlobalNoticesTakeEffect)
{
    // Has to be read first: effectSlot() looks at the editing patch, which is gone once the index
    // is -1.
    const auto slot = effectSlot();
    const auto patchBefore = sonx().patches.at (editingNumber).unitParams;
    sonx().editingPatchIndex = -1;

    sendNotice (0, slot, 2, 1);
    sendNotice (0, slot, 0, 0);
    sendNotice (0, nameUnit(), 0, 'Q');
    sendNotice (0, globalUnit(), 2, 99);
    sendNotice (0, globalUnit(), 0, 55);
    waitForNotices();

    EXPECT_EQ (sonx().settings.tempo, 99);
    EXPECT_TRUE (listener.waitFor ("deviceEvent 4"));
    EXPECT_TRUE (listener.waitFor ("deviceEvent 2")) << "the patch level's notice is announced all the same";
    EXPECT_EQ (listener.count ("deviceEvent 1"), 0);
    EXPECT_EQ (listener.count ("deviceEvent 16"), 0);
    EXPECT_EQ (listener.count ("deviceEvent 8"), 0);
    EXPECT_EQ (sonx().patches.at (editingNumber).name, "Patch 1");
    // The patch level belongs to the patch although it arrives as a global parameter. Without an
    // editing patch the 55 is stored nowhere and patch 1 keeps its 100, yet the announcement still
    // comes.
    EXPECT_EQ (sonx().patches.at (editingNumber).values[DevicePatch::patchLevel], 100u);

    for (size_t i = 0; i < patchBefore.size(); ++i)
        EXPECT_EQ (sonx().patches.at (editingNumber).unitParams[i].params, patchBefore[i].params);
}

//==============================================================================
TEST_P (ParamRepliesThreaded, AKnobEditSendsTheValueAloneOrMovesTheKnobWindowFirst)
{
    const auto slot = effectSlot();
    const auto e = effectIndexOf (slot);
    const uint8_t head = embedded ? 0x20 : 0x03;
    pedal().setTranscriptEnabled (true);

    struct Row
    {
        bool windowMoved;
        uint32_t value;
    };

    // The second value differs from the first, so the last wait of the second round can't be met
    // by what the first round left behind.
    for (const auto& row : {Row{false, 1}, Row{true, 0}})
    {
        SCOPED_TRACE (row.windowMoved ? "the window moved" : "inside the window");
        pedal().clearTranscript();
        auto* command = sonx().getCommandManager().findCommand (variant (paramEditCode));
        ASSERT_NE (command, nullptr);
        // The first byte is the new window position, sent as the value of the move message when
        // the flag is set; 0xFF stands there when the window stays.
        command->args.bytes[0] = row.windowMoved ? 1 : 0xFF;
        command->args.bytes[1] = slot;
        command->args.bytes[2] = 2; // the effect's first parameter
        command->args.value = row.value;
        command->args.flag = row.windowMoved;
        auto request = ConnectedController::request (variant (paramEditCode));
        // The arguments were written into the command itself, so the run must not reset them.
        request.resetArguments = false;

        ASSERT_NE (cc->run (request), nullptr) << cc->lastError;

        std::vector<std::vector<uint8_t>> expected;

        if (row.windowMoved)
        {
            // The window goes first, as parameter 1 of the global unit with the value 1, and the
            // knob's value after it.
            std::vector<uint8_t> move{0x52, 0x00, 0x6E, 0x64, head, 0x00, globalUnit(), 0x01};
            auto g = groups (1);
            move.insert (move.end(), g.begin(), g.end());
            expected.push_back (move);
        }

        std::vector<uint8_t> value{0x52, 0x00, 0x6E, 0x64, head, 0x00, slot, 0x02};
        auto g = groups (row.value);
        value.insert (value.end(), g.begin(), g.end());
        expected.push_back (value);

        // The command completes once its messages are sent; the pedal takes them a moment later.
        EXPECT_TRUE (waitUntil ([&] { return sentParameterMessages (pedal(), head).size() >= expected.size(); }, 2000));
        // Compares the whole list, so a wrong order or a surplus message fails as well.
        EXPECT_EQ (sentParameterMessages (pedal(), head), expected);

        // The pedal's echo is its notice: the editing patch follows.
        EXPECT_TRUE (waitUntil ([&] { return current().unitParams.at (e).params.at (0) == row.value; }, 2000));
    }
}

TEST_P (ParamRepliesThreaded, AParameterChangesDumpUpdatesThePatchThenTheFollowUpRefreshesRecountsAndAnnounces)
{
    // An empty slot of the editing patch gets an installed effect the patch does not hold.
    const auto ids = current().effectIds;
    const auto empty = std::find (ids.begin(), ids.end(), 0u);
    ASSERT_NE (empty, ids.end());
    const auto slot = (uint8_t)(empty - ids.begin());
    // Takes the last effect that qualifies: single-width, so that one empty slot is enough, and
    // not yet in the patch, so that the list of used effects changes.
    uint32_t effectId = 0;

    for (const auto& effect : pedal().getProfile().effects)
        if (!effect.doubleWidth && std::find (ids.begin(), ids.end(), effect.id) == ids.end())
            effectId = effect.id;

    ASSERT_NE (effectId, 0u);

    // Written on the announcing thread and read by the test, hence atomic. -1 means that no
    // announcement has come yet.
    std::atomic<int> requestsAtAnnouncement{-1};
    listener.onEditingPatchChanged = [this, &requestsAtAnnouncement] { requestsAtAnnouncement = displayRequests(); };

    struct Row
    {
        uint8_t dumpFlag;
        uint32_t newId;
    };

    // Flag 1 comes when the result equals the pedal's stored patch: make it so for the second row.
    for (const auto& row : {Row{0, effectId}, Row{1, 0}})
    {
        SCOPED_TRACE ("dump flag " + std::to_string (row.dumpFlag));

        if (row.dumpFlag == 1)
            pedal().withState (
                [slot] (PedalResponder& r)
                {
                    // The stored patch becomes the edit buffer with this slot emptied, which is
                    // just what the coming change will produce.
                    auto stored = r.editBuffer;
                    stored.setEffect (slot, nullptr);
                    r.patches.at (r.selectedPatch) = stored;
                });

        const auto uneditedBefore = uneditedCopy().effectIds;
        const auto before = displayRequests();
        const auto changes = listener.count ("editingPatchChanged");
        requestsAtAnnouncement = -1;

        auto* command = sonx().getCommandManager().findCommand (variant (paramChangeCode));
        // Any value other than 0 would do: the check after the run shows that the command has put
        // its tag back to 0.
        command->tag = 7;
        auto request = ConnectedController::request (variant (paramChangeCode));
        auto g = groups (row.newId);
        // Lead byte 0, the slot, parameter 1 for the effect type, then the new id in five groups.
        request.fixedBytes = {0, slot, 1, g[0], g[1], g[2], g[3], g[4]};

        ASSERT_NE (cc->run (request), nullptr) << cc->lastError;
        EXPECT_EQ (command->tag, 0u);
        EXPECT_EQ (current().effectIds.at (slot), row.newId) << "the dump was decoded into the editing patch";

        if (row.dumpFlag == 1)
        {
            EXPECT_EQ (uneditedCopy().effectIds.at (slot), row.newId) << "the dump is the unedited copy";
        }
        else
        {
            EXPECT_EQ (uneditedCopy().effectIds, uneditedBefore);
        }

        ASSERT_TRUE (listener.waitFor ("editingPatchChanged", changes + 1, 3000));
        // The hook noted the count at the moment of the announcement. An exact match with
        // unitCount means one request for each unit, none of them late.
        EXPECT_EQ (requestsAtAnnouncement.load() - before, (int)current().unitCount)
            << "every unit's texts were asked for and answered before the announcement";
        EXPECT_TRUE (listener.waitFor ("effectListChanged", changes + 1)) << "the use of effects was recounted";
        // The hook writes to this test's local counter, and the next round sets it back to -1, so
        // the follow-up has to be over by now.
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
    }
}

TEST_P (ParamRepliesThreaded, ATypeChangeSendsTheWindowAndValueMessagesBackToBackAndTakesTheDump)
{
    const auto ids = current().effectIds;
    const auto empty = std::find (ids.begin(), ids.end(), 0u);
    ASSERT_NE (empty, ids.end());
    const auto slot = (uint8_t)(empty - ids.begin());
    const auto effectId = pedal().getProfile().effects.front().id;
    const uint8_t head = embedded ? 0x20 : 0x03;

    auto* command = sonx().getCommandManager().findCommand (variant (paramTypeChangeCode));
    // The first byte, 0, is the window position and the third, 1, the parameter for the effect
    // type. The flag asks for the window message, whose value groups are thus all 0.
    command->args.bytes = {0, slot, 1, 0, 0};
    command->args.value = effectId;
    command->args.flag = true;
    auto request = ConnectedController::request (variant (paramTypeChangeCode));
    request.resetArguments = false;
    pedal().setTranscriptEnabled (true);

    ASSERT_NE (cc->run (request), nullptr) << cc->lastError;

    // No wait is needed here, unlike after a knob edit: this command completes with the pedal's
    // dump, by which time the pedal has taken both messages.
    auto sent = sentParameterMessages (pedal(), head);
    ASSERT_EQ (sent.size(), 2u);
    std::vector<uint8_t> move{0x52, 0x00, 0x6E, 0x64, head, 0x00, globalUnit(), 0x01, 0, 0, 0, 0, 0};
    std::vector<uint8_t> value{0x52, 0x00, 0x6E, 0x64, head, 0x00, slot, 0x01};
    auto g = groups (effectId);
    value.insert (value.end(), g.begin(), g.end());
    EXPECT_EQ (sent[0], move);
    EXPECT_EQ (sent[1], value);
    EXPECT_EQ (current().effectIds.at (slot), effectId);
    EXPECT_TRUE (listener.waitFor ("editingPatchChanged", 1, 3000));
}

TEST_P (ParamRepliesThreaded, AScrollsEchoIsHandledAsANoticeBeforeTheCommandCompletes)
{
    const auto slot = effectSlot();
    const auto e = effectIndexOf (slot);
    const auto value = current().unitParams.at (e).params.at (0) == 0 ? 1u : 0u;
    auto request = ConnectedController::request (variant (paramScrollCode));
    auto g = groups (value);
    request.fixedBytes = {0, slot, 2, g[0], g[1], g[2], g[3], g[4]};

    ASSERT_NE (cc->run (request), nullptr) << cc->lastError;
    // Read without a wait on purpose: the echo has to be in the patch by the time the command has
    // completed.
    EXPECT_EQ (current().unitParams.at (e).params.at (0), value);
    EXPECT_TRUE (listener.waitFor ("deviceEvent 1"));
}

TEST_P (ParamRepliesThreaded, TheEditBufferFromThePedalReplacesTheEditingPatchAndItsFlagRestoresTheUneditedCopy)
{
    const auto original = current().name;

    // The order matters. The round with flag 0 leaves the W in the editing patch but not in the
    // unedited copy, so the round with flag 1 has a change to undo.
    for (const uint8_t flag : {0, 1})
    {
        SCOPED_TRACE ("dump flag " + std::to_string (flag));
        listener.clear();
        pedal().withState ([] (PedalResponder& r) { r.editBuffer.setNameChar (0, 'W'); });
        const auto before = displayRequests();

        pedal().sendEditBufferDump (flag);

        ASSERT_TRUE (listener.waitFor ("deviceEvent 11", 1, 3000));
        // A lower bound only, as further display requests may fall into the same time.
        EXPECT_GE (displayRequests() - before, (int)current().unitCount) << "every unit was refreshed first";

        if (flag == 0)
        {
            EXPECT_EQ (current().name[0], 'W');
        }
        else
        {
            EXPECT_TRUE (listener.waitForResets (1));
            EXPECT_EQ (current().name, original) << "the unedited copy is back";
        }

        // Keeps late announcements of this round from arriving after the next round has cleared
        // the listener.
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
    }
}

// Each test above runs once for each kind, with the kind's name from pedalKindName in the test's
// name.
INSTANTIATE_TEST_SUITE_P (Kinds, ParamRepliesThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), pedalKindName);
} // namespace
