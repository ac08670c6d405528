// The firmware update that the handshake starts when the server lists a newer firmware for the
// pedal: the archive from the stand-in server, the file written into the emulated pedal, the
// progress the listeners hear, refused archives, and the port poll afterwards.
//
// Each test runs in a process of its own (one gtest case per CTest entry): the port poll starts
// once per process, and the process's server connection is made with the stand-in server's root.
#include "tests/controller/ControllerTestSupport.h"

#include "support/RecordingDelegate.h"
#include "support/StandInServer.h"

#include "device/MessageTemplates.h"
#include "device/Timing.h"
#include "emulator/PedalFixture.h"
#include "online/Cache.h"
#include "online/ServerConnection.h"
#include "online/ServerPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace sonorix::test;
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

namespace
{
/** The process's stand-in server. The process's server connection, made later, takes its root. */
StandInServer& standInServer()
{
    static StandInServer server;
    static const bool rootSet = []
    {
        setenv (ServerPaths::rootVariable, server.root().c_str(), 1);
        return true;
    }();
    (void)rootSet;
    return server;
}

PedalProfile profileOf (Kind kind)
{
    return PedalFixture::getDefault().profile (kind);
}

std::string archiveNameOf (Kind kind)
{
    return "FirmwareUpdate/" + profileOf (kind).modelName + ".zip";
}

juce::File localFirmwareOf (Kind kind)
{
    return juce::File (ServerConnection::getPath (Cache::AppData) + profileOf (kind).modelName + ".QUF");
}

/** The server's model-version list; with raise, the kind's model lists a newer firmware to
    install. */
juce::String modelVersions (bool raise, uint32_t deviceWord)
{
    auto json = juce::JSON::parse (standInServer().archiveFile ("ModelVersion6.lst").loadFileAsString());

    if (raise)
        if (auto* models = json.getProperty ("models", {}).getArray())
            for (auto& model : *models)
                if ((uint32_t)model.getProperty ("modelId", "").toString().getHexValue64() == deviceWord)
                    if (auto* record = model.getDynamicObject())
                    {
                        record->setProperty ("modelVersion", "9.99");
                        record->setProperty ("update", true);
                    }

    return juce::JSON::toString (json);
}

/** The server's models-and-effects list without its effects: the model records are what the
    update needs, and no effect download then runs beside it. */
juce::String catalogueWithoutEffects()
{
    auto json = juce::JSON::parse (standInServer().archiveFile ("AllQMF6.lst").loadFileAsString());

    if (auto* models = json.getProperty ("models", {}).getArray())
        for (auto& model : *models)
            if (auto* record = model.getDynamicObject())
                record->setProperty ("effects", juce::Array<juce::var>());

    return juce::JSON::toString (json);
}

juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;

    for (const auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data.getData(), data.getSize(), true), 9, name,
                          juce::Time (2024, 0, 2, 3, 4));

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

/** The content of the first entry of a zip archive on disk. */
juce::MemoryBlock firstEntryOf (const juce::File& archive)
{
    juce::ZipFile zip (archive);
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (0));
    juce::MemoryBlock data;

    if (in != nullptr)
        in->readIntoMemoryBlock (data);

    return data;
}

using Notice = std::pair<int, float>;

/** Records firmwareUpdateProgress notices in the order they arrive. */
class ProgressRecorder : public SonorixDeviceDelegate
{
public:
    void firmwareUpdateProgress (int status, float fraction) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        notices.emplace_back (status, fraction);
    }

    std::vector<Notice> taken() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return notices;
    }

    bool waitForStatus (int status, int timeoutMs) const
    {
        return waitUntil (
            [&]
            {
                for (const auto& notice : taken())
                    if (notice.first == status)
                        return true;
                return false;
            },
            timeoutMs);
    }

private:
    mutable std::mutex lock;
    std::vector<Notice> notices;
};

int received (EmulatedPedal& pedal, size_t index)
{
    return pedal.countReceived ((int)index);
}

