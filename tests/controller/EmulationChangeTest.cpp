// Switching the emulated model of an interface-kind pedal against the emulated pedal, with the
// stand-in server's emulation files in the cache: there and back with the patches and
// favourites restored from the backups, a pedal that never answers "Respondence", a backup that
// cannot be written, a target the server does not list, and model names that are no plain
// file names.
#include "tests/controller/ControllerTestSupport.h"

#include "support/LogCapture.h"
#include "support/RecordingDelegate.h"

#include "support/StandInServer.h"
#include <condition_variable>
#include <mutex>

#include "controller/EffectListEntry.h"
#include "device/AppUtils.h"
#include "device/EffectSeams.h"
#include "device/MessageTemplates.h"
#include "device/PatchCodec.h"
#include "device/Timing.h"
#include "emulator/EmulatedModelIdentity.h"
#include "emulator/PedalFixture.h"
#include "online/Cache.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace sonorix::test;
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

namespace
{
constexpr uint32_t r17 = 0x6E000E00;
constexpr uint32_t vxDuo = 0x6E000F00;
constexpr const char* listName = "FLST_SEQ.QT2";

juce::MemoryBlock cached (const std::string& name, Cache::ContentType type)
{
    juce::MemoryBlock block;
    Cache::Load (name, block, type);
    return block;
}

/** The names of the patches in the blocks of a patch file, in order. */
std::vector<std::string> patchNames (const juce::MemoryBlock& file, size_t blockSize)
{
    std::vector<std::string> names;

    for (size_t at = 0; blockSize != 0 && at + blockSize <= file.getSize(); at += blockSize)
    {
        juce::MemoryBlock block (static_cast<const char*> (file.getData()) + at, blockSize);
        DevicePatch patch;
        names.push_back (parsePatchBlock (block, patch) ? patch.name : "<unreadable>");
    }

    return names;
}

std::vector<std::string> namesOf (const std::vector<DevicePatch>& patches)
{
    std::vector<std::string> names;

    for (const auto& p : patches)
        names.push_back (p.name);

    return names;
}

/** What a stored patch holds (its name, and per slot the effect id and the record's fields),
    as text: the bytes around it may differ once the program has written name and comment. */
std::string summaryOf (const EmulatedPatch& patch)
{
    auto text = patch.name();

    for (int slot = 0; slot < (int)patch.unitCount(); ++slot)
    {
        text += " |" + std::to_string (patch.effectId (slot));

        for (auto field : patch.record (slot))
            text += " " + std::to_string (field);
    }

    return text;
}

/** The patches the pedal stores, in patch order. */
std::vector<std::string> pedalPatches (EmulatedPedal& pedal)
{
    return pedal.withState (
        [] (PedalResponder& r)
        {
            std::vector<std::string> summaries;

            for (const auto& p : r.patches)
                summaries.push_back (summaryOf (p));

            return summaries;
        });
}

/** The favourite byte of the effect in the pedal's effect list; -1 when it is not listed. */
int pedalFavourite (EmulatedPedal& pedal, uint32_t id)
{
    const auto list = pedal.withState ([] (PedalResponder& r) { return r.fileSystem.getFile (listName); });

    if (!list)
        return -1;

    for (const auto& entry : parseEffectListBlock (*list))
        if (entry.id == id)
            return entry.favorite;

    return -1;
}

std::vector<uint32_t> modelEffectIds (uint32_t model)
{
    std::vector<uint32_t> ids;

    if (const auto* m = PedalFixture::getDefault().findModel (model))
        for (const auto& e : m->effects)
            ids.push_back (e.id);

    std::sort (ids.begin(), ids.end());
    return ids;
}

std::vector<uint32_t> listedIds (Sonx& sonx)
{
    std::vector<uint32_t> ids;

    for (auto* e : sonx.effectList.copyEffects())
        ids.push_back (e->id);

    std::sort (ids.begin(), ids.end());
    return ids;
}

/** Counts the announcements of state changes and nothing else (announcements arrive on
    detached threads; the other notices hand out controller members this test does not read). */
class StateListener : public SonorixDeviceDelegate
{
public:
    void deviceStateChanged() override
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++changes;
        changed.notify_all();
    }

