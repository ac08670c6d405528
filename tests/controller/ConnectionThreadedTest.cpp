// The pedal found by the port poll, the handshake, its failures and the teardown, against the
// emulated pedal and the stand-in server's lists. Each test runs in a process of its own (one
// gtest case per CTest entry): the port poll starts once per process and ends with shutdown.
#include "tests/controller/ControllerTestSupport.h"

#include "support/LogCapture.h"
#include "support/StandInServer.h"

#include "controller/CommandCodes.h"

#include "device/AppUtils.h"
#include "device/MessageTemplates.h"
#include "device/Timing.h"
#include "emulator/PedalFixture.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace sonorix::test;
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

namespace
{
struct KindCase
{
    const char* label;
    Kind kind;
};

const KindCase bothKinds[] = {{"embedded", Kind::embedded}, {"interface", Kind::interface}};

/** The stand-in server's generated model-version list, with optionally one model left out. */
juce::String modelVersionList (uint32_t without = 0)
{
    static const juce::String generated = []
    {
        StandInServer server;
        return server.archiveFile ("ModelVersion6.lst").loadFileAsString();
    }();

    if (without == 0)
        return generated;

    auto json = juce::JSON::parse (generated);
    auto* models = json.getProperty ("models", {}).getArray();
    juce::Array<juce::var> kept;

    if (models != nullptr)
        for (const auto& m : *models)
            if ((uint32_t)m.getProperty ("modelId", "").toString().getHexValue64() != without)
                kept.add (m);

    auto* root = new juce::DynamicObject();
    root->setProperty ("models", kept);
    return juce::JSON::toString (juce::var (root));
}

void installModelVersions (const juce::String& list)
{
    ASSERT_TRUE (ServerConnection::getInstance().processModelVersion (list, false, true));
}

/** The stand-in server's models-and-effects list, processed as the server connection does after
    a download: its descriptors join the pool and their fetches end (failed here: the process
    has no fetcher) before the handshake waits for them. */
void installCatalogue()
{
    static const juce::String catalogue = []
    {
        StandInServer server;
        return server.archiveFile ("AllQMF6.lst").loadFileAsString();
    }();

    ASSERT_TRUE (ServerConnection::getInstance().processServerInfo (catalogue, false));
}

int received (EmulatedPedal& pedal, size_t index)
{
    return pedal.countReceived ((int)index);
}

bool matchesTemplate (const EmulatedPedal::TranscriptEntry& entry, size_t index)
{
    auto pattern = T::get (index);
    return pattern.matches (juce::MidiMessage (entry.bytes.data(), (int)entry.bytes.size()));
}

bool logged (const LogCapture& log, const std::string& part)
{
    for (const auto& line : log.lines())
        if (line.find (part) != std::string::npos)
            return true;
    return false;
}

/** Starts the port poll over a controller that the test has put in the state it needs. */
void startPolling (Sonx& sonx)
{
    sonx.Initialize();
}

/** Ends the poll before the pedal goes away. */
struct PollStopper
{
    ~PollStopper()
    {
        auto& sonx = testController();
        sonx.shutdown();
        // Neither a connection started by the poll nor a follow-up may outlive the test.
        EXPECT_TRUE (sonx.finishConnectionWork (5000));
        EXPECT_TRUE (sonx.waitForReplyFollowUps (5000));
    }
};

//==============================================================================
TEST (ConnectionThreaded, StandInServerAsksNoUpdateAndEmulationNeedsNoChange)
{
    // Until the firmware update and the emulation change exist, the handshake must never start
    // them against the stand-in server and the emulated pedal.
    installModelVersions (modelVersionList());

    for (const auto& c : bothKinds)
    {
        SCOPED_TRACE (c.label);
        const auto& profile = PedalFixture::getDefault().profile (c.kind);
        const auto record = ServerConnection::getInstance().getModelVersion (profile.deviceWord);
        ASSERT_FALSE (record.modelVersion.empty());
        EXPECT_TRUE (versionToNumber (record.modelVersion) <= versionToNumber (profile.firmwareVersion) ||
                     !record.update);
    }

    ConnectedController cc (Kind::interface);
    ASSERT_TRUE (cc.connected());
    LogCapture log;
    auto check = cc.run (ConnectedController::request (0x585));
    ASSERT_NE (check, nullptr) << cc.lastError;
    EXPECT_TRUE (waitUntil ([&] { return logged (log, "Current emulation is correctly set"); }, 2000));
}

TEST (ConnectionThreaded, UnknownDeviceWordIsLetGoAsAfterAnEject)
{
    PollStopper stopper;
    auto& sonx = testController();
    const auto& profile = PedalFixture::getDefault().profile (Kind::embedded);
    installModelVersions (modelVersionList (profile.deviceWord));

    auto pedal = EmulatedPedal::create (Kind::embedded, controllerPorts());
    startPolling (sonx);

    ASSERT_TRUE (waitUntil ([&] { return received (*pedal, T::identityRequest) == 1; }, 3000));
    ASSERT_TRUE (waitUntil ([&] { return sonx.getState() == DeviceState::Disconnected; }, 3000));

    // Let go: no further step of the handshake, and the poll connects nothing while the ports stay.
    std::this_thread::sleep_for (std::chrono::milliseconds (Timing::get().portPollIntervalMs * 6));
    EXPECT_EQ (received (*pedal, T::identityRequest), 1);
    EXPECT_EQ (received (*pedal, T::enterAsyncMode), 0);
    EXPECT_EQ (received (*pedal, T::patchInfoRequest), 0);
    EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);
    EXPECT_EQ (sonx.deviceInfo.deviceWord, 0u);

