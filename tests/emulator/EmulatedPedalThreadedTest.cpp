// The emulated pedal driven through the transaction layer alone (command manager, MIDI manager,
// in-process ports), once per device kind.

#include "tests/emulator/EmulatorTestHost.h"

#include "emulator/EmulatedPedalStartup.h"

#include "device/Crc32.h"
#include "device/DebugLog.h"
#include "device/DevicePatch.h"
#include "device/PatchCodec.h"
#include "device/Timing.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
PedalProfile profileOf (PedalProfile::Kind kind)
{
    return PedalFixture::getDefault().profile (kind);
}

// Supplies the suffix of the generated test names, so a failure shows which kind of pedal it
// belongs to.
std::string kindName (const testing::TestParamInfo<PedalProfile::Kind>& info)
{
    return info.param == PedalProfile::Kind::embedded ? "Embedded" : "Interface";
}

// Two 7-bit groups, the low one first: the bytes 0x78 0x05 give 120 + 5 * 128 = 760. at() throws
// when a reply is too short, which fails the test instead of reading past the end.
uint32_t u16At (const std::vector<uint8_t>& b, size_t pos)
{
    return (uint32_t)(b.at (pos) | (b.at (pos + 1) << 7));
}

// Five 7-bit groups, low group first, carry a 32-bit number. The fifth group starts at bit 28, so
// only its lowest four bits find room in the result.
uint32_t u32At (const std::vector<uint8_t>& b, size_t pos)
{
    uint32_t v = 0;

    for (int i = 0; i < 5; ++i)
        v |= (uint32_t)b.at (pos + (size_t)i) << (7 * i);

    return v;
}

/** Unpacks the packed block of a patch data message body (52 00 6E 45 ...) and checks its CRC. */
juce::MemoryBlock unpackPatchData (const std::vector<uint8_t>& body, uint32_t blockSize, bool& crcOk)
{
    // The packed block lies between a 12-byte head and the five CRC bytes at the end. The body
    // must therefore be at least 17 bytes long, or the sizes wrap around.
    const size_t start = 12, end = body.size() - 5;
    juce::MemoryBlock block (blockSize, true);
    unpackSysEx7BitToSize (static_cast<uint8_t*> (block.getData()), body.data() + start, (uint32_t)(end - start),
                           blockSize);
    // The checksum covers the block after unpacking, so an error in the packed bytes and one in
    // the unpacking both show up here.
    crcOk = u32At (body, end) == crc32NoFinalXor (block.getData(), blockSize);
    return block;
}

/** Bytes that vary per run so that a transfer is not all one pattern. */
juce::MemoryBlock testFile (size_t size, uint32_t seed)
{
    juce::MemoryBlock data (size);
    auto* p = static_cast<uint8_t*> (data.getData());
    uint32_t x = seed;

    for (size_t i = 0; i < size; ++i)
    {
        // A linear congruential generator on wrapping 32-bit arithmetic. The top byte is taken
        // because the low bits of such a generator repeat after short periods. The same seed gives
        // the same bytes, which the transcript comparison relies on.
        x = x * 1664525u + 1013904223u;
        p[i] = (uint8_t)(x >> 24);
    }

    return data;
}

// Each test gets its own pedal and host, connected before the body runs. After the body the
// pedal's list of protocol errors must be empty, so every test also checks the conversation as a
// whole; a test that provokes an error clears the list itself.
class EmulatedPedalThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        host = std::make_unique<EmulatorTestHost> (profileOf (GetParam()));
        ASSERT_TRUE (host->connect()) << "the pedal's ports were not found by their names";
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when the host may not exist.
        if (host != nullptr && expectCleanProtocol)
        {
            auto errors = host->pedal().getProtocolErrors();
            EXPECT_TRUE (errors.empty()) << "protocol errors: " << (errors.empty() ? "" : errors.front());
        }

        host.reset();
    }

    EmulatedPedal& pedal() { return host->pedal(); }
    const PedalProfile& profile() { return host->profile(); }

    std::unique_ptr<EmulatorTestHost> host;
    bool expectCleanProtocol = true;
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Kinds, EmulatedPedalThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), kindName);

