// The patch replies against the emulated pedal: the patch layout, loading every patch (and reads
// that do not arrive intact), batch and single writes, the clipboard import, the three ways a
// selection reaches the controller, saves, dumps and deletes, and a reply that makes the handler
// throw.
#include "tests/controller/ControllerTestSupport.h"

#include "controller/CommandCodes.h"

#include "support/LogCapture.h"
#include "support/RecordingDelegate.h"

#include "emulator/PedalFixture.h"

#include "device/MessageTemplates.h"
#include "device/PatchLayout.h"
#include "device/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
using namespace CommandCodes;

/** The six argument bytes of a load or delete: bank, row and column as 14-bit values. */
std::array<uint8_t, 6> numberBytes (const PatchLayout& layout, uint32_t number)
{
    // Each part goes out as two 7-bit bytes, low one first: a part of 200 becomes 0x48, 0x01. The
    // split depends on the given layout, so "Patch Info" must have filled it before.
    uint32_t bank = 0, row = 0, column = 0;
    splitPatchNumber (layout, number, &bank, &row, &column);
    return {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7),     (uint8_t)(row & 0x7F),
            (uint8_t)(row >> 7),    (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)};
}

/** The patch number that a patch block message carries (body without F0/F7). */
uint32_t numberOfPatchData (const PatchLayout& layout, const std::vector<uint8_t>& body)
{
    // Joins two 7-bit bytes, low one first. The parts stand at 4, 6 and 8, right after the four
    // header bytes; at() throws on a body that is too short instead of reading past it.
    auto part = [&body] (size_t at) { return (uint32_t)(body.at (at) | (body.at (at + 1) << 7)); };
    return joinPatchNumber (layout, part (4), part (6), part (8));
}

bool isSysExWith (const std::vector<uint8_t>& body, std::initializer_list<uint8_t> head)
{
    // The size is compared first, because std::equal reads as many bytes of the body as the head
    // has.
    return body.size() >= head.size() && std::equal (head.begin(), head.end(), body.begin());
}

/** What went to the pedal, one short name per message: "disable audio", "patch 5", ... */
std::vector<std::string> sentSummary (EmulatedPedal& pedal, const PatchLayout& layout)
{
    // Keeps the sending order, and names any message it does not know "other" instead of dropping
    // it. An unexpected message therefore makes a comparison with an expected list fail.
    std::vector<std::string> out;

    for (const auto& body : transcriptBodies (pedal, true))
    {
        if (isSysExWith (body, {0x52, 0x00, 0x6E, 0x56}))
            out.push_back ("disable audio");
        else if (isSysExWith (body, {0x52, 0x00, 0x6E, 0x57}))
            out.push_back ("enable audio");
        else if (isSysExWith (body, {0x52, 0x00, 0x6E, 0x64, 0x0E}))
            out.push_back ("disable ui");
        else if (isSysExWith (body, {0x52, 0x00, 0x6E, 0x64, 0x0F}))
            out.push_back ("enable ui");
        else if (isSysExWith (body, {0x52, 0x00, 0x6E, 0x45}))
            out.push_back ("patch " + std::to_string (numberOfPatchData (layout, body)));
        else
            out.push_back ("other");
    }

    return out;
}

