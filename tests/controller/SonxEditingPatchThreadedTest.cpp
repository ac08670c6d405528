// The editing patch: which patch it is, its unedited copy, and the refresh of its display
// texts against the emulated pedal.
#include "tests/controller/ControllerTestSupport.h"

#include "support/RecordingDelegate.h"

#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
using Bytes = std::vector<uint8_t>;
constexpr uint64_t displayParamCode = 0x6402;

// Builds a patch without a pedal. The raw block is 16 zero bytes, enough to give the patch a block
// whose sharing can be checked, but not a readable patch block.
DevicePatch patchNamed (const std::string& name, uint32_t number, uint32_t units)
{
    DevicePatch p;
    p.name = name;
    p.number = number;
    p.unitCount = units;
    p.rawBlock = std::make_shared<juce::MemoryBlock> (16, true);
    return p;
}

/** The units of the display requests the pedal received, in order. */
std::vector<int> displayRequestUnits (EmulatedPedal& pedal)
{
    std::vector<int> units;

    for (const auto& body : transcriptBodies (pedal, true))
    {
        // Bytes 3 and 4 carry the command code 0x6402 in two halves. A request for unit 3
        // therefore has 0x64, 0x02, 3, 3, 0 from byte 3 on.
        if (body.size() == 8 && body[3] == 0x64 && body[4] == 0x02)
        {
            EXPECT_EQ (body[1], 0x00) << "device byte";
            EXPECT_EQ (body[5], body[6]) << "the unit travels twice";
            EXPECT_EQ (body[7], 0x00);
            units.push_back (body[5]);
        }
    }

    return units;
}

// The end is left out: range (3, 9) gives 3 to 8, the units a nine-unit pedal is asked for from
// unit 3 on.
std::vector<int> range (int first, int end)
{
    std::vector<int> r;
    for (int i = first; i < end; ++i)
        r.push_back (i);
    return r;
}

class SonxEditingPatchThreaded : public testing::Test
{
protected:
    void TearDown() override
    {
        auto& sonx = testController();
        // The index goes first, so it does not point into a list that has just been emptied. Both
        // are reset because testController() hands the same controller to the tests of this
        // fixture.
        sonx.editingPatchIndex = -1;
        sonx.patches.clear();
    }
};

TEST_F (SonxEditingPatchThreaded, EditingPatchIsTheEntryAtItsIndex)
{
    auto& sonx = testController();
    sonx.patches = {patchNamed ("A", 0, 3), patchNamed ("B", 1, 3), patchNamed ("C", 2, 3)};

    // The expected pointers refer to elements of sonx.patches, so the list must not be changed
    // between here and the end of the loop. Index 3 is the first one past the three entries.
    const std::pair<int32_t, DevicePatch*> cases[] = {
        {-1, nullptr}, {0, &sonx.patches[0]}, {2, &sonx.patches[2]}, {3, nullptr}, {1000, nullptr}};

    for (auto [index, expected] : cases)
    {
        sonx.editingPatchIndex = index;
        EXPECT_EQ (sonx.getEditingPatch(), expected) << "index " << index;
    }
}

TEST_F (SonxEditingPatchThreaded, UneditedCopyIsStoredAndRestored)
{
    auto& sonx = testController();
    RecordingDelegate listener;
    Registration registration (sonx, listener);

    sonx.patches = {patchNamed ("First", 0, 3), patchNamed ("Second", 1, 3)};
    sonx.editingPatchIndex = 1;
    sonx.storeUneditedPatch();
    EXPECT_EQ (sonx.uneditedPatch.name, "Second");
    // Comparing the shared pointers compares addresses, so this fails if the block was duplicated,
    // even with equal bytes.
    EXPECT_EQ (sonx.uneditedPatch.rawBlock, sonx.patches[1].rawBlock) << "the copy shares the raw block";

    sonx.patches[1].name = "Edited";
    // Only the controller's entry is changed. The unedited copy still holds the initial 0 for
    // value 7, and the reset has to bring that back along with the name.
    sonx.patches[1].values[7] = 99;
    sonx.ResetCurrentPatchToUnedited();
    EXPECT_EQ (sonx.patches[1].name, "Second");
    EXPECT_EQ (sonx.patches[1].values[7], 0u);
    EXPECT_EQ (sonx.patches[0].name, "First");
    ASSERT_TRUE (listener.waitFor ("patchResetToUnedited", 1));
    EXPECT_EQ (listener.lastResetName(), "Second");

    // Without an editing patch the copy stays and the reset still announces it.
    sonx.editingPatchIndex = -1;
    sonx.storeUneditedPatch();
    EXPECT_EQ (sonx.uneditedPatch.name, "Second");
    sonx.ResetCurrentPatchToUnedited();
    EXPECT_TRUE (listener.waitFor ("patchResetToUnedited", 2));
    EXPECT_EQ (sonx.patches[0].name, "First");
}