std::optional<juce::MemoryBlock> pedalFile (EmulatedPedal& pedal, const std::string& name)
{
    return pedal.withState ([&] (PedalResponder& r) { return r.fileSystem.getFile (name); });
}

/** Long enough for the handshake to reach the firmware, the download and a few chunks. */
constexpr int updateWaitMs = 10000;

/** The controller of the process over the stand-in server, its lists installed (the kind's model
    asking for an update unless told otherwise), a progress recorder registered; the poll is
    ended before the pedal goes away. */
class FirmwareFixture
{
public:
    explicit FirmwareFixture (Kind kind, bool raise = true, bool withCatalogue = true)
        : kind (kind), sonx (prepare()), registration (sonx, progress)
    {
        if (!ready)
            return;

        auto& connection = ServerConnection::getInstance();
        ready = connection.processModelVersion (modelVersions (raise, profileOf (kind).deviceWord), false, true);

        if (ready && withCatalogue)
            ready = connection.processServerInfo (catalogueWithoutEffects(), false);

        EXPECT_TRUE (ready) << "the stand-in server's lists were not taken";
    }

    ~FirmwareFixture()
    {
        sonx.shutdown();
        // Neither a connection started by the poll nor a follow-up may outlive the test.
        EXPECT_TRUE (sonx.finishConnectionWork (5000));
        EXPECT_TRUE (sonx.waitForReplyFollowUps (5000));
    }

    /** Plugs the pedal in and starts the port poll. */
    EmulatedPedal& start()
    {
        pedal = EmulatedPedal::create (kind, controllerPorts());
        sonx.Initialize();
        return *pedal;
    }

    /** Waits a few poll intervals. */
    static void letThePollRun()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (Timing::get().portPollIntervalMs * 6));
    }

    Kind kind;
    bool ready = false;
    ProgressRecorder progress;
    Sonx& sonx;
    Registration registration;
    std::unique_ptr<EmulatedPedal> pedal;

private:
    Sonx& prepare()
    {
        auto& server = standInServer();
        auto& controller = testController();

        if (!server.running())
            ADD_FAILURE() << "no stand-in server";
        else if (ServerConnection::getInstance().getRoot() != server.root())
            ADD_FAILURE()
                << "the process's server connection was made before this test: run it in a process of its own";
        else
            ready = true;

        return controller;
    }
};

//==============================================================================
class FirmwareUpdateThreaded : public ::testing::TestWithParam<Kind>
{
};

std::string kindName (const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::embedded ? "embedded" : "interface";
}

INSTANTIATE_TEST_SUITE_P (Kinds, FirmwareUpdateThreaded, ::testing::Values (Kind::embedded, Kind::interface), kindName);

