// The device side of the protocol, message by message, without threads or ports.

#include "emulator/PedalResponder.h"

#include "device/Crc32.h"
#include "device/DevicePatch.h"
#include "device/MessageTemplates.h"
#include "device/PatchCodec.h"
#include "device/SysExPacking.h"

#include "tests/support/PatchBlockBuilder.h"

#include <gtest/gtest.h>

using T = MessageTemplates;
using Bytes = std::vector<uint8_t>;

namespace
{
// Returns the profile by value, so a test may change its copy, as the data reply test does with
// the QMF versions, without touching the shared fixture.
PedalProfile profileOf (PedalProfile::Kind kind)
{
    return PedalFixture::getDefault().profile (kind);
}

// JUCE adds the F0 and F7 framing itself, so the body must be given without them.
juce::MidiMessage sysEx (const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());
}

juce::MidiMessage build (size_t index, const Bytes& payload = {})
{
    auto t = MessageTemplates::get (index);
    return t.toMidiMessage (payload);
}

// The framing bytes of a SysEx message are left out, so index 0 is the manufacturer byte and all
// reply offsets below count from there. Other messages come back whole, status byte included,
// which lets the tests compare program changes in the same way.
Bytes bodyOf (const juce::MidiMessage& m)
{
    if (m.isSysEx())
        return Bytes (m.getSysExData(), m.getSysExData() + m.getSysExDataSize());

    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

// Appends 14 bits as two 7-bit groups, low group first; higher bits are dropped. 760 becomes 0x78
// 0x05, since 0x78 + 5 * 128 = 760.
void u16 (Bytes& b, uint32_t v)
{
    b.push_back ((uint8_t)(v & 0x7F));
    b.push_back ((uint8_t)((v >> 7) & 0x7F));
}

// Appends 32 bits as five groups, low group first. The fifth group holds just the top four bits,
// so it needs no mask to stay below 0x80. 0x09000010 becomes 10 00 00 48 00.
void u32 (Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((uint8_t)((v >> (7 * i)) & 0x7F));

    b.push_back ((uint8_t)(v >> 28));
}

// Reading with at() makes a reply that is too short throw and fail the test instead of reading
// past its end. readU32 relies on the same.
uint32_t readU16 (const Bytes& b, size_t pos)
{
    return (uint32_t)(b.at (pos) | (b.at (pos + 1) << 7));
}

// Inverse of u32. Negative status codes survive the trip because all 32 bits are carried, so the
// caller can cast the result back to int.
uint32_t readU32 (const Bytes& b, size_t pos)
{
    uint32_t v = 0;

    for (int i = 0; i < 5; ++i)
        v |= (uint32_t)b.at (pos + (size_t)i) << (7 * i);

    return v;
}

/** The payload of a patch data message: number parts, size field, packed block, CRC. */
Bytes patchPayload (uint32_t bank, uint32_t row, uint32_t column, const juce::MemoryBlock& block, uint32_t size,
                    uint32_t crcFlip = 0, uint32_t sizeField = 0)
{
    // The three numbers take six bytes and the size field two, so the packed block starts at
    // payload offset 8. A sizeField of 0 stands for the true size, which means this helper cannot
    // send a size field of 0.
    Bytes p;
    u16 (p, bank);
    u16 (p, row);
    u16 (p, column);
    u16 (p, sizeField != 0 ? sizeField : size);
    uint32_t crc = 0;
    // The call also fills in crc, so it has to come before the CRC is appended. A non-zero crcFlip
    // then spoils the CRC while the block itself stays intact.
    auto packed = encodeSysExPayload (block, size, crc);
    auto* d = static_cast<const uint8_t*> (packed.getData());
    p.insert (p.end(), d, d + packed.getSize());
    u32 (p, crc ^ crcFlip);
    return p;
}

/** Parameter message bytes [0, unit, param, value in five groups]. */
Bytes parameter (int unit, int param, uint32_t value, uint8_t lead = 0)
{
    // The lead byte comes before the unit; the tests here leave it at 0.
    Bytes p{lead, (uint8_t)unit, (uint8_t)param};
    u32 (p, value);
    return p;
}

// Gives the code of a five-byte reply whose fourth byte is 0. Anything else, including no message
// or several, gives -1, so a comparison with an expected code fails without a separate shape
// check.
int replyCodeOf (const PedalResponder::Answer& a)
{
    if (a.messages.size() != 1)
        return -1;

    auto b = bodyOf (a.messages[0]);
    return b.size() == 5 && b[3] == 0 ? b[4] : -1;
}

// The status is a five-group number at offset 5 of a ten-byte body that has 0x60 0x03 at offset 3.
// The tests expect 0 or negative statuses, so 1 can mark an answer that is not a status at all.
int fsStatusOf (const PedalResponder::Answer& a)
{
    if (a.messages.size() != 1)
        return 1;

    auto b = bodyOf (a.messages[0]);
    return b.size() == 10 && b[3] == 0x60 && b[4] == 0x03 ? (int)readU32 (b, 5) : 1;
}
} // namespace