//==============================================================================
TEST_P (EmulatedPedalThreaded, IdentityExchangeGivesTheDeviceWordAndFirmwareOfTheKind)
{
    auto identity = host->run (EmulatorTestHost::withFixed (HostCode::identity, {0}));
    ASSERT_NE (identity, nullptr) << host->lastError;
    auto reply = EmulatorTestHost::reply (*identity, 0);
    ASSERT_EQ (reply.size(), 13u);

    uint32_t word = 0;
    // The word comes as four bytes, high byte first, each shifted by 8 and not by 7 as in u32At:
    // 6E 00 13 00 becomes 0x6E001300.
    for (size_t i = 5; i < 9; ++i)
        word = (word << 8) | reply[i];

    const uint32_t expectedWord = GetParam() == PedalProfile::Kind::embedded ? 0x6E001300u : 0x6E001000u;
    EXPECT_EQ (word, expectedWord);
    // Bytes 9 to 12 are the firmware version as plain characters, which with the nine bytes before
    // them explains the size of 13.
    EXPECT_EQ (std::string (reply.begin() + 9, reply.end()), profile().firmwareVersion);

    // The steps of the handshake that follow the identity, in its order, all answered.
    for (auto code : {HostCode::enterAsync, HostCode::enterSync})
    {
        auto c = host->run (EmulatorTestHost::request (code));
        ASSERT_NE (c, nullptr) << host->lastError;
        // Byte 4 of these replies is the result code; the fault test further down sets it to 13 at
        // the same place.
        EXPECT_EQ (EmulatorTestHost::reply (*c, 0)[4], 0) << "result code";
    }

    auto emulationRequest = EmulatorTestHost::request (HostCode::emulationModel);
    // A short time-out keeps the embedded run quick, since it always waits the full time here.
    emulationRequest.timeoutMs = 200; // the embedded kind does not answer
    auto emulation = host->run (emulationRequest);

    if (GetParam() == PedalProfile::Kind::interface)
    {
        ASSERT_NE (emulation, nullptr) << host->lastError;
        auto r = EmulatorTestHost::reply (*emulation, 0);
        // High byte first again, like the device word of the identity reply.
        uint32_t model = ((uint32_t)r[5] << 24) | ((uint32_t)r[6] << 16) | ((uint32_t)r[7] << 8) | r[8];
        EXPECT_EQ (model, profile().emulatedModel);
        EXPECT_NE (PedalFixture::getDefault().findModel (model), nullptr) << "the emulated model is a listed model";
    }
    else
    {
        EXPECT_EQ (emulation, nullptr) << "the embedded kind emulates no model";
        // Drops whatever the unanswered request left in the error list, so that TearDown judges
        // only the rest of the test.
        pedal().clearProtocolErrors();
    }

    // These need only complete. Their order follows the handshake, and a null result means a
    // time-out or an error, with the reason in lastError.
    for (auto code : {HostCode::fsInfoRead, HostCode::fsGetDescriptor, HostCode::fsSpace, HostCode::fxProductInfo,
                      HostCode::supportQmf, HostCode::supportPatch, HostCode::fxGlobalData, HostCode::patchGetSelected,
                      HostCode::enableAudio})
        EXPECT_NE (host->run (EmulatorTestHost::request (code)), nullptr) << std::hex << code << " " << host->lastError;

    // The command object still holds the reply from the loop above, so it can be read without a
    // second request.
    auto* support = host->manager().findCommand (HostCode::supportPatch);
    auto s = EmulatorTestHost::reply (*support, 0);
    // The five bytes from position 4 hold the generation mask in 7-bit groups; the last byte of
    // the reply is the revision.
    EXPECT_EQ (u32At (s, 4), profile().patchSupport.generationMask) << "the capability word";
    EXPECT_EQ (s.back(), profile().patchSupport.revision);

    auto* space = host->manager().findCommand (HostCode::fsSpace);
    EXPECT_EQ (space->state.load(), CommandState::Completed);
}

TEST_P (EmulatedPedalThreaded, PatchLoadOfEverySlotDecodesToTheStoredBlock)
{
    auto info = host->run (EmulatorTestHost::request (HostCode::patchInfo));
    ASSERT_NE (info, nullptr) << host->lastError;
    auto r = EmulatorTestHost::reply (*info, 0);
    ASSERT_EQ (r.size(), 4u + 24u);

    // Wire order: count, block size, then the two divisors of the patch number.
    const auto count = u16At (r, 4), blockSize = u16At (r, 6), perBank = u16At (r, 8), perRow = u16At (r, 10);
    EXPECT_EQ (count, profile().patchLayout.patchCount);
    // Both divisors come from the pedal and are divided by below, so a zero has to stop the test
    // here.
    ASSERT_GT (perBank, 0u);
    ASSERT_GT (perRow, 0u);

    for (uint32_t p = 0; p < count; ++p)
    {
        // Splits the number into three parts. With 100 patches per bank and 10 per row, patch 123
        // would be bank 1, row 2, column 3.
        const auto bank = p / perBank, row = (p % perBank) / perRow, column = (p % perBank) % perRow;
        // Each part travels as two 7-bit bytes, low byte first, so the request has six bytes in
        // all.
        auto load = EmulatorTestHost::withFixed (
            HostCode::patchLoad, {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7), (uint8_t)(row & 0x7F),
                                  (uint8_t)(row >> 7), (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)});
        auto c = host->run (load);
        ASSERT_NE (c, nullptr) << "patch " << p << ": " << host->lastError;
        auto data = EmulatorTestHost::reply (*c, 0);

        // Positions 6 and 8 of the reply hold row and column. Put together with the bank they must
        // give back p, which shows that the pedal answered for the patch that was asked for.
        EXPECT_EQ (bank * perBank + u16At (data, 6) * perRow + u16At (data, 8), p) << "the number parts of the reply";
        EXPECT_EQ (u16At (data, 10), blockSize);

        bool crcOk = false;
        auto block = unpackPatchData (data, blockSize, crcOk);
        EXPECT_TRUE (crcOk) << "patch " << p;

        DevicePatch decoded;
        ASSERT_TRUE (parsePatchBlock (block, decoded)) << "patch " << p;
        // withState runs the function on the pedal's own state and passes its result on. The block
        // is returned by value, so the comparison below works on a copy.
        auto stored = pedal().withState ([p] (PedalResponder& s) { return s.patches[p].getBlock(); });
        ASSERT_NE (decoded.rawBlock, nullptr);
        // Compares the parser's raw block and not the unpacked buffer: the buffer is always
        // blockSize long, while a stored block may be shorter.
        EXPECT_EQ (*decoded.rawBlock, stored) << "patch " << p;
        EXPECT_EQ (decoded.unitCount, (uint32_t)profile().effectSlots);
        EXPECT_EQ (decoded.effectIds.size(), (size_t)profile().effectSlots);
    }

    // Equality rules out silent retries: a request that was repeated after a lost answer would
    // raise the count.
    EXPECT_EQ (pedal().countReceived (T::patchLoadRequest), (int)count) << "one request per patch, no repeats";
}