TEST_P (FirmwareUpdateThreaded, RunsFromTheHandshakeToUpdaterDoneAndConnectsOnlyAfterTheRestart)
{
    FirmwareFixture f (GetParam());
    ASSERT_TRUE (f.ready);
    auto& pedal = f.start();

    ASSERT_TRUE (f.progress.waitForStatus (2, updateWaitMs)) << f.sonx.lastError();
    const auto notices = f.progress.taken();

    // Started, then the chunks in order with rising fractions, then the pedal's "Updater Done".
    ASSERT_GE (notices.size(), 3u);
    EXPECT_EQ (notices.front(), Notice (0, 0.0f));
    EXPECT_EQ (notices.back(), Notice (2, 1.0f));

    float last = 0.0f;
    for (size_t i = 1; i + 1 < notices.size(); ++i)
    {
        EXPECT_EQ (notices[i].first, 1) << "notice " << i;
        EXPECT_GT (notices[i].second, last) << "notice " << i;
        last = notices[i].second;
    }
    EXPECT_GE (notices.size() - 2, 4u) << "a 3000-byte file travels in four chunks";
    EXPECT_GE (last, 1.0f);
    EXPECT_EQ (f.sonx.getState(), DeviceState::UpdatingFirmware);

    // The archive's one entry, whatever its name there, lies at the model's ".QUF" path in the
    // application-data folder and went to the pedal under the model's name.
    const auto name = pedal.getProfile().modelName + ".QUF";
    const auto local = localFirmwareOf (GetParam());
    ASSERT_TRUE (local.existsAsFile());
    juce::MemoryBlock localBytes;
    ASSERT_TRUE (local.loadFileAsData (localBytes));
    EXPECT_EQ (localBytes, firstEntryOf (standInServer().archiveFile (archiveNameOf (GetParam()))));
    EXPECT_EQ (pedalFile (pedal, name), std::optional<juce::MemoryBlock> (localBytes));

    // Audio off for the transfer and not on again; the handshake went no further.
    EXPECT_EQ (received (pedal, T::disableAudio), 1);
    EXPECT_EQ (received (pedal, T::enableAudio), 0);
    EXPECT_EQ (received (pedal, T::enterSyncMode), 0);
    EXPECT_EQ (received (pedal, T::patchInfoRequest), 0);
    EXPECT_TRUE (pedal.getProtocolErrors().empty());

    // While the pedal's ports stay, the poll connects nothing.
    FirmwareFixture::letThePollRun();
    EXPECT_EQ (received (pedal, T::identityRequest), 1);
    EXPECT_EQ (f.sonx.getState(), DeviceState::UpdatingFirmware);

    // The pedal restarts: it is let go when its ports vanish...
    pedal.unplug();
    ASSERT_TRUE (waitUntil ([&] { return f.sonx.getState() == DeviceState::Disconnected; }, 3000))
        << deviceStateName (f.sonx.getState());
    EXPECT_EQ (f.sonx.deviceInfo.deviceWord, 0u);

    // ...and connected again when they are back, now running the server's firmware.
    ASSERT_TRUE (ServerConnection::getInstance().processModelVersion (
        modelVersions (false, pedal.getProfile().deviceWord), false, true));
    pedal.plug();
    EXPECT_TRUE (waitUntil ([&] { return received (pedal, T::identityRequest) == 2; }, 3000));
    EXPECT_TRUE (waitUntil ([&] { return received (pedal, T::patchInfoRequest) >= 1; }, 3000))
        << "the handshake after the restart did not go past the firmware check";
    EXPECT_EQ (f.progress.taken().size(), notices.size()) << "no second update";
}

TEST (FirmwareUpdateThreaded, AWriteThatRunsOutOfSpaceEndsInStatus3AndLeavesNoFileOnThePedal)
{
    FirmwareFixture f (Kind::embedded);
    ASSERT_TRUE (f.ready);
    RecordingDelegate events;
    Registration eventsRegistration (f.sonx, events);

    // Room for the first of the file's four chunks only.
    auto pedal = EmulatedPedal::create (Kind::embedded, controllerPorts());
    pedal->withState ([] (PedalResponder& r) { r.fileSystem = EmulatedFileSystem (1000, 8); });
    f.pedal = std::move (pedal);
    f.sonx.Initialize();

    ASSERT_TRUE (f.progress.waitForStatus (3, updateWaitMs)) << f.sonx.lastError();
    ASSERT_TRUE (f.pedal->waitUntilIdle (2000));
    const auto notices = f.progress.taken();

    ASSERT_GE (notices.size(), 3u);
    EXPECT_EQ (notices.front(), Notice (0, 0.0f));
    EXPECT_EQ (notices.back(), Notice (3, 0.0f));
    for (size_t i = 1; i + 1 < notices.size(); ++i)
        EXPECT_EQ (notices[i].first, 1) << "notice " << i;

    EXPECT_TRUE (events.waitFor ("fileLimitExceeded 0"));
    EXPECT_EQ (pedalFile (*f.pedal, f.pedal->getProfile().modelName + ".QUF"), std::nullopt);
    EXPECT_EQ (f.sonx.getState(), DeviceState::UpdatingFirmware);

    // The poll is taken up again, but connects nothing while the ports stay.
    FirmwareFixture::letThePollRun();
    EXPECT_EQ (received (*f.pedal, T::identityRequest), 1);
}