//==============================================================================
TEST (PedalResponder, ProtocolFaultsOfTheHostAreRecordedAndAnsweredAsThePedalWould)
{
    // The message is made by a function because several cases need the contents of the very
    // responder that will receive it. The error is a fragment searched for in the recorded text,
    // not the full wording.
    struct Case
    {
        const char* what;
        std::function<juce::MidiMessage (PedalResponder&)> message;
        const char* error;
        std::function<bool (const PedalResponder::Answer&)> answer;
    };

    auto profile = profileOf (PedalProfile::Kind::embedded);
    const uint32_t size = profile.patchLayout.blockSize;
    auto noAnswer = [] (const PedalResponder::Answer& a) { return a.messages.empty(); };
    // The inner lambda captures the code by value because it is stored in the case table and
    // outlives this call. The status helper does the same.
    auto code = [] (int c) { return [c] (const PedalResponder::Answer& a) { return replyCodeOf (a) == c; }; };
    auto status = [] (int s) { return [s] (const PedalResponder::Answer& a) { return fsStatusOf (a) == s; }; };
    // Using a block the pedal already holds keeps the contents well formed, so each case that
    // sends it differs from a valid transfer in its planted fault alone.
    auto block = [] (PedalResponder& r) { return r.patches[4].getBlock(); };

    // Each row breaks a single rule, because the loop below demands exactly one recorded error.
    // The limits are tested at their first invalid value: column 10 where a row has columns 0 to
    // 9, and bank 2 where the banks are 0 and 1.
    const std::vector<Case> cases{
        {"unknown command",
         [] (PedalResponder&) {
             return sysEx ({0x52, 0x00, 0x6E, 0x64, 0x7E});
         },
         "unexpected request", noAnswer},
        {"request one byte too long",
         [] (PedalResponder&) {
             // One extra byte after the command is enough to be refused, so a request has to match
             // in length as well as in its leading bytes.
             return sysEx ({0x52, 0x00, 0x6E, 0x44, 0x00});
         },
         "unexpected request", noAnswer},
        {"other manufacturer",
         [] (PedalResponder&) {
             return sysEx ({0x43, 0x10, 0x4C, 0x00});
         },
         "unexpected request", noAnswer},
        {"device byte 01",
         [] (PedalResponder&) {
             return sysEx ({0x52, 0x01, 0x6E, 0x44});
         },
         "unexpected request", noAnswer},
        {"patch data with a bad CRC",
         [&] (PedalResponder& r) { return build (T::patchData, patchPayload (0, 0, 1, block (r), size, 1)); },
         "bad CRC", code (8)},
        {"patch data with a wrong size field",
         [&] (PedalResponder& r) { return build (T::patchData, patchPayload (0, 0, 1, block (r), size, 0, size - 4)); },
         "block size", code (7)},
        {"patch data cut short",
         [&] (PedalResponder& r)
         {
             // Payload bytes 20 to 29 lie inside the packed block, which starts at 8. The size
             // field and the CRC still describe the full block, so the number of packed bytes is
             // what disagrees.
             auto p = patchPayload (0, 0, 1, block (r), size);
             p.erase (p.begin() + 20, p.begin() + 30);
             return build (T::patchData, p);
         },
         "packed bytes", code (7)},
        {"patch data for column 10 of 10",
         [&] (PedalResponder& r) { return build (T::patchData, patchPayload (0, 0, 10, block (r), size)); },
         "invalid number", code (10)},
        {"patch data for bank 2 of 2",
         [&] (PedalResponder& r) { return build (T::patchData, patchPayload (2, 0, 0, block (r), size)); },
         "invalid number", code (10)},
        {"patch block of 12 units",
         [&] (PedalResponder&)
         {
             // The masks are copied from the profile so that they cannot be the reason for the
             // refusal; the twelve empty units are.
             sonorix::test::PatchBlockBuilder b;
             b.generationMask = profile.patchGenerationMask;
             b.capabilityMask = profile.patchCapabilityMask;
             b.effectIds.assign (12, 0);
             return build (T::patchData, patchPayload (0, 0, 1, b.build(), size));
         },
         "unit count", code (7)},
        {"patch load of row 5",
         [] (PedalResponder&) {
             // With 50 patches per bank and 10 per row, the rows are 0 to 4. Row 5 would work out
             // as number 50, the first patch of bank 1, yet it is refused because each part is
             // checked against its own range.
             return build (T::patchLoadRequest, {0, 0, 5, 0, 0, 0});
         },
         "out of range", code (10)},
        {"parameter above its maximum",
         [] (PedalResponder& r)
         {
             // Looks for the first unit whose effect has a parameter. The loop has no end
             // condition, so it depends on the fixture's first patch holding such an effect.
             // Parameter 2 pairs with paramMax[0] because 0 is the on/off state and 1 the effect
             // type.
             for (int u = 0;; ++u)
                 if (auto* e = r.getProfile().findEffect (r.editBuffer.effectId (u));
                     e != nullptr && e->paramCount() > 0)
                     return build (T::paramMessage2, parameter (u, 2, e->paramMax[0] + 1));
         },
         "parameter value out of range", noAnswer},
        {"unit beyond the slots", [] (PedalResponder&) { return build (T::paramMessage2, parameter (11, 2, 1)); },
         "unit out of range", noAnswer},
        {"tempo of 10", [] (PedalResponder&) { return build (T::paramMessage2, parameter (100, 2, 10)); },
         "global setting out of range", noAnswer},
        {"name character 0x07", [] (PedalResponder&) { return build (T::paramMessage2, parameter (95, 0, 7)); },
         "name character", noAnswer},
        {"first variant on a second-variant pedal",
         [] (PedalResponder&) { return build (T::paramMessage, parameter (100, 2, 120)); }, "variant",
         [] (const PedalResponder::Answer& a) { return a.messages.size() == 1; }},
        {"acknowledgement with nothing to acknowledge", [] (PedalResponder&) { return build (T::fsAcknowledge); },
         "no data answer", noAnswer},
        {"read with an unknown handle",
         [] (PedalResponder&) {
             // Handle 9 followed by the length 760, which is 0x78 + 5 * 128. The length is the
             // largest allowed, so the handle is the sole fault.
             return build (T::fsReadRequest, {9, 0, 0, 0, 0, 0x78, 0x05, 0, 0, 0});
         },
         "unknown handle", status (-6)},
        {"read of 761 bytes",
         [] (PedalResponder&) {
             // 0x79 + 5 * 128 = 761, one byte over the limit. The expected status is that of the
             // length, -2, although this test has opened no file for handle 1.
             return build (T::fsReadRequest, {1, 0, 0, 0, 0, 0x79, 0x05, 0, 0, 0});
         },
         "chunks hold", status (-2)},
        {"display of unit 11",
         [] (PedalResponder&) {
             // The second and third bytes are the first and last unit asked for. The expected
             // answer is the five-byte head with no text records behind it.
             return build (T::displayParamRequest, {0, 11, 11, 0});
         },
         "display request", [] (const PedalResponder::Answer& a) { return bodyOf (a.messages.at (0)).size() == 5; }},
        {"song names beyond the list",
         [] (PedalResponder&)
         {
             // Both numbers are 100, so the message carries one name of four characters for a song
             // that the list does not have.
             Bytes p{1};
             u16 (p, 100);
             u16 (p, 100);
             p.push_back (4);
             p.insert (p.end(), {'A', 'B', 'C', 'D'});
             return build (T::songlistName, p);
         },
         "names song", code (7)},
    };

    for (auto& c : cases)
    {
        // A new responder per case keeps errors and state from leaking into the next one. The
        // patch memory is copied before the message is handled, to show afterwards that a refused
        // message stored nothing.
        PedalResponder responder (profile);
        auto before = responder.patches;
        auto answer = responder.handle (c.message (responder));
        // This must stop the test when it fails, as the next check reads the first error.
        ASSERT_EQ (responder.protocolErrors.size(), 1u) << c.what;
        EXPECT_NE (responder.protocolErrors[0].find (c.error), std::string::npos)
            << c.what << ": " << responder.protocolErrors[0];
        EXPECT_TRUE (c.answer (answer)) << c.what;
        EXPECT_EQ (responder.patches, before) << c.what << " changed the patch memory";
    }
}