// Connects the controller to an emulated pedal of the kind given as the test parameter, so each
// test runs once per kind. Most tests load the patches first, then act on one side and look at the
// other. Replies have follow-ups that run on after a command has completed, which is why the tests
// wait for these before they read shared state or change it.
class PatchRepliesThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());

        // The controller is the process's one object: start from no editing patch whatever an
        // earlier test in this process left.
        sonx().editingPatchIndex = -1;
        clearUnedited();
        sonx().preselectedPatch = -1;
        sonx().inEditorPage = false;
        sonx().settings.autoSave = false;
        // Registered last, after the state has been reset, so the listener is not told of anything
        // before the test's own starting point.
        registration = std::make_unique<Registration> (sonx(), listener);
    }

    void TearDown() override
    {
        // Follow-ups may still use the controller and call the listener, so they must be done
        // before either goes away. The registration is then dropped before the connection, whose
        // controller it was made for.
        EXPECT_TRUE (sonx().waitForReplyFollowUps (3000));
        EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        registration.reset();
        cc.reset();
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }

    // These three return copies, so a test compares a snapshot that a follow-up cannot change
    // halfway through.
    DevicePatch uneditedCopy() { return uneditedCopyOf (sonx()); }
    void clearUnedited() { clearUneditedOf (sonx()); }
    DevicePatch patchCopy (size_t index) { return patchCopyOf (sonx(), index); }
    const PedalProfile& profile() { return pedal().getProfile(); }
    bool embedded() const { return GetParam() == PedalProfile::Kind::embedded; }

    std::string pedalPatchName (uint32_t number)
    {
        // Takes the name out of the emulator's own memory, so it shows what the pedal holds and
        // not what the controller believes.
        return pedal().withState ([number] (PedalResponder& r) { return r.patches.at (number).name(); });
    }

    std::shared_ptr<const CommandResult> runLoad (uint32_t number)
    {
        // Works with the controller's current layout, so it needs an earlier "Patch Info". The
        // result is null when the command fails, and cc->lastError then tells why.
        auto bytes = numberBytes (sonx().patchLayout, number);
        auto request = ConnectedController::request (patchLoadCode);
        std::copy (bytes.begin(), bytes.end(), request.fixedBytes.begin());
        return cc->run (request);
    }

    /** What loading every patch does: "Patch Info", then one "Patch Load" per number. */
    void loadEverything()
    {
        // An assertion in a helper ends the helper, not the test that called it; the failure is
        // still recorded.
        ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
        // Clearing first means the loads fill the list from number 0 upwards, with each new patch
        // added at the end.
        sonx().patches.clear();

        for (uint32_t n = 0; n < sonx().patchLayout.patchCount; ++n)
            ASSERT_NE (runLoad (n), nullptr) << "patch " << n << ": " << cc->lastError;
    }

    /** Renames a loaded patch in its raw block and marks it to be written. */
    void renameAndMark (uint32_t number, const std::string& name)
    {
        auto& patch = sonx().patches.at (number);
        patch.name = name;
        // Writes the new name into the raw block. Setting the name field alone would leave the
        // block that goes to the pedal with the old name.
        patch.storeNameAndComment();
        // The write commands take this flag as their mark and clear it once the patch has been
        // written.
        patch.moved = true;
    }

    /** Runs "Patch Write" as a batch or for one number. */
    std::shared_ptr<const CommandResult> runWrite (bool batch, uint32_t number = 0)
    {
        // The batch flag and the counter belong to the command that the manager keeps, not to the
        // request, so they are set there before each run. Without the reset the tag of an earlier
        // run would carry over into the count that the batch test checks.
        auto* command = sonx().getCommandManager().findCommand (patchWriteCode);
        command->batch = batch;
        command->tag = 0;
        auto request = ConnectedController::request (patchWriteCode);
        // The number matters for a single write; a batch goes through the numbers by itself.
        request.argument = number;
        request.timeoutMs = (uint32_t)Timing::get().patchWriteTimeoutMs;
        request.noCoalesce = true;
        return cc->run (request);
    }

    /** The pedal selects the patch on its own; waits until its follow-up is done. */
    void selectOnPedal (uint32_t number)
    {
        // The listener counts over the whole test, so the wait is for one more event than before.
        // Waiting for a fixed count would pass at once on the second selection.
        const auto before = listener.count ("deviceEvent 7");
        pedal().selectPatchOnPedal (number);
        ASSERT_TRUE (listener.waitFor ("deviceEvent 7", before + 1));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
        ASSERT_EQ (sonx().editingPatchIndex.load(), (int)number);
    }

    std::unique_ptr<ConnectedController> cc;
    // Declared before the registration, so it is destroyed after it: even when the test ends early
    // the controller has no listener that is already gone.
    ResetCountingDelegate listener;
    std::unique_ptr<Registration> registration;
};

//==============================================================================
TEST_P (PatchRepliesThreaded, PatchInfoGivesTheLayoutOfThePatchMemory)
{
    ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;

    // The expected values come from the emulator's profile of the current kind, so the same checks
    // hold for pedals with different memory layouts.
    const auto& expected = profile().patchLayout;
    const auto& layout = sonx().patchLayout;
    EXPECT_EQ (layout.patchCount, expected.patchCount);
    EXPECT_EQ (layout.blockSize, expected.blockSize);
    EXPECT_EQ (layout.patchesPerBank, expected.patchesPerBank);
    EXPECT_EQ (layout.patchesPerRow, expected.patchesPerRow);
    EXPECT_EQ (layout.numberingMode, expected.numberingMode);
    EXPECT_EQ (layout.rowOffset, expected.row.offset);
    EXPECT_EQ (layout.columnOffset, expected.column.offset);
}

