// The general replies against the emulated pedal: identity, version, support records,
// emulated model and tuner notices, and replies that the pedal could send malformed.
#include "tests/controller/ControllerTestSupport.h"

#include "support/RecordingDelegate.h"

#include "emulator/PedalFixture.h"

#include "device/DebugLog.h"
#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
// The identity code is run through withFixed with the fixed argument 0, the other codes here
// through a plain request.
constexpr uint64_t identityCode = 0x6, supportQmfCode = 0x55, supportPatchCode = 0x48;
constexpr uint64_t emulationModelCode = 0x58, emulationSubCheckCode = 0x585, versionRequestCode = 0xF00006;

// GoogleTest needs parameter names that are alphanumeric and unique within the suite. Whatever is
// not embedded is called "Interface", so a third kind added to the suite would produce a duplicate
// name until it gets its own branch.
std::string kindName (const testing::TestParamInfo<PedalProfile::Kind>& info)
{
    return info.param == PedalProfile::Kind::embedded ? "Embedded" : "Interface";
}

// The first vector is taken by value, so the caller's copy stays as it was and nested calls can
// build a reply piece by piece from left to right.
std::vector<uint8_t> concat (std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** Connects to a pedal of the kind with a recording listener; the pedal must have found no
    protocol error at the end. */
class ControllerWithPedal
{
public:
    explicit ControllerWithPedal (PedalProfile::Kind kind) : cc (kind), registration (cc.controller(), listener) {}

    // The destructor body runs before the members are destroyed, so the pedal can still be asked
    // here. EXPECT is required because the ASSERT macros return from the function, which does not
    // compile in a destructor.
    ~ControllerWithPedal() { EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{}); }

    Sonx& sonx() { return cc.controller(); }
    EmulatedPedal& pedal() { return cc.pedal(); }
    const PedalProfile& profile() { return cc.pedal().getProfile(); }

    // The declaration order matters: registration uses both the controller and the listener, so it
    // must be constructed last and destroyed first, while both still exist.
    ConnectedController cc;
    RecordingDelegate listener;
    Registration registration;
};

// The fixture only carries the pedal kind. Each test builds its own ControllerWithPedal from
// GetParam, so nothing passes from one test to the next through the fixture.
class SonxGeneralRepliesThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
};

TEST_P (SonxGeneralRepliesThreaded, IdentityAndVersionRepliesFillDeviceInfoAndAnnounceIt)
{
    ControllerWithPedal t (GetParam());
    ASSERT_TRUE (t.cc.connected());

    // These values are already there before the test sends a request of its own, so connecting has
    // filled them.
    EXPECT_EQ (t.sonx().deviceInfo.deviceWord, t.profile().deviceWord);
    EXPECT_EQ (t.sonx().deviceInfo.firmwareVersion, t.profile().firmwareVersion);

    // The listener was registered only after connecting, and its counts are running totals: this
    // reply brings the first announcement and the version reply below the second.
    ASSERT_NE (t.cc.run (ConnectedController::withFixed (identityCode, {0})), nullptr) << t.cc.lastError;
    EXPECT_TRUE (t.listener.waitFor ("deviceInfoReceived", 1));

    ASSERT_NE (t.cc.run (ConnectedController::request (versionRequestCode)), nullptr) << t.cc.lastError;
    EXPECT_TRUE (t.listener.waitFor ("deviceInfoReceived", 2));

    const auto& info = t.sonx().deviceInfo;
    // The version reply replaces the firmware text that came with the identity: before it the
    // field equals the profile's firmwareVersion, after it the systemVersion. The device word must
    // come through unchanged.
    EXPECT_EQ (info.firmwareVersion, t.profile().systemVersion);
    EXPECT_EQ (info.presetVersion, t.profile().presetVersion);
    EXPECT_EQ (info.panelVersion, t.profile().panelVersion);
    EXPECT_EQ (info.deviceWord, t.profile().deviceWord);
}

