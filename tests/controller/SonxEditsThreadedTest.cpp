// Edits, writes, saves and clips against the emulated pedal of each kind (the embedded kind
// speaks the second variant of the parameter commands, the interface kind the first): every
// edit path reaches the pedal with the right message and the pedal's state shows the value;
// units stay straight through insert, remove and move; writes reach exactly their slot; a
// renamed edit buffer is saved and read back; a clip goes to a file and back.
#include "tests/controller/ControllerTestSupport.h"

#include "support/LogCapture.h"
#include "support/PatchBlockBuilder.h"
#include "support/RecordingDelegate.h"

#include "controller/EffectView.h"
#include "controller/PatchClip.h"

#include "device/MessageTemplates.h"
#include "device/PatchCodec.h"
#include "device/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
constexpr uint64_t patchInfoCode = 0x44, patchLoadCode = 0x46, supportPatchCode = 0x48, supportQmfCode = 0x55;
constexpr uint64_t productInfoCode = 0x6411, fxParamInfoCode = 0x6404;
// An upper limit for the waits, not a delay: a wait ends as soon as its condition holds, so a
// generous value costs time only in a failing test.
constexpr int waitMs = 3000;

// Turns the pedal kind into the suffix of the test name, so a failure tells which variant of the
// parameter commands was in use.
std::string kindName (const testing::TestParamInfo<PedalProfile::Kind>& info)
{
    return info.param == PedalProfile::Kind::embedded ? "EmbeddedSecondVariant" : "InterfaceFirstVariant";
}

/** One parameter message as it crossed the link: target, parameter, value. */
struct ParamMessage
{
    // Set when the second half of the command code is 0x20 and clear when it is 0x03. Apart from
    // that byte both variants are read with the same layout.
    bool secondVariant = false;
    uint8_t target = 0, param = 0;
    uint32_t value = 0;
};

// Decodes the parameter messages in the order the pedal received them since the transcript was
// last cleared. Other traffic, such as patch loads, is skipped, so a test can compare counts and
// positions directly.
std::vector<ParamMessage> sentParamMessages (EmulatedPedal& pedal)
{
    std::vector<ParamMessage> out;

    for (const auto& b : transcriptBodies (pedal, true))
    {
        if (b.size() != 13 || b[0] != 0x52 || b[2] != 0x6E || b[3] != 0x64 || (b[4] != 0x03 && b[4] != 0x20))
            continue;

        ParamMessage m;
        m.secondVariant = b[4] == 0x20;
        m.target = b[6];
        m.param = b[7];

        // The value travels in five groups of seven bits, the lowest first. 300 arrives as 44, 2,
        // 0, 0, 0, and 44 + 2 * 128 gives 300 again. Four groups would hold 28 bits, too few for
        // effect ids, which use the top byte as well.
        for (int i = 0; i < 5; ++i)
            m.value |= (uint32_t)b[(size_t)(8 + i)] << (7 * i);

        out.push_back (m);
    }

    return out;
}

// Each test runs against a freshly connected emulated pedal with all its patches loaded. Tests
// prepare the pedal's state directly through withState, act through the controller, and then
// compare the messages, the pedal's state and the controller's copies.
class SonxEditsThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());

        // Gives every test the same start: no edited patch, no old unedited copy, and neither the
        // editor page nor automatic saving, which could add messages of their own to the
        // transcripts the tests count.
        sonx().editingPatchIndex = -1;
        sonx().uneditedPatch = DevicePatch();
        sonx().inEditorPage = false;
        sonx().settings.autoSave = false;

        // These answers must be in before the patches are loaded: the loop below takes patchCount
        // from patchLayout, and load splits numbers by that same layout.
        for (auto code : {patchInfoCode, supportPatchCode, supportQmfCode, productInfoCode})
            ASSERT_NE (cc->run (ConnectedController::request (code)), nullptr) << cc->lastError;

        // The window expectations are computed from the profile, so the controller has to work
        // with the same window size.
        sonx().productInfo.knobWindowSize = profile().knobWindowSize;

        sonx().patches.clear();

        for (uint32_t n = 0; n < sonx().patchLayout.patchCount; ++n)
            ASSERT_NE (load (n), nullptr) << "patch " << n << ": " << cc->lastError;

        // Listener and transcript start only after the loading, so the notices and requests of the
        // setup do not appear in the counts of a test.
        registration = std::make_unique<Registration> (sonx(), listener);
        pedal().setTranscriptEnabled (true);
    }

    void TearDown() override
    {
        // Follow-ups of replies can send requests of their own, so they are waited for first and
        // the pedal second. Only then is the list of protocol errors complete.
        EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
        EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        // The registration refers to the controller, so it is removed while the connection that
        // owns the controller still exists.
        registration.reset();
        cc.reset();
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }
    const PedalProfile& profile() { return pedal().getProfile(); }
    // A generation index other than 0 means that parameter messages go out in the second variant.
    // The tests use this to pick the template a fault should hit.
    bool secondVariant() { return sonx().generationIndex() != 0; }

    // Reads one patch from the pedal into the controller's list and waits for the answer. The
    // result is null when the request fails.
    std::shared_ptr<const CommandResult> load (uint32_t number)
    {
        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx().patchLayout, number, &bank, &row, &column);
        // Bank, row and column each travel as two seven-bit bytes, the low one first: 130 is sent
        // as 2, 1, since 1 * 128 + 2 = 130.
        return cc->run (ConnectedController::withFixed (
            patchLoadCode, {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7), (uint8_t)(row & 0x7F), (uint8_t)(row >> 7),
                            (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)}));
    }

    /** A stored patch whose id list satisfies the predicate. */
    uint32_t findPatch (const std::function<bool (const DevicePatch&)>& wanted)
    {
        for (const auto& p : sonx().patches)
            if (wanted (p))
                return p.number;

        // The failure is recorded but the test goes on with patch 0, because a function that
        // returns a value cannot use the ASSERT macros.
        ADD_FAILURE() << "no patch of the fixture fits";
        return 0;
    }

    /** The pedal edits the patch number, and the controller follows it. */
    void editPatch (uint32_t number)
    {
        // The state is set inside the pedal and not by a message, so choosing the patch leaves no
        // trace in the transcript.
        pedal().withState (
            [number] (PedalResponder& r)
            {
                r.editBuffer = r.patches.at (number);
                r.selectedPatch = number;
                return 0;
            });
        sonx().editingPatchIndex = (int32_t)number;
        // The index has to be set before this call, since the unedited copy is taken from the
        // entry it points to.
        sonx().storeUneditedPatch();
    }

    /** Installed effects of the pedal that the category rules leave alone, single-width. */
    std::vector<uint32_t> plainEffects()
    {
        // The ids keep the order of the profile and may be fewer than a test needs, so callers
        // check the size and repeat ids where six or eight units are wanted.
        std::vector<uint32_t> ids;

        for (const auto& e : profile().effects)
        {
            const auto cat = e.category();

            if (!e.doubleWidth && cat != 0x0B && cat != 0x1E && cat != 0x1F && cat != 0x1A && cat != 4)
                ids.push_back (e.id);
        }

        return ids;
    }

    /** An installed double-width effect, or 0 when the pedal has none. */
    uint32_t wideEffect()
    {
        for (const auto& e : profile().effects)
            if (e.doubleWidth)
                return e.id;

        return 0;
    }

    /** Puts a patch of these unit ids (padded with empty units to `units`, the pedal's slot
        count by default) into the pedal's slot and edit buffer, and has the controller load it
        and edit it. */
    void stagePatch (uint32_t number, std::vector<uint32_t> ids, uint32_t units = 0)
    {
        // Unit id 0 is an empty unit. One id on a pedal of nine slots becomes that id and eight
        // zeros; a list longer than the unit count would be cut.
        ids.resize (units != 0 ? units : (uint32_t)profile().effectSlots, 0);
        PatchBlockBuilder builder;
        builder.generationMask = profile().patchGenerationMask;
        builder.capabilityMask = profile().patchCapabilityMask;
        builder.name = "Staged";
        builder.effectIds = ids;
        // The knob window starts at unit 0, so the tests can work out from a known start when an
        // edit has to move it.
        builder.values[DevicePatch::windowFirstSlot] = 0;
        const auto block = builder.build();

        const auto refused = pedal().withState (
            [&] (PedalResponder& r)
            {
                EmulatedPatch patch (block);
                // check gives an empty string when the pedal accepts the patch. Asserting on it
                // keeps a badly built fixture from looking like a failure of the edit under test.
                auto why = patch.check (r.getProfile());
                r.patches.at (number) = patch;
                return why;
            });
        ASSERT_EQ (refused, "");
        ASSERT_NE (load (number), nullptr) << cc->lastError;
        // Confirms that the block came through the load with its ids intact before it becomes the
        // edited patch.
        ASSERT_EQ (sonx().getPatchesCopy().at (number).effectIds, ids);
        editPatch (number);
    }

    DevicePatch editing() { return editingCopy (sonx()); }

    EmulatedPatch pedalEditBuffer()
    {
        // The lambda returns the buffer by value, so the caller gets a snapshot that later
        // messages to the pedal do not change. Waiting conditions therefore have to call this
        // again each time.
        return pedal().withState ([] (PedalResponder& r) { return r.editBuffer; });
    }

    EmulatedPatch pedalPatch (uint32_t number)
    {
        return pedal().withState ([number] (PedalResponder& r) { return r.patches.at (number); });
    }

    std::vector<uint32_t> pedalIds (const EmulatedPatch& p)
    {
        // One id for each unit, including 0 for empty units and 1 for the second unit of a
        // double-width effect, so the result compares directly with DevicePatch::effectIds.
        std::vector<uint32_t> ids;

        for (uint32_t s = 0; s < p.unitCount(); ++s)
            ids.push_back (p.effectId ((int)s));

        return ids;
    }

    // Members are destroyed in reverse order: the registration goes before the listener and the
    // controller it connects.
    std::unique_ptr<ConnectedController> cc;
    RecordingDelegate listener;
    std::unique_ptr<Registration> registration;
};