    // The poll still runs: once the ports are gone the pedal counts as absent.
    pedal->unplug();
    EXPECT_TRUE (waitUntil ([&] { return sonx.getState() == DeviceState::Offline; }, 3000));
}

/** Tests that start the port poll: one kind per process, so one entry per kind. */
class ConnectionPollThreaded : public ::testing::TestWithParam<Kind>
{
};

std::string kindName (const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::embedded ? "embedded" : "interface";
}

INSTANTIATE_TEST_SUITE_P (Kinds, ConnectionPollThreaded, ::testing::Values (Kind::embedded, Kind::interface), kindName);

TEST_P (ConnectionPollThreaded, TimedOutStepEndsInErrorAndTheNextPollTriesAgain)
{
    PollStopper stopper;
    auto& sonx = testController();
    installModelVersions (modelVersionList());
    LogCapture log;

    auto pedal = EmulatedPedal::create (GetParam(), controllerPorts());
    pedal->addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::patchInfoRequest));
    startPolling (sonx);

    ASSERT_TRUE (waitUntil ([&] { return logged (log, "ERROR executing command : Patch Info - "); },
                            Timing::get().defaultCommandTimeoutMs * 3));
    EXPECT_TRUE (waitUntil ([&] { return received (*pedal, T::identityRequest) >= 2; }, 3000))
        << "the next poll did not start the handshake again";

    // The second attempt gets past the step that timed out.
    EXPECT_TRUE (waitUntil ([&] { return received (*pedal, T::patchInfoRequest) >= 2; }, 3000));
    EXPECT_TRUE (waitUntil ([&] { return received (*pedal, T::patchLoadRequest) >= 1; }, 3000));
}