TEST (PedalResponder, FileChunksWithBadDataAreRefusedAndTheFileIsNotKept)
{
    // The chunk is built from the handle because the handle is known only after the file has been
    // opened.
    struct Case
    {
        const char* what;
        std::function<Bytes (const Bytes& handle)> chunk;
        const char* error;
        int status;
    };

    // Payload order is handle, length field, packed data, CRC. The length field and the CRC are
    // set apart from the data so that either can be wrong while the rest stays consistent.
    auto chunkOf = [] (const Bytes& handle, const Bytes& data, uint32_t lengthField, uint32_t crcFlip)
    {
        Bytes p = handle;
        u32 (p, lengthField);
        juce::MemoryBlock packed;
        uint32_t crc = 0;
        encodeSysExPayload (data.data(), (uint32_t)data.size(), packed, crc);
        auto* d = static_cast<const uint8_t*> (packed.getData());
        p.insert (p.end(), d, d + packed.getSize());
        u32 (p, crc ^ crcFlip);
        return p;
    };

    const Bytes data (100, 0x5A);
    // In the third case the length field and the CRC both fit the 761 bytes, so the chunk limit of
    // 760 is the one rule broken. The three faults have three different statuses.
    const std::vector<Case> cases{
        {"bad CRC", [&] (const Bytes& h) { return chunkOf (h, data, 100, 4); }, "bad CRC", -100},
        {"length field too long", [&] (const Bytes& h) { return chunkOf (h, data, 101, 0); }, "disagrees", -2},
        {"chunk of 761 bytes", [&] (const Bytes& h) { return chunkOf (h, Bytes (761, 1), 761, 0); }, "at most 760",
         -101},
    };

    for (auto& c : cases)
    {
        PedalResponder r (profileOf (PedalProfile::Kind::interface));
        // The name is padded with zeros to 13 bytes, which is room for a name of eight characters,
        // a dot, three more and a terminator.
        Bytes open{1};
        open.insert (open.end(), {'F', '.', 'B', 'I', 'N', 0, 0, 0, 0, 0, 0, 0, 0});
        auto opened = bodyOf (r.handle (build (T::fsOpen, open)).messages.at (0));
        ASSERT_EQ (opened[5], 0x20) << c.what;
        // The handle stays in its five-group wire form and is passed back unread in the chunk and
        // in the close request.
        Bytes handle (opened.begin() + 10, opened.begin() + 15);
        // The open reply has to be acknowledged before the transfer goes on. The acknowledgement
        // is valid here because an answer is waiting for it; with none waiting it is a fault, as
        // the previous test shows.
        EXPECT_EQ (fsStatusOf (r.handle (build (T::fsAcknowledge))), 0);

        EXPECT_EQ (fsStatusOf (r.handle (build (T::fileData, c.chunk (handle)))), c.status) << c.what;
        ASSERT_EQ (r.protocolErrors.size(), 1u) << c.what;
        EXPECT_NE (r.protocolErrors[0].find (c.error), std::string::npos) << r.protocolErrors[0];

        // Closing still succeeds after the refused chunk and adds no second error. The refusal
        // shows in the missing file, not in the status of the close.
        EXPECT_EQ (fsStatusOf (r.handle (build (T::fsClose, handle))), 0) << c.what;
        EXPECT_FALSE (r.fileSystem.getFile ("F.BIN").has_value()) << c.what << ": a refused transfer leaves no file";
        EXPECT_EQ (r.protocolErrors.size(), 1u);
    }
}