TEST_P (EmulatedPedalThreaded, FileReadOfSeveralChunksGivesTheFileBack)
{
    // The sizes sit at the chunk limit: 760 bytes fill exactly one chunk, 761 need a second one
    // for a single byte, and 5000 take seven.
    for (size_t size : {(size_t)760, (size_t)761, (size_t)5000})
    {
        auto content = testFile (size, (uint32_t)size);
        pedal().withState ([&] (PedalResponder& s) { s.fileSystem.putFile ("BIG.BIN", content); });
        // Putting the counters to zero just before the read makes the exact message count below
        // possible.
        pedal().resetTraffic();

        auto read = host->readFile ("BIG.BIN");
        ASSERT_TRUE (read.has_value()) << size << ": " << host->lastError;
        EXPECT_EQ (*read, content) << size;

        // Find: 3 messages; read: open, ack, then per chunk read and ack, then ack and close.
        const auto chunks = (size + 759) / 760;
        // For 760 bytes this is 3 + 2 + 2 + 2 = 9 messages, for 761 bytes 11 and for 5000 bytes
        // 21.
        EXPECT_EQ (pedal().getTraffic().messagesToPedal, 3u + 2u + 2u * chunks + 2u) << size;
        EXPECT_EQ (pedal().countReceived (T::fsReadRequest), (int)chunks) << size;
        // countReceived() adds up over the whole test, so the counts are cleared for the next size
        // to start from zero.
        pedal().withState ([] (PedalResponder& s) { s.receivedCounts.clear(); });
    }

    // This file is not put there by the test. Its content must equal the list built from the
    // profile's installed effects.
    auto list = host->readFile ("FLST_SEQ.QT2");
    ASSERT_TRUE (list.has_value()) << host->lastError;
    EXPECT_EQ (*list, PedalResponder::buildEffectList (profile().effects));
}

TEST_P (EmulatedPedalThreaded, FileWriteOfSeveralChunksStoresTheFile)
{
    // One byte and 760 bytes each take one chunk and 5 messages; 4000 bytes take six chunks and 15
    // messages.
    for (size_t size : {(size_t)1, (size_t)760, (size_t)4000})
    {
        auto content = testFile (size, 7u + (uint32_t)size);
        // Remembered so that the end of the loop can show that deleting the file gives all its
        // space back.
        auto freeBefore = pedal().withState ([] (PedalResponder& s) { return s.fileSystem.freeSpace(); });
        pedal().resetTraffic();

        ASSERT_EQ (host->writeFile ("NEW.QM2", content), CommandState::Completed) << size << ": " << host->lastError;

        auto stored = pedal().withState ([] (PedalResponder& s) { return s.fileSystem.getFile ("NEW.QM2"); });
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (*stored, content) << size;
        // A handle still open here would mean that the close message was lost or not acted on.
        EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.fileSystem.openHandleCount(); }), 0);

        // Open and ack, one chunk and one ack per 760 bytes, close.
        const auto chunks = (size + 759) / 760;
        EXPECT_EQ (pedal().getTraffic().messagesToPedal, 2u + 2u * chunks + 1u) << size;

        pedal().withState ([] (PedalResponder& s) { s.fileSystem.unlink ("NEW.QM2"); });
        EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.fileSystem.freeSpace(); }), freeBefore);
    }
}

TEST_P (EmulatedPedalThreaded, DiskFullWriteFailsAndLeavesNoFile)
{
    auto freeSpace = pedal().withState ([] (PedalResponder& s) { return s.fileSystem.freeSpace(); });

    // Fill the pedal up to 1000 bytes below its capacity, then write 3 chunks.
    pedal().withState ([&] (PedalResponder& s)
                       { s.fileSystem.putFile ("FILLER.BIN", juce::MemoryBlock (freeSpace - 1000, true)); });

    // The 2000 bytes go out as 760, 760 and 480. The first chunk fits into the 1000 bytes left,
    // the second brings the total to 1520 and cannot be stored.
    EXPECT_EQ (host->writeFile ("TOOBIG.QM2", testFile (2000, 3)), CommandState::Error);
    // The error state alone does not tell the cause, so the host records separately that the pedal
    // reported a full disk.
    EXPECT_TRUE (host->lastWriteHitDiskFull());
    EXPECT_FALSE (
        pedal().withState ([] (PedalResponder& s) { return s.fileSystem.getFile ("TOOBIG.QM2").has_value(); }));
    EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.fileSystem.openHandleCount(); }), 0)
        << "the host still closed the file";
    // One close in all: the host must close after the failed write, but not twice.
    EXPECT_EQ (pedal().countReceived (T::fsClose), 1);

    // The same failure injected on the second chunk of a write that would fit.
    pedal().withState ([] (PedalResponder& s) { s.fileSystem.unlink ("FILLER.BIN"); });
    // The status -4 is what the host takes for a full disk, as the check below shows. The final 1
    // lets one chunk pass before the fault strikes.
    pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4, 1));
    EXPECT_EQ (host->writeFile ("FAULT.QM2", testFile (2000, 4)), CommandState::Error);
    EXPECT_TRUE (host->lastWriteHitDiskFull());
    EXPECT_FALSE (
        pedal().withState ([] (PedalResponder& s) { return s.fileSystem.getFile ("FAULT.QM2").has_value(); }));

    // And the pedal is usable afterwards.
    EXPECT_EQ (host->writeFile ("AFTER.QM2", testFile (100, 5)), CommandState::Completed) << host->lastError;
}