    int count() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return changes;
    }

    /** Waits until n announcements have arrived; false after timeoutMs. */
    bool waitFor (int n, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return changes >= n; });
    }

private:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    int changes = 0;
};

bool logged (const LogCapture& log, const std::string& part)
{
    for (const auto& line : log.lines())
        if (line.find (part) != std::string::npos)
            return true;

    return false;
}

/** The stand-in server with its emulation files downloaded into the cache, its lists processed
    by the program's server connection, and an interface-kind pedal read by the controller's
    handshake, without the port poll (nothing connects again after a failure). The catalogue's
    modules are "fetched" as modules that fit the pedal, so that favourite marks can be written
    into its effect list. */
class EmulationChangeThreaded : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.running());
        auto& online = ServerConnection::getInstance(); // installs its own fetcher first

        const auto fit = PedalFixture::getDefault().profile (Kind::interface).qmfSupport;
        previousFetcher = setEffectFetcher (
            [fit] (QmfEffect& e)
            {
                e.id = e.expectedId;
                e.generationMask = fit.generationMask;
                e.targetMask = fit.targetMask;
                e.minVersions = {};
                e.minRevision = 0;
                return true;
            });

        {
            ServerConnection download (server.root());
            auto done = download.DownloadEmulations();
            ASSERT_EQ (done.wait_for (std::chrono::seconds (20)), std::future_status::ready);
            ASSERT_TRUE (done.get());
        }

        ASSERT_TRUE (online.processModelVersion (served ("ModelVersion6.lst"), false, true));
        ASSERT_TRUE (online.processServerInfo (catalogue(), false));
        ASSERT_TRUE (online.processEmulatableModels (emulationList()));
    }

    void TearDown() override
    {
        // No follow-up of a reply may outlive the process's controller.
        if (session != nullptr)
        {
            EXPECT_TRUE (sonx().waitForReplyFollowUps (5000));
        }

        session.reset();
        EXPECT_TRUE (testController().waitForReplyFollowUps (5000));
        setEffectFetcher (previousFetcher);
    }

    juce::String served (const std::string& name) const
    {
        return server.archiveFile (name).loadFileAsString().replace ("@SERVER_ROOT@", server.root());
    }

    /** The lists as served; a test may rename a model in both. */
    virtual juce::String catalogue() const { return served ("AllQMF6.lst"); }
    virtual juce::String emulationList() const { return served ("UXA/EmulatableModel.lst"); }

    struct Session
    {
        ConnectedController cc{Kind::interface};
        StateListener listener;
        Registration registration{cc.controller(), listener};
    };

    /** Connects and runs the handshake (the state stays Connected meanwhile); the controller
        then emulates R17, unless the pedal says that its emulation needs restoring. */
    void connect (bool emulationNeedsRestore = false)
    {
        session = std::make_unique<Session>();
        ASSERT_TRUE (session->cc.connected());
        pedal().withState ([emulationNeedsRestore] (PedalResponder& r)
                           { r.emulationNeedsRestore = emulationNeedsRestore; });

        auto handshake = std::async (std::launch::async,
                                     [this]
                                     {
                                         bool result = false;
                                         sonx().connect ([&result] (bool ok) { result = ok; });
                                         return result;
                                     });
        ASSERT_EQ (handshake.wait_for (std::chrono::seconds (30)), std::future_status::ready);
        ASSERT_TRUE (handshake.get()) << sonx().lastError();

        if (emulationNeedsRestore)
            return; // the change it starts is under way

        ASSERT_EQ (sonx().emulatedModel.load(), r17);
        ASSERT_EQ (sonx().getDeviceName(), "R17");
        ASSERT_FALSE (sonx().patches.empty());
    }

    Sonx& sonx() { return session->cc.controller(); }
    EmulatedPedal& pedal() { return session->cc.pedal(); }

    /** Starts a change and waits for its end (see awaitChange). */
    DeviceState change (uint32_t model, bool backup)
    {
        const auto statesBefore = session->listener.count();
        const auto selections = pedal().countReceived (T::patchGetSelected);
        sonx().changeEmulation (model, backup);
        return awaitChange (statesBefore, selections);
    }

    /** Waits until a change has left Connected and come back to Connected or Error; after
        Connected, until its last command ("Patch Get Selected") has been answered and handled
        (a command run behind it has completed); then until the effect-list writes and the
        queue are idle. */
    DeviceState awaitChange (int statesBefore, int selections)
    {
        // Unloading and the end (Loading between them unless the backup failed) are announced.
        EXPECT_TRUE (session->listener.waitFor (statesBefore + 2, 20000));
        EXPECT_TRUE (waitUntil (
            [&]
            {
                const auto s = sonx().getState();
                return s == DeviceState::Connected || s == DeviceState::Error;
            },
            20000));

        if (sonx().getState() == DeviceState::Connected)
        {
            EXPECT_TRUE (waitUntil ([&] { return pedal().countReceived (T::patchGetSelected) > selections; }, 20000));
            EXPECT_NE (session->cc.run (ConnectedController::request (0x58)), nullptr) << session->cc.lastError;
        }

        EXPECT_TRUE (waitUntil (
            [&] { return sonx().pendingEffectWrites.load() == 0 && sonx().getCommandManager().isQueueEmpty(); },
            20000));
        return sonx().getState();
    }

    StandInServer server;
    EffectFetcher previousFetcher;
    std::unique_ptr<Session> session;
};