TEST_P (ConnectionPollThreaded, UnplugGoesUnloadingUnannouncedThenDisconnected)
{
    ConnectedController cc (GetParam());
    ASSERT_TRUE (cc.connected());
    PollStopper stopper;
    auto& sonx = cc.controller();
    installModelVersions (modelVersionList());
    startPolling (sonx);

    // One request the pedal leaves unanswered and one queued behind it: the teardown waits for
    // the queue to drain, so it stays in Unloading for the time-out and a loaded machine cannot
    // hide that state from the sampling below.
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::patchInfoRequest));
    const auto asked = received (cc.pedal(), T::patchInfoRequest);
    CommandRequest unanswered (CommandCodes::patchInfoCode);
    unanswered.noCoalesce = true; // the second one must not complete it unsent
    ASSERT_TRUE (sonx.queueCommand (unanswered));
    ASSERT_TRUE (sonx.queueCommand (CommandRequest (CommandCodes::patchInfoCode)));
    ASSERT_TRUE (waitUntil ([&] { return received (cc.pedal(), T::patchInfoRequest) > asked; }, 3000));
    cc.pedal().unplug();

    bool sawUnloading = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (std::chrono::steady_clock::now() < deadline && sonx.getState() != DeviceState::Disconnected)
    {
        sawUnloading = sawUnloading || sonx.getState() == DeviceState::Unloading;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    EXPECT_TRUE (sawUnloading);
    ASSERT_EQ (sonx.getState(), DeviceState::Disconnected);
    EXPECT_TRUE (sonx.patches.empty());
    EXPECT_EQ (sonx.deviceInfo.deviceWord, 0u);

    // Plugged in again, the poll finds it and starts the handshake.
    const auto identities = received (cc.pedal(), T::identityRequest);
    cc.pedal().plug();
    EXPECT_TRUE (waitUntil ([&] { return received (cc.pedal(), T::identityRequest) > identities; }, 3000));
}

TEST_P (ConnectionPollThreaded, ConnectsThroughThePortPoll)
{
    PollStopper stopper;
    auto& sonx = testController();
    installModelVersions (modelVersionList());
    LogCapture log;

    installCatalogue();
    auto pedal = EmulatedPedal::create (GetParam(), controllerPorts());
    pedal->setTranscriptEnabled (true);
    startPolling (sonx);

    ASSERT_TRUE (waitUntil (
        [&]
        {
            const auto s = sonx.getState();
            return s == DeviceState::Connected || s == DeviceState::Error;
        },
        20000));

    ASSERT_EQ (sonx.getState(), DeviceState::Connected) << sonx.lastError();
    EXPECT_TRUE (logged (log, "------------ CONNECTED -------------"));
    EXPECT_EQ (sonx.deviceInfo.deviceWord, pedal->getProfile().deviceWord);
    EXPECT_EQ (sonx.patches.size(), (size_t)sonx.patchLayout.patchCount);
    EXPECT_TRUE (pedal->getProtocolErrors().empty());

    // The steps in their order, each kind with its own; other exchanges (the effect list, the
    // display texts) come between them.
    const bool embedded = GetParam() == Kind::embedded;
    std::vector<size_t> steps{T::identityRequest, T::enterAsyncMode};
    if (!embedded)
        steps.push_back (T::emulationModelRequest);
    for (auto step : {T::enterSyncMode, T::patchInfoRequest, T::patchLoadRequest, T::fsInfoRead, T::fsGetDescriptor,
                      T::fsSpace, T::fxProductInfoRequest, T::supportQmfRequest, T::supportPatchRequest,
                      T::fxParamInfoRequest, T::fxGlobalDataRequest, T::patchGetSelected})
        steps.push_back (step);
    if (embedded)
        for (auto step : {T::songlistNameRequest, T::irInfoRequest})
            steps.push_back (step);
    steps.push_back (T::enableAudio);
    if (embedded)
        for (auto step : {T::exitStartupMode, T::editPatchDumpRequest})
            steps.push_back (step);
    else
        steps.push_back (T::emulationModelSubCheckRequest);

    // The interface kind's last step is queued as the handshake ends: it may still be on its way.
    if (!embedded)
    {
        EXPECT_TRUE (waitUntil ([&] { return received (*pedal, T::emulationModelSubCheckRequest) > 0; }, 5000));
    }
    EXPECT_TRUE (pedal->waitUntilIdle (5000));

    size_t next = 0;
    for (const auto& entry : pedal->getTranscript())
        if (entry.toPedal && next < steps.size() && matchesTemplate (entry, steps[next]))
            ++next;

    EXPECT_EQ (next, steps.size()) << "step " << next << " (template " << (next < steps.size() ? steps[next] : 0)
                                   << ") missing or out of order";

    const auto other = embedded ? std::vector<size_t>{T::emulationModelRequest, T::emulationModelSubCheckRequest}
                                : std::vector<size_t>{T::songlistNameRequest, T::irInfoRequest, T::exitStartupMode};
    for (auto index : other)
        EXPECT_EQ (received (*pedal, index), 0) << "template " << index;
    EXPECT_EQ (received (*pedal, T::patchLoadRequest), (int)sonx.patchLayout.patchCount);
}

