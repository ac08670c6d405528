// What the pedal starts on its own, end to end against the emulated pedal: each event reaches
// its reaction (a listener callback or a hand-over), MIDI clock and stray messages change
// nothing, and the song-list and impulse-response answers fill the controller's settings.
#include "tests/controller/PedalSession.h"

#include "support/LogCapture.h"

#include "emulator/PedalFault.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
constexpr uint64_t patchInfoCode = 0x44, songlistRequestCode = 0xF00018, irInfoCode = 0xF0001A;
// The effect descriptor of an impulse-response slot carries this number plus the slot's index as
// its id: irBase + 23 stands for slot 23. The tests set these ids by hand to tie a descriptor to a
// slot.
constexpr uint32_t irBase = 0x1B000010;

// Runs a table of cases in order on one session. Each case makes the emulated pedal act, then
// waits for the listener callback, the further reaction, or both. Cases build on each other: tap
// mode, the control lock and async mode are each entered by one case and left by the next.
TEST (DeviceEventsThreaded, EveryEventOfThePedalReachesItsReaction)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NE (s.cc.run (ConnectedController::request (patchInfoCode)), nullptr) << s.cc.lastError;
    auto& pedal = s.pedal();

    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::string event;              // what the listener hears; empty for none
        std::function<bool()> reaction; // what else must follow; may be empty
    };

    // Patch 52, or the last patch on a pedal with fewer: a patchCount of 50 gives 49, so the index
    // stays inside the pedal's layout.
    const uint32_t preselected = std::min<uint32_t> (52, s.profile().patchLayout.patchCount - 1u);
    // Counts the replies the pedal has received so far. The count runs on through the whole
    // session, so the async-mode cases compare it with a baseline instead of a fixed number.
    const auto acknowledgements = [&] { return pedal.countReceived (T::replyCode); };
    int acknowledgementsBefore = 0;

    // The lambdas capture the locals above by reference and run only in the loop below, so those
    // locals must stay alive until it ends.
    const std::vector<Case> cases{
        {"preselect", [&] { pedal.preselectPatch (preselected); }, "deviceEvent 15",
         [&] { return s.sonx().preselectedPatch.load() == (int32_t)preselected; }},
        {"tap mode entered", [&] { pedal.setTapModeOnPedal (true); }, "deviceModeChanged 4", {}},
        {"tap mode left", [&] { pedal.setTapModeOnPedal (false); }, "deviceModeChanged 5", {}},
        {"controls locked", [&] { pedal.setUiLockedOnPedal (true); }, "hardwareUiStateChanged 1", {}},
        {"controls freed", [&] { pedal.setUiLockedOnPedal (false); }, "hardwareUiStateChanged 2", {}},
        {"async mode entered",
         [&]
         {
             // Taken inside the action, directly before the event, so acknowledgements from
             // earlier cases are not counted. The reaction then requires exactly one more.
             acknowledgementsBefore = acknowledgements();
             pedal.setAsyncModeOnPedal (true);
         },
         "hardwareUiStateChanged 1", [&] { return acknowledgements() == acknowledgementsBefore + 1; }},
        {"async mode left",
         [&]
         {
             acknowledgementsBefore = acknowledgements();
             pedal.setAsyncModeOnPedal (false);
         },
         "hardwareUiStateChanged 2", [&] { return acknowledgements() == acknowledgementsBefore + 1; }},
        {"rhythm and looper",
         [&] {
             // The 300 does not fit in one 7-bit MIDI data byte, so this value also shows that a
             // field spread over several bytes is put together correctly.
             pedal.sendRhythmLooperInfo ({1, 2, 3, 4, 5}, 6, 300, 7);
         },
         "rhythmLooperChanged",
         [&]
         {
             const auto& info = s.sonx().settings.rhythmLooperInfo;
             return info.head[0] == 1 && info.head[4] == 5 && info.a == 6 && info.b == 300 && info.c == 7;
         }},
        {"updater done",
         [&] {
             pedal.sendRaw (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x2F}));
         },
         "firmwareUpdateProgress 2",
         {}},
        {"parameter scan",
         [&] { pedal.requestEffectParamScan(); },
         {},
         [&] { return pedal.countReceived (T::fxParamInfoRequest) == 1 && s.sonx().waitForReplyFollowUps (100); }},
        {"power-down",
         [&] { pedal.requestPowerDown(); },
         {},
         [&] { return pedal.countReceived (T::hwPowerdownDone) == 1; }},
        {"reconnected after a mute",
         [&]
         {
             // Muted by hand first, so that finding enabled true afterwards can only come from the
             // reaction to the reconnect message.
             s.sonx().enabled = false;
             pedal.sendReconnect();
         },
         "deviceStateChanged", [&] { return s.sonx().enabled.load() && s.sonx().isConnected(); }},
    };

    for (const auto& c : cases)
    {
        // Some cases expect the same text, such as "hardwareUiStateChanged 1" for both the lock
        // and async mode. Without clearing, an event left from an earlier case would satisfy the
        // wait.
        s.listener.clear();
        c.act();

        if (!c.event.empty())
        {
            EXPECT_TRUE (s.listener.waitFor (c.event)) << c.what;
        }

        // Calling an empty std::function throws, so cases without a further reaction must skip
        // this step.
        if (c.reaction)
        {
            EXPECT_TRUE (waitUntil (c.reaction, 2000)) << c.what;
        }

        // Traffic still under way would fall into the next case's counts, so the test stops here
        // if the pedal does not come to rest.
        ASSERT_TRUE (pedal.waitUntilIdle (2000));
    }
}