/** A firmware write that the pedal refuses somewhere; one process per case (each starts the poll). */
struct RefusedFirmwareWrite
{
    const char* label;
    PedalFault fault;
};

class FirmwareRefusedWriteThreaded : public ::testing::TestWithParam<RefusedFirmwareWrite>
{
};

const RefusedFirmwareWrite refusedFirmwareWrites[] = {
    {"chunk_refused", PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -3, 1)},
    {"disk_full_at_the_close", PedalFault::make (PedalFault::Kind::fsStatus, T::fsClose, -4)},
};

INSTANTIATE_TEST_SUITE_P (Faults, FirmwareRefusedWriteThreaded, ::testing::ValuesIn (refusedFirmwareWrites),
                          [] (const ::testing::TestParamInfo<RefusedFirmwareWrite>& info) { return info.param.label; });

TEST_P (FirmwareRefusedWriteThreaded, EndsInStatus3AndNeverInStatus2)
{
    FirmwareFixture f (Kind::embedded);
    ASSERT_TRUE (f.ready);

    auto pedal = EmulatedPedal::create (Kind::embedded, controllerPorts());
    pedal->addFault (GetParam().fault);
    f.pedal = std::move (pedal);
    f.sonx.Initialize();

    ASSERT_TRUE (f.progress.waitForStatus (3, updateWaitMs)) << f.sonx.lastError();
    ASSERT_TRUE (f.pedal->waitUntilIdle (2000));
    ASSERT_TRUE (f.sonx.waitForReplyFollowUps (2000));

    const auto notices = f.progress.taken();
    ASSERT_GE (notices.size(), 2u);
    EXPECT_EQ (notices.front(), Notice (0, 0.0f));
    EXPECT_EQ (notices.back(), Notice (3, 0.0f));

    for (const auto& notice : notices)
        EXPECT_NE (notice.first, 2) << "a refused write was announced as finished";

    EXPECT_EQ (pedalFile (*f.pedal, f.pedal->getProfile().modelName + ".QUF"), std::nullopt);
}

/** One fault of the pedal at the first, a middle or the last request of the firmware transfer:
    the open of its file, its second chunk, or the close. One process per row. */
struct FirmwareFaultRow
{
    const char* label;
    PedalFault fault;
    bool harmless; // the update must still end in status 2
};

void PrintTo (const FirmwareFaultRow& row, std::ostream* os)
{
    *os << row.label;
}

class FirmwareFaultTableThreaded : public ::testing::TestWithParam<FirmwareFaultRow>
{
};

std::vector<FirmwareFaultRow> firmwareFaultRows()
{
    const auto timeout = Timing::get().defaultCommandTimeoutMs;

    struct Kind_
    {
        const char* name;
        PedalFault::Kind kind;
        int32_t value;
        bool harmless;
    };

    const Kind_ kinds[] = {
        {"NoReply", PedalFault::Kind::noReply, 0, false},
        {"RefusingCode", PedalFault::Kind::resultCode, 1, false},
        {"FsStatusMinus3", PedalFault::Kind::fsStatus, -3, false},
        {"FsStatusMinus4", PedalFault::Kind::fsStatus, -4, false},
        {"LateAnswer", PedalFault::Kind::delay, timeout * 6 / 4, false},
        {"SlightlyLate", PedalFault::Kind::delay, timeout / 4, true},
        {"SlowAnswer", PedalFault::Kind::slowReply, timeout / 10, true},
        {"StrayBefore", PedalFault::Kind::strayBefore, 0, true},
        {"StrayAfter", PedalFault::Kind::strayAfter, 0, true},
        {"PortsVanish", PedalFault::Kind::vanish, 0, false},
    };

    struct Position
    {
        const char* name;
        int trigger;
        int skip;
    };

    const Position positions[] = {
        {"Open", (int)T::fsOpen, 0}, {"SecondChunk", (int)T::fileData, 1}, {"Close", (int)T::fsClose, 0}};

    static std::vector<std::string> names;
    std::vector<FirmwareFaultRow> rows;
    names.reserve (std::size (kinds) * std::size (positions));

    for (const auto& k : kinds)
        for (const auto& p : positions)
        {
            names.push_back (std::string (k.name) + "At" + p.name);
            rows.push_back ({names.back().c_str(), PedalFault::make (k.kind, p.trigger, k.value, p.skip), k.harmless});
        }

    return rows;
}