TEST (ConnectionThreaded, EffectDownloadsThatNeverEndFailTheHandshakeAfterTheirBound)
{
    PollStopper stopper;
    auto& sonx = testController();
    installModelVersions (modelVersionList());
    LogCapture log;

    // Without the server's catalogue no descriptor of the pedal's effect list is ever fetched;
    // the interface kind waits for each of them.
    auto pedal = EmulatedPedal::create (Kind::interface, controllerPorts());
    startPolling (sonx);

    ASSERT_TRUE (waitUntil ([&] { return logged (log, "Connection failed: ERROR connecting: the download of effect"); },
                            Timing::get().effectFetchWaitLimitMs + 10000));
    EXPECT_NE (sonx.getState(), DeviceState::Connected);

    // The connection thread ended: the next poll starts the handshake again.
    EXPECT_TRUE (waitUntil ([&] { return received (*pedal, T::identityRequest) >= 2; }, 3000));
}

TEST (ConnectionThreaded, AHandshakeWaitingForEmulationDataEndsWhenTheProgramStops)
{
    // Downloads and the handshake's wait for them as long as a real server may take.
    auto timing = Timing::get();
    timing.serverDownloadIdleTimeoutMs = 60000;
    timing.serverDownloadTotalTimeoutMs = 60000;
    timing.emulationDownloadWaitLimitMs = 60000;
    timing.serverProbeTimeoutMs = 60000; // also the wait for a first byte
    Timing::install (timing);

    StandInServer server;
    ASSERT_TRUE (server.running());
    server.setFault ("/archive/SONORIX/UXA/EmulatableModel.lst", R"({"kind":"stall"})");
    setenv ("SONORIX_SERVER_ROOT", server.root().c_str(), 1); // before the connection is made

    auto& sonx = testController();
    auto& online = ServerConnection::getInstance();
    online.start();
    ASSERT_TRUE (waitUntil ([&] { return online.getStatus() != ServerStatus::Unknown; }, 10000));
    installModelVersions (modelVersionList());
    installCatalogue();

    auto pedal = EmulatedPedal::create (Kind::interface, controllerPorts());
    startPolling (sonx);

    // The last request before the wait has gone out; the emulation list is still on its way.
    ASSERT_TRUE (waitUntil ([&] { return received (*pedal, T::patchGetSelected) > 0; }, 20000));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_EQ (sonx.getState(), DeviceState::Loading);

    sonx.shutdown();
    EXPECT_TRUE (sonx.finishConnectionWork (5000)) << "the handshake waited on for the emulation data";
    EXPECT_TRUE (sonx.waitForReplyFollowUps (5000));
}

//==============================================================================
// Patch loading: every number asked for by its own bank and program, on both kinds.