//==============================================================================
TEST_F (EmulationChangeThreaded, ThereAndBackRestoresThePatchesAndFavouritesFromTheBackups)
{
    connect();
    const size_t blockSize = sonx().patchLayout.blockSize;
    const auto r17Patches = pedalPatches (pedal());
    const auto r17Names = namesOf (sonx().patches);
    ASSERT_EQ (listedIds (sonx()), modelEffectIds (r17));

    // One favourite of R17, written into the pedal's list before the change.
    const auto favourite = modelEffectIds (r17)[1];
    sonx().setEffectFavorite (favourite, true);
    ASSERT_TRUE (waitUntil ([&] { return pedalFavourite (pedal(), favourite) == 1; }, 5000));

    //==========================================================================
    // To VX-DUO: R17 is backed up, VX-DUO has no backup yet and gets its factory set.
    ASSERT_EQ (change (vxDuo, true), DeviceState::Connected) << sonx().lastError();
    EXPECT_TRUE (sonx().enabled.load());

    const auto r17Backup = cached ("_Emulation_Backup_R17", Cache::PatchBackup);
    ASSERT_EQ (r17Backup.getSize(), r17Patches.size() * blockSize);
    EXPECT_EQ (patchNames (r17Backup, blockSize), r17Names);

    const auto r17Favourites = cached ("_Metadata_Backup_R17", Cache::PatchBackup);
    ASSERT_EQ (r17Favourites.getSize(), 8 * modelEffectIds (r17).size());
    bool backedUpFavourite = false;
    for (size_t at = 0; at < r17Favourites.getSize(); at += 8)
    {
        const auto* entry = static_cast<const uint8_t*> (r17Favourites.getData()) + at;
        EXPECT_EQ (readUInt32 (entry + 4), readUInt32 (entry) == favourite ? 1u : 0u);
        backedUpFavourite = backedUpFavourite || readUInt32 (entry) == favourite;
    }
    EXPECT_TRUE (backedUpFavourite);

    const auto factorySet = cached ("VX-DUO_AllPatch.bin", Cache::AppData);
    const auto factoryNames = patchNames (factorySet, blockSize);
    ASSERT_FALSE (factoryNames.empty());
    EXPECT_EQ (namesOf (sonx().patches), factoryNames);
    EXPECT_EQ (sonx().emulatedModel.load(), vxDuo);
    EXPECT_EQ (sonx().getDeviceName(), "VX-DUO");
    EXPECT_EQ (listedIds (sonx()), modelEffectIds (vxDuo));

    // The pedal holds the identity data it was sent, took on the model and stores the factory set.
    juce::MemoryBlock identity;
    ASSERT_TRUE (Cache::Load ("VX-DUO_identity.qsp", identity, Cache::AppData));
    EXPECT_EQ (pedal().withState ([] (PedalResponder& r) { return r.fileSystem.getFile ("MODEL.QSP"); }),
               std::optional<juce::MemoryBlock> (identity));
    EXPECT_EQ (pedal().withState ([] (PedalResponder& r) { return r.emulatedModel; }), vxDuo);
    const auto vxPatches = pedalPatches (pedal());
    ASSERT_GE (vxPatches.size(), factoryNames.size());
    for (size_t i = 0; i < factoryNames.size(); ++i)
    {
        juce::MemoryBlock expected (static_cast<const char*> (factorySet.getData()) + i * blockSize, blockSize);
        EXPECT_EQ (vxPatches[i], summaryOf (EmulatedPatch (expected))) << "patch " << i;
    }
    EXPECT_EQ (pedalFavourite (pedal(), favourite), -1) << "R17's effects left with its model";

    //==========================================================================
    // Back to R17: VX-DUO is backed up, R17 comes back from its backup, favourite included. An
    // entry of an effect the pedal does not list and a cut last entry are passed over.
    {
        auto favourites = r17Favourites;
        uint8_t extra[8 + 3] = {};
        writeUInt32 (0x7F0000EE, extra);
        writeUInt32 (1, extra + 4);
        favourites.append (extra, sizeof (extra));
        Cache::Save ("_Metadata_Backup_R17", favourites, Cache::PatchBackup);
    }
    ASSERT_EQ (change (r17, true), DeviceState::Connected) << sonx().lastError();
    EXPECT_TRUE (sonx().enabled.load());
    EXPECT_EQ (patchNames (cached ("_Emulation_Backup_VX-DUO", Cache::PatchBackup), blockSize), factoryNames);

    EXPECT_EQ (sonx().emulatedModel.load(), r17);
    EXPECT_EQ (namesOf (sonx().patches), r17Names);
    EXPECT_EQ (pedalPatches (pedal()), r17Patches);
    EXPECT_EQ (listedIds (sonx()), modelEffectIds (r17));
    EXPECT_TRUE (waitUntil ([&] { return pedalFavourite (pedal(), favourite) == 1; }, 5000));
    ASSERT_NE (sonx().effectList.getById (favourite), nullptr);
    EXPECT_TRUE (sonx().effectList.getById (favourite)->favorite);
    for (auto id : modelEffectIds (r17))
        if (id != favourite)
        {
            EXPECT_EQ (pedalFavourite (pedal(), id), 0) << std::hex << id;
        }

    EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>());
}