TEST_P (SonxGeneralRepliesThreaded, SupportRepliesReplaceBothSupportRecords)
{
    ControllerWithPedal t (GetParam());
    ASSERT_TRUE (t.cc.connected());

    // Left-overs of an earlier pedal must not survive.
    auto& settings = t.sonx().settings;
    // A filler that is not zero makes a byte the reply handler fails to write visible, which
    // matters most for the patch record, whose versions are expected to end up as zeros.
    settings.qmfSupport.versions.fill (0x5A);
    settings.patchSupport.versions.fill (0x5A);

    ASSERT_NE (t.cc.run (ConnectedController::request (supportQmfCode)), nullptr) << t.cc.lastError;
    ASSERT_NE (t.cc.run (ConnectedController::request (supportPatchCode)), nullptr) << t.cc.lastError;

    const auto& qmf = t.profile().qmfSupport;
    EXPECT_EQ (settings.qmfSupport.generationMask, qmf.generationMask);
    EXPECT_EQ (settings.qmfSupport.targetMask, qmf.targetMask);
    EXPECT_EQ (settings.qmfSupport.versions, qmf.versions);
    EXPECT_EQ (settings.qmfSupport.revision, qmf.revision);

    const auto& patch = t.profile().patchSupport;
    EXPECT_EQ (settings.patchSupport.generationMask, patch.generationMask);
    EXPECT_EQ (settings.patchSupport.targetMask, patch.targetMask);
    EXPECT_EQ (settings.patchSupport.revision, patch.revision);
    // The patch record is expected to hold no versions at all: the 0x5A filler has to be cleared
    // to zeros, not merely left alone.
    EXPECT_EQ (settings.patchSupport.versions, (std::array<uint8_t, 64>{}));
}

TEST_P (SonxGeneralRepliesThreaded, TunerNoticesStoreTheReadingAndAnnounceModes)
{
    ControllerWithPedal t (GetParam());
    ASSERT_TRUE (t.cc.connected());
    t.pedal().tunerStream().setEnabled (false); // the readings below are the test's own
    auto& settings = t.sonx().settings;

    // The note alone is stored without a word; the position that follows announces the reading.
    t.pedal().sendRaw (juce::MidiMessage (0xB0, 0x62, 5));
    // The note has to be polled because no announcement follows it. It is read with load() since
    // the controller sets it while this thread is waiting.
    ASSERT_TRUE (waitUntil ([&] { return settings.tunerNote.load() == 5; }, 2000));
    // Both messages are control changes on channel 1: controller 98 (0x62) brought the note, and
    // controller 99 (0x63) brings the position.
    t.pedal().sendRaw (juce::MidiMessage (0xB0, 0x63, 64));
    ASSERT_TRUE (t.listener.waitFor ("deviceModeChanged 0", 1));
    // Comparing straight after the wait relies on the controller storing the position before it
    // announces the reading.
    EXPECT_EQ (settings.tunerPosition.load(), 64);

    // A complete reading, note and position together, adds just one announcement, so the total
    // goes from 1 to 2.
    t.pedal().sendTunerReading (7, 70);
    ASSERT_TRUE (t.listener.waitFor ("deviceModeChanged 0", 2));
    EXPECT_EQ (settings.tunerNote.load(), 7);
    EXPECT_EQ (settings.tunerPosition.load(), 70);

    t.pedal().setTunerOnPedal (true);
    t.pedal().setTunerOnPedal (false);
    // The two waits show that each mode was announced, not which of them came first.
    EXPECT_TRUE (t.listener.waitFor ("deviceModeChanged 2", 1));
    EXPECT_TRUE (t.listener.waitFor ("deviceModeChanged 3", 1));

    // The exact counts below mean something only when nothing is still on its way: first the pedal
    // has to finish sending, then the ports have to deliver what it sent. In the other order, a
    // late message could slip in between.
    ASSERT_TRUE (t.pedal().waitUntilIdle (2000));
    ASSERT_TRUE (controllerPorts()->waitUntilDelivered (2000));
    EXPECT_EQ (t.listener.count ("deviceModeChanged 0"), 2);
    EXPECT_EQ (t.listener.count ("reservedEvent"), 0);
}

// Each of the three parameterized tests above runs once per kind, six runs in all, with kindName
// supplying the ending of the test name.
INSTANTIATE_TEST_SUITE_P (Kinds, SonxGeneralRepliesThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), kindName);

//==============================================================================
TEST (SonxEmulationRepliesThreaded, EmulatedModelIsTakenFromAnyDeviceByte)
{
    ControllerWithPedal t (PedalProfile::Kind::interface);
    ASSERT_TRUE (t.cc.connected());

    // The pedal's own answer comes first, so the crafted one below has to replace a model that is
    // already stored.
    ASSERT_NE (t.cc.run (ConnectedController::request (emulationModelCode)), nullptr) << t.cc.lastError;
    EXPECT_EQ (t.sonx().emulatedModel.load(), t.profile().emulatedModel);

    // The second byte, 0x05, is the device byte that must not matter. The model is read from the
    // last four bytes, highest first: 6E 00 0F 00 gives 0x6E000F00.
    auto command =
        runWithReplacedAnswer (t.cc, ConnectedController::request (emulationModelCode), T::emulationModelRequest,
                               sysEx ({0x52, 0x05, 0x6E, 0x58, 0x01, 0x6E, 0x00, 0x0F, 0x00}));
    ASSERT_NE (command, nullptr) << t.cc.lastError;
    EXPECT_EQ (t.sonx().emulatedModel.load(), 0x6E000F00u);
}