TEST_P (EmulatedPedalThreaded, SilentPedalTimesOutAndTheQueueMovesOn)
{
    // The pedal receives this one request but sends nothing back.
    pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, T::patchInfoRequest));

    auto slow = EmulatorTestHost::request (HostCode::patchInfo);
    slow.timeoutMs = 200;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (host->run (slow), nullptr);
    // The error text has to name the command that timed out, so a failure can be traced to it.
    EXPECT_NE (host->lastError.find ("Patch Info"), std::string::npos) << host->lastError;
    // A lower bound only: the host must not give up early, while a busy machine may take longer.
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (200));

    // The fault was for one request: the next is answered.
    EXPECT_NE (host->run (EmulatorTestHost::request (HostCode::patchInfo)), nullptr) << host->lastError;
    // The silent request counts as well, since it reached the pedal; together with the answered
    // one that makes two.
    EXPECT_EQ (pedal().countReceived (T::patchInfoRequest), 2);
}

TEST_P (EmulatedPedalThreaded, PortsVanishingMidTransferFailTheTransferAndComeBack)
{
    // 4000 bytes need six chunks, so the second chunk request lies well inside the transfer.
    auto content = testFile (4000, 11);
    pedal().withState ([&] (PedalResponder& s) { s.fileSystem.putFile ("MID.BIN", content); });

    // Find takes 3 messages, the read's open and ack 2 more: vanish at the second chunk request.
    pedal().addFault (PedalFault::vanishAt (2, T::fsReadRequest));
    // The 300 ms limit keeps the wait short, because no answer can arrive once the ports are gone.
    EXPECT_FALSE (host->readFile ("MID.BIN", 300).has_value());
    EXPECT_FALSE (pedal().isPlugged());
    EXPECT_FALSE (host->midiManager().isDevicePresent());

    // The host lets go of the old link before the pedal is plugged in again, so connect() starts
    // from a closed manager.
    host->midiManager().close();
    pedal().plug();
    ASSERT_TRUE (host->connect());
    // The broken read never got as far as its close message, so without this clean-up its handle
    // would stay open for good.
    EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.fileSystem.openHandleCount(); }), 0)
        << "the pedal forgets the handles of the vanished link";

    auto again = host->readFile ("MID.BIN");
    ASSERT_TRUE (again.has_value()) << host->lastError;
    EXPECT_EQ (*again, content);
}

TEST_P (EmulatedPedalThreaded, ParameterEditsReachTheEditBufferAndComeBackAsNotices)
{
    // A non-zero index selects the second variant of the parameter commands. Request, type change
    // and notice all have to come from the same variant; another test shows that the pedal objects
    // to the wrong one.
    const bool second = profile().capabilityIndex() != 0;
    const auto editCode = second ? HostCode::paramEdit2 : HostCode::paramEdit;
    const auto typeCode = second ? HostCode::paramTypeChange2 : HostCode::paramTypeChange;
    const std::string notice = second ? "Patch Param Change 2 Listen" : "Patch Param Change Listen";

    // Find a unit of the edit buffer that holds an effect with a parameter.
    auto [unit, max] = pedal().withState (
        [] (PedalResponder& s)
        {
            // Takes the first unit whose effect has at least one parameter and returns it with
            // that parameter's maximum, a value sure to be in range.
            for (int u = 0; u < s.getProfile().effectSlots; ++u)
                if (auto* e = s.getProfile().findEffect (s.editBuffer.effectId (u));
                    e != nullptr && e->paramCount() > 0)
                    return std::make_pair (u, e->paramMax[0]);

            // No unit qualifies; the ASSERT on the unit number then stops the test.
            return std::make_pair (-1, 0u);
        });
    ASSERT_GE (unit, 0);

    // A knob turn: "Patch Param Edit" completes when sent; the pedal reports the change.
    auto* edit = host->manager().findCommand (editCode);
    // Starts from empty arguments so that nothing from an earlier run of the same command object
    // is sent along.
    edit->args = CommandArguments();
    // The second byte is the unit and the third the parameter index, where 2 is the first
    // parameter, just as in the unit's record.
    edit->args.bytes = {0xFF, (uint8_t)unit, 2, 0, 0};
    edit->args.value = max;
    auto r = EmulatorTestHost::request (editCode);
    // Without this, run() would clear the arguments that were just filled in by hand.
    r.resetArguments = false;
    ASSERT_NE (host->run (r), nullptr) << host->lastError;
    ASSERT_TRUE (host->waitForListener (notice, 1));

    auto ev = host->listenerEvents().back();
    // The notice repeats the edit: unit in byte 6, parameter index in byte 7 and the value in five
    // 7-bit groups from byte 8.
    EXPECT_EQ (ev.body[6], unit);
    EXPECT_EQ (ev.body[7], 2);
    EXPECT_EQ (u32At (ev.body, 8), max);
    // The edit counts as complete once it is sent, so the pedal must have finished its work before
    // its state is read.
    ASSERT_TRUE (pedal().waitUntilIdle (1000));
    // The capture is written as unit = unit because a structured binding cannot be captured by its
    // plain name before C++20.
    EXPECT_EQ (pedal().withState ([unit = unit] (PedalResponder& s) { return s.editBuffer.record (unit)[2]; }), max);

    // A type change answers with the edit dump, which completes the command.
    auto* type = host->manager().findCommand (typeCode);
    // Same pattern as the edit above: fill the arguments by hand, then tell run() to keep them.
    type->args = CommandArguments();
    type->args.bytes = {0, (uint8_t)unit, 1, 0, 0};
    type->args.flag = true;
    type->args.value = 0; // empty the slot
    auto t = EmulatorTestHost::request (typeCode);
    t.resetArguments = false;
    auto changed = host->run (t);
    ASSERT_NE (changed, nullptr) << host->lastError;

    auto dump = EmulatorTestHost::reply (*changed, 0);
    juce::MemoryBlock block (profile().patchLayout.blockSize, true);
    // The packed block starts at byte 8 in this dump and not at 12, so unpackPatchData does not
    // fit. The 13 taken off are those 8 bytes and the 5 at the end.
    unpackSysEx7BitToSize (static_cast<uint8_t*> (block.getData()), dump.data() + 8, (uint32_t)dump.size() - 13,
                           profile().patchLayout.blockSize);
    DevicePatch decoded;
    ASSERT_TRUE (parsePatchBlock (block, decoded));
    EXPECT_EQ (decoded.effectIds[(size_t)unit], 0u);
    EXPECT_EQ (dump[5], 0) << "a modified edit buffer is not the stored patch";
}