TEST_P (PatchRepliesThreaded, PatchInfoDigitBytesGiveDigitsAndStyles)
{
    struct Row
    {
        uint8_t mode, bankOffset;
        std::array<uint8_t, 4> bankDigitBytes;
        uint8_t wantOffset, wantDigits;
        uint32_t wantStyle;
    };

    // The number of non-zero digit bytes gives the width, and the first of them gives the style:
    // 0, 3, 1, 0 is two digits of style 2. In mode 3 the offset in the message is not used: both 0
    // and 9 end up as 1.
    const Row rows[] = {
        {3, 0, {0, 3, 1, 0}, 1, 2, 2}, // numbering mode 3 starts banks at 1; 3 maps to style 2
        {1, 0, {2, 0, 0, 0}, 0, 1, 3}, // 2 maps to style 3
        {1, 5, {7, 7, 7, 7}, 5, 4, 1}, // any other digit byte: style 1
        {3, 9, {0, 0, 0, 0}, 1, 0, 0}, // no digits
    };

    for (const auto& row : rows)
    {
        // Counts and sizes are 7-bit pairs, low byte first: 0, 4 is 4 * 128 = 512 bytes per block,
        // and 100, 0 is 100 patches. Mode, offset and the four digit bytes of the bank follow.
        std::vector<uint8_t> body{0x52, 0x00, 0x6E, 0x43, 100, 0, 0, 4, 50, 0, 10, 0, row.mode, row.bankOffset};
        body.insert (body.end(), row.bankDigitBytes.begin(), row.bankDigitBytes.end());
        body.insert (body.end(), {2, 3, 0, 0, 0, 7, 1, 1, 2, 0}); // row: offset 2, "3"; column: offset 7, "112"

        // The pedal's own answer is replaced, so digit bytes that no profile has can be tried
        // through the normal command path.
        auto command = runWithReplacedAnswer (*cc, ConnectedController::request (patchInfoCode), T::patchInfoRequest,
                                              sysEx (body));
        ASSERT_NE (command, nullptr) << cc->lastError;

        const auto& layout = sonx().patchLayout;
        EXPECT_EQ (layout.patchCount, 100);
        EXPECT_EQ (layout.blockSize, 512);
        EXPECT_EQ (layout.patchesPerBank, 50);
        EXPECT_EQ (layout.patchesPerRow, 10);
        EXPECT_EQ (layout.numberingMode, row.mode);
        EXPECT_EQ (layout.bankOffset, row.wantOffset) << "mode " << (int)row.mode;
        EXPECT_EQ (layout.bankDigits, row.wantDigits);
        EXPECT_EQ (layout.bankStyle, row.wantStyle);
        EXPECT_EQ (layout.rowOffset, 2);
        EXPECT_EQ (layout.rowDigits, 1);
        // The row's single digit byte 3 gives style 2, the same rule as for the bank. The column's
        // 1, 1, 2 gives style 1 and three digits, which shows that a later 2 does not change the
        // style.
        EXPECT_EQ (layout.rowStyle, 2u);
        EXPECT_EQ (layout.columnOffset, 7);
        EXPECT_EQ (layout.columnDigits, 3);
        EXPECT_EQ (layout.columnStyle, 1u);
    }
}

TEST_P (PatchRepliesThreaded, LoadsEveryPatchInNumberOrder)
{
    loadEverything();

    const auto count = profile().patchLayout.patchCount;
    // Checked before the loop, since it indexes the list by patch number.
    ASSERT_EQ (sonx().patches.size(), (size_t)count);

    for (uint32_t n = 0; n < count; ++n)
    {
        const auto& patch = sonx().patches[n];
        EXPECT_EQ (patch.number, n);
        EXPECT_EQ (patch.name, pedalPatchName (n)) << "patch " << n;

        // Collects the ids from the emulator's patch, one per unit and in unit order, because the
        // controller's list must agree in order as well as in content.
        const auto ids = pedal().withState (
            [n] (PedalResponder& r)
            {
                std::vector<uint32_t> out;
                const auto& p = r.patches.at (n);

                for (uint32_t s = 0; s < p.unitCount(); ++s)
                    out.push_back (p.effectId ((int)s));

                return out;
            });
        EXPECT_EQ (patch.effectIds, ids) << "patch " << n;
        // The raw block has to be kept, since renaming and writing a patch later work on it.
        EXPECT_NE (patch.rawBlock, nullptr);
    }
}

TEST_P (PatchRepliesThreaded, AReadThatDoesNotArriveIntactFailsWithoutAGapOrAShift)
{
    ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
    const auto& layout = sonx().patchLayout;
    uint32_t bank = 0, row = 0, column = 0;
    splitPatchNumber (layout, 3, &bank, &row, &column);

    // The pedal's reply to the read of patch 3, spoilt in one way per row.
    auto intact = pedal().withState ([] (PedalResponder& r) { return r.buildPatchData (3); });
    const std::vector<uint8_t> intactBody (intact.getSysExData(), intact.getSysExData() + intact.getSysExDataSize());
    auto badCrc = intactBody;
    // Flipping the lowest bit changes the check value and still leaves a valid 7-bit data byte, so
    // the message itself stays well formed.
    badCrc.back() ^= 0x01;
    // Header, the six number bytes and four more: the number can be read, but the data and its
    // check value are not there.
    const auto noCrc = std::vector<uint8_t> (intactBody.begin(), intactBody.begin() + 14);
    // Seven bytes end after the first half of the row, so fetching the number itself fails. This
    // takes the path where the handler throws, and so its log text differs from the other two.
    const auto cutShort = std::vector<uint8_t> (intactBody.begin(), intactBody.begin() + 7);

    struct Row
    {
        const char* what;
        std::vector<uint8_t> reply;
        const char* logged;
    };

    const Row rows[] = {
        {"a CRC that does not fit the block", badCrc, "did not arrive intact"},
        {"a block without its CRC", noCrc, "did not arrive intact"},
        {"a message cut inside the number parts", cutShort, "Error processing command Patch Load : "},
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        sonx().patches.clear();

        // Patches 0 to 2 are in place, so the failing read of 3 would be the one to append. A
        // wrong entry or a skipped number would show in the size and in the numbers checked below.
        for (uint32_t n = 0; n < 3; ++n)
            ASSERT_NE (runLoad (n), nullptr) << cc->lastError;

        LogCapture log;
        auto request = ConnectedController::request (patchLoadCode);
        auto bytes = numberBytes (layout, 3);
        std::copy (bytes.begin(), bytes.end(), request.fixedBytes.begin());

        EXPECT_EQ (runWithReplacedAnswer (*cc, request, T::patchLoadRequest, sysEx (r.reply)), nullptr);
        EXPECT_NE (cc->lastError.find ("Patch Load"), std::string::npos) << cc->lastError;
        // The size must still be three. A half-read entry here would push patch 3 to index 4 and
        // every later one along with it.
        EXPECT_EQ (sonx().patches.size(), 3u) << "the failed read added an entry";

        bool logged = false;
        for (const auto& line : log.lines())
            logged = logged || line.find (r.logged) != std::string::npos;
        EXPECT_TRUE (logged) << r.logged;

        // Read again, and on: every patch stands at its own number.
        for (uint32_t n = 3; n < 6; ++n)
            ASSERT_NE (runLoad (n), nullptr) << cc->lastError;

        ASSERT_EQ (sonx().patches.size(), 6u);

        for (uint32_t n = 0; n < 6; ++n)
        {
            EXPECT_EQ (sonx().patches[n].number, n);
            EXPECT_EQ (sonx().patches[n].name, pedalPatchName (n));
        }
    }
}