INSTANTIATE_TEST_SUITE_P (Rows, FirmwareFaultTableThreaded, ::testing::ValuesIn (firmwareFaultRows()),
                          [] (const ::testing::TestParamInfo<FirmwareFaultRow>& info) { return info.param.label; });

TEST_P (FirmwareFaultTableThreaded, EndsWithTheFileWholeOnThePedalOrAFailureSaidAndNoPartOfIt)
{
    FirmwareFixture f (Kind::embedded);
    ASSERT_TRUE (f.ready);

    auto pedal = EmulatedPedal::create (Kind::embedded, controllerPorts());
    pedal->addFault (GetParam().fault);
    f.pedal = std::move (pedal);
    f.sonx.Initialize();

    // It ends: finished (2) or failed (3).
    ASSERT_TRUE (waitUntil ([&] { return f.progress.waitForStatus (2, 0) || f.progress.waitForStatus (3, 0); },
                            updateWaitMs + 4 * Timing::get().defaultCommandTimeoutMs))
        << f.sonx.lastError();
    f.pedal->waitUntilIdle (2000);
    f.sonx.waitForReplyFollowUps (5000);

    const auto notices = f.progress.taken();
    const bool finished = f.progress.waitForStatus (2, 0);
    const bool failed = f.progress.waitForStatus (3, 0);
    EXPECT_FALSE (finished && failed) << "announced as both finished and failed";

    const auto name = f.pedal->getProfile().modelName + ".QUF";
    const auto onPedal = pedalFile (*f.pedal, name);

    if (finished)
    {
        juce::MemoryBlock localBytes;
        ASSERT_TRUE (localFirmwareOf (Kind::embedded).loadFileAsData (localBytes));
        EXPECT_EQ (onPedal, std::optional<juce::MemoryBlock> (localBytes)) << "finished, but the pedal lacks the file";
    }
    else
    {
        EXPECT_NE (f.sonx.lastError(), "-") << "failed without saying why";

        // A file cut short is never left for the pedal to install. (Once the ports vanished,
        // nothing can be removed: the pedal's restart drops an unclosed file.)
        if (f.pedal->isPlugged())
        {
            EXPECT_EQ (onPedal, std::nullopt) << "a partial firmware file was left on the pedal";
        }
    }

    if (GetParam().harmless)
    {
        EXPECT_TRUE (finished) << "a harmless fault failed the update: " << f.sonx.lastError();
    }

    EXPECT_EQ (f.pedal->getProtocolErrors(), std::vector<std::string>{});
}

TEST (FirmwareUpdateThreaded, AModelWithoutCatalogueRecordIsNotUpdatedAndLetGo)
{
    FirmwareFixture f (Kind::embedded, true, false);
    ASSERT_TRUE (f.ready);
    auto& pedal = f.start();

    ASSERT_TRUE (waitUntil ([&] { return received (pedal, T::enterAsyncMode) == 1; }, updateWaitMs));
    ASSERT_TRUE (waitUntil ([&] { return f.sonx.getState() == DeviceState::Disconnected; }, 3000))
        << deviceStateName (f.sonx.getState());

    FirmwareFixture::letThePollRun();
    EXPECT_TRUE (f.progress.taken().empty());
    EXPECT_EQ (received (pedal, T::disableAudio), 0);
    EXPECT_EQ (received (pedal, T::fsOpen), 0);
    EXPECT_EQ (received (pedal, T::identityRequest), 1);
    EXPECT_FALSE (localFirmwareOf (Kind::embedded).exists());

    // As after an eject: once the ports are gone the pedal counts as absent.
    pedal.unplug();
    EXPECT_TRUE (waitUntil ([&] { return f.sonx.getState() == DeviceState::Offline; }, 3000));
}