TEST (PedalResponder, ValidRequestsOfEveryKindAreAnsweredWithoutProtocolErrors)
{
    for (auto kind : {PedalProfile::Kind::embedded, PedalProfile::Kind::interface})
    {
        // One responder takes the whole list, so the order matters: the modes are entered first
        // and left last, and the checks after the loop see the sum of all messages.
        PedalResponder r (profileOf (kind));
        const int g = r.getProfile().globalUnit();
        // A non-zero capability index selects the second variant of the parameter message. Sending
        // the wrong variant would be recorded as an error.
        const size_t paramTemplate = r.getProfile().capabilityIndex() != 0 ? T::paramMessage2 : T::paramMessage;
        Bytes find{0, 0, 0, 0, 0, 0, 0};

        // Each request is paired with the number of messages it must bring back. Zero is a valid
        // expectation: the reply code, the knob window, the MIDI clock and leaving async mode are
        // accepted in silence.
        const std::vector<std::pair<juce::MidiMessage, size_t>> requests{
            {build (T::identityRequest, {0x7F}), 1},
            {build (T::enterAsyncMode), 1},
            {build (T::enterSyncMode), 1},
            {build (T::versionRequest), 1},
            {build (T::supportQmfRequest), 1},
            {build (T::supportPatchRequest), 1},
            {build (T::fxProductInfoRequest), 1},
            {build (T::fxGlobalDataRequest), 1},
            {build (T::patchInfoRequest), 1},
            {build (T::patchGetSelected), 3},
            {build (T::editPatchDumpRequest), 1},
            {build (T::replyCode, {0}), 0},
            {build (T::displayParamRequest, {0, 0, 0, 0}), 1},
            {build (T::songlistNameRequest, {0, 0, 100, 0}), 1},
            {build (T::irInfoRequest), 1},
            {build (T::appScreenChange, {8}), 1},
            {build (T::exitStartupMode), 1},
            {build (T::pedalCalibration, {0, 0, 0, 0}), 1},
            {build (T::enterTuner), 1},
            {build (T::leaveTuner), 1},
            {build (paramTemplate, parameter (g, 2, 140)), 1},
            {build (paramTemplate, parameter (g, 1, 2)), 0},
            {build (paramTemplate, parameter (g, 15, 1)), 1},
            {build (T::emulationModelSubCheckRequest), 1},
            {build (T::fsFlush), 1},
            {juce::MidiMessage::midiClock(), 0},
            {build (T::exitSyncMode), 1},
            {build (T::exitAsyncMode), 0},
        };

        for (auto& [message, expected] : requests)
            EXPECT_EQ (r.handle (message).messages.size(), expected) << bodyOf (message).size();

        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE (r.protocolErrors.empty()) << r.protocolErrors.front();
        // The index into globals is the parameter number sent to the global unit: parameter 2 was
        // set to 140 and parameter 15 to 1.
        EXPECT_EQ (r.globals[2], 140u);
        EXPECT_EQ (r.globals[15], 1u);
        // Parameter 1 moved the window to start at slot 2, so its fourth entry holds 2 + 3 = 5.
        EXPECT_EQ (r.editBuffer.value (DevicePatch::windowFirstSlot + 3), 5u) << "the knob window moved to 2";
        EXPECT_FALSE (r.syncMode);
    }
}