TEST_P (PatchRepliesThreaded, ACorruptedCrcFromThePedalFailsTheReadAndTheRetryFillsTheSameNumber)
{
    ASSERT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
    sonx().patches.clear();
    // The fault is set up to spoil the answer for patch 4 and no other, so the retry right after
    // it gets a good block.
    pedal().addFault (PedalFault::make (PedalFault::Kind::corruptCrc, T::patchLoadRequest, 0, 4, 1));

    for (uint32_t n = 0; n < 8; ++n)
    {
        // A failed read must be repeated before the loop goes on, because patches are appended in
        // number order.
        if (runLoad (n) == nullptr)
        {
            EXPECT_EQ (n, 4u) << cc->lastError;
            ASSERT_NE (runLoad (n), nullptr) << "the retry of patch " << n << ": " << cc->lastError;
        }
    }

    ASSERT_EQ (sonx().patches.size(), 8u);

    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ (sonx().patches[n].number, n);
}

//==============================================================================
TEST_P (PatchRepliesThreaded, BatchWriteSendsEveryMarkedPatchInOrderAndCountsThroughTheNumbers)
{
    loadEverything();
    const auto count = (uint32_t)sonx().patches.size();
    // Marked in the order 5, 2, but sent as 2, 5: the batch follows the patch numbers, not the
    // order of marking.
    renameAndMark (5, "Fifth");
    renameAndMark (2, "Second");
    pedal().setTranscriptEnabled (true);

    auto command = runWrite (true);
    ASSERT_NE (command, nullptr) << cc->lastError;

    EXPECT_EQ (sentSummary (pedal(), sonx().patchLayout),
               (std::vector<std::string>{"disable audio", "patch 2", "patch 5", "enable audio"}));
    // With 100 patches the numbers 0 to 99 are counted, and then 100, where no patch is found and
    // the batch ends: 101.
    EXPECT_EQ (command->tag, count + 1) << "the first missing number is tried and counted";
    // The marks have to go once the patches are written, or the second batch below would send both
    // again.
    EXPECT_FALSE (sonx().patches[2].moved);
    EXPECT_FALSE (sonx().patches[5].moved);
    EXPECT_EQ (pedalPatchName (2), "Second");
    EXPECT_EQ (pedalPatchName (5), "Fifth");
    // An unmarked patch between the two written ones keeps its name on the pedal.
    EXPECT_EQ (pedalPatchName (3), "Patch 3");
    EXPECT_TRUE (listener.waitFor ("patchesChanged"));
    EXPECT_TRUE (listener.waitFor ("effectListChanged")) << "the write follow-up recounts the effects' use";

    // Nothing marked: only the audio is switched off and on again.
    pedal().clearTranscript();
    // The audio messages frame the batch whatever is in it, and the count through the numbers is
    // the same as before.
    command = runWrite (true);
    ASSERT_NE (command, nullptr) << cc->lastError;
    EXPECT_EQ (sentSummary (pedal(), sonx().patchLayout), (std::vector<std::string>{"disable audio", "enable audio"}));
    EXPECT_EQ (command->tag, count + 1);
}