TEST (ConnectionThreaded, LoadAllPatchesAsksEveryPatchByItsNumber)
{
    for (const auto& c : bothKinds)
    {
        SCOPED_TRACE (c.label);
        ConnectedController cc (c.kind);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        ASSERT_NE (cc.run (ConnectedController::request (0x44)), nullptr) << cc.lastError;

        const auto layout = sonx.patchLayout;
        ASSERT_GT (layout.patchCount, 0);
        cc.pedal().setTranscriptEnabled (true);
        ASSERT_NO_THROW (sonx.loadAllPatches());

        ASSERT_EQ (sonx.patches.size(), (size_t)layout.patchCount);

        std::vector<std::vector<uint8_t>> loads;
        for (const auto& entry : cc.pedal().getTranscript())
            if (entry.toPedal && matchesTemplate (entry, T::patchLoadRequest))
                loads.push_back (bodyOf (entry));

        ASSERT_EQ (loads.size(), (size_t)layout.patchCount);

        for (uint32_t p = 0; p < layout.patchCount; ++p)
        {
            const uint32_t msb = p / layout.patchesPerBank;
            const uint32_t lsb = (p % layout.patchesPerBank) / layout.patchesPerRow;
            const uint32_t program = (p % layout.patchesPerBank) % layout.patchesPerRow;
            const std::vector<uint8_t> expected{(uint8_t)(msb & 0x7F),     (uint8_t)(msb >> 7),
                                                (uint8_t)(lsb & 0x7F),     (uint8_t)(lsb >> 7),
                                                (uint8_t)(program & 0x7F), (uint8_t)(program >> 7)};
            const auto& body = loads[p];
            ASSERT_GE (body.size(), 6u);
            EXPECT_EQ (std::vector<uint8_t> (body.end() - 6, body.end()), expected) << "patch " << p;

            const auto name = cc.pedal().withState ([p] (PedalResponder& r) { return r.patches[p].name(); });
            EXPECT_EQ (sonx.patches[p].name, name) << "patch " << p;
        }

        EXPECT_TRUE (cc.pedal().getProtocolErrors().empty());
    }
}

TEST (ConnectionThreaded, ZeroDivisorLoadsNothing)
{
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    ASSERT_NE (cc.run (ConnectedController::request (0x44)), nullptr) << cc.lastError;
    sonx.patches.resize (3);

    for (int which = 0; which < 2; ++which)
    {
        auto layout = sonx.patchLayout;
        (which == 0 ? layout.patchesPerBank : layout.patchesPerRow) = 0;
        std::swap (sonx.patchLayout, layout);

        const auto before = received (cc.pedal(), T::patchLoadRequest);
        ASSERT_NO_THROW (sonx.loadAllPatches());
        EXPECT_EQ (received (cc.pedal(), T::patchLoadRequest), before);
        EXPECT_TRUE (sonx.patches.empty());

        std::swap (sonx.patchLayout, layout);
    }
}

//==============================================================================
// Teardown

TEST (ConnectionThreaded, EjectHoldsThePedalUntilReload)
{
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    PollStopper stopper;
    auto& sonx = cc.controller();
    installModelVersions (modelVersionList());
    startPolling (sonx);

    std::thread eject ([&] { sonx.disconnect(); });
    eject.join();
    ASSERT_EQ (sonx.getState(), DeviceState::Disconnected);

    const auto identities = received (cc.pedal(), T::identityRequest);
    std::this_thread::sleep_for (std::chrono::milliseconds (Timing::get().portPollIntervalMs * 6));
    EXPECT_EQ (received (cc.pedal(), T::identityRequest), identities) << "an ejected pedal was connected again";
    EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);

    sonx.resetErrors(); // "Reload"
    EXPECT_TRUE (waitUntil ([&] { return received (cc.pedal(), T::identityRequest) > identities; }, 3000));
}

TEST (ConnectionThreaded, TeardownSendsTheModeCommandsThePedalIsIn)
{
    struct Case
    {
        const char* label;
        DeviceState state;
        bool inEditorPage;
        int exitAsync, exitSync;
    };

    // Outside the editor page a connected pedal gets "Exit Async mode" first; what follows it
    // depends on how its missing reply is taken, so that case is not pinned here.
    const Case cases[] = {
        {"error state, ports open", DeviceState::Error, false, 0, 0},
        {"connected in the editor page", DeviceState::Connected, true, 0, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ConnectedController cc (Kind::embedded);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        sonx.setState (c.state);
        sonx.inEditorPage = c.inEditorPage;

        cc.disconnect();
        EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);
        EXPECT_FALSE (sonx.getMidiManager().isOpen());
        EXPECT_EQ (received (cc.pedal(), T::exitAsyncMode), c.exitAsync);
        EXPECT_EQ (received (cc.pedal(), T::exitSyncMode), c.exitSync);
        sonx.inEditorPage = false;

        // A second teardown of a disconnected controller does nothing.
        ASSERT_NO_THROW (sonx.disconnect());
        EXPECT_EQ (received (cc.pedal(), T::exitSyncMode), c.exitSync);
    }
}