TEST_P (EmulatedPedalThreaded, WrongParameterVariantIsAProtocolError)
{
    const bool second = profile().capabilityIndex() != 0;
    // The choice is turned round on purpose: a pedal of the second variant gets the first
    // variant's command, and the other way about.
    auto wrong = EmulatorTestHost::request (second ? HostCode::paramFsw : HostCode::paramFsw2);
    wrong.fixedBytes = parameterBytes (profile().globalUnit(), 2, 120);
    // The command still completes on the host's side, so the objection can be seen only in the
    // pedal's own error list.
    ASSERT_NE (host->run (wrong), nullptr);
    // The list is filled when the pedal handles the message, which can be after run() has
    // returned.
    ASSERT_TRUE (pedal().waitUntilIdle (1000));

    auto errors = pedal().getProtocolErrors();
    ASSERT_EQ (errors.size(), 1u);
    EXPECT_NE (errors[0].find ("variant"), std::string::npos) << errors[0];
    // The one expected error has been checked; left in the list it would make TearDown fail.
    pedal().clearProtocolErrors();
}

TEST_P (EmulatedPedalThreaded, UnsolicitedMessagesReachTheirListeners)
{
    // Pairs an action on the pedal with the name of the host listener that has to report it.
    struct Case
    {
        std::function<void (EmulatedPedal&)> send;
        std::string listener;
    };

    const bool second = profile().capabilityIndex() != 0;
    // Actions with two directions, such as entering and leaving the tuner, stand next to each
    // other, so the pedal is back in its normal state afterwards. The two tuner readings differ in
    // the first number, 40 and 41, and reach different listeners.
    const std::vector<Case> cases{
        {[&] (EmulatedPedal& p) { p.changeOnPedal (profile().globalUnit(), 2, 133); },
         second ? "Patch Param Change 2 Listen" : "Patch Param Change Listen"},
        {[] (EmulatedPedal& p) { p.selectPatchOnPedal (7); }, "Patch Selection Listen"},
        {[] (EmulatedPedal& p) { p.sendEditBufferDump (1); }, "Patch Change Listen"},
        {[] (EmulatedPedal& p) { p.sendPatchDump (3); }, "Patch Dump"},
        {[] (EmulatedPedal& p) { p.sendTunerReading (40, 64); }, "Tuner Data LSB"},
        {[] (EmulatedPedal& p) { p.sendTunerReading (41, 70); }, "Tuner Data MSB"},
        {[] (EmulatedPedal& p) { p.setTunerOnPedal (true); }, "Enter Tuner Listener"},
        {[] (EmulatedPedal& p) { p.setTunerOnPedal (false); }, "Leave Tuner Listener"},
        {[] (EmulatedPedal& p) { p.setTapModeOnPedal (true); }, "Enter Tap Mode"},
        {[] (EmulatedPedal& p) { p.setTapModeOnPedal (false); }, "Exit Tap Mode"},
        {[] (EmulatedPedal& p) { p.preselectPatch (12); }, "Preselect Patch"},
        {[] (EmulatedPedal& p) { p.requestEffectParamScan(); }, "Scan All Efx Prm Info Listener"},
        {[] (EmulatedPedal& p) { p.setUiLockedOnPedal (true); }, "Disable UI Listener"},
        {[] (EmulatedPedal& p) { p.setUiLockedOnPedal (false); }, "Enable UI Listener"},
        {[] (EmulatedPedal& p) { p.setAsyncModeOnPedal (true); }, "Enter Async mode Listener"},
        {[] (EmulatedPedal& p) { p.setAsyncModeOnPedal (false); }, "Exit Async mode Listener"},
        {[] (EmulatedPedal& p) {
             p.sendRhythmLooperInfo ({1, 2, 3, 4, 5}, 6, 700, 8);
         },
         "Rhythm Looper Info"},
        {[] (EmulatedPedal& p) { p.requestPowerDown(); }, "HW Powerdown Listener"},
        {[] (EmulatedPedal& p) { p.sendReconnect(); }, "Reconnect Hw"},
        {[] (EmulatedPedal& p) { p.sendRespondence (0); }, "Respondence"},
    };

    for (auto& c : cases)
    {
        auto before = host->listenerEvents().size();
        c.send (pedal());
        ASSERT_TRUE (host->waitForListener (c.listener, 1)) << c.listener;
        // First the pedal must have sent everything, then the ports must have delivered it. Only
        // after both is the event count complete, and the next case cannot mix with this one.
        ASSERT_TRUE (pedal().waitUntilIdle (1000));
        ASSERT_TRUE (host->portSet().waitUntilDelivered (1000));
        EXPECT_GE (host->listenerEvents().size(), before + 1) << c.listener;
    }

    auto events = host->listenerEvents();
    // Searches by name because the cases after the selection have added their own events behind
    // it.
    auto selection = std::find_if (events.begin(), events.end(),
                                   [] (const ListenerEvent& e) { return e.listener == "Patch Selection Listen"; });
    ASSERT_NE (selection, events.end());
    EXPECT_EQ (selection->number, 7u) << "bank select and program change carry the patch number";
    // A selection made on the pedal changes the pedal's state as well as telling the host.
    EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.selectedPatch; }), 7u);

    // MIDI clock is ignored by the host and does not disturb a command in flight.
    pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::patchInfoRequest, 50));
    auto info = EmulatorTestHost::request (HostCode::patchInfo);
    // Five clock messages, about 5 ms apart, fall into the 50 ms by which the answer is delayed,
    // so they arrive while the command is waiting.
    std::thread clock (
        [this]
        {
            for (int i = 0; i < 5; ++i)
            {
                pedal().sendMidiClock();
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    // An EXPECT and not an ASSERT, so that a failure still reaches the join; destroying a running
    // std::thread would end the program.
    EXPECT_NE (host->run (info), nullptr) << host->lastError;
    clock.join();
}

TEST_P (EmulatedPedalThreaded, PatchSelectionWriteAndSaveUseTheSameNumbers)
{
    // A number near the end of the memory, where a wrong split into bank and program would show
    // more easily than near zero.
    const uint32_t target = profile().patchLayout.patchCount - 3;

    // Select by bank select and program change; the echo selects the same number.
    auto select = EmulatorTestHost::request (HostCode::patchSelectEditor);
    select.argument = target;
    auto echo = host->run (select);
    ASSERT_NE (echo, nullptr) << host->lastError;
    auto perRow = profile().patchLayout.patchesPerRow;
    // The echo is three messages: two bank select messages with their value in byte 2, then a
    // program change with its number in byte 1.
    auto msb = EmulatorTestHost::reply (*echo, 0)[2], lsb = EmulatorTestHost::reply (*echo, 1)[2];
    auto program = EmulatorTestHost::reply (*echo, 2)[1];
    // Bank select counts rows here, not banks of the patch display. With 10 patches per row, patch
    // 47 would be bank select 4 and program 7.
    EXPECT_EQ (perRow * (msb * 128u + lsb) + program, target);
    EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.selectedPatch; }), target);

    // Write another patch's block to the target: stored there, and the edit buffer follows.
    auto block = pedal().withState ([] (PedalResponder& s) { return s.patches[1].getBlock(); });
    // Patch 1 serves as the source because it is already a valid block, and the target is the
    // patch selected above.
    ASSERT_NE (host->writePatch (target, block), nullptr) << host->lastError;
    EXPECT_EQ (pedal().withState ([target] (PedalResponder& s) { return s.patches[target].getBlock(); }), block);
    EXPECT_EQ (pedal().withState ([] (PedalResponder& s) { return s.editBuffer.getBlock(); }), block);
    // Writing a patch switches the audio off and on again, once each; a missing second message
    // would leave the pedal mute.
    EXPECT_EQ (pedal().countReceived (T::disableAudio), 1);
    EXPECT_EQ (pedal().countReceived (T::enableAudio), 1);

    // Rename on the pedal's name unit, save to patch 2 (bank, row, column), read it back.
    auto nameCode = profile().capabilityIndex() != 0 ? HostCode::paramScroll2 : HostCode::paramScroll;
    auto rename = EmulatorTestHost::request (nameCode);
    // On the name unit the parameter index is the position in the name and the value is the
    // character, so this makes the first letter a Z in the edit buffer.
    rename.fixedBytes = parameterBytes (profile().nameUnit(), 0, 'Z');
    ASSERT_NE (host->run (rename), nullptr) << host->lastError;

    auto parts = host->splitNumber (2);
    // Saving takes each part as a single byte, unlike loading, which takes two bytes per part.
    auto save =
        EmulatorTestHost::withFixed (HostCode::patchSave, {(uint8_t)parts[0], (uint8_t)parts[1], (uint8_t)parts[2]});
    auto saved = host->run (save);
    ASSERT_NE (saved, nullptr) << host->lastError;
    // The saved answer has another message in front, so the bank select and program change echo
    // starts at reply 1 instead of 0.
    EXPECT_EQ (perRow * (EmulatorTestHost::reply (*saved, 1)[2] * 128u + EmulatorTestHost::reply (*saved, 2)[2]) +
                   EmulatorTestHost::reply (*saved, 3)[1],
               2u);

    // The high byte of each part is zero because the parts of patch 2 are all small.
    auto load = EmulatorTestHost::withFixed (HostCode::patchLoad,
                                             {(uint8_t)parts[0], 0, (uint8_t)parts[1], 0, (uint8_t)parts[2], 0});
    auto loaded = host->run (load);
    ASSERT_NE (loaded, nullptr) << host->lastError;
    bool crcOk = false;
    DevicePatch decoded;
    ASSERT_TRUE (parsePatchBlock (
        unpackPatchData (EmulatorTestHost::reply (*loaded, 0), profile().patchLayout.blockSize, crcOk), decoded));
    EXPECT_TRUE (crcOk);
    // Reading the patch back from the pedal shows that the renamed edit buffer was stored, not
    // just changed in place.
    EXPECT_EQ (decoded.name.substr (0, 1), "Z");
}