TEST (PedalResponder, PatchNumbersTravelInTheLayoutOfThePatchInfoReply)
{
    struct Case
    {
        PedalProfile::Kind kind;
        uint32_t bank, row, column, number;
    };

    // Embedded: 50 patches per bank, 10 per row; interface: 60 per bank, 4 per row.
    for (auto& c : {Case{PedalProfile::Kind::embedded, 1, 2, 3, 73}, Case{PedalProfile::Kind::interface, 0, 14, 3, 59}})
    {
        PedalResponder r (profileOf (c.kind));
        auto info = bodyOf (r.handle (build (T::patchInfoRequest)).messages.at (0));
        ASSERT_EQ (info.size(), 28u);
        EXPECT_EQ (readU16 (info, 4), r.getProfile().patchLayout.patchCount);
        const auto perBank = readU16 (info, 8), perRow = readU16 (info, 10);
        // Bank and row sizes are taken from the reply, as a host would do it: 1 * 50 + 2 * 10 + 3
        // = 73 and 0 * 60 + 14 * 4 + 3 = 59.
        EXPECT_EQ (c.bank * perBank + c.row * perRow + c.column, c.number);

        // Each part is sent as a two-byte number. The high bytes can be 0 because the parts in
        // these cases are below 128, which is also why just the low bytes are compared in the
        // reply.
        auto loaded = bodyOf (
            r.handle (build (T::patchLoadRequest, {(uint8_t)c.bank, 0, (uint8_t)c.row, 0, (uint8_t)c.column, 0}))
                .messages.at (0));
        EXPECT_EQ ((Bytes{loaded[4], loaded[6], loaded[8]}),
                   (Bytes{(uint8_t)c.bank, (uint8_t)c.row, (uint8_t)c.column}));

        // The reply has the block size at offset 10, the packed block from 12 and a five-byte CRC
        // at the end, so 12 + 5 = 17 bytes are not block data.
        juce::MemoryBlock block (readU16 (loaded, 10), true);
        unpackSysEx7BitToSize (static_cast<uint8_t*> (block.getData()), loaded.data() + 12,
                               (uint32_t)loaded.size() - 17, (uint32_t)block.getSize());
        // The CRC covers the unpacked block, not the 7-bit bytes that travel, so it can be checked
        // only after unpacking.
        EXPECT_EQ (readU32 (loaded, loaded.size() - 5), crc32NoFinalXor (block.getData(), (uint32_t)block.getSize()));
        DevicePatch decoded;
        ASSERT_TRUE (parsePatchBlock (block, decoded));
        EXPECT_EQ (*decoded.rawBlock, r.patches[c.number].getBlock()) << "the block of patch " << c.number;

        // The MIDI bank and program of the same number: bank = number / perRow.
        r.handle (build (T::bankSelectMsb, {0}));
        // Patch 73 with ten per row gives bank 7, program 3; patch 59 with four per row gives bank
        // 14, program 3. This bank counts rows and differs from the bank in the load request.
        r.handle (build (T::bankSelectLsb, {(uint8_t)(c.number / perRow)}));
        auto echo = r.handle (build (T::programChange, {(uint8_t)(c.number % perRow)}));
        EXPECT_EQ (r.selectedPatch, c.number);
        ASSERT_EQ (echo.messages.size(), 3u);
        // Asking for the selection must give the same three messages as the program change did, so
        // a host can handle both with the same code.
        auto selected = r.handle (build (T::patchGetSelected));
        ASSERT_EQ (selected.messages.size(), 3u);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (bodyOf (selected.messages[i]), bodyOf (echo.messages[i]));

        EXPECT_TRUE (r.protocolErrors.empty());
    }
}