TEST_P (PatchRepliesThreaded, SingleWriteSendsThatPatchOnlyWhenItIsMarked)
{
    loadEverything();
    pedal().setTranscriptEnabled (true);

    struct Row
    {
        bool marked;
        std::vector<std::string> sent;
    };

    const Row rows[] = {
        {true, {"disable audio", "patch 4", "enable audio"}},
        {false, {"disable audio", "enable audio"}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.marked ? "marked" : "not marked");
        pedal().clearTranscript();
        // The helper always sets the mark, so the line after next puts it to what the row wants.
        // In the second row the controller's patch is renamed but not marked, and the pedal must
        // not get that name.
        renameAndMark (4, row.marked ? "Only four" : "Not sent");
        // Marked in both rows but never the one asked for. It must stay unsent and keep its mark,
        // which tells a single write from a batch.
        renameAndMark (6, "Not asked");
        sonx().patches[4].moved = row.marked;
        // Counted before the write, so the event of the first row cannot satisfy the wait of the
        // second.
        const auto before = listener.count ("patchesChanged");

        ASSERT_NE (runWrite (false, 4), nullptr) << cc->lastError;
        EXPECT_EQ (sentSummary (pedal(), sonx().patchLayout), row.sent);
        EXPECT_EQ (pedalPatchName (6), "Patch 6");
        EXPECT_TRUE (sonx().patches[6].moved);
        EXPECT_TRUE (listener.waitFor ("patchesChanged", before + 1)) << "the write follow-up runs in both cases";
    }

    // "Not sent" from the second row has not reached the pedal, so the name from the first row is
    // still there.
    EXPECT_EQ (pedalPatchName (4), "Only four");
}

TEST_P (PatchRepliesThreaded, AWriteThePedalRefusesFailsTheCommandAndSendsNoOtherPatch)
{
    loadEverything();

    // A write that went through leaves its body in the command's own request.
    renameAndMark (9, "Earlier");
    // This batch also clears the mark of patch 9, so the rows below have patch 2 as their one
    // marked patch.
    ASSERT_NE (runWrite (true), nullptr) << cc->lastError;
    ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
    pedal().setTranscriptEnabled (true);

    struct Row
    {
        const char* what;
        uint64_t code;
        int refusedTemplate;
        std::vector<std::string> sent;
    };

    // A refused opening message keeps the patch from being sent at all, and a refused patch ends
    // the sending. In both cases the closing message still goes out, so the pedal is not left with
    // its audio or its UI switched off.
    const Row rows[] = {
        {"the patch body refused", patchWriteCode, T::patchData, {"disable audio", "patch 2", "enable audio"}},
        {"\"Disable Audio\" refused", patchWriteCode, T::disableAudio, {"disable audio", "enable audio"}},
        {"\"Disable UI\" refused", importClipboardCode, T::disableUi, {"disable ui", "enable ui"}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        pedal().clearTranscript();
        // Marked before each row, so that there is a patch to send in all three and its absence
        // from the list means something.
        renameAndMark (2, "Refused");
        pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, row.refusedTemplate, 8));
        LogCapture log;

        if (row.code == patchWriteCode)
        {
            EXPECT_EQ (runWrite (true), nullptr);
        }
        else
        {
            EXPECT_EQ (cc->run (ConnectedController::request (importClipboardCode)), nullptr);
        }

        // (The state named in the text may already be the one the closing message's answer left.)
        const std::string name = row.code == patchWriteCode ? "Patch Write" : "Patch Import Clipboard";
        // Asks for the text at position 0, so it checks the start of the message and leaves the
        // rest, which can vary, alone.
        EXPECT_EQ (cc->lastError.rfind ("ERROR executing command : " + name + " - ", 0), 0u) << cc->lastError;
        EXPECT_FALSE (log.startingWith ("ERROR in command : ").empty());

        // The pedal is answered in full: the closing message goes out, and nothing else.
        EXPECT_TRUE (
            waitUntil ([&] { return sentSummary (pedal(), sonx().patchLayout).size() >= row.sent.size(); }, 2000));
        EXPECT_EQ (sentSummary (pedal(), sonx().patchLayout), row.sent);
        EXPECT_TRUE (waitUntil (
            [this] { return pedal().withState ([] (PedalResponder& r) { return r.audioEnabled && r.uiEnabled; }); },
            2000));
        // Neither name may have moved: the refused one did not arrive, and the body left from the
        // earlier batch was not sent in its place.
        EXPECT_EQ (pedalPatchName (2), "Patch 2");
        EXPECT_EQ (pedalPatchName (9), "Earlier");
        pedal().clearFaults();

        // The closing message's answer comes after the command failed; let it arrive (the
        // pedal has sent it once idle, and it is read before the next request's answer).
        EXPECT_TRUE (pedal().waitUntilIdle (2000));
        // A complete exchange after the failure shows that the late answer was not taken for the
        // answer to a new request.
        EXPECT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
    }
}

TEST_P (PatchRepliesThreaded, ClipboardImportWritesTheMarkedPatchAndAnnouncesBeforeItCompletes)
{
    loadEverything();
    pedal().setTranscriptEnabled (true);
    renameAndMark (1, "Imported");

    ASSERT_NE (cc->run (ConnectedController::request (importClipboardCode)), nullptr) << cc->lastError;

    // Announced on the MIDI input thread before the command completed: no wait needed.
    EXPECT_EQ (listener.count ("patchesChanged"), 1);
    EXPECT_EQ (sentSummary (pedal(), sonx().patchLayout),
               (std::vector<std::string>{"disable ui", "patch 1", "enable ui"}));
    EXPECT_EQ (pedalPatchName (1), "Imported");
    EXPECT_FALSE (sonx().patches[1].moved);

    // Nothing marked: no patch body goes out (not even the one of the last run).
    pedal().clearTranscript();
    ASSERT_NE (cc->run (ConnectedController::request (importClipboardCode)), nullptr) << cc->lastError;
    EXPECT_EQ (sentSummary (pedal(), sonx().patchLayout), (std::vector<std::string>{"disable ui", "enable ui"}));
    // The change is announced even when no patch was marked, so the count goes from one to two.
    EXPECT_EQ (listener.count ("patchesChanged"), 2);
}