TEST_P (EmulatedPedalThreaded, InjectedFaultsShapeTheAnswers)
{
    // A given result code.
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::enterSyncMode, 13));
    // A result code other than zero does not fail the command. The transaction completes and the
    // caller has to look at byte 4.
    auto sync = host->run (EmulatorTestHost::request (HostCode::enterSync));
    ASSERT_NE (sync, nullptr);
    EXPECT_EQ (EmulatorTestHost::reply (*sync, 0)[4], 13);

    // A corrupted CRC in patch data.
    pedal().addFault (PedalFault::make (PedalFault::Kind::corruptCrc, T::patchLoadRequest));
    // The load completes in spite of the wrong checksum, so checking the CRC is left to whoever
    // unpacks the data.
    auto bad = host->run (EmulatorTestHost::withFixed (HostCode::patchLoad, {0, 0, 0, 0, 0, 0}));
    ASSERT_NE (bad, nullptr);
    // Starts as true, so the false expected below can come only from the check itself.
    bool crcOk = true;
    unpackPatchData (EmulatorTestHost::reply (*bad, 0), profile().patchLayout.blockSize, crcOk);
    EXPECT_FALSE (crcOk);

    // A reply delayed past the time-out: the request times out, the late reply is claimed by no
    // one, and the next request gets its own answer.
    pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::versionRequest, 150));
    auto late = EmulatorTestHost::request (HostCode::versionRequest);
    // 50 ms is well under the 150 ms delay, so the answer arrives after the host has given up and
    // may meet the next request.
    late.timeoutMs = 50;
    EXPECT_EQ (host->run (late), nullptr);
    auto next = host->run (EmulatorTestHost::request (HostCode::patchInfo));
    ASSERT_NE (next, nullptr) << host->lastError;
    // Byte 3 tells the patch information answer from the late version answer.
    EXPECT_EQ (EmulatorTestHost::reply (*next, 0)[3], 0x43);

    // A slow reply over several messages, with stray System Exclusive before and after it:
    // one request, one complete answer.
    pedal().resetTraffic();
    // The three faults act on the same request together: the pause falls between the parts of the
    // answer, and the stray messages stand around it.
    pedal().addFault (PedalFault::make (PedalFault::Kind::slowReply, T::patchGetSelected, 20));
    pedal().addFault (PedalFault::make (PedalFault::Kind::strayBefore, T::patchGetSelected));
    pedal().addFault (PedalFault::make (PedalFault::Kind::strayAfter, T::patchGetSelected));
    auto selected = host->run (EmulatorTestHost::request (HostCode::patchGetSelected));
    ASSERT_NE (selected, nullptr) << host->lastError;
    // The strays must be neither taken for the answer nor cause the request to be sent again.
    EXPECT_EQ (pedal().countReceived (T::patchGetSelected), 1);
    ASSERT_TRUE (pedal().waitUntilIdle (1000));
    EXPECT_EQ (pedal().getTraffic().messagesFromPedal, 5u) << "stray, three messages, stray";
}