TEST (ConnectionThreaded, TeardownFailsRequestsStillQueuedAfterItsBound)
{
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    LogCapture log;

    // The pedal stops answering; three requests wait far longer than the teardown may.
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::fxGlobalDataRequest, 0, 0, -1));

    std::vector<std::future<std::string>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back (std::async (std::launch::async,
                                       [&sonx]
                                       {
                                           auto request = ConnectedController::request (0x640A);
                                           request.noCoalesce = true;
                                           request.timeoutMs = (uint32_t)Timing::get().ringDrainLimitMs * 20;
                                           try
                                           {
                                               sonx.executeCommand (request);
                                               return std::string ("completed");
                                           }
                                           catch (const std::exception& e)
                                           {
                                               return std::string (e.what());
                                           }
                                       }));

    ASSERT_TRUE (waitUntil ([&] { return received (cc.pedal(), T::fxGlobalDataRequest) == 1; }, 2000));

    auto teardown = std::async (std::launch::async, [&cc] { cc.disconnect(); });
    const auto bound = std::chrono::milliseconds (Timing::get().ringDrainLimitMs * 6 + 4000);
    ASSERT_EQ (teardown.wait_for (bound), std::future_status::ready) << "the teardown hung on the request ring";

    EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);
    EXPECT_TRUE (sonx.getCommandManager().isQueueEmpty());
    EXPECT_TRUE (logged (log, "requests still queued"));

    for (auto& w : waiting)
    {
        ASSERT_EQ (w.wait_for (std::chrono::seconds (5)), std::future_status::ready);
        // Failed by the teardown, long before their own time-out.
        EXPECT_EQ (w.get().rfind ("ERROR executing command : FX Global Data - ", 0), 0u);
    }

    // Nothing queued for this pedal went out after the teardown gave up.
    EXPECT_EQ (received (cc.pedal(), T::fxGlobalDataRequest), 1);
}

TEST (ConnectionThreaded, TheDisconnectionWaitsForTheControllersJobs)
{
    // A display refresh runs in a job and waits for a pedal that does not answer while the user
    // ejects it: once the disconnection has returned no job of the controller runs any more.
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::displayParamRequest, 0, 0, -1));

    sonx.refreshDisplayParams (255, true);
    ASSERT_TRUE (waitUntil ([&] { return received (cc.pedal(), T::displayParamRequest) > 0; }, 5000));
    ASSERT_FALSE (sonx.waitForReplyFollowUps (0));

    cc.disconnect();
    EXPECT_TRUE (sonx.waitForReplyFollowUps (0)) << "a controller job still runs after the disconnection";
    EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);
}

//==============================================================================
// The connected pedal's server records and slot count

TEST (ConnectionThreaded, NamesAndEmulationRecordsOfTheConnectedPedal)
{
    auto& sonx = testController();
    EXPECT_EQ (sonx.getDeviceName(), "---");
    EXPECT_FALSE (sonx.getEmulationModel (255).has_value());

    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    EXPECT_FALSE (sonx.getEmulationModel (255).has_value()); // the embedded kind emulates nothing
    EXPECT_EQ (sonx.getEffectSlotCount(), 11);

    sonx.setState (DeviceState::Loading);
    EXPECT_EQ (sonx.getEffectSlotCount(), 0);
    sonx.setState (DeviceState::Connected);
}
} // namespace