//==============================================================================
/** An archive on the server that must not reach the pedal. */
struct RefusedArchive
{
    const char* label;
    std::function<void (const juce::File& archive)> install;
};

void PrintTo (const RefusedArchive& archive, std::ostream* out)
{
    *out << archive.label;
}

void writeArchive (const juce::File& archive, const juce::MemoryBlock& data)
{
    ASSERT_TRUE (archive.replaceWithData (data.getData(), data.getSize()));
}

const RefusedArchive refusedArchives[] = {
    {"NotAnArchive", [] (const juce::File& a) { writeArchive (a, bytes ("this is no zip archive at all")); }},
    {"CutShort",
     [] (const juce::File& a)
     {
         juce::MemoryBlock whole;
         ASSERT_TRUE (a.loadFileAsData (whole));
         writeArchive (a, juce::MemoryBlock (whole.getData(), whole.getSize() / 2));
     }},
    {"NoEntries", [] (const juce::File& a) { writeArchive (a, zipOf ({})); }},
    {"OneEmptyEntry",
     [] (const juce::File& a) {
         writeArchive (a, zipOf ({{"firmware.bin", {}}}));
     }},
    {"TwoEntries",
     [] (const juce::File& a) {
         writeArchive (a, zipOf ({{"part1.bin", bytes ("first half")}, {"part2.bin", bytes ("second half")}}));
     }},
    {"EntryLeavingItsFolder",
     [] (const juce::File& a) {
         writeArchive (a, zipOf ({{"../../escaped.QUF", bytes ("firmware")}}));
     }},
    {"Missing", [] (const juce::File& a) { ASSERT_TRUE (a.deleteFile()); }},
};

class FirmwareArchiveThreaded : public ::testing::TestWithParam<RefusedArchive>
{
};

INSTANTIATE_TEST_SUITE_P (Archives, FirmwareArchiveThreaded, ::testing::ValuesIn (refusedArchives),
                          [] (const ::testing::TestParamInfo<RefusedArchive>& info) { return info.param.label; });

TEST_P (FirmwareArchiveThreaded, EndsInStatus3WithNothingSentToThePedal)
{
    FirmwareFixture f (Kind::embedded);
    ASSERT_TRUE (f.ready);
    GetParam().install (standInServer().archiveFile (archiveNameOf (Kind::embedded)));
    auto& pedal = f.start();

    ASSERT_TRUE (f.progress.waitForStatus (3, updateWaitMs)) << f.sonx.lastError();
    ASSERT_TRUE (pedal.waitUntilIdle (2000));

    EXPECT_EQ (f.progress.taken(), (std::vector<Notice>{{0, 0.0f}, {3, 0.0f}}));
    EXPECT_EQ (f.sonx.getState(), DeviceState::UpdatingFirmware);

    // Nothing reached the pedal: no audio switch, no file opened, written or removed.
    for (auto index : {T::disableAudio, T::fsOpen, T::fileData, T::fsUnlink})
        EXPECT_EQ (received (pedal, index), 0) << "template " << index;
    EXPECT_TRUE (pedal.withState (
        [] (PedalResponder& r)
        {
            for (const auto& file : r.fileSystem.listFiles())
                if (file.endsWithIgnoreCase (".QUF"))
                    return false;
            return true;
        }));

    // Nothing kept locally either, and nothing written outside the application-data folder.
    const auto local = localFirmwareOf (Kind::embedded);
    EXPECT_FALSE (local.exists());
    for (auto folder = local.getParentDirectory(); folder != juce::File ("/"); folder = folder.getParentDirectory())
        EXPECT_FALSE (folder.getChildFile ("escaped.QUF").exists()) << folder.getFullPathName();

    FirmwareFixture::letThePollRun();
    EXPECT_EQ (received (pedal, T::identityRequest), 1);
}
} // namespace