bool hasWideEffect (const DevicePatch& p)
{
    // Id 1 marks the second unit of a double-width effect, so finding it shows that such an effect
    // is present. A patch with a single effect gives false even if that effect is wide.
    return std::count (p.effectIds.begin(), p.effectIds.end(), 1u) > 0 && p.unitParams.size() >= 2;
}

//==============================================================================
TEST_P (SonxEditsThreaded, KnobEditsReachTheUnitAndMoveTheScreenWindowFirstWhenNeeded)
{
    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 2u);
    // Six single-width effects fill units 0 to 5, repeating ids if the pedal has fewer. Effect and
    // unit numbers are then the same, which keeps the window arithmetic simple.
    std::vector<uint32_t> six;
    for (size_t i = 0; i < 6; ++i)
        six.push_back (plain[i % plain.size()]);
    stagePatch (4, six);
    const auto patch = editing();
    const uint32_t window = profile().knobWindowSize;
    const bool embedded = profile().isEmbedded();

    struct Case
    {
        const char* what;
        uint8_t effect, param;
    };

    const uint8_t last = 5;
    // The order matters, as each case starts from the window the one before it left. With a window
    // of 4 units, unit 5 moves the start from 0 to 5 - 4 + 1 = 2, and the return to unit 0 moves
    // it back to 0.
    const Case cases[] = {
        {"first effect, in the window", 0, 0},
        {"last effect, beyond the window", last, 1},
        {"back to the first effect", 0, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        pedal().clearTranscript();
        const auto unit = sonx().effectToUnitIndex (c.effect, false);

        // A value in the effect's range that differs from the one the pedal holds.
        const auto* effect = profile().findEffect (patch.unitParams[c.effect].effectId);
        ASSERT_NE (effect, nullptr);
        ASSERT_LT (c.param, effect->paramMax.size());
        // Adds one to the pedal's value and wraps at the maximum: with a maximum of 10, 4 becomes
        // 5 and 10 becomes 0. The new value stays in range. Parameters start at index 2 of a unit
        // record, hence the offset.
        const uint32_t value =
            (pedalEditBuffer().record (unit)[(size_t)(2 + c.param)] + 1) % (effect->paramMax[c.param] + 1);
        const uint32_t before = editing().values[DevicePatch::windowFirstSlot];

        sonx().effectParamEdit (c.effect, c.param, value);

        ASSERT_TRUE (
            waitUntil ([&] { return pedalEditBuffer().record (unit)[(size_t)(2 + c.param)] == value; }, waitMs));

        // The window moves by the least needed: to the unit itself when that lies before it, just
        // far enough to end at the unit when that lies behind it, and not at all when the unit is
        // already inside.
        uint32_t expectedStart = before;
        if (unit < before)
            expectedStart = unit;
        else if (unit > before + window - 1)
            expectedStart = unit - window + 1;

        EXPECT_EQ (editing().values[DevicePatch::windowFirstSlot], expectedStart);
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));

        const auto sent = sentParamMessages (pedal());
        // The embedded kind is sent the window position with each knob edit, the other kind only
        // when the start changes. That makes two messages or one.
        const bool windowFirst = embedded || expectedStart != before;
        ASSERT_EQ (sent.size(), windowFirst ? 2u : 1u);

        if (windowFirst)
        {
            // The window message has to come first and is addressed to the global unit as its
            // parameter 1; its value is the new first unit.
            EXPECT_EQ (sent[0].target, profile().globalUnit());
            EXPECT_EQ (sent[0].param, 1);
            EXPECT_EQ (sent[0].value, expectedStart);
            EXPECT_EQ (pedalEditBuffer().value (DevicePatch::windowFirstSlot), expectedStart);
        }

        EXPECT_EQ (sent.back().target, unit);
        // The parameter number on the link has the same offset of 2 as the index in the unit
        // record, so the first knob is sent as parameter 2.
        EXPECT_EQ (sent.back().param, c.param + 2);
        EXPECT_EQ (sent.back().value, value);

        for (const auto& m : sent)
            EXPECT_EQ (m.secondVariant, secondVariant());
    }
}