TEST (SonxEmulationRepliesThreaded, SubCheckWithoutRestoreLeavesTheEmulationAlone)
{
    ControllerWithPedal t (PedalProfile::Kind::interface);
    ASSERT_TRUE (t.cc.connected());

    std::vector<std::string> lines;
    // The sink may be called from a thread other than the test's, so the list is guarded while
    // lines are added.
    std::mutex linesLock;
    auto previous = setDebugLogSink (
        [&] (const std::string& text)
        {
            const std::lock_guard<std::mutex> guard (linesLock);
            lines.push_back (text);
        });

    auto command = t.cc.run (ConnectedController::request (emulationSubCheckCode));
    // The sink refers to local variables of this test, so the previous one goes back before the
    // first assertion that can leave the function. Otherwise a later log line would call a lambda
    // whose captures are gone.
    setDebugLogSink (std::move (previous));

    ASSERT_NE (command, nullptr) << t.cc.lastError;
    EXPECT_NE (std::find (lines.begin(), lines.end(), "Current emulation is correctly set"), lines.end());
}

TEST (SonxIdentityThreaded, AnIdentityFromAnotherDeviceIsNotTheAnswer)
{
    // Connecting with false leaves the device word at 0, as the check below confirms, so any other
    // value later on can only come from the crafted replies.
    ConnectedController cc (PedalProfile::Kind::embedded, false);
    ASSERT_TRUE (cc.connected());
    ASSERT_EQ (cc.controller().deviceInfo.deviceWord, 0u);

    // The identity reply is fixed to device 00: another device's reply is nobody's, and the
    // request runs out of time.
    auto command =
        runWithReplacedAnswer (cc, ConnectedController::withFixed (identityCode, {0}), T::identityRequest,
                               sysEx ({0x7E, 0x01, 0x06, 0x02, 0x52, 0x6E, 0x00, 0x13, 0x00, 0x31, 0x2E, 0x30, 0x30}));
    // A null command means that the request got no answer it accepted. The error text must name
    // the request, and the device word must still be 0.
    EXPECT_EQ (command, nullptr);
    EXPECT_NE (cc.lastError.find ("Identity"), std::string::npos) << cc.lastError;
    EXPECT_EQ (cc.controller().deviceInfo.deviceWord, 0u);

    // Only the second byte differs from the refused reply, 0x00 in place of 0x01. The bytes 6E 00
    // 13 00 become the device word 0x6E001300, and 31 2E 30 30 is the text "1.00".
    command =
        runWithReplacedAnswer (cc, ConnectedController::withFixed (identityCode, {0}), T::identityRequest,
                               sysEx ({0x7E, 0x00, 0x06, 0x02, 0x52, 0x6E, 0x00, 0x13, 0x00, 0x31, 0x2E, 0x30, 0x30}));
    ASSERT_NE (command, nullptr) << cc.lastError;
    EXPECT_EQ (cc.controller().deviceInfo.deviceWord, 0x6E001300u);
    EXPECT_EQ (cc.controller().deviceInfo.firmwareVersion, "1.00");
    // This test uses ConnectedController directly, so it has to make the protocol check that
    // ControllerWithPedal makes in its destructor.
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}

