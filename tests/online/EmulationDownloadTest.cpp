#include "OnlineTestSupport.h"

#include "device/Timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace online_test;
using sonorix::test::StandInServer;

namespace
{
class EmulationDownloadThreaded : public ::testing::Test
{
protected:
    void SetUp() override { removeCaches(); }
    void TearDown() override { removeCaches(); }
    LogCapture log;
};

/** The value of the update, or fails the test when it does not come in time. */
bool valueOf (std::future<bool> future)
{
    // One update makes several downloads in turn, so the wait allows four times the limit of a
    // single one.
    const auto bound = std::chrono::milliseconds (4 * Timing::get().serverDownloadTotalTimeoutMs);
    EXPECT_EQ (future.wait_for (bound), std::future_status::ready);
    // EXPECT_EQ does not end the function, so readiness is asked again with a zero wait. Without
    // it, get() would block for as long as the update hangs.
    return future.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready && future.get();
}

std::vector<std::string> availableNames (const ServerConnection& c)
{
    std::vector<std::string> names;
    for (const auto& r : c.getAvailableEmulations())
        names.push_back (r.modelName);
    return names;
}

const std::string list = std::string ("UXA/") + ServerPaths::emulationList;
} // namespace

TEST_F (EmulationDownloadThreaded, AnUnreachableServerLeavesTheCachedList)
{
    std::string cachedList;
    int deadPort = 0;
    {
        // The server lives only in this block. Once it is gone nothing answers on its port, which
        // gives an address where connecting fails.
        StandInServer server;
        ASSERT_TRUE (server.running());
        cachedList = servedText (server, list).toStdString();
        deadPort = server.port();
    }
    ServerConnection connection ("http://127.0.0.1:" + std::to_string (deadPort));

    // Nothing cached: false, and nothing to offer.
    EXPECT_FALSE (valueOf (connection.DownloadEmulations()));
    EXPECT_TRUE (log.contains ("Unable to read cached emulations."));
    EXPECT_TRUE (connection.getAvailableEmulations().empty());

    // A cached list: every model is offered, though none of its files was ever downloaded.
    Cache::Save (ServerPaths::emulationList, cachedList, Cache::AppData);
    // The server is still unreachable; the saved list alone turns the result from false to true.
    EXPECT_TRUE (valueOf (connection.DownloadEmulations()));
    EXPECT_EQ (availableNames (connection), (std::vector<std::string>{"R17", "VX-DUO"}));
}

TEST_F (EmulationDownloadThreaded, AModelWhoseFileFailsIsUnavailableAndTheOthersAreNot)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // The files of a model are fetched in the order picture, identity, patches. Failing the second
    // one shows both sides: R17.jpg is already stored, and R17_AllPatch.bin must not be requested.
    server.setFault (StandInServer::archivePath ("UXA/R17_identity.qsp"), R"({"kind":"status","code":404})");
    ServerConnection connection (server.root());

    EXPECT_TRUE (valueOf (connection.DownloadEmulations()));
    EXPECT_EQ (availableNames (connection), (std::vector<std::string>{"VX-DUO"}));
    // A failed model keeps its record and is only marked unavailable, so this list has two entries
    // while the available one has one.
    ASSERT_EQ (connection.getEmulationModels().size(), 2u);
    EXPECT_FALSE (connection.getEmulationModels()[0].available);

    EXPECT_TRUE (Cache::Exists ("R17.jpg", Cache::AppData)) << "the file fetched before the failure stays";
    EXPECT_FALSE (Cache::Exists ("R17_identity.qsp", Cache::AppData));
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("UXA/R17_AllPatch.bin")), 0)
        << "a model's later files are not tried after a failure";
    for (const char* name : {"VX-DUO.jpg", "VX-DUO_identity.qsp", "VX-DUO_AllPatch.bin"})
    {
        juce::MemoryBlock cached;
        ASSERT_TRUE (Cache::Load (name, cached, Cache::AppData)) << name;
        juce::MemoryBlock served;
        ASSERT_TRUE (server.archiveFile (std::string ("UXA/") + name).loadFileAsData (served));
        EXPECT_EQ (cached, served) << name;
    }
    // The list is cached even though one of its models failed.
    EXPECT_EQ (Cache::Load (ServerPaths::emulationList, Cache::AppData), servedText (server, list));
}

TEST_F (EmulationDownloadThreaded, ARepeatedUpdateDownloadsOnlyTheList)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    ServerConnection connection (server.root());
    ASSERT_TRUE (valueOf (connection.DownloadEmulations()));
    EXPECT_EQ (availableNames (connection), (std::vector<std::string>{"R17", "VX-DUO"}));

    // Drops the requests of the first update, so the next check sees only those of the second: the
    // root and the list, but none of the model files, which are already cached.
    server.clearRequests();
    ASSERT_TRUE (valueOf (connection.DownloadEmulations()));
    EXPECT_EQ (server.requests(), (std::vector<std::string>{"/", StandInServer::archivePath (list)}));
    EXPECT_EQ (availableNames (connection), (std::vector<std::string>{"R17", "VX-DUO"}));

    // A failed list download keeps the records of the last processing; a list without models
    // empties them and is still a success.
    server.setFault (StandInServer::archivePath (list), R"({"kind":"status","code":500})");
    // The list is in the cache by now, yet a server that answers with an error gives false. Only
    // the unreachable server in the first test falls back to the cached list.
    EXPECT_FALSE (valueOf (connection.DownloadEmulations()));
    EXPECT_EQ (connection.getEmulationModels().size(), 2u);

    server.clearFaults();
    // Here "models" is an object instead of an array. It yields no records, so the two old ones
    // go.
    server.writeArchiveFile (list, R"({"models": {"R17": 1}})");
    server.clearRequests();
    EXPECT_TRUE (valueOf (connection.DownloadEmulations())) << "a list without a models array is read as empty";
    EXPECT_TRUE (connection.getEmulationModels().empty());
    EXPECT_EQ (server.requests().size(), 2u) << "no file task starts";
}