TEST_F (EmulationChangeThreaded, ARespondenceThatNeverComesEndsInErrorWithTheBroadcasterOnAndTheBackupKept)
{
    connect();
    const size_t blockSize = sonx().patchLayout.blockSize;
    const auto r17Names = namesOf (sonx().patches);
    const auto writesBefore = pedal().countReceived (T::patchData);
    pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, (int)T::emulationModelSend, 0, 0, -1));

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ (change (vxDuo, true), DeviceState::Error);
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (Timing::get().respondenceWaitMs));

    EXPECT_EQ (sonx().lastError(), "Emulation Model Send timed out!");
    EXPECT_TRUE (sonx().enabled.load());

    // The Error was announced: the broadcaster was enabled again before it was set.
    const auto announced = session->listener.count();
    sonx().setState (DeviceState::Error);
    EXPECT_TRUE (session->listener.waitFor (announced + 1, 2000));

    // The model left stays backed up and nothing was restored.
    EXPECT_EQ (patchNames (cached ("_Emulation_Backup_R17", Cache::PatchBackup), blockSize), r17Names);
    EXPECT_TRUE (Cache::Exists ("_Metadata_Backup_R17", Cache::PatchBackup));
    EXPECT_EQ (pedal().countReceived (T::patchData), writesBefore);
    EXPECT_EQ (pedal().countReceived (T::patchInfoRequest), 1) << "only the handshake's";
}