//==============================================================================
/** Support and version replies made by hand, as a pedal might send them. */
TEST (SonxCraftedRepliesThreaded, SupportAndVersionRepliesAsTheyArrive)
{
    ControllerWithPedal t (PedalProfile::Kind::embedded);
    ASSERT_TRUE (t.cc.connected());
    auto& support = t.sonx().settings.qmfSupport;

    const std::vector<uint8_t> qmfHead{0x52, 0x00, 0x6E, 0x54};
    // Numbers travel in groups of seven bits, lowest group first: five groups hold the 32-bit
    // generation mask, ten hold the target mask, and 74 hold the 64 version bytes (74 x 7 = 518
    // bits for 512, so six bits are spare).
    const std::vector<uint8_t> gen{0x06, 0, 0, 0, 0};                   // generation mask 6
    const std::vector<uint8_t> target{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // targets 0 and 1
    const std::vector<uint8_t> allSet (74, 0x7F);
    std::vector<uint8_t> someSet (74, 0);
    someSet[0] = 0x05; // bits 0 and 2: version 0 gets 0x05 ...
    someSet[1] = 0x03; // ... and bit 7 from here (0x85); bit 8 is bit 0 of version 1

    // Every version bit set first, then a reply with only a few: nothing of the first stays.
    auto command =
        runWithReplacedAnswer (t.cc, ConnectedController::request (supportQmfCode), T::supportQmfRequest,
                               sysEx (concat (concat (concat (concat (qmfHead, gen), target), allSet), {0x02})));
    ASSERT_NE (command, nullptr) << t.cc.lastError;
    // The last version byte covers bits 504 to 511. Seven of them come from group 72 and the
    // eighth from group 73, so 0xFF shows that the unpacking reaches the final group.
    EXPECT_EQ (support.versions[63], 0xFF);
    EXPECT_EQ (support.revision, 0x02);

    command = runWithReplacedAnswer (
        t.cc, ConnectedController::request (supportQmfCode), T::supportQmfRequest,
        sysEx (concat (concat (concat (concat (qmfHead, gen), target), someSet), {0x11, 0x22, 0x04})));
    ASSERT_NE (command, nullptr) << t.cc.lastError;
    std::array<uint8_t, 64> expected{};
    expected[0] = 0x85;
    expected[1] = 0x01;
    EXPECT_EQ (support.versions, expected);
    EXPECT_EQ (support.generationMask, 6u);
    EXPECT_EQ (support.targetMask, 3u);
    EXPECT_EQ (support.revision, 0x04) << "the revision is the reply's last byte, after any extra bytes";

    // A version text with a NUL in its second byte ends there.
    command = runWithReplacedAnswer (
        t.cc, ConnectedController::request (versionRequestCode), T::versionRequest,
        sysEx ({0x52, 0x00, 0x6E, 0x64, 0x15, 0x33, 0x00, 0x39, 0x39, 0x32, 0x2E, 0x30, 0x30, 0x31, 0x2E, 0x30, 0x00}));
    ASSERT_NE (command, nullptr) << t.cc.lastError;
    // Each text has a field of four bytes. 33 00 39 39 gives "3", and the two bytes after the NUL
    // are dropped instead of moving into the next field, so the second text still starts at 32 and
    // reads "2.00".
    EXPECT_EQ (t.sonx().deviceInfo.firmwareVersion, "3");
    EXPECT_EQ (t.sonx().deviceInfo.presetVersion, "2.00");
    EXPECT_EQ (t.sonx().deviceInfo.panelVersion, "1.0");
}

TEST (SonxCraftedRepliesThreaded, AShortReplyIsRecordedWithTheCommandAndTheInputGoesOn)
{
    ControllerWithPedal t (PedalProfile::Kind::embedded);
    ASSERT_TRUE (t.cc.connected());
    auto& support = t.sonx().settings.qmfSupport;
    support.generationMask = 0;
    // The marker shows whether the mask was touched. Ten bytes are needed for it and only two
    // arrive, so it must keep this value, while the generation mask before it changes from 0 to 6.
    support.targetMask = 0x1234;

    // The generation mask arrives, the target mask is cut short.
    auto command = runWithReplacedAnswer (t.cc, ConnectedController::request (supportQmfCode), T::supportQmfRequest,
                                          sysEx ({0x52, 0x00, 0x6E, 0x54, 0x06, 0, 0, 0, 0, 0x03, 0}));
    // A short reply still completes the request, so run does not give null. The failure is
    // recorded in the command's own lastError.
    ASSERT_NE (command, nullptr) << t.cc.lastError;
    EXPECT_NE (command->lastError().find ("ERROR: Fetching"), std::string::npos) << command->lastError();
    EXPECT_EQ (support.generationMask, 6u);
    EXPECT_EQ (support.targetMask, 0x1234u);

    // A version reply without its third text keeps the first two.
    command =
        runWithReplacedAnswer (t.cc, ConnectedController::request (versionRequestCode), T::versionRequest,
                               sysEx ({0x52, 0x00, 0x6E, 0x64, 0x15, 0x34, 0x2E, 0x30, 0x30, 0x35, 0x2E, 0x30, 0x30}));
    ASSERT_NE (command, nullptr) << t.cc.lastError;
    EXPECT_NE (command->lastError().find ("ERROR: Fetching"), std::string::npos) << command->lastError();
    // Fields are stored as they are read: 34 2E 30 30 gives "4.00" and 35 2E 30 30 gives "5.00"
    // before the missing third text raises the error.
    EXPECT_EQ (t.sonx().deviceInfo.firmwareVersion, "4.00");
    EXPECT_EQ (t.sonx().deviceInfo.presetVersion, "5.00");

    // The MIDI input still reaches the controller.
    ASSERT_NE (t.cc.run (ConnectedController::withFixed (identityCode, {0})), nullptr) << t.cc.lastError;
    EXPECT_EQ (t.sonx().deviceInfo.deviceWord, t.profile().deviceWord);
}
} // namespace