TEST_P (SonxEditsThreaded, AKnobEditWhoseNoticeIsLostIsReadBackAndAConfirmedOneIsNot)
{
    const auto plain = plainEffects();
    ASSERT_FALSE (plain.empty());
    stagePatch (4, {plain[0]});
    const auto unit = sonx().effectToUnitIndex (0, false);
    const auto* effect = profile().findEffect (plain[0]);
    ASSERT_NE (effect, nullptr);
    ASSERT_FALSE (effect->paramMax.empty());
    const auto timeout = Timing::get().defaultCommandTimeoutMs;
    const int valueTemplate = (int)(secondVariant() ? T::paramMessage2 : T::paramMessage);
    // Reads the pedal's present value at each call, so the second edit differs from the first one
    // and cannot pass on an old value.
    const auto next = [&] { return (pedalEditBuffer().record (unit)[2] + 1) % (effect->paramMax[0] + 1); };
    const auto shown = [&] { return editing().unitParams.at (0).params.at (0); };

    // The pedal takes the value but its notice is lost: the program reads the buffer back.
    const auto lost = next();
    // Later checks compare with this count plus one: the lost notice causes exactly one read of
    // the edit buffer, and the confirmed edit adds none.
    const auto dumps = pedal().countReceived (T::editPatchDumpRequest);
    pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, valueTemplate, 0, 0, -1));
    sonx().effectParamEdit (0, 0, lost);
    ASSERT_TRUE (waitUntil ([&] { return pedalEditBuffer().record (unit)[2] == lost; }, waitMs));
    // The controller first has to run into its command timeout and then read the buffer, so this
    // wait allows several timeouts on top of the usual limit.
    EXPECT_TRUE (waitUntil ([&] { return shown() == lost; }, 3 * timeout + waitMs));
    EXPECT_EQ (pedal().countReceived (T::editPatchDumpRequest), dumps + 1);
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    pedal().clearFaults();

    // Confirmed by the pedal's notice: nothing is read back.
    const auto confirmed = next();
    sonx().effectParamEdit (0, 0, confirmed);
    ASSERT_TRUE (waitUntil ([&] { return shown() == confirmed; }, waitMs));
    // A missing request can only be shown by letting the time pass in which it would have come.
    // Three timeouts leave room for a read that a falsely missed confirmation would start.
    std::this_thread::sleep_for (std::chrono::milliseconds (3 * timeout));
    EXPECT_EQ (pedal().countReceived (T::editPatchDumpRequest), dumps + 1);
}

TEST_P (SonxEditsThreaded, EditsQueuedBackToBackEachReachThePedalWithTheirOwnValue)
{
    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 2u);
    stagePatch (4, {plain[0], plain[1]});
    const auto patch = editing();

    // Two parameters of one unit, then the other unit: each request must go out with the values
    // it was queued with, not with those of the edit queued after it.
    struct Edit
    {
        uint8_t effect, param;
        uint32_t value;
    };
    // All four values are computed before the first edit goes out. They are derived from the
    // pedal's buffer, which starts to change once the edits are sent.
    std::vector<Edit> edits;
    for (uint8_t effect : {0, 1})
    {
        const auto* descriptor = profile().findEffect (patch.unitParams[effect].effectId);
        ASSERT_NE (descriptor, nullptr);
        ASSERT_GE (descriptor->paramMax.size(), 2u);
        const auto unit = sonx().effectToUnitIndex (effect, false);
        for (uint8_t param : {0, 1})
            edits.push_back (
                {effect, param,
                 (pedalEditBuffer().record (unit)[(size_t)(2 + param)] + 1) % (descriptor->paramMax[param] + 1)});
    }

    // There is deliberately no wait between the edits, so several requests can be queued together.
    // If they shared one set of values, an earlier edit would arrive with the parameter or value
    // of a later one.
    for (const auto& e : edits)
        sonx().effectParamEdit (e.effect, e.param, e.value);

    for (const auto& e : edits)
    {
        const auto unit = sonx().effectToUnitIndex (e.effect, false);
        EXPECT_TRUE (
            waitUntil ([&] { return pedalEditBuffer().record (unit)[(size_t)(2 + e.param)] == e.value; }, waitMs))
            << "effect " << (int)e.effect << " parameter " << (int)e.param;
    }
}

TEST_P (SonxEditsThreaded, GlobalSettingsAndPatchLevelReachThePedalAndKeepTheirCopies)
{
    editPatch (findPatch ([] (const DevicePatch& p) { return !p.unitParams.empty(); }));

    // Lines the controller's tempo up with the pedal's, so that adding 7 is a real change on both
    // sides and not one that the comparison with the old value drops.
    sonx().settings.tempo = (uint16_t)pedal().withState ([] (PedalResponder& r) { return r.globals.at (2); });
    const uint32_t tempo = sonx().settings.tempo + 7u;
    sonx().SetGlobalParam (2, tempo);
    sonx().SetGlobalParam (17, 55);
    sonx().SetGlobalParam (19, 1);
    // Flipping two bits gives a level that differs from the present one, whatever that is, so the
    // edit cannot be dropped as unchanged.
    const uint32_t level = editing().values[DevicePatch::patchLevel] ^ 0x11;
    sonx().patchChange (0, (int32_t)level);

    const auto global = [this] (int p)
    {
        // A parameter the pedal does not hold yields 0xFFFFFFFF, which equals none of the expected
        // values, so the wait goes on instead of failing on a missing map entry.
        return pedal().withState ([p] (PedalResponder& r)
                                  { return r.globals.count (p) ? r.globals.at (p) : 0xFFFFFFFFu; });
    };

    ASSERT_TRUE (waitUntil ([&] { return global (2) == tempo && global (17) == 55 && global (19) == 1; }, waitMs));
    ASSERT_TRUE (waitUntil ([&] { return pedalEditBuffer().value (DevicePatch::patchLevel) == level; }, waitMs));
    EXPECT_EQ (sonx().settings.tempo, tempo);
    EXPECT_EQ (sonx().settings.monitorBalance, 55);
    EXPECT_EQ (sonx().settings.loopback, 1);
    EXPECT_TRUE (listener.waitFor ("deviceEvent 4"));

    // The same tempo and the same level again send nothing and announce nothing.
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    // The idle wait above comes first, or a late message of the earlier edits would land in the
    // fresh transcript and count as a repeated one.
    pedal().clearTranscript();
    const auto tempoEvents = listener.count ("deviceEvent 4");
    sonx().SetGlobalParam (2, tempo);
    sonx().patchChange (0, (int32_t)level);
    // Index 5 stands for a change that has no message, in contrast to index 0, the patch level.
    sonx().patchChange (5, 1);
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    EXPECT_TRUE (sentParamMessages (pedal()).empty());
    EXPECT_EQ (listener.count ("deviceEvent 4"), tempoEvents);
}