//==============================================================================
TEST_P (PatchRepliesThreaded, EachWayOfSelectingMakesThePedalsPatchTheEditingPatch)
{
    loadEverything();
    // Bank and program bytes are worked out from this value instead of being fixed, because the
    // two kinds may have different layouts.
    const auto perRow = sonx().patchLayout.patchesPerRow;
    pedal().setTranscriptEnabled (true);

    struct Row
    {
        const char* way;
        uint32_t number;
    };

    const Row rows[] = {{"Patch Select Editor", 57}, {"Patch Get Selected", 33}, {"on the pedal", 14}};
    int selections = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.way);
        // Set to a real number before each selection, so the check for -1 shows that the selection
        // cleared it.
        sonx().preselectedPatch = 5;
        pedal().clearTranscript();
        const std::string way = row.way;

        if (way == "Patch Select Editor")
        {
            auto select = ConnectedController::request (selectEditorCode);
            select.argument = row.number;
            ASSERT_NE (cc->run (select), nullptr) << cc->lastError;

            // Only the channel messages: on the embedded kind the selection follow-up asks for
            // the edit buffer meanwhile.
            std::vector<std::vector<uint8_t>> sent;
            for (const auto& body : transcriptBodies (pedal(), true))
                if (!body.empty() && (body[0] == 0xB0 || body[0] == 0xC0))
                    sent.push_back (body);

            // Bank select in two halves, controller 0 for the high and 32 for the low 7 bits, then
            // the program change. The order matters, as the pedal applies the bank at the program
            // change. With ten per row, number 57 would be bank 5 and program 7.
            const std::vector<std::vector<uint8_t>> expected{
                {0xB0, 0x00, (uint8_t)((row.number / perRow) >> 7)},
                {0xB0, 0x20, (uint8_t)((row.number / perRow) & 0x7F)},
                {0xC0, (uint8_t)(row.number % perRow)},
            };
            EXPECT_EQ (sent, expected);
        }
        else if (way == "Patch Get Selected")
        {
            // Changes the emulator's state without a message, so the controller can learn of the
            // patch only through its question.
            pedal().withState ([&row] (PedalResponder& r) { r.selectedPatch = row.number; });
            ASSERT_NE (cc->run (ConnectedController::request (patchGetSelectedCode)), nullptr) << cc->lastError;
        }
        else
        {
            pedal().selectPatchOnPedal (row.number);
        }

        // The listener is not cleared between the rows, so events and resets are waited for by
        // running total.
        ++selections;
        ASSERT_TRUE (listener.waitFor ("deviceEvent 7", selections));
        EXPECT_EQ (sonx().editingPatchIndex.load(), (int)row.number);
        EXPECT_EQ (sonx().preselectedPatch.load(), -1);
        EXPECT_TRUE (listener.waitForResets (selections)) << "auto-save is off: edits are dropped";
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));

        // The interface kind takes the unedited copy itself; the embedded kind asks for the
        // pedal's edit buffer instead.
        if (GetParam() == PedalProfile::Kind::interface)
        {
            EXPECT_EQ (uneditedCopy().name, patchCopy (row.number).name);
        }
    }
}

TEST_P (PatchRepliesThreaded, ThePedalsSelectionsAreHeardOneAfterAnother)
{
    loadEverything();
    selectOnPedal (21);
    selectOnPedal (8);

    // The same patch again (with auto-save on, so nothing is reset): the unedited copy is taken
    // again at once, and no selection follow-up runs.
    EXPECT_TRUE (listener.waitForResets (2));
    sonx().settings.autoSave = true;
    // Emptied first, so the name "Patch 8" can only come from a copy taken after this point.
    clearUnedited();
    pedal().selectPatchOnPedal (8);
    ASSERT_TRUE (waitUntil ([this] { return uneditedCopy().name == "Patch 8"; }, 2000));
    ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
    // An event that must not come cannot be waited for, so a short pause gives a late one time to
    // show up in the counts.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (listener.count ("deviceEvent 7"), 2);
    EXPECT_EQ (listener.resets.load(), 2);
    EXPECT_EQ (sonx().editingPatchIndex.load(), 8);
    sonx().settings.autoSave = false;
}

TEST_P (PatchRepliesThreaded, SaveStoresTheEditBufferAndSelectsThatPatch)
{
    loadEverything();
    // The edit buffer holds patch 7 while the save goes to number 2, so the name shows where the
    // content came from and the number where it was stored.
    pedal().withState ([] (PedalResponder& r) { r.editBuffer = r.patches.at (7); });
    uint32_t bank = 0, row = 0, column = 0;
    splitPatchNumber (sonx().patchLayout, 2, &bank, &row, &column);

    auto command = cc->run (
        ConnectedController::withFixed (patchSaveCode, {(uint8_t)bank, (uint8_t)row, (uint8_t)column, 0, 0, 0}));
    ASSERT_NE (command, nullptr) << cc->lastError;

    // (On the embedded kind the selection's follow-up decodes the edit buffer into it meanwhile.)
    const auto saved = patchCopy (2);
    EXPECT_EQ (saved.name, "Patch 7") << "the saved block replaced the entry";
    EXPECT_EQ (saved.number, 2u);
    EXPECT_EQ (sonx().patches.size(), (size_t)profile().patchLayout.patchCount);
    EXPECT_EQ (sonx().editingPatchIndex.load(), 2);
    EXPECT_TRUE (listener.waitFor ("deviceEvent 7"));
}