TEST_F (EmulationChangeThreaded, ARefusedModelSendEndsInErrorWithNothingRestored)
{
    connect();
    const auto writesBefore = pedal().countReceived (T::patchData);
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, (int)T::emulationModelSend, 1));

    ASSERT_EQ (change (vxDuo, true), DeviceState::Error);
    EXPECT_EQ (sonx().lastError(), "ERROR in command response : Emulation Model Send - reply code 1");
    EXPECT_TRUE (sonx().enabled.load());
    EXPECT_EQ (pedal().withState ([] (PedalResponder& r) { return r.emulatedModel; }), r17)
        << "the pedal kept its model";
    EXPECT_EQ (pedal().countReceived (T::patchData), writesBefore) << "no patch of the new model reached the pedal";
}

TEST_F (EmulationChangeThreaded, APatchThePedalCannotHoldIsSkippedButARefusedWriteEndsInError)
{
    connect();
    const size_t blockSize = sonx().patchLayout.blockSize;

    // VX-DUO's backup: its factory set with a second patch whose capability mask the pedal lacks.
    auto backup = cached ("VX-DUO_AllPatch.bin", Cache::AppData);
    ASSERT_GE (backup.getSize(), 4 * blockSize);
    writeUInt32 (0, static_cast<uint8_t*> (backup.getData()) + blockSize + 0x10);
    writeUInt32 (0, static_cast<uint8_t*> (backup.getData()) + blockSize + 0x14);
    const auto restoredNames = patchNames (backup, blockSize);

    // Its last block cut short (trailing zeros): it is zero-extended and read like the others.
    backup.setSize (backup.getSize() - 40);
    Cache::Save ("_Emulation_Backup_VX-DUO", backup, Cache::PatchBackup);

    auto writes = pedal().countReceived (T::patchData);
    ASSERT_EQ (change (vxDuo, true), DeviceState::Connected) << sonx().lastError();
    EXPECT_EQ (pedal().countReceived (T::patchData) - writes, (int)restoredNames.size() - 1);
    EXPECT_EQ (namesOf (sonx().patches), restoredNames);
    EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>());

    // Back to R17, whose third patch the pedal refuses: the change does not report Connected.
    const auto r17Backup = cached ("_Emulation_Backup_R17", Cache::PatchBackup);
    ASSERT_FALSE (r17Backup.isEmpty());
    pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, (int)T::patchData, 7, 2, 1));
    writes = pedal().countReceived (T::patchData);

    ASSERT_EQ (change (r17, true), DeviceState::Error);
    EXPECT_EQ (sonx().lastError(), "ERROR restoring patch 2 (" + patchNames (r17Backup, blockSize)[2] + ")");
    EXPECT_EQ (pedal().countReceived (T::patchData) - writes, 3) << "no write after the refused one";
    EXPECT_TRUE (sonx().enabled.load());
    EXPECT_EQ (cached ("_Emulation_Backup_R17", Cache::PatchBackup), r17Backup) << "the backup restored from stays";
    EXPECT_EQ (patchNames (cached ("_Emulation_Backup_VX-DUO", Cache::PatchBackup), blockSize), restoredNames);
}