TEST_F (SonxEditingPatchThreaded, RefreshOfEveryUnitAsksForEachSlotOfThePedal)
{
    struct Case
    {
        PedalProfile::Kind kind;
        int units;
    };

    for (const auto& c : {Case{PedalProfile::Kind::embedded, 11}, Case{PedalProfile::Kind::interface, 9}})
    {
        ConnectedController cc (c.kind);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        // The transcript starts after the handshake, so display requests made while connecting are
        // not counted.
        cc.pedal().setTranscriptEnabled (true);

        // Unit 255 asks for all units, and false keeps the work on this thread: when the call
        // returns, the requests are in the transcript.
        sonx.refreshDisplayParams (255, false);

        EXPECT_EQ (displayRequestUnits (cc.pedal()), range (0, c.units));
        // The batch flag of the command is left off by a refresh of all units and on by one that
        // starts at a given unit, as the next test shows.
        EXPECT_FALSE (sonx.getCommandManager().findCommand (displayParamCode)->batch);
        EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
    }
}

TEST_F (SonxEditingPatchThreaded, RefreshOfOneUnitGoesOnToTheLastUnitOfTheEditingPatch)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    sonx.patches = {patchNamed ("Nine", 0, 9)};
    sonx.editingPatchIndex = 0;
    cc.pedal().setTranscriptEnabled (true);

    sonx.refreshDisplayParams (3, false);
    EXPECT_EQ (displayRequestUnits (cc.pedal()), range (3, 9));
    EXPECT_TRUE (sonx.getCommandManager().findCommand (displayParamCode)->batch);

    cc.pedal().clearTranscript();
    // The patch has units 0 to 8, so 9 is the first start past the end and 20 lies well beyond it.
    // Neither may send anything.
    sonx.refreshDisplayParams (9, false);
    sonx.refreshDisplayParams (20, false);
    EXPECT_TRUE (displayRequestUnits (cc.pedal()).empty());
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}

TEST_F (SonxEditingPatchThreaded, RefreshRunsOffTheCallingThreadWhenAsked)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    cc.pedal().setTranscriptEnabled (true);

    // While another refresh holds the lock, an asynchronous refresh still returns at once:
    // its waiting happens on a thread of its own.
    {
        // Holding the mutex plays the part of a refresh in progress. It is released at the end of
        // this block, which lets the waiting refresh begin.
        std::unique_lock<std::mutex> busy (sonx.displayRefreshMutex);
        auto call = std::async (std::launch::async, [&] { sonx.refreshDisplayParams (255, true); });
        ASSERT_EQ (call.wait_for (std::chrono::seconds (2)), std::future_status::ready);
        EXPECT_EQ (cc.pedal().countReceived (T::displayParamRequest), 0);
    }

    // Nine requests received does not mean nine replies handled, hence the idle wait and the lock
    // below before the transcript is compared.
    EXPECT_TRUE (waitUntil ([&] { return cc.pedal().countReceived (T::displayParamRequest) >= 9; }, 5000));
    ASSERT_TRUE (cc.pedal().waitUntilIdle (2000));
    {
        // The refresh holds the lock until its last reply is in.
        const std::lock_guard<std::mutex> waitForTheRefresh (sonx.displayRefreshMutex);
    }
    EXPECT_EQ (displayRequestUnits (cc.pedal()), range (0, 9));
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}

TEST_F (SonxEditingPatchThreaded, RefreshStopsAtTheFirstUnitThatIsNotAnswered)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    cc.pedal().setTranscriptEnabled (true);
    // The fault lets two requests pass and swallows the answer to the third. Units 0 and 1 are
    // answered, unit 2 is sent in vain, and units 3 to 8 are not asked for, which gives range (0,
    // 3).
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, T::displayParamRequest, 0, 2));

    sonx.refreshDisplayParams (255, false);
    EXPECT_EQ (displayRequestUnits (cc.pedal()), range (0, 3));

    // The refresh released its lock and the next one runs again.
    cc.pedal().clearFaults();
    cc.pedal().clearTranscript();
    // If the failed refresh had kept the mutex, this synchronous call would not return.
    sonx.refreshDisplayParams (7, false);
    EXPECT_EQ (displayRequestUnits (cc.pedal()), range (7, 9));
}

TEST_F (SonxEditingPatchThreaded, NoRefreshUnlessConnected)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    cc.pedal().setTranscriptEnabled (true);

    sonx.setState (DeviceState::Error);
    sonx.refreshDisplayParams (255, false);
    sonx.refreshDisplayParams (255, true);
    sonx.refreshDisplayParams (2, true);

    // Anything sent would have reached the pedal by the time a request of the test does.
    sonx.setState (DeviceState::Connected);
    // A full round trip after the state is restored gives a stray request from the asynchronous
    // calls time to show up before the count is taken.
    ASSERT_NE (cc.run (ConnectedController::request (0x57)), nullptr) << cc.lastError;
    ASSERT_TRUE (cc.pedal().waitUntilIdle (2000));
    EXPECT_EQ (cc.pedal().countReceived (T::displayParamRequest), 0);
}
} // namespace