TEST (PedalResponder, ParameterMessagesAreAnsweredByWhatTheyChange)
{
    // An echo is the message returned byte for byte, a dump is the whole edit buffer, and none is
    // silence. Changes to which effect sits in which slot are the ones that bring a dump.
    enum class Reply
    {
        echo,
        dump,
        none
    };

    struct Case
    {
        const char* what;
        int unit, param;
        uint32_t value;
        Reply reply;
        std::function<bool (PedalResponder&)> changed;
    };

    // Embedded pedal: global unit 100, name unit 95, second variant. Patch 0's first unit holds an effect.
    auto profile = profileOf (PedalProfile::Kind::embedded);
    // The check in each row reads the state that the message should have changed. Inserting at
    // slot 0 leaves it empty, removing slot 0 moves the effect of slot 1 into it, and the
    // footswitch unit switches the first effect off.
    const std::vector<Case> cases{
        {"effect parameter", 0, 2, 1, Reply::echo, [] (PedalResponder& r) { return r.editBuffer.record (0)[2] == 1; }},
        {"effect off", 0, 0, 0, Reply::echo, [] (PedalResponder& r) { return r.editBuffer.record (0)[0] == 0; }},
        {"effect type", 0, 1, 0x09000010, Reply::dump,
         [] (PedalResponder& r) { return r.editBuffer.effectId (0) == 0x09000010; }},
        {"empty the slot", 0, 1, 0, Reply::dump, [] (PedalResponder& r) { return r.editBuffer.effectId (0) == 0; }},
        {"knob window", 100, 1, 3, Reply::none,
         [] (PedalResponder& r) { return r.editBuffer.value (DevicePatch::windowFirstSlot) == 3; }},
        {"insert a unit", 100, 7, 0, Reply::dump, [] (PedalResponder& r) { return r.editBuffer.effectId (0) == 0; }},
        {"remove a unit", 100, 8, 0, Reply::dump,
         [] (PedalResponder& r) { return r.editBuffer.effectId (0) == r.patches[0].effectId (1); }},
        {"name character", 95, 0, 'Q', Reply::echo, [] (PedalResponder& r) { return r.editBuffer.name()[0] == 'Q'; }},
        {"tempo", 100, 2, 90, Reply::echo, [] (PedalResponder& r) { return r.globals[2] == 90; }},
        {"patch level", 100, 0, 55, Reply::echo,
         [] (PedalResponder& r) { return r.editBuffer.value (DevicePatch::patchLevel) == 55; }},
        {"patch-change setting", 100, 59, 17, Reply::echo,
         [] (PedalResponder& r) { return r.editBuffer.value (DevicePatch::patchChangeFirst + 2) == 17; }},
        {"footswitch", 90, 0, 0, Reply::echo, [] (PedalResponder& r) { return r.editBuffer.record (0)[0] == 0; }},
    };

    for (auto& c : cases)
    {
        PedalResponder r (profile);
        // The cases edit slot 0, so it must start with an effect; otherwise emptying it or
        // inserting there would pass without changing anything.
        ASSERT_NE (r.editBuffer.effectId (0), 0u);
        // The remove case expects the id in slot 1 to move down to slot 0, which needs a first
        // effect that does not reach into slot 1.
        ASSERT_NE (r.editBuffer.effectId (1), 1u) << "the fixture's patch 0 starts with a narrow effect";
        auto message = build (T::paramMessage2, parameter (c.unit, c.param, c.value));
        auto answer = r.handle (message);

        EXPECT_TRUE (r.protocolErrors.empty()) << c.what << ": " << r.protocolErrors.front();
        EXPECT_TRUE (c.changed (r)) << c.what;

        switch (c.reply)
        {
            case Reply::echo:
                ASSERT_EQ (answer.messages.size(), 1u) << c.what;
                EXPECT_EQ (bodyOf (answer.messages[0]), bodyOf (message)) << c.what;
                break;

            case Reply::dump:
            {
                ASSERT_EQ (answer.messages.size(), 1u) << c.what;
                auto dump = bodyOf (answer.messages[0]);
                // Guards the subtraction of 13 below, which would wrap around to a huge length for
                // a shorter dump. The 13 bytes are the eight before the packed block and the five
                // of the CRC.
                ASSERT_GT (dump.size(), 13u);
                EXPECT_EQ ((Bytes{dump[3], dump[4]}), (Bytes{0x64, 0x12})) << c.what;
                EXPECT_EQ (dump[5], 0) << c.what << ": the edit buffer is no longer the stored patch";
                juce::MemoryBlock block (profile.patchLayout.blockSize, true);
                unpackSysEx7BitToSize (static_cast<uint8_t*> (block.getData()), dump.data() + 8,
                                       (uint32_t)dump.size() - 13, (uint32_t)block.getSize());
                // The dump must show the edit buffer after the change, so the edit has to be
                // applied before the answer is built.
                EXPECT_EQ (EmulatedPatch (block), r.editBuffer) << c.what;
                break;
            }

            case Reply::none:
                EXPECT_TRUE (answer.messages.empty()) << c.what;
                break;
        }

        // A freshly made factory patch is the reference, so a write to the stored patch would show
        // up in each of the cases.
        EXPECT_EQ (r.patches[0], EmulatedPatch::makeFactory (profile, 0)) << c.what << ": only the edit buffer changes";
    }
}

TEST (PedalResponder, AutoSaveDecidesWhetherEditsSurviveAPatchChange)
{
    for (uint32_t autoSave : {0u, 1u})
    {
        PedalResponder r (profileOf (PedalProfile::Kind::interface));
        // Set directly, because global 15 is the auto-save switch and this test is about its
        // effect, not about the message that sets it.
        r.globals[15] = autoSave;
        r.handle (build (T::paramMessage, parameter (9, 0, 'X'))); // rename patch 0 in the edit buffer
        ASSERT_TRUE (r.isEditBufferModified());

        // No bank message comes first, and program 5 still selects patch 5 although a row of this
        // pedal holds four patches.
        r.handle (build (T::programChange, {5}));
        EXPECT_EQ (r.selectedPatch, 5u);
        // Changing the patch loads the edit buffer anew, so it counts as unmodified whether the
        // edit was stored or dropped.
        EXPECT_FALSE (r.isEditBufferModified());
        // Checks both directions: the new name must be in patch 0 with auto-save on and must not
        // be there with it off.
        EXPECT_EQ (r.patches[0].name()[0] == 'X', autoSave != 0) << "auto-save " << autoSave;

        // "Patch Save" stores the edit buffer wherever it is told and selects that patch.
        r.handle (build (T::paramMessage, parameter (9, 1, 'Y')));
        // Row 2 with four patches per row plus column 1 gives 2 * 4 + 1 = 9.
        auto saved = r.handle (build (T::patchSaveRequest, {0, 2, 1, 0, 0, 0})); // bank 0, row 2, column 1
        EXPECT_EQ (r.selectedPatch, 9u);
        // The first letter comes from patch 5 and the second from the edit, which shows that the
        // edited copy of patch 5 was stored and not the former content of patch 9.
        EXPECT_EQ (r.patches[9].name().substr (0, 2), r.patches[5].name().substr (0, 1) + "Y");
        ASSERT_EQ (saved.messages.size(), 4u);
        EXPECT_TRUE (r.protocolErrors.empty());
    }
}