TEST_F (EmulationChangeThreaded, AnEmulationThatNeedsRestoringIsAppliedAgainWithoutABackup)
{
    // The pedal answers "Emulation Model Sub Check" with 1 at the end of the handshake: the
    // controller applies R17 again, from its factory set, and saves nothing.
    connect (true);
    ASSERT_TRUE (waitUntil ([&] { return pedal().countReceived (T::emulationModelSend) == 1; }, 20000));
    ASSERT_EQ (awaitChange (0, 1), DeviceState::Connected) << sonx().lastError();

    EXPECT_EQ (pedal().countReceived (T::emulationModelSend), 1);
    EXPECT_EQ (sonx().emulatedModel.load(), r17);
    EXPECT_EQ (namesOf (sonx().patches),
               patchNames (cached ("R17_AllPatch.bin", Cache::AppData), sonx().patchLayout.blockSize));
    EXPECT_FALSE (Cache::Exists ("_Emulation_Backup_R17", Cache::PatchBackup));
    EXPECT_FALSE (Cache::Exists ("_Metadata_Backup_R17", Cache::PatchBackup));
    EXPECT_FALSE (pedal().withState ([] (PedalResponder& r) { return r.emulationNeedsRestore; }));
}

TEST_F (EmulationChangeThreaded, ABackupThatCannotBeWrittenStopsTheChangeBeforeThePedalHearsOfIt)
{
    connect();

    // A non-empty folder where the backup file goes: it can be neither replaced nor read.
    const auto blocker = Cache::GetFile ("_Emulation_Backup_R17", Cache::PatchBackup);
    ASSERT_TRUE (blocker.getChildFile ("keep").create().wasOk());

    EXPECT_EQ (change (vxDuo, true), DeviceState::Error);
    EXPECT_EQ (sonx().lastError(), "ERROR saving the emulation backup _Emulation_Backup_R17");
    EXPECT_TRUE (sonx().enabled.load());
    EXPECT_EQ (pedal().countReceived (T::emulationModelSubReady), 0);
    EXPECT_EQ (pedal().withState ([] (PedalResponder& r) { return r.emulatedModel; }), r17);
}

TEST_F (EmulationChangeThreaded, ATargetTheServerDoesNotListChangesNothing)
{
    connect();
    LogCapture log;
    const auto patchCount = sonx().patches.size();

    sonx().changeEmulation (0x6E00AA00, true);

    ASSERT_TRUE (waitUntil ([&] { return logged (log, "ERROR: emulation not found!"); }, 5000));
    EXPECT_EQ (sonx().getState(), DeviceState::Connected);
    EXPECT_EQ (sonx().patches.size(), patchCount);
    EXPECT_EQ (pedal().countReceived (T::emulationModelSubReady), 0);
    EXPECT_FALSE (Cache::Exists ("_Emulation_Backup_R17", Cache::PatchBackup));
}

//==============================================================================
/** One fault of the pedal at the first, a middle or the last request of a change back to R17
    (after a clean change to VX-DUO). One process per row. The fixture runs without the port poll,
    so nothing reconnects a pedal whose ports vanished: that fault is left out here. */
struct ChangeFaultRow
{
    std::string name;
    PedalFault::Kind kind;
    int32_t value; // for delay and slow answers: in command time-outs / 10
    int position;  // 0 first, 1 middle, 2 last
    bool harmless;
};

std::vector<ChangeFaultRow> changeFaultRows()
{
    struct Fault
    {
        const char* name;
        PedalFault::Kind kind;
        int32_t value;
        bool harmless;
    };

    const Fault faults[] = {
        {"NoReply", PedalFault::Kind::noReply, 0, false},      {"RefusingCode", PedalFault::Kind::resultCode, 1, false},
        {"LateAnswer", PedalFault::Kind::delay, 15, false},    {"SlightlyLate", PedalFault::Kind::delay, 2, true},
        {"SlowAnswer", PedalFault::Kind::slowReply, 1, true},  {"StrayBefore", PedalFault::Kind::strayBefore, 0, true},
        {"StrayAfter", PedalFault::Kind::strayAfter, 0, true},
    };
    const char* positions[] = {"First", "Middle", "Last"};

    std::vector<ChangeFaultRow> rows;
    for (const auto& f : faults)
        for (int p = 0; p < 3; ++p)
            rows.push_back ({std::string (f.name) + "At" + positions[p], f.kind, f.value, p, f.harmless});
    return rows;
}