TEST (DeviceEventsThreaded, MidiClockAndStrayMessagesAroundAReplyChangeNothing)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    LogCapture log;

    for (int i = 0; i < 5; ++i)
        s.pedal().sendMidiClock();

    // Both faults apply to the same request, so its one answer arrives with a stray message on
    // either side.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::strayBefore, T::irInfoRequest));
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::strayAfter, T::irInfoRequest));
    ASSERT_NE (s.cc.run (ConnectedController::request (irInfoCode)), nullptr) << s.cc.lastError;
    ASSERT_TRUE (s.pedal().waitUntilIdle (2000));
    // Callbacks still waiting on the message thread must run first, or the empty event list below
    // would prove nothing.
    ASSERT_TRUE (flushMessageThread());

    EXPECT_EQ (s.sonx().settings.irSlots.size(), (size_t)s.profile().irSlotCount);
    EXPECT_EQ (s.sonx().settings.factoryIrCount, (uint32_t)s.profile().factoryIrCount);
    EXPECT_TRUE (s.listener.events().empty());
    EXPECT_TRUE (log.startingWith ("Received undefined MIDI message").empty());
    EXPECT_TRUE (log.startingWith ("Error processing command").empty());
}

TEST (DeviceEventsThreaded, SongListAndImpulseResponseAnswersFillTheSettings)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    // Songs 3 to 5 of the pedal's list.
    ASSERT_NE (s.cc.run (ConnectedController::withFixed (songlistRequestCode, {3, 0, 3, 0})), nullptr)
        << s.cc.lastError;
    const auto& songs = s.sonx().settings.songList;
    ASSERT_EQ (songs.size(), 3u);
    const auto names = s.pedal().withState ([] (PedalResponder& r) { return r.songNames; });

    for (size_t i = 0; i < songs.size(); ++i)
    {
        // The answer starts at song 3, so entry 0 holds index 3 and is compared with the pedal's
        // fourth name.
        EXPECT_EQ (songs[i].index, 3 + i);
        EXPECT_EQ (songs[i].name, names[3 + i]);
    }

    EXPECT_EQ (s.sonx().settings.songNameLength, s.profile().songNameLength);

    // Slot descriptors of the effect list take the names of the slots in use.
    QmfEffect* slots[2] = {s.sonx().effectList.findOrCreate ("IRSLOT0.QM2", 1),
                           s.sonx().effectList.findOrCreate ("IRSLOT23.QM2", 1)};
    // The descriptors are matched by id, so the ids must be set before the request whose answer
    // hands out the names.
    slots[0]->id = irBase + 0;
    slots[1]->id = irBase + 23; // a slot the pedal does not use
    slots[1]->name = "unchanged";

    ASSERT_NE (s.cc.run (ConnectedController::request (irInfoCode)), nullptr) << s.cc.lastError;
    const auto irNames = s.pedal().withState ([] (PedalResponder& r) { return r.irNames; });
    const auto& ir = s.sonx().settings.irSlots;
    ASSERT_EQ (ir.size(), irNames.size());

    for (size_t i = 0; i < ir.size(); ++i)
    {
        // A slot's name has nine characters at most, so the pedal's longer names are cut before
        // comparing. An empty name stays empty.
        EXPECT_EQ (ir[i].name, irNames[i].substr (0, 9)) << i;
        // Each entry keeps the mask word that covers its slot, 32 slots to a word: slot 33 is bit
        // 1 of its word. The bit is set exactly for slots that have a name.
        EXPECT_EQ (((ir[i].mask >> (i % 32)) & 1) != 0, !irNames[i].empty()) << i;
    }

    EXPECT_EQ (slots[0]->name, irNames[0].substr (0, 9));
    EXPECT_EQ (slots[1]->name, "unchanged");
}