TEST (PedalResponder, DataRepliesCarryTheProfileInTheirLayouts)
{
    auto profile = profileOf (PedalProfile::Kind::embedded);
    // The marks sit in the first and the last version byte and both have bit 7 set, the bit that
    // cannot travel in its own byte. A stream that is shifted or cut at either end would lose one.
    profile.qmfSupport.versions[0] = 0xA5;
    profile.qmfSupport.versions[63] = 0x81;
    profile.qmfSupport.revision = 9;
    PedalResponder r (profile);

    // "Support QMF": u32 and u64 masks, the 64 version bytes as one 7-bit stream, the revision.
    auto qmf = bodyOf (r.handle (build (T::supportQmfRequest)).messages.at (0));
    // Four bytes of head, five and ten for the masks, 74 for the versions and one for the
    // revision. The 74 is 64 * 8 = 512 bits divided by 7, rounded up.
    ASSERT_EQ (qmf.size(), 4u + 5 + 10 + 74 + 1);
    EXPECT_EQ (readU32 (qmf, 4), profile.qmfSupport.generationMask);
    std::array<uint8_t, 64> versions{};

    // The stream starts at 4 + 5 + 10 = 19. Bit 7, the top bit of the first version, is found at
    // index 20, bit 0; the last bit, 511, is at index 92, bit 0. The array must start at zero
    // because bits are only ever set.
    for (int bit = 0; bit < 512; ++bit)
        if ((qmf[(size_t)(19 + bit / 7)] >> (bit % 7)) & 1)
            versions[(size_t)(bit / 8)] |= (uint8_t)(1 << (bit % 8));

    EXPECT_EQ (versions, profile.qmfSupport.versions);
    EXPECT_EQ (qmf.back(), 9);

    // "FFS InfoRead": the controller keeps the four words in the order 2, 0, 1, 3 of the reply.
    auto info = bodyOf (r.handle (build (T::fsInfoRead)).messages.at (0));
    EXPECT_EQ (
        (std::array<uint32_t, 4>{readU16 (info, 12), readU16 (info, 14), readU16 (info, 10), readU16 (info, 16)}),
        (std::array<uint32_t, 4>{profile.infoWords[0], profile.infoWords[1], profile.infoWords[2],
                                 profile.infoWords[3]}));
    // A file system data reply waits for an acknowledgement. It is given here and again after the
    // space request, so the next request starts with nothing pending.
    EXPECT_EQ (fsStatusOf (r.handle (build (T::fsAcknowledge))), 0);

    // "FFS Space": total and free after a file is added.
    r.fileSystem.putFile ("X.BIN", juce::MemoryBlock (1000, true));
    auto space = bodyOf (r.handle (build (T::fsSpace)).messages.at (0));
    EXPECT_EQ (readU32 (space, 10), profile.totalSpace);
    EXPECT_EQ (readU32 (space, 15), r.fileSystem.freeSpace());
    r.handle (build (T::fsAcknowledge));

    // "IR Info Request": counts, the in-use masks and a name per slot.
    auto ir = bodyOf (r.handle (build (T::irInfoRequest)).messages.at (0));
    EXPECT_EQ (readU16 (ir, 6), (uint32_t)profile.irSlotCount);
    EXPECT_EQ (readU16 (ir, 8), (uint32_t)profile.factoryIrCount);
    // The 35 bytes are seven five-byte mask words, followed by nine bytes of name per slot
    // starting at 45.
    EXPECT_EQ (ir.size(), 10u + 35u + 9u * (size_t)profile.irSlotCount);
    auto mask = readU32 (ir, 10);

    // Just the first mask word was read, so the loop stops at slot 32. A slot must be marked as in
    // use exactly when its name is not empty.
    for (int s = 0; s < profile.irSlotCount && s < 32; ++s)
        EXPECT_EQ (((mask >> s) & 1) != 0, ir[(size_t)(45 + 9 * s)] != 0) << "slot " << s;

    // "Songlist Name Request" past the last song: an empty range.
    auto songs = bodyOf (r.handle (build (T::songlistNameRequest, {0x7F, 0x7F, 4, 0})).messages.at (0));
    EXPECT_LT (readU16 (songs, 8), readU16 (songs, 6));
    EXPECT_EQ (songs.size(), 11u);

    // The effect-list file: one block per category, entries by id, all active.
    auto list = *r.fileSystem.getFile ("FLST_SEQ.QT2");
    auto* p = static_cast<const uint8_t*> (list.getData());
    std::vector<std::pair<uint32_t, std::string>> entries;

    // Searches byte by byte for the mark that opens a category block. The category is the byte
    // after the mark, and the block's head is eight bytes long.
    for (size_t pos = 0; pos + 4 <= list.getSize(); ++pos)
    {
        if (std::memcmp (p + pos, ">>>\0", 4) != 0)
            continue;

        auto q = pos + 8;

        // Zero bytes may lie between the head and the first entry; without this skip the entries
        // would be read from the wrong offset.
        while (q < list.getSize() && p[q] == 0)
            ++q;

        // Entries are 26 bytes: the name with its terminator from 0, the active flag at 18 and the
        // id at 19. A '<' where a name would start ends the block, and the bound keeps a cut-off
        // entry from being read.
        for (; q + 26 <= list.getSize() && p[q] != '<'; q += 26)
        {
            EXPECT_EQ (p[q + 18], 1) << "active";
            entries.push_back ({readUInt32 (p + q + 19), std::string ((const char*)p + q)});
            // The top byte of an effect id is its category: 0x09000010 belongs in block 9.
            EXPECT_EQ (entries.back().first >> 24, p[pos + 4]) << "the block's category";
        }

        // The search goes on behind the entries, so their contents are not mistaken for a new
        // block.
        pos = q;
    }

    auto effects = profile.effects;
    // With the category in the top byte, sorting by id also puts the categories in order, so one
    // sorted list can be compared with the blocks read one after another.
    std::sort (effects.begin(), effects.end(), [] (auto& x, auto& y) { return x.id < y.id; });
    ASSERT_EQ (entries.size(), effects.size());

    for (size_t i = 0; i < effects.size(); ++i)
        EXPECT_EQ (entries[i], std::make_pair (effects[i].id, effects[i].fileName));

    EXPECT_TRUE (r.protocolErrors.empty());
}