TEST_P (SonxEditsThreaded, InsertRemoveAndMoveKeepUnitsAndWideEffectsStraight)
{
    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 4u);
    const auto wide = wideEffect();

    // With a wide effect the units are effect 0, effect 1 on two units, effect 2 and effect 3, so
    // effects 0 to 3 start at units 0, 1, 3 and 4. Effect and unit numbers differ from the third
    // effect on, which is where a mix-up would show.
    if (wide != 0)
        stagePatch (6, {plain[0], wide, 1, plain[1], plain[2]});
    else
        stagePatch (6, {plain[0], plain[3], plain[1], plain[2]});

    struct Case
    {
        const char* what;
        std::function<void (Sonx&)> edit;
    };

    // The cases build on each other: the removal works on the moved patch, and the insertion on
    // what the removal left.
    const Case cases[] = {
        {"move the first effect behind the wide one", [] (Sonx& s) { s.setGlobalParam9Async (0, 2); }},
        {"remove the second effect", [] (Sonx& s) { s.setGlobalParam8Async (1); }},
        {"insert an empty unit at the first position", [] (Sonx& s) { s.setGlobalParam7Async (0); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto idsBefore = editing().effectIds;
        c.edit (sonx());

        // The pedal applies the edit and answers with the edited patch, which the controller takes.
        ASSERT_TRUE (waitUntil ([&] { return pedalIds (pedalEditBuffer()) != idsBefore; }, waitMs));
        // The pedal's change comes first and the controller's copy follows with the answer.
        // Waiting for equal ids alone could succeed before the edit had even arrived.
        ASSERT_TRUE (waitUntil ([&] { return editing().effectIds == pedalIds (pedalEditBuffer()); }, waitMs));
        ASSERT_TRUE (listener.waitFor ("editingPatchChanged", 1, waitMs));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        const auto patch = editing();

        // Every wide effect's second position still follows it.
        for (size_t e = 0; e < patch.unitParams.size(); ++e)
        {
            // Mapping an effect to its unit and comparing the ids there checks the effect list
            // against the unit list. An effect shifted without its second unit would fail here or
            // at the check for id 1.
            const auto unit = sonx().effectToUnitIndex ((uint8_t)e, false);
            ASSERT_LT (unit, patch.effectIds.size());
            EXPECT_EQ (patch.effectIds[unit], patch.unitParams[e].effectId);

            if (patch.unitParams[e].doubleWidth)
            {
                EXPECT_EQ (patch.effectIds.at (unit + 1u), 1u);
            }
        }
    }

    // Moving an effect onto itself sends nothing.
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    pedal().clearTranscript();
    // Source and target are equal, so no message is due.
    sonx().setGlobalParam9Async (1, 1);
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    EXPECT_TRUE (sentParamMessages (pedal()).empty());
}

TEST_P (SonxEditsThreaded, EffectTypeChangeReachesThePedalWithTheWindowFirstAndALostAnswerIsSaidAndReadBack)
{
    // A patch without wide effects keeps effect 1 on the same unit through the change, so one unit
    // number serves both halves of the test.
    editPatch (findPatch ([] (const DevicePatch& p) { return p.unitParams.size() >= 2 && !hasWideEffect (p); }));
    const auto& effects = profile().effects;
    // The top byte of an id is its category. The replacement must differ from the present effect,
    // since an equal id could not show a change, and it avoids the categories that plainEffects
    // leaves out too.
    const auto replacement = std::find_if (effects.begin(), effects.end(),
                                           [this] (const EmulatedEffect& e)
                                           {
                                               return !e.doubleWidth && e.id != editing().unitParams[1].effectId &&
                                                      (e.id >> 24) != 0x1E && (e.id >> 24) != 0x1F &&
                                                      (e.id >> 24) != 0x0B && (e.id >> 24) != 4 && (e.id >> 24) != 0x1A;
                                           });
    ASSERT_NE (replacement, effects.end());

    const auto before = listener.count ("editingPatchChanged");
    const auto original = editing().unitParams[1].effectId;
    const auto unit = sonx().effectToUnitIndex (1, false); // single-width before and after
    pedal().clearTranscript();
    sonx().changeEffectType (1, replacement->id, false);

    ASSERT_TRUE (waitUntil ([&] { return pedalEditBuffer().effectId (unit) == replacement->id; }, waitMs));
    ASSERT_TRUE (listener.waitFor ("editingPatchChanged", before + 1, waitMs));
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    EXPECT_EQ (editing().unitParams[1].effectId, replacement->id);

    const auto sent = sentParamMessages (pedal());
    // The window message goes out before the type change for both kinds of pedal. In the second
    // one parameter 1 of the unit carries the whole effect id as its value.
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].param, 1);
    EXPECT_EQ (sent[0].target, profile().globalUnit());
    EXPECT_EQ (sent[1].param, 1);
    EXPECT_EQ (sent[1].value, replacement->id);

    // The pedal takes the change back but does not answer it (the window message is answered):
    // the failure is said, and the edit buffer is read back, so the program shows what the
    // pedal holds.
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    const auto timeout = Timing::get().defaultCommandTimeoutMs;
    const int valueTemplate = (int)(secondVariant() ? T::paramMessage2 : T::paramMessage);
    const auto dumps = pedal().countReceived (T::editPatchDumpRequest);
    sonx().getCommandManager().clearErrors();
    // The fault skips one parameter message and swallows one answer: the window message is
    // answered, the type change is applied in silence. Hitting the first message instead would
    // test a different failure.
    pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, valueTemplate, 0, 1, 1));
    sonx().changeEffectType (1, original, false);

    ASSERT_TRUE (waitUntil ([&] { return pedalEditBuffer().effectId (unit) == original; }, waitMs));
    EXPECT_TRUE (waitUntil ([&] { return editing().unitParams[1].effectId == original; }, 3 * timeout + waitMs));
    EXPECT_EQ (pedal().countReceived (T::editPatchDumpRequest), dumps + 1);
    // The error list was cleared before the change, so a text other than "-" comes from the
    // unanswered message.
    EXPECT_NE (sonx().getCommandManager().lastError(), "-");
    pedal().clearFaults();
}

TEST_P (SonxEditsThreaded, GetEffectDescribesEachUnitAndKeepsAnUnknownEffectInPlace)
{
    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 3u);
    const auto wide = wideEffect();
    stagePatch (7, wide != 0 ? std::vector<uint32_t>{plain[0], wide, 1, plain[1]}
                             : std::vector<uint32_t>{plain[0], plain[1], plain[2]});
    // A reference to the entry itself, not a copy, because the test later replaces an effect id in
    // it and GetEffect has to see that.
    auto& patch = *sonx().getEditingPatch();

    for (uint8_t u = 0; u < patch.effectIds.size(); ++u)
    {
        SCOPED_TRACE ("unit " + std::to_string (u));
        EffectView view;
        ASSERT_TRUE (sonx().GetEffect (view, u));
        // Both units of a wide effect belong to one effect: units 0 to 3 of the wide layout give
        // effects 0, 1, 1 and 2.
        const auto e = sonx().unitToEffectIndex (u);
        EXPECT_EQ (view.effectIndex, e);
        EXPECT_EQ (view.effectId, patch.unitParams[e].effectId);
        ASSERT_EQ (view.knobs.size(), 4u);

        // A unit shows four knobs. The first unit of a wide effect starts at parameter 0, its
        // second unit goes on at parameter 4.
        const bool continuation = patch.effectIds[u] == 1;
        EXPECT_EQ (view.knobs[0].paramNumber, continuation ? 4 : 0);
    }

    // An effect the controller does not know keeps its own id and its unit.
    const auto unknown = 0x01FFFF01u;
    // Only the effect entry gets the unknown id. The view must still report that id and its place,
    // with the missing flag set, and not skip ahead to the next known effect.
    patch.unitParams[0].effectId = unknown;
    EffectView view;
    ASSERT_TRUE (sonx().GetEffect (view, 0));
    EXPECT_EQ (view.effectId, unknown);
    EXPECT_EQ (view.effectIndex, 0);
    EXPECT_NE (view.flags & EffectView::missingEffect, 0u);

    EffectView next;
    // Looks up the second effect after the unknown one, which shows that the unknown effect still
    // takes up its unit in the count.
    const auto unitOfSecond = sonx().effectToUnitIndex (1, false);
    ASSERT_TRUE (sonx().GetEffect (next, unitOfSecond));
    EXPECT_EQ (next.effectIndex, 1);
    EXPECT_EQ (next.effectId, patch.unitParams[1].effectId);

    // An index equal to the size of the list is the first invalid one, and the call has to refuse
    // it instead of reading past the end.
    EXPECT_FALSE (sonx().GetEffect (view, 0, (int32_t)sonx().patches.size()));
}