void PrintTo (const ChangeFaultRow& row, std::ostream* os)
{
    *os << row.name;
}

class EmulationChangeFaultTableThreaded : public EmulationChangeThreaded,
                                          public ::testing::WithParamInterface<ChangeFaultRow>
{
};

INSTANTIATE_TEST_SUITE_P (Rows, EmulationChangeFaultTableThreaded, ::testing::ValuesIn (changeFaultRows()),
                          [] (const ::testing::TestParamInfo<ChangeFaultRow>& info) { return info.param.name; });

TEST_P (EmulationChangeFaultTableThreaded, EndsWithTheProgramOnThePedalsModelOrAFailureSaid)
{
    const auto& row = GetParam();
    connect();

    // A clean change gives the requests of a change and its model to come back from.
    pedal().setTranscriptEnabled (true);
    pedal().clearTranscript();
    ASSERT_EQ (change (vxDuo, true), DeviceState::Connected) << sonx().lastError();
    ASSERT_TRUE (pedal().waitUntilIdle (5000));
    auto requests = requestsOf (pedal());
    pedal().setTranscriptEnabled (false);
    ASSERT_GT (requests.size(), 1u);
    requests.pop_back(); // the fixture's own request that shows the change has ended

    const size_t at[] = {0, requests.size() / 2, requests.size() - 1};
    const auto [trigger, occurrence] = requests[at[row.position]];
    SCOPED_TRACE ("request template " + std::to_string (trigger) + ", occurrence " + std::to_string (occurrence));

    const auto timeout = Timing::get().defaultCommandTimeoutMs;
    const int32_t value = row.kind == PedalFault::Kind::delay || row.kind == PedalFault::Kind::slowReply
                              ? row.value * timeout / 10
                              : row.value;
    sonx().clearErrors();
    pedal().addFault (PedalFault::make (row.kind, trigger, value, occurrence));

    // Waited for without the fixture's closing request, which a fault left on the line could fail.
    const auto statesBefore = session->listener.count();
    sonx().changeEmulation (r17, true);
    EXPECT_TRUE (session->listener.waitFor (statesBefore + 2, 20000)) << "the change did not end";
    EXPECT_TRUE (waitUntil (
        [&]
        {
            const auto s = sonx().getState();
            return (s == DeviceState::Connected || s == DeviceState::Error) &&
                   sonx().getCommandManager().isQueueEmpty() && sonx().pendingEffectWrites.load() == 0;
        },
        20000));
    const auto state = sonx().getState();
    pedal().waitUntilIdle (5000);
    sonx().waitForReplyFollowUps (5000);
    pedal().clearFaults();

    const auto pedalModel = pedal().withState ([] (PedalResponder& r) { return r.emulatedModel; });

    if (state == DeviceState::Connected)
    {
        // Connected: the program works on the model the pedal emulates, with the pedal's patches.
        EXPECT_EQ (sonx().emulatedModel.load(), pedalModel);
        const auto pedalNames = pedal().withState (
            [] (PedalResponder& r)
            {
                std::vector<std::string> names;
                for (const auto& p : r.patches)
                    names.push_back (p.name());
                return names;
            });
        EXPECT_EQ (namesOf (sonx().getPatchesCopy()), pedalNames);
    }
    else
    {
        EXPECT_EQ (state, DeviceState::Error);
        EXPECT_NE (sonx().lastError(), "-") << "failed without saying so";
    }

    if (row.harmless)
    {
        EXPECT_EQ (state, DeviceState::Connected) << "a harmless fault failed the change: " << sonx().lastError();
        EXPECT_EQ (pedalModel, r17);
    }

    // The backup of the model left stays for the way back.
    EXPECT_TRUE (Cache::Exists ("_Emulation_Backup_VX-DUO", Cache::PatchBackup));
    EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
}

/** The same server with VX-DUO named, in both of its lists, as no file may be named. */
class EmulationChangeOfOddNamesThreaded : public EmulationChangeThreaded
{
protected:
    static constexpr const char* oddName = "VX/DUO:*2";