TEST_P (EmulatedPedalThreaded, SameScriptGivesTheSameMessages)
{
    // Runs the same steps on any connected host and returns all messages in both directions. It
    // covers plain requests, file transfers and a change made on the pedal.
    auto script = [] (EmulatorTestHost& h)
    {
        // Switched on after connecting, so both transcripts begin at the same point.
        h.pedal().setTranscriptEnabled (true);
        h.run (EmulatorTestHost::withFixed (HostCode::identity, {0}));
        h.run (EmulatorTestHost::request (HostCode::patchInfo));
        h.run (EmulatorTestHost::withFixed (HostCode::patchLoad, {0, 0, 1, 0, 1, 0}));
        h.readFile ("FLST_SEQ.QT2");
        h.writeFile ("SAME.QM2", testFile (1800, 9));
        h.run (EmulatorTestHost::request (HostCode::fxParamInfo));
        h.run (EmulatorTestHost::request (HostCode::fxGlobalData));
        h.pedal().changeOnPedal (h.profile().globalUnit(), 2, 99);
        h.waitForListener (
            h.profile().capabilityIndex() != 0 ? "Patch Param Change 2 Listen" : "Patch Param Change Listen", 1);
        // The last messages must be through before the transcript is copied, or its length would
        // depend on timing.
        h.pedal().waitUntilIdle (1000);
        return h.pedal().getTranscript();
    };

    auto first = script (*host);
    // A second pedal with fresh state. The first has already been changed by the script and could
    // not give the same run again.
    EmulatorTestHost other (profileOf (GetParam()));
    ASSERT_TRUE (other.connect());
    auto second = script (other);

    // Stops on different lengths, which also keeps the index in the loop below within both lists.
    ASSERT_EQ (first.size(), second.size());

    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ (first[i].toPedal, second[i].toPedal) << i;
        EXPECT_EQ (first[i].bytes, second[i].bytes) << i;
    }

    // TearDown looks only at the fixture's own pedal, so this one is checked here.
    EXPECT_TRUE (other.pedal().getProtocolErrors().empty());
}