TEST_P (SonxEditsThreaded, GetEffectGivesEachKnobTheTextsOfItsOwnParameter)
{
    // An effect of at least four parameters in the first unit: the pedal names its knobs
    // "Knob 1" to "Knob 4" and gives each value as its number.
    uint32_t id = 0;
    // GetEffect always has four knobs to fill, so an effect with fewer parameters would leave some
    // of them without a text to compare.
    for (auto candidate : plainEffects())
        if (profile().findEffect (candidate)->paramCount() >= 4)
        {
            id = candidate;
            break;
        }
    ASSERT_NE (id, 0u) << "the fixture has no plain effect of four parameters";

    stagePatch (6, {id});

    // The pedal's own record of the effect gives its knobs their descriptors.
    ASSERT_NE (cc->run (ConnectedController::request (fxParamInfoCode)), nullptr) << cc->lastError;
    auto* effect = sonx().effectList.findByFileName (profile().findEffect (id)->fileName, 0);
    ASSERT_NE (effect, nullptr);
    effect->id = id; // as the module file, which nothing fetches here, would give it
    ASSERT_GE (effect->deviceParams.size(), 4u);

    // Runs on this thread, so the texts of all units have arrived when the view is built.
    // GetEffect takes the knob texts from what this refresh stored.
    sonx().refreshDisplayParams (255, false);
    ASSERT_FALSE (sonx().displayParams.empty());

    EffectView view;
    ASSERT_TRUE (sonx().GetEffect (view, 0));
    ASSERT_EQ (view.knobs.size(), 4u);
    const auto unit = editing().unitParams.at (0);

    // Each knob has its own expected name and text, so texts shifted by one parameter or taken
    // from another unit would be noticed. Names count from 1 while the parameters count from 0.
    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE ("knob " + std::to_string (k));
        // The fixture's parameter name and fixed text where it gives them.
        const auto* fixture = profile().findEffect (id);
        const bool named = k < fixture->paramNames.size() && !fixture->paramNames[k].empty();
        const bool fixed = k < fixture->paramTexts.size() && !fixture->paramTexts[k].empty();
        EXPECT_EQ (view.knobs[k].name, named ? fixture->paramNames[k] : "Knob " + std::to_string (k + 1));
        EXPECT_EQ (view.knobs[k].text, fixed ? fixture->paramTexts[k] : std::to_string (unit.params.at (k)));
    }
}

//==============================================================================
TEST_P (SonxEditsThreaded, AWriteReachesExactlyItsSlot)
{
    const auto count = (uint32_t)sonx().patches.size();
    // A layout that gives no bank size counts as one patch per bank, which keeps the slot
    // arithmetic below defined.
    const uint32_t perBank = std::max<uint32_t> (sonx().patchLayout.patchesPerBank, 1);

    struct Case
    {
        const char* what;
        uint32_t number;
        bool fullWrite;
    };

    // The slots cover both ends, a bank change and the middle, where a wrong split into bank, row
    // and column would hit another slot. With 10 patches per bank and 50 in all, the second case
    // is slot 17; on a small pedal it falls back to the last slot.
    const Case cases[] = {
        {"first slot, full write", 0, true},
        {"a slot of the second bank, write only", std::min (perBank + 7, count - 1), false},
        {"last slot, full write", count - 1, true},
        {"a middle slot, write only", count / 2 + 1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<EmulatedPatch> before;

        // All slots are recorded before each write, because a misdirected write could land in any
        // of them and checking the target alone would miss it.
        for (uint32_t n = 0; n < count; ++n)
            before.push_back (pedalPatch (n));

        DevicePatch patch = sonx().getPatchesCopy().at (c.number);
        // The address difference gives the number of the case, so the names, such as "W0-0",
        // differ between the cases and an earlier write cannot pass for the present one.
        patch.name = "W" + std::to_string (&c - cases) + "-" + std::to_string (c.number);
        ASSERT_TRUE (sonx().WritePatch (&patch, false, c.fullWrite, 0, true)) << sonx().lastError();
        // A full write is queued and returns before the pedal has the patch, so the test waits for
        // the pedal's state and not just for the return value.
        ASSERT_TRUE (waitUntil ([&] { return pedalPatch (c.number).name() == patch.name; }, waitMs));
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        ASSERT_TRUE (sonx().getCommandManager().isQueueEmpty());

        for (uint32_t n = 0; n < count; ++n)
            if (n != c.number)
            {
                EXPECT_TRUE (pedalPatch (n) == before[n]) << "slot " << n << " changed";
            }

        EXPECT_EQ (sonx().getPatchesCopy().at (c.number).name, patch.name);
        // The moved mark belongs to a patch that still has to be written, so it must be gone once
        // the write is done.
        EXPECT_FALSE (sonx().getPatchesCopy().at (c.number).moved);
    }
}

TEST_P (SonxEditsThreaded, AListOfPatchesIsWrittenBetweenAudioOffAndOn)
{
    std::vector<DevicePatch> list;

    for (uint32_t n : {2u, 5u, 8u})
    {
        auto patch = sonx().getPatchesCopy().at (n);
        patch.name = "List" + std::to_string (n);
        list.push_back (patch);
    }

    const auto before = listener.count ("patchesChanged");
    sonx().WritePatch (list);

    // The list is written in the background. The notice is expected after the last patch, so the
    // slots can be read right after it.
    ASSERT_TRUE (listener.waitFor ("patchesChanged", before + 1, waitMs));

    for (const auto& p : list)
        EXPECT_EQ (pedalPatch (p.number).name(), p.name);

    const auto bodies = transcriptBodies (pedal(), true);
    // Three patches need at least five messages: audio off, one for each patch, and audio on. The
    // first and the last are compared byte by byte to show that the writes lie between them.
    ASSERT_GE (bodies.size(), 5u);
    EXPECT_EQ (bodies.front(), (std::vector<uint8_t>{0x52, 0x00, 0x6E, 0x56}));
    EXPECT_EQ (bodies.back(), (std::vector<uint8_t>{0x52, 0x00, 0x6E, 0x57}));
    EXPECT_TRUE (pedal().withState ([] (PedalResponder& r) { return r.audioEnabled; }));
}

TEST_P (SonxEditsThreaded, AWriteThatCannotReachThePedalIsNotReportedAsDone)
{
    DevicePatch patch = sonx().getPatchesCopy().at (3);
    patch.name = "Refused";

    // Offline: refused at once.
    sonx().setState (DeviceState::Offline);
    EXPECT_FALSE (sonx().WritePatch (&patch, false, true, 0, true));
    sonx().setState (DeviceState::Connected);

    // A queued write that the pedal refuses later lands in the error list.
    LogCapture log;
    const auto changedBefore = listener.count ("patchesChanged");
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, -1));
    // The queued write returns true because it was accepted into the queue. The refusal comes
    // later, so it can only be seen in the log and in the missing notice.
    ASSERT_TRUE (sonx().WritePatch (&patch, false, true, 0, true));
    ASSERT_TRUE (waitUntil ([&] { return !log.startingWith ("ERROR writing patch 3 - ").empty(); }, waitMs));
    EXPECT_EQ (listener.count ("patchesChanged"), changedBefore);

    // An executed write only: false. The refused write reads its slot back after saying so;
    // that read ends first, so it cannot replace the entry the next write sends.
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    pedal().clearFaults();
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, -1));
    // With the third argument false the write waits for the pedal's answer, so the refusal is
    // already in the return value.
    EXPECT_FALSE (sonx().WritePatch (&patch, false, false, 0, true));
    pedal().clearFaults();
    EXPECT_NE (pedalPatch (3).name(), "Refused");
}