TEST_P (PatchRepliesThreaded, DumpReplacesItsEntryAndAnnouncesByPageAndAutoSave)
{
    loadEverything();
    // Makes patch 4 the editing patch, so the dumps below are about the patch being edited.
    selectOnPedal (4);

    struct Row
    {
        bool editorShown, autoSave;
        bool wantEvent9, wantPatchesChanged;
    };

    // Event 9 follows the editor page alone. The change of the patch list is announced in each
    // case except with the editor shown and auto-save on.
    const Row rows[] = {
        {false, false, false, true},
        {true, false, true, true},
        {true, true, true, false},
        {false, true, false, true},
    };

    uint32_t source = 10;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string ("editor ") + (row.editorShown ? "shown" : "hidden") + ", auto-save " +
                      (row.autoSave ? "on" : "off"));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
        // Cleared after the follow-ups are done; a late event from the row before would otherwise
        // be counted here.
        listener.clear();
        sonx().inEditorPage = row.editorShown;
        sonx().settings.autoSave = row.autoSave;
        clearUnedited();
        // Each row uses another source, 11 to 14, so the name differs from the one the row before
        // left and a wait cannot pass on old content.
        ++source;
        pedal().withState ([source] (PedalResponder& r) { r.patches.at (4) = r.patches.at (source); });

        pedal().sendPatchDump (4);

        ASSERT_TRUE (waitUntil ([&] { return uneditedCopy().name == pedalPatchName (source); }, 2000))
            << "the dump is stored as the unedited copy";
        EXPECT_EQ (patchCopy (4).name, "Patch " + std::to_string (source));

        // Expected events are waited for first. The pause after them is for those that must not
        // come, and the counts then settle both.
        if (row.wantEvent9)
        {
            EXPECT_TRUE (listener.waitFor ("deviceEvent 9"));
        }

        if (row.wantPatchesChanged)
        {
            EXPECT_TRUE (listener.waitFor ("patchesChanged"));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (listener.count ("deviceEvent 9"), row.wantEvent9 ? 1 : 0);
        EXPECT_EQ (listener.count ("patchesChanged"), row.wantPatchesChanged ? 1 : 0);
    }

    // The controller outlives this test, so the settings go back to what the fixture starts from.
    sonx().inEditorPage = false;
    sonx().settings.autoSave = false;
}

TEST_P (PatchRepliesThreaded, DeleteEmptiesTheEntryAndABadCrcLeavesItAlone)
{
    loadEverything();
    const auto request = [this] (uint32_t number)
    {
        auto bytes = numberBytes (sonx().patchLayout, number);
        auto r = ConnectedController::request (patchDeleteCode);
        std::copy (bytes.begin(), bytes.end(), r.fixedBytes.begin());
        return r;
    };

    ASSERT_NE (cc->run (request (6)), nullptr) << cc->lastError;
    // The pedal's answer to a delete is the emptied block, which replaces the entry. The list does
    // not get shorter, as the count below shows.
    EXPECT_EQ (sonx().patches[6].name, "Empty");
    EXPECT_TRUE (listener.waitFor ("patchesChanged"));

    pedal().addFault (PedalFault::make (PedalFault::Kind::corruptCrc, T::patchDelete));
    EXPECT_EQ (cc->run (request (7)), nullptr);
    EXPECT_EQ (sonx().patches[7].name, "Patch 7") << "a block that did not arrive intact is not stored";
    EXPECT_EQ (sonx().patches.size(), (size_t)profile().patchLayout.patchCount);

    // An unasked dump with a bad CRC is dropped the same way.
    pedal().withState ([] (PedalResponder& r) { r.patches.at (8) = r.patches.at (12); });
    LogCapture log;
    auto spoilt = pedal().withState ([] (PedalResponder& r) { return r.buildPatchData (8, true); });
    pedal().sendRaw (spoilt);
    // There is no command to wait for with an unasked dump, so the log line is the sign that it
    // has been handled.
    ASSERT_TRUE (waitUntil ([&] { return !log.startingWith ("ERROR in command : Patch Dump").empty(); }, 2000));
    EXPECT_EQ (patchCopy (8).name, "Patch 8");
}