TEST_P (EmulatedPedalThreaded, EffectParameterInformationListsEveryInstalledEffect)
{
    // The host adds one entry per received record, so entries from before must go for the
    // positions below to be right.
    host->paramInfoRecords.clear();
    auto r = EmulatorTestHost::request (HostCode::fxParamInfo);
    ASSERT_NE (host->run (r), nullptr) << host->lastError;
    // The installed effects, then one record per impulse-response slot, in slot order.
    const auto irSlots = (size_t)profile().irSlotCount;
    ASSERT_EQ (host->paramInfoRecords.size(), profile().effects.size() + irSlots);

    for (size_t slot = 0; slot < irSlots; ++slot)
    {
        auto& record = host->paramInfoRecords[profile().effects.size() + slot];
        // The name starts at byte 5 and ends at its first zero byte. The slot number is padded to
        // four digits: slot 7 is IR0007.
        EXPECT_EQ (std::string ((const char*)record.data() + 5),
                   "IR" + juce::String ((int)slot).paddedLeft ('0', 4).toStdString());
    }

    for (size_t i = 0; i < profile().effects.size(); ++i)
    {
        auto& record = host->paramInfoRecords[i];
        auto& effect = profile().effects[i];
        EXPECT_EQ (std::string ((const char*)record.data() + 5), effect.fileName);
        // After 5 + 31 bytes come entries of 11 bytes, one more than the effect has parameters.
        // Four parameters give five entries, a record of 91 bytes.
        EXPECT_EQ ((record.size() - 5 - 31) / 11, (size_t)effect.paramCount() + 1) << effect.fileName;
    }

    // One request fetches each record, and one more is needed to learn that the list has ended.
    EXPECT_EQ (pedal().countReceived (T::fxParamInfoNext), (int)(profile().effects.size() + irSlots) + 1);
}

TEST_P (EmulatedPedalThreaded, LinkModelCountsEveryByteBothWays)
{
    pedal().setLinkModel (LinkModel::realistic());
    pedal().resetTraffic();
    auto c = host->run (EmulatorTestHost::withFixed (HostCode::patchLoad, {0, 0, 0, 0, 1, 0}));
    ASSERT_NE (c, nullptr) << host->lastError;
    // The counters are read only after the pedal is idle, so that the whole answer has been
    // counted.
    ASSERT_TRUE (pedal().waitUntilIdle (1000));

    auto traffic = pedal().getTraffic();
    EXPECT_EQ (traffic.messagesToPedal, 1u);
    EXPECT_EQ (traffic.bytesToPedal, 12u); // F0, 10 bytes, F7
    EXPECT_EQ (traffic.messagesFromPedal, 1u);
    // The stored reply is without its F0 and F7, which do pass over the link and are added back as
    // 2.
    EXPECT_EQ (traffic.bytesFromPedal, 2u + EmulatorTestHost::reply (*c, 0).size());
}

//==============================================================================
TEST (EmulatedPedalStartupThreaded, VariableChoosesTheEmulatedPedalInPlaceOfTheSystemPorts)
{
    struct Case
    {
        const char* value;
        std::optional<PedalProfile::Kind> kind;
    };

    // The choice ignores letter case and surrounding spaces, as " Interface " shows. An empty
    // text, "none" and "real" all leave the system's ports in use.
    for (auto& c : std::vector<Case>{{"embedded", PedalProfile::Kind::embedded},
                                     {" Interface ", PedalProfile::Kind::interface},
                                     {"", std::nullopt},
                                     {"none", std::nullopt},
                                     {"real", std::nullopt}})
    {
        EXPECT_EQ (EmulatedPedalStartup::parseChoice (c.value), c.kind) << c.value;
        // Set before the startup object is built, since that is what reads it; the last argument
        // lets it replace the value of the previous round.
        setenv ("SONORIX_EMULATED_PEDAL", c.value, 1);

        {
            // The inner block ends the startup object's life before the check behind it, because
            // its destruction is what puts the system's ports back.
            const char* argv[] = {"Sonorix"};
            EmulatedPedalStartup startup (1, argv);
            EXPECT_EQ (startup.getPedal() != nullptr, c.kind.has_value()) << c.value;

            if (c.kind)
            {
                // Built without naming any ports, so it takes the default layer, as the program
                // itself does.
                MidiManager midi (midiPortNames);
                EXPECT_TRUE (midi.isDevicePresent()) << "the default port layer shows the emulated pedal";
                EXPECT_EQ (juce::String (midi.findPortName (true)), startup.getPedal()->getProfile().inputPortName);
            }
            else
            {
                // The cast gives null for any port layer that is not the in-process one.
                EXPECT_EQ (std::dynamic_pointer_cast<InProcessMidiPorts> (MidiPortLayer::getDefault()), nullptr);
            }
        }

        EXPECT_EQ (std::dynamic_pointer_cast<InProcessMidiPorts> (MidiPortLayer::getDefault()), nullptr)
            << "the system's ports are the default again";
    }

    // The web view's child process never attaches a pedal.
    setenv ("SONORIX_EMULATED_PEDAL", "embedded", 1);
    // The variable still asks for a pedal, so only the extra argument can be the reason that none
    // is attached.
    const char* childArgv[] = {"Sonorix", "--juce-gtkwebkitfork-child"};
    EmulatedPedalStartup child (2, childArgv);
    EXPECT_EQ (child.getPedal(), nullptr);
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv ("SONORIX_EMULATED_PEDAL");
}