TEST (PedalResponder, DisplayTextsFollowTheEditBuffer)
{
    PedalResponder r (profileOf (PedalProfile::Kind::interface));
    auto* effect = r.getProfile().findEffect (r.editBuffer.effectId (0));
    ASSERT_NE (effect, nullptr);
    ASSERT_GT (effect->paramCount(), 0);

    // Asks for units 0 to 1 and splits the reply into records of 14 bytes after a head of five.
    // The text field is ten bytes and a full one has no terminator, hence strnlen with its limit.
    auto texts = [&r]
    {
        auto reply = bodyOf (r.handle (build (T::displayParamRequest, {0, 0, 1, 0})).messages.at (0));
        std::vector<std::tuple<int, int, int, std::string>> records; // unit, index, kind, text

        for (size_t pos = 5; pos + 14 <= reply.size(); pos += 14)
            records.emplace_back (
                reply[pos], reply[pos + 1], reply[pos + 2],
                std::string ((const char*)reply.data() + pos + 4, strnlen ((const char*)reply.data() + pos + 4, 10)));

        return records;
    };

    auto before = texts();
    ASSERT_FALSE (before.empty());
    // A unit's records begin with the on/off state and the effect type, then come two records per
    // parameter, the value and the name. So index 2 is the first value and index 3 its name.
    EXPECT_EQ (before[0], std::make_tuple (0, 0, 0, std::string (r.editBuffer.record (0)[0] != 0 ? "1" : "0")));
    EXPECT_EQ (before[1], std::make_tuple (0, 1, 1, effect->typeName));
    // Each parameter's value text comes before its name, which is the fixture's name when it
    // gives one; a fixed text of the fixture stands in place of the number.
    const bool fixedText = !effect->paramTexts.empty() && !effect->paramTexts[0].empty();
    auto valueText = [&] (uint32_t v) { return fixedText ? effect->paramTexts[0] : std::to_string (v); };
    EXPECT_EQ (std::get<3> (before[2]), valueText (r.editBuffer.record (0)[2])) << "the first value text";
    EXPECT_EQ (std::get<2> (before[2]), 0);
    EXPECT_EQ (std::get<3> (before[3]), effect->paramNames.empty() ? "Knob 1" : effect->paramNames[0]);
    // The low bit of the kind tells a name from a value; the mask leaves the other bits of this
    // record unchecked.
    EXPECT_EQ (std::get<2> (before[3]) & 1, 1);

    // Picks a value that differs from the current one, so an edit that was ignored would show
    // wherever the value is displayed as a number. A fixed text stays the same for both.
    const auto newValue = r.editBuffer.record (0)[2] == 1 ? 2u : 1u;
    r.handle (build (T::paramMessage, parameter (0, 2, newValue)));
    // Has to be read before the next message, which switches the effect to the opposite state.
    const bool wasOn = r.editBuffer.record (0)[0] != 0;
    r.handle (build (T::paramMessage, parameter (0, 0, wasOn ? 0 : 1)));
    auto after = texts();
    EXPECT_EQ (std::get<3> (after[0]), wasOn ? "0" : "1");
    EXPECT_EQ (std::get<3> (after[2]), valueText (newValue));

    // Unit 1 follows unit 0 in the same reply; every record lies on a 14-byte boundary.
    EXPECT_TRUE (std::any_of (after.begin(), after.end(), [] (auto& rec) { return std::get<0> (rec) == 1; }));
    EXPECT_TRUE (r.protocolErrors.empty());
}