TEST_P (SonxEditsThreaded, AListWriteThatFailsSaysSoAndTheListStaysEqualToThePedal)
{
    const uint32_t slots[] = {2, 5, 8};
    const auto timeout = Timing::get().patchWriteTimeoutMs;

    struct Case
    {
        const char* what;
        PedalFault::Kind kind;
        int32_t value;
        int failing; // the list position the fault hits
    };

    // The three failures hit different places of the list and look different to the program: a
    // refusal arrives at once, a missing answer only shows after the timeout, and the late one
    // comes after one and a half timeouts, when the program has already given up.
    const Case cases[] = {
        {"first patch refused", PedalFault::Kind::resultCode, 1, 0},
        {"middle patch unanswered", PedalFault::Kind::noReply, 0, 1},
        {"last patch answered late", PedalFault::Kind::delay, timeout + timeout / 2, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tag = std::to_string (&c - cases);
        std::vector<DevicePatch> list;

        for (auto n : slots)
        {
            auto patch = sonx().getPatchesCopy().at (n);
            patch.name = "F" + tag + "-" + std::to_string (n);
            list.push_back (patch);
        }

        sonx().clearErrors();
        const auto changedBefore = listener.count ("patchesChanged");
        // The last argument is the number of patch messages to let pass, so with 1 the patch for
        // slot 2 is answered and the one for slot 5 is hit.
        pedal().addFault (PedalFault::make (c.kind, T::patchData, c.value, c.failing));

        // The callback runs when the list write ends and hands its outcome over through the
        // promise. The future is waited for with a limit, so a callback that does not come fails
        // the test instead of blocking it.
        std::promise<bool> outcome;
        sonx().WritePatch (list, [&outcome] (bool written) { outcome.set_value (written); });
        auto done = outcome.get_future();
        ASSERT_EQ (done.wait_for (std::chrono::milliseconds (4 * timeout + waitMs)), std::future_status::ready);
        EXPECT_FALSE (done.get());
        // A delayed answer is still on its way when the outcome is known. The faults are cleared
        // only after it has gone out.
        ASSERT_TRUE (pedal().waitUntilIdle (2 * timeout + waitMs));
        pedal().clearFaults();

        const auto failed = slots[c.failing];
        EXPECT_NE (sonx().lastError().find ("ERROR writing patch " + std::to_string (failed)), std::string::npos)
            << sonx().lastError();

        // Written before the failure, not after it; the program lists what the pedal holds.
        for (int i = 0; i < 3; ++i)
        {
            // The failing slot itself is left out here: after a refusal the pedal keeps the old
            // patch, but a patch whose answer was lost or late may have been stored. The
            // comparison with the pedal below covers that slot in either case.
            if (i < c.failing)
            {
                EXPECT_EQ (pedalPatch (slots[i]).name(), list[(size_t)i].name);
            }
            else if (i > c.failing)
            {
                EXPECT_NE (pedalPatch (slots[i]).name(), list[(size_t)i].name);
            }
        }

        for (auto n : slots)
            EXPECT_EQ (sonx().getPatchesCopy().at (n).name, pedalPatch (n).name()) << "slot " << n;

        // With a failure at the first position nothing was written, so a notice is expected only
        // when at least one patch came before the failure.
        if (c.failing > 0)
        {
            EXPECT_TRUE (listener.waitFor ("patchesChanged", changedBefore + 1, waitMs));
        }

        // Audio was switched off for the list. A failure halfway must not leave the pedal silent.
        EXPECT_TRUE (pedal().withState ([] (PedalResponder& r) { return r.audioEnabled; }));
    }
}

TEST_P (SonxEditsThreaded, ARefusedSingleWriteLeavesTheSlotAsThePedalHoldsIt)
{
    const auto before = sonx().getPatchesCopy().at (4).name;
    DevicePatch patch = sonx().getPatchesCopy().at (4);
    patch.name = "Undone";

    // Executed ("Patch Write Only"): false at once.
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, 1));
    // The call reports the refusal itself, so the entry in the controller's list must show the old
    // name as soon as it returns, with no further wait.
    EXPECT_FALSE (sonx().WritePatch (&patch, false, false, 0, true));
    EXPECT_EQ (sonx().getPatchesCopy().at (4).name, before);
    EXPECT_NE (sonx().lastError().find ("ERROR writing patch 4"), std::string::npos) << sonx().lastError();
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    pedal().clearFaults();

    // Queued ("Patch Write"): taken back once the pedal's refusal is in.
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, 1));
    ASSERT_TRUE (sonx().WritePatch (&patch, false, true, 0, true));
    // Here the entry may carry the new name until the refusal is in, which is why the old name is
    // waited for and not compared at once.
    EXPECT_TRUE (waitUntil ([&] { return patchCopyOf (sonx(), 4).name == before; }, waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    pedal().clearFaults();
    EXPECT_EQ (pedalPatch (4).name(), before);
}

TEST_P (SonxEditsThreaded, AWriteQueuedWhileAFailedOneReadsItsSlotBackIsStillSent)
{
    DevicePatch first = sonx().getPatchesCopy().at (6), second = first;
    first.name = "Refused";
    second.name = "Second";
    // Counts the patch load requests sent so far by the code in byte 3. The test needs the exact
    // moment at which the read after the refusal goes out.
    const auto loadRequests = [&]
    {
        int n = 0;
        for (const auto& b : transcriptBodies (pedal(), true))
            n += b.size() > 4 && b[3] == 0x46 ? 1 : 0;
        return n;
    };

    // The first write is refused, and the read of its slot that follows is answered late: the
    // second write of that slot is marked and queued while the read is out.
    LogCapture log;
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::patchData, 1));
    // The delay keeps the read open long enough for the second write to be queued before the
    // answer arrives.
    pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::patchLoadRequest, 600));
    const auto readsBefore = loadRequests();
    ASSERT_TRUE (sonx().WritePatch (&first, false, true, 0, true));
    // The second write has to come after the read was sent and before it is answered. If it were
    // queued earlier, the two would not overlap in the order this test is about.
    ASSERT_TRUE (waitUntil ([&] { return loadRequests() > readsBefore; }, waitMs));
    ASSERT_TRUE (sonx().WritePatch (&second, false, true, 0, true));

    // The late read does not take the place of the patch still to be written: the pedal gets it.
    EXPECT_TRUE (waitUntil ([&] { return pedalPatch (6).name() == "Second"; }, waitMs));
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    pedal().clearFaults();
    // The old contents of the slot arrive while "Second" is still waiting to be sent. If they
    // replaced the entry, the queued write would send the old patch back to the pedal.
    EXPECT_EQ (patchCopyOf (sonx(), 6).name, "Second");
    EXPECT_FALSE (log.startingWith ("ERROR writing patch 6 - ").empty()) << "the refusal is said";
}