// Builds the body of an impulse-response answer: the header, the two counts, seven mask words and
// the names. The count is written as given and not checked against the names, which lets a test
// announce more slots than it names.
std::vector<uint8_t> irInfoReply (uint32_t count, uint32_t factory, uint32_t firstMask,
                                  const std::vector<std::string>& names)
{
    std::vector<uint8_t> b{0x52, 0x00, 0x6E, 0x64, 0x1B, 0x01};
    appendL7 (b, count, 2);
    appendL7 (b, factory, 2);
    appendL7 (b, firstMask, 5);

    // Starts at 1 because the first mask word is already written; the other six mark no slot as
    // used.
    for (int w = 1; w < 7; ++w)
        appendL7 (b, 0, 5);

    // Each name fills a field of nine bytes: shorter names are padded with zeros, longer ones cut.
    for (const auto& n : names)
        for (size_t i = 0; i < 9; ++i)
            b.push_back (i < n.size() ? (uint8_t)n[i] : 0);

    return b;
}

TEST (DeviceEventsThreaded, ImpulseResponseAnswersNameOnlyTheSlotsInUseAndStopWhereTheNamesEnd)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    QmfEffect* slots[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        slots[i] = s.sonx().effectList.findOrCreate ("IRHAND" + std::to_string (i) + ".QM2", 1);
        slots[i]->id = irBase + i;
        slots[i]->name = "before";
    }

    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        size_t entries;
    };

    // The order matters: the last check of the test relies on the name that the first case gives
    // to slot 2.
    const Case cases[] = {{"all names", {"ROOM", "HALL", "PLATE"}, 3}, {"names end early", {"ROOM2", "HALL2"}, 2}};

    for (const auto& c : cases)
    {
        // Both answers announce three slots, and the mask 0b101 marks slots 0 and 2 as used. Slot
        // 1 is named in the answer but unused, so its descriptor must keep "before".
        const auto reply = irInfoReply (3, 2, 0b101, c.names);
        ASSERT_NE (
            runWithReplacedAnswer (s.cc, ConnectedController::request (irInfoCode), T::irInfoRequest, sysEx (reply)),
            nullptr)
            << c.what;

        const auto& ir = s.sonx().settings.irSlots;
        ASSERT_EQ (ir.size(), c.entries) << c.what;
        EXPECT_EQ (s.sonx().settings.factoryIrCount, 2u) << c.what;
        EXPECT_EQ (slots[0]->name, c.names[0]) << c.what;
        EXPECT_EQ (slots[1]->name, "before") << c.what;

        for (size_t i = 0; i < c.entries; ++i)
        {
            // Every entry holds the whole mask word, not just its own bit.
            EXPECT_EQ (ir[i].mask, 0b101u) << c.what;
            EXPECT_EQ (ir[i].name, c.names[i]) << c.what;
        }
    }

    // The second answer marks slot 2 as used but ends before its name, so the descriptor still has
    // the name from the first.
    EXPECT_EQ (slots[2]->name, "PLATE");
}

TEST (DeviceEventsThreaded, AMessageTooShortForItsFieldsIsLoggedAndNotAnnounced)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    LogCapture log;

    // Only three data bytes follow the header, fewer than the five head values alone need.
    s.pedal().sendRaw (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x2B, 1, 2, 3}));
    ASSERT_TRUE (
        waitUntil ([&] { return !log.startingWith ("Error processing command Rhythm Looper Info : ").empty(); }));
    // The log line shows that the message was rejected. Waiting for the pedal and the message
    // thread as well gives a wrong announcement time to show up before the count is checked.
    ASSERT_TRUE (s.pedal().waitUntilIdle (2000));
    ASSERT_TRUE (flushMessageThread());
    EXPECT_EQ (s.listener.count ("rhythmLooperChanged"), 0);

    // The next complete message is taken as usual.
    s.pedal().sendRhythmLooperInfo ({9, 9, 9, 9, 9}, 1, 2, 3);
    EXPECT_TRUE (s.listener.waitFor ("rhythmLooperChanged"));
}

TEST (DeviceEventsThreaded, AFileThePedalOpensIsHandedOverWithItsName)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    // The body is a header, two numbers and a name field of twelve bytes; "GIVEN.QM2" fills nine
    // and zeros the other three.
    std::vector<uint8_t> open{0x52, 0x00, 0x6E, 0x60, 0x20};
    appendL7 (open, 5, 5);
    appendL7 (open, 0, 5);
    const std::string name = "GIVEN.QM2";
    for (size_t i = 0; i < 12; ++i)
        open.push_back (i < name.size() ? (uint8_t)name[i] : 0);

    // Read before sending, because the answer may arrive before the next statement runs.
    const auto before = s.pedal().countReceived (T::fsDataBlock);
    s.pedal().sendRaw (sysEx (open));

    // The reception answers the pedal's open with its first message.
    EXPECT_TRUE (waitUntil ([&] { return s.pedal().countReceived (T::fsDataBlock) > before; }, 2000));
    const auto received = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile ("QORV K927")
                              .getChildFile ("Sonx")
                              .getChildFile (name);
    EXPECT_TRUE (received.existsAsFile()) << received.getFullPathName();
}
} // namespace