    juce::String catalogue() const override { return renamed (served ("AllQMF6.lst")); }
    juce::String emulationList() const override { return renamed (served ("UXA/EmulatableModel.lst")); }

    static juce::String renamed (const juce::String& list)
    {
        return list.replace ("\"modelName\": \"VX-DUO\"", juce::String ("\"modelName\": \"") + oddName + "\"");
    }
};

TEST_F (EmulationChangeOfOddNamesThreaded, AModelNameThatIsNoFileNameBacksUpUnderAPlainOne)
{
    ASSERT_NE (emulationList().indexOf (oddName), -1) << "the list no longer names its models as this test expects";
    connect();

    ASSERT_EQ (change (vxDuo, true), DeviceState::Connected) << sonx().lastError();
    EXPECT_EQ (sonx().getDeviceName(), oddName);
    ASSERT_EQ (change (r17, true), DeviceState::Connected) << sonx().lastError();

    EXPECT_TRUE (Cache::Exists ("_Emulation_Backup_VX_DUO__2", Cache::PatchBackup));
    EXPECT_TRUE (Cache::Exists ("_Metadata_Backup_VX_DUO__2", Cache::PatchBackup));
    EXPECT_EQ (Cache::GetBaseFolder (Cache::PatchBackup)
                   .getChildFile ("cache")
                   .findChildFiles (juce::File::findDirectories, false)
                   .size(),
               0)
        << "a backup went into a folder of its own";

    // Going there again without a backup (as after "Emulation Model Sub Check") restores what
    // lies under that plain name, not the factory set, and saves nothing.
    const size_t blockSize = sonx().patchLayout.blockSize;
    const auto other = cached ("R17_AllPatch.bin", Cache::AppData);
    Cache::Save ("_Emulation_Backup_VX_DUO__2", other, Cache::PatchBackup);
    const auto r17Backup = cached ("_Emulation_Backup_R17", Cache::PatchBackup);

    ASSERT_EQ (change (vxDuo, false), DeviceState::Connected) << sonx().lastError();
    EXPECT_EQ (namesOf (sonx().patches), patchNames (other, blockSize));
    EXPECT_EQ (cached ("_Emulation_Backup_R17", Cache::PatchBackup), r17Backup);
}

//==============================================================================
TEST (EmulatedModelIdentity, ReadsWhatTheGeneratorWritesAndRefusesOtherBytes)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    juce::MemoryBlock file;
    ASSERT_TRUE (server.archiveFile ("UXA/VX-DUO_identity.qsp").loadFileAsData (file));

    const auto identity = EmulatedModelIdentity::parse (file);
    ASSERT_TRUE (identity.has_value());
    const auto& layout = PedalFixture::getDefault().profile (Kind::interface).patchLayout;
    EXPECT_EQ (identity->modelId, vxDuo);
    EXPECT_EQ (identity->modelName, "VX-DUO");
    EXPECT_EQ (identity->patchCount, layout.patchCount);
    EXPECT_EQ (identity->blockSize, layout.blockSize);
    EXPECT_EQ (identity->toBytes (file.getSize()), file);

    struct Case
    {
        const char* label;
        std::function<void (juce::MemoryBlock&)> damage;
    };

    const Case cases[] = {
        {"empty", [] (juce::MemoryBlock& b) { b.reset(); }},
        {"cut inside the header", [] (juce::MemoryBlock& b) { b.setSize (EmulatedModelIdentity::headerSize - 1); }},
        {"another tag", [] (juce::MemoryBlock& b) { b[0] = 'X'; }},
        {"another format", [] (juce::MemoryBlock& b) { b[4] = 2; }},
        {"block size 0",
         [] (juce::MemoryBlock& b)
         {
             b[30] = 0;
             b[31] = 0;
         }},
    };

    for (const auto& c : cases)
    {
        auto damaged = file;
        c.damage (damaged);
        EXPECT_FALSE (EmulatedModelIdentity::parse (damaged).has_value()) << c.label;
    }
}
} // namespace