TEST_P (SonxEditsThreaded, AFailedSaveIsReportedAndTheProgramFollowsWhatThePedalHolds)
{
    const auto number = findPatch ([] (const DevicePatch& p) { return p.number > 0 && !p.unitParams.empty(); });
    // The target is the slot after the edited one, so a save that wrongly moves the selection, or
    // fails to follow it, shows in the index.
    const auto target = number + 1;

    struct Case
    {
        const char* what;
        PedalFault fault;
    };

    const Case cases[] = {
        {"refused", PedalFault::make (PedalFault::Kind::resultCode, T::patchSaveRequest, 1)},
        {"unanswered", PedalFault::make (PedalFault::Kind::noReply, T::patchSaveRequest)},
        {"a damaged answer", PedalFault::make (PedalFault::Kind::corruptCrc, T::patchSaveRequest)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editPatch (number);
        sonx().clearErrors();
        const std::string name = "Saved" + std::to_string (&c - cases);
        // The new name is put straight into the pedal's edit buffer, filled up to ten characters
        // with spaces. The save therefore has something to store that the target slot does not
        // hold yet.
        pedal().withState (
            [&] (PedalResponder& r)
            {
                for (int i = 0; i < 10; ++i)
                    r.editBuffer.setNameChar (i, i < (int)name.size() ? (uint8_t)name[(size_t)i] : (uint8_t)' ');
                return 0;
            });
        pedal().addFault (c.fault);

        sonx().Save (Sonx::SaveCommand::Store, (int32_t)target);
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        pedal().clearFaults();

        EXPECT_NE (sonx().lastError().find ("ERROR saving the patch into slot " + std::to_string (target)),
                   std::string::npos)
            << sonx().lastError();

        // A refused save leaves the pedal on its old patch, while a lost or damaged answer may
        // hide a save that did happen. The expected index is therefore read from the pedal and not
        // fixed for each case.
        const auto selected = pedal().withState ([] (PedalResponder& r) { return r.selectedPatch; });
        EXPECT_EQ (sonx().editingPatchIndex.load(), (int32_t)selected);
        EXPECT_EQ (patchCopyOf (sonx(), target).name, pedalPatch (target).name());
    }
}

TEST_P (SonxEditsThreaded, ARenamedEditBufferIsSavedIntoItsSlotAndReadBack)
{
    const auto number = findPatch ([] (const DevicePatch& p) { return p.number > 0 && !p.unitParams.empty(); });
    editPatch (number);

    auto& edited = *sonx().getEditingPatch();
    {
        // The name is a string in an entry that other threads may copy, so it is changed under the
        // mutex of the editing patch. The lock is released before WritePatch is called.
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        edited.name = "Renamed";
    }
    // The second argument sends the patch to the pedal's edit buffer and not to its slot, so the
    // stored patch still has its old name until the save.
    ASSERT_TRUE (sonx().WritePatch (&edited, true, true, 0, true));
    EXPECT_EQ (pedalEditBuffer().name(), "Renamed   "); // padded with spaces to ten characters

    // Slot -1 means the slot of the edited patch, which is known here. Further down the same call
    // without an edited patch has no slot to go to and must send nothing.
    sonx().Save (Sonx::SaveCommand::Store, -1);
    ASSERT_TRUE (waitUntil ([&] { return pedalPatch (number).name() == "Renamed   "; }, waitMs));

    const auto before = listener.count ("editingPatchChanged");
    // Finishing the save makes the controller take the patch from the pedal again, so the name in
    // the list becomes the padded form, as stored there.
    sonx().Save (Sonx::SaveCommand::Finish, (int32_t)number);
    ASSERT_TRUE (listener.waitFor ("editingPatchChanged", before + 1, waitMs));
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    EXPECT_EQ (editing().name, "Renamed   ");
    EXPECT_EQ (sonx().getPatchesCopy().at (number).name, "Renamed   ");

    // Without a slot to save into nothing is saved anywhere.
    const auto saves = pedal().countReceived (T::patchSaveRequest);
    sonx().editingPatchIndex = -1;
    sonx().Save (Sonx::SaveCommand::Store, -1);
    EXPECT_NE (sonx().lastError().find ("not known"), std::string::npos);
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    EXPECT_EQ (pedal().countReceived (T::patchSaveRequest), saves);
}

TEST_P (SonxEditsThreaded, SelectingAPatchSendsItsBlockAsTheCurrentPatch)
{
    const auto number = findPatch ([] (const DevicePatch& p) { return p.number > 1 && !p.unitParams.empty(); });
    DevicePatch patch = sonx().getPatchesCopy().at (number);
    sonx().selectPatchOnDevice (patch);
    // The number is noted as soon as the call is made, before the pedal has received the patch.
    EXPECT_EQ (sonx().preselectedPatch.load(), (int32_t)number);
    ASSERT_TRUE (waitUntil ([&] { return pedal().countReceived (T::patchSelect) == 1; }, waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    // The edit buffer was not staged in this test, so matching ids can only have come with the
    // block that was sent.
    EXPECT_EQ (pedalIds (pedalEditBuffer()), patch.effectIds);
}

//==============================================================================
TEST_P (SonxEditsThreaded, AClipGoesToAFileAndBackWithItsRecordsAndIds)
{
    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 3u);
    const auto wideId = wideEffect();
    stagePatch (7, wideId != 0 ? std::vector<uint32_t>{plain[0], wideId, 1, plain[1]}
                               : std::vector<uint32_t>{plain[0], plain[1], plain[2]});
    const auto patch = editing();
    const bool wide = wideId != 0;

    // The run from the first effect up to and including the wide one (or the first two).
    uint8_t end = 0;
    // Finds the end of the run, which is not part of it. For effects plain, wide, plain the loop
    // stops at 1 and the next line makes it 2, so both plain[0] and the wide effect are exported.
    while (wide && end < patch.unitParams.size() && !patch.unitParams[end].doubleWidth)
        ++end;
    end = wide ? (uint8_t)(end + 1) : 2;

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Run.qpcd");
    const auto written = sonx().exportClip (file, "Run of FX", 0, end);
    ASSERT_TRUE (written.existsAsFile());

    PatchClip clip;
    ASSERT_TRUE (sonx().readClipFile (written, clip));
    // The unit where the effect after the run starts is also the number of units in the run:
    // effect 2 starts at unit 3 in the wide layout, so the clip has three records for two effects.
    const auto units = sonx().effectToUnitIndex (end, false);
    EXPECT_EQ (clip.name, "Run of FX");
    EXPECT_EQ (clip.generationMask, patch.generationMask);
    ASSERT_EQ (clip.slotData.size(), units);
    EXPECT_EQ (clip.effectIds, std::vector<uint32_t> (patch.effectIds.begin(), patch.effectIds.begin() + units));
    if (wide)
    {
        EXPECT_EQ (clip.effectIds.back(), 1u);
    }

    uint32_t length = 0, offset = 0;
    // Gives the place of the unit records in the raw block. They follow each other at 24 bytes
    // each, so the record of unit 2 starts 48 bytes behind the offset.
    ASSERT_NE (findChunk (*patch.rawBlock, 0, tagEdtb, length, &offset), nullptr);

    for (size_t u = 0; u < clip.slotData.size(); ++u)
        EXPECT_EQ (
            std::memcmp (clip.slotData[u].getData(), (const uint8_t*)patch.rawBlock->getData() + offset + 24 * u, 24),
            0)
            << "record " << u;

    // A file cut short is refused whole with a clear error.
    juce::MemoryBlock data;
    ASSERT_TRUE (written.loadFileAsData (data));
    // Three missing bytes break off the end of the file while its beginning stays valid, so a
    // reader that checks only the start would accept it.
    data.setSize (data.getSize() - 3);
    const auto cut = written.getSiblingFile ("Cut.qpcd");
    ASSERT_TRUE (cut.replaceWithData (data.getData(), data.getSize()));
    PatchClip refused;
    EXPECT_FALSE (sonx().readClipFile (cut, refused));
    // The clip must stay empty after a refusal, so a caller that overlooks the result cannot
    // insert half of it.
    EXPECT_TRUE (refused.slotData.empty() && refused.effectIds.empty());
    EXPECT_NE (sonx().lastError().find ("Cut.qpcd"), std::string::npos);
}

TEST_P (SonxEditsThreaded, AnExportedClipIsInsertedAfterMutedRemovalsOfEmptyUnits)
{
    const auto some = plainEffects();
    ASSERT_GE (some.size(), 2u);
    std::vector<uint32_t> plain;
    for (size_t i = 0; i < 8; ++i)
        plain.push_back (some[i % some.size()]);

    // The clip: effects 1 to 3 of a patch, through a file.
    stagePatch (8, {plain[0], plain[1], plain[2], plain[3], plain[4]});
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Three.qpcd");
    // The end effect is not included: 1 to 4 exports effects 1, 2 and 3.
    ASSERT_TRUE (sonx().exportClip (file, "Three", 1, 4).existsAsFile());
    PatchClip clip;
    ASSERT_TRUE (sonx().readClipFile (file, clip));
    ASSERT_EQ (clip.effectIds, (std::vector<uint32_t>{plain[1], plain[2], plain[3]}));

    // The target: six units, two of them empty, on a pedal that holds seven.
    const uint32_t a = plain[5], b = plain[6], c = plain[7], d = plain[0];
    stagePatch (9, {a, 0, b, 0, c, d}, 6);
    const auto maxUnits = sonx().settings.patchSupport.revision;
    // The revision field of the patch record serves as the unit limit. Six units and three from
    // the clip make nine, so with a limit of 7 both empty units have to go.
    sonx().settings.patchSupport.revision = 7;

    // A clip whose records do not match its ids is refused before anything is sent.
    PatchClip bad = clip;
    // Leaves two records for three ids, a clip that could not be placed unit by unit.
    bad.slotData.pop_back();
    pedal().clearTranscript();
    EXPECT_FALSE (sonx().insertClip (bad, 0));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    EXPECT_TRUE (sentParamMessages (pedal()).empty());

    // Too few empty units: nothing is sent either.
    sonx().settings.patchSupport.revision = 6;
    // With a limit of 6 even removing both empty units leaves 6 - 2 + 3 = 7 units, one too many.
    // The call must find that out before it removes the first one.
    EXPECT_FALSE (sonx().insertClip (clip, 0));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
    EXPECT_TRUE (sentParamMessages (pedal()).empty());
    sonx().settings.patchSupport.revision = 7;

    const auto before = listener.count ("editingPatchChanged");
    ASSERT_TRUE (sonx().insertClip (clip, 0));
    // Notices are held back during the removals, and this flag shows that they are switched on
    // again when the call returns.
    EXPECT_TRUE (sonx().enabled.load());

    // The two empty units go, the highest first, and nobody hears the patches in between.
    const auto sent = sentParamMessages (pedal());
    // Unit 3 has to go before unit 1. The other way round the second empty unit would have moved
    // down to 2, and removing unit 3 would take a real effect.
    ASSERT_GE (sent.size(), 2u);
    EXPECT_EQ (sent[0].param, 8);
    EXPECT_EQ (sent[0].value, 3u);
    EXPECT_EQ (sent[1].param, 8);
    EXPECT_EQ (sent[1].value, 1u);
    EXPECT_EQ (listener.count ("editingPatchChanged"), before);

    // The clip goes in after the first effect, the patch now holds the unit limit, and the
    // pedal takes it.
    const std::vector<uint32_t> expected{a, plain[1], plain[2], plain[3], b, c, d};
    EXPECT_EQ (editing().effectIds, expected);
    ASSERT_TRUE (listener.waitFor ("editingPatchChanged", before + 1, waitMs));
    ASSERT_TRUE (waitUntil ([&] { return pedalIds (pedalPatch (9)) == expected; }, waitMs));
    ASSERT_TRUE (pedal().waitUntilIdle (waitMs));

    // The clip came from units 1 to 3 of patch 8 and lands on units 1 to 3 of patch 9, so the
    // records can be compared under the same number. Comparing whole records checks the parameters
    // as well as the ids.
    for (int u = 1; u <= 3; ++u)
        EXPECT_EQ (pedalPatch (9).record (u), pedalPatch (8).record (u)) << "unit " << u;

    EXPECT_EQ (pedalPatch (9).effectId (4), b);

    // Puts back the limit the pedal itself reported.
    sonx().settings.patchSupport.revision = maxUnits;
}

TEST_P (SonxEditsThreaded, AClipGoesIntoAPatchThatFillsThePedalsSlots)
{
    // A patch of as many units as the pedal has slots, two of them empty: the removals make
    // the room the clip needs, so the pedal takes the patch with the clip in it.
    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 4u);
    stagePatch (8, {plain[0], plain[1]});
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Pair.qpcd");
    ASSERT_TRUE (sonx().exportClip (file, "Pair", 0, 2).existsAsFile());
    PatchClip clip;
    ASSERT_TRUE (sonx().readClipFile (file, clip));

    const auto slots = (size_t)profile().effectSlots;
    ASSERT_EQ (sonx().settings.patchSupport.revision, slots);
    std::vector<uint32_t> full (slots);
    // Empty units at the second place and the second to last: with nine slots these are units 1
    // and 7, so the removals work close to both ends.
    for (size_t u = 0; u < slots; ++u)
        full[u] = u == 1 || u == slots - 2 ? 0 : plain[u % plain.size()];
    stagePatch (9, full);

    const auto before = listener.count ("editingPatchChanged");
    ASSERT_TRUE (sonx().insertClip (clip, 0));

    auto expected = full;
    // The higher position is erased first so that the lower one keeps its number. After both
    // removals the two clip units go in at 1, directly behind effect 0, and the length is that of
    // the pedal's slots again.
    expected.erase (expected.begin() + (std::ptrdiff_t)slots - 2);
    expected.erase (expected.begin() + 1);
    expected.insert (expected.begin() + 1, clip.effectIds.begin(), clip.effectIds.end());
    ASSERT_EQ (expected.size(), slots);
    EXPECT_EQ (editing().effectIds, expected);
    ASSERT_TRUE (listener.waitFor ("editingPatchChanged", before + 1, waitMs));
    ASSERT_TRUE (waitUntil ([&] { return pedalIds (pedalPatch (9)) == expected; }, waitMs))
        << "the pedal refused the patch with the clip";
}

TEST_P (SonxEditsThreaded, ThePedalsUnitLimitTakesItsOwnPatchesAndAClipIntoAPatchWithRoom)
{
    // Every patch the pedal holds fits its own "Support Patch" record.
    ASSERT_FALSE (sonx().patches.empty());
    // A limit read wrongly from the pedal's record would make the program refuse patches that the
    // pedal already holds.
    for (const auto& p : sonx().patches)
        EXPECT_TRUE (sonx().isPatchSupported (p)) << "patch " << p.number << " of " << (int)p.unitCountByte << " units";

    const auto plain = plainEffects();
    ASSERT_GE (plain.size(), 3u);
    stagePatch (8, {plain[0], plain[1]});
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Two.qpcd");
    ASSERT_TRUE (sonx().exportClip (file, "Two", 0, 2).existsAsFile());
    PatchClip clip;
    ASSERT_TRUE (sonx().readClipFile (file, clip));
    ASSERT_EQ (clip.effectIds, (std::vector<uint32_t>{plain[0], plain[1]}));

    // Three units, one effect: the two more fit the pedal's unit limit without removals.
    stagePatch (9, {plain[2]}, 3);
    pedal().clearTranscript();
    const auto before = listener.count ("editingPatchChanged");
    ASSERT_TRUE (sonx().insertClip (clip, 0));
    EXPECT_TRUE (sentParamMessages (pedal()).empty()) << "no unit had to be removed";

    // Three units and two from the clip make five, so the empty units may stay. They are pushed
    // back behind the inserted effects and not filled by them.
    const std::vector<uint32_t> expected{plain[2], plain[0], plain[1], 0, 0};
    EXPECT_EQ (editing().effectIds, expected);
    ASSERT_TRUE (listener.waitFor ("editingPatchChanged", before + 1, waitMs));
    ASSERT_TRUE (waitUntil ([&] { return pedalIds (pedalPatch (9)) == expected; }, waitMs));
}

// Runs every test of the fixture once for each kind of pedal, which covers both variants of the
// parameter messages.
INSTANTIATE_TEST_SUITE_P (Kinds, SonxEditsThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), kindName);
} // namespace