//==============================================================================
TEST_P (PatchRepliesThreaded, AReplyThatMakesTheHandlerThrowIsLoggedAndTheInputThreadGoesOn)
{
    loadEverything();
    LogCapture log;

    // The handler itself: a dump cut inside its number parts.
    Command dump (*sonx().getCommandManager().findCommand (patchDumpCode));
    const std::vector<uint8_t> cut{0x52, 0x00, 0x6E, 0x45, 0x00, 0x00, 0x01};
    // The match succeeds although the message is cut, so the missing bytes come to light later,
    // when the handler fetches the row number from byte 7.
    ASSERT_TRUE (dump.responses[0].matchAndCapture (cut.data(), cut.size()));
    // Puts the command in the state it has after its one response was read, which is what the
    // handler is given on the input thread.
    dump.responseCursor = 1;
    dump.state = CommandState::Completed;
    EXPECT_FALSE (sonx().patchCommandReceived (dump, true));
    EXPECT_FALSE (log.startingWith ("Error processing command Patch Dump : ERROR: Fetching").empty());
    // Must be true again even though the handler left through an exception, or the editing patch
    // would stay marked as half changed.
    EXPECT_TRUE (sonx().editingPatchConsistent.load());

    // The same from the pedal: the input thread survives and the next exchange works.
    log.take();
    pedal().sendRaw (sysEx (cut));
    ASSERT_TRUE (waitUntil ([&] { return !log.startingWith ("Error processing command Patch Dump").empty(); }, 2000));
    EXPECT_NE (cc->run (ConnectedController::request (patchInfoCode)), nullptr) << cc->lastError;
    EXPECT_NE (runLoad (3), nullptr) << cc->lastError;
    EXPECT_EQ (sonx().patches.size(), (size_t)profile().patchLayout.patchCount) << "the re-read replaced patch 3";
}

TEST_P (PatchRepliesThreaded, EveryCutOfAVariableLengthReplyIsReadWithinItsBytes)
{
    loadEverything();
    // Patch 3 is also the one in the messages, so the sweep goes through the code for the editing
    // patch as well.
    selectOnPedal (3);
    const auto count = sonx().patches.size();

    auto bodyOf = [] (const juce::MidiMessage& m)
    { return std::vector<uint8_t> (m.getSysExData(), m.getSysExData() + m.getSysExDataSize()); };

    auto patchData = bodyOf (pedal().withState ([] (PedalResponder& r) { return r.buildPatchData (3); }));
    auto editDump = bodyOf (pedal().withState ([] (PedalResponder& r) { return r.buildEditDump (1); }));
    std::vector<uint8_t> patchInfo{0x52, 0x00, 0x6E, 0x43};
    // Fills the 24 bytes that follow the header with small values. Read whole, they describe one
    // patch with none per row, a layout that cannot be used to split numbers.
    for (int i = 0; i < 24; ++i)
        patchInfo.push_back ((uint8_t)(i % 4 == 0 ? 1 : 0));

    struct Row
    {
        uint64_t code;
        size_t responseIndex;
        std::vector<uint8_t> message;
    };

    const Row rows[] = {
        {patchInfoCode, 0, patchInfo},
        {patchLoadCode, 0, patchData},
        {patchSaveCode, 0, patchData},
        {patchDumpCode, 0, patchData},
        {patchDeleteCode, 0, patchData},
        {0x6412, 0, editDump},
        {embedded() ? 0x26403u : 0x6403u, 0, editDump},
    };

    // While not connected the follow-ups refresh nothing, so the sweep stays quick.
    sonx().setState (DeviceState::Loading);
    // Kept because the cuts of the "Patch Info" reply can overwrite it, and the later rows need it
    // to turn the number parts into patch numbers.
    const auto layout = sonx().patchLayout;

    for (const auto& row : rows)
    {
        // Starts at the four header bytes and grows by one byte up to the whole message, so each
        // boundary between two fields is cut once.
        for (size_t length = 4; length <= row.message.size(); ++length)
        {
            Command command (*sonx().getCommandManager().findCommand (row.code));
            auto& reply = command.responses.at (row.responseIndex);

            // Lengths that the response pattern does not accept never get to the handler, so there
            // is nothing to test for them.
            if (!reply.matchAndCapture (row.message.data(), length))
                continue;

            command.responseCursor = (uint32_t)row.responseIndex + 1;
            command.state = CommandState::Completed;
            const bool handled = sonx().patchCommandReceived (command, true);

            // A cut message may be handled or refused, as long as its bytes are enough for what is
            // read. The full length has to succeed.
            EXPECT_TRUE (handled || length < row.message.size()) << "the whole message must read";
            EXPECT_TRUE (sonx().editingPatchConsistent.load());
            sonx().patchLayout = layout;
        }

        // Follow-ups of this row must end before the next row changes the layout and the patches
        // again.
        ASSERT_TRUE (sonx().waitForReplyFollowUps (3000));
    }

    // Back to connected before the test ends, because the fixture and the tests after this one
    // expect a working controller.
    sonx().setState (DeviceState::Connected);
    EXPECT_EQ (sonx().patches.size(), count) << "a cut read neither adds nor removes entries";
    EXPECT_EQ (sonx().patches[3].number, 3u);
}

// Runs each test of the fixture for both kinds and puts the kind into the test's name, so a
// failure shows which of the two it belongs to.
INSTANTIATE_TEST_SUITE_P (Kinds, PatchRepliesThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), pedalKindName);
} // namespace
