// The monitor, the download pass and the cached read against the stand-in server.
#include "OnlineTestSupport.h"

#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/Timing.h"

#include <chrono>

using namespace online_test;
using sonorix::test::StandInServer;
using sonorix::test::waitUntil;

namespace
{
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot distort the measured bounds.
long long msSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

/** The effects that the pedals' fixture lists for a model. */
/** The modules the stand-in server lists for a model: the pedal's own, then those only the
    server knows. */
juce::Array<juce::var> pedalFixtureEffects (const juce::String& modelId)
{
    const auto fixture = juce::JSON::parse (juce::File (SONORIX_SOURCE_DIR "/fixture/pedals.json"));
    const auto server = juce::JSON::parse (juce::File (SONORIX_SOURCE_DIR "/fixture/server.json"));
    juce::Array<juce::var> effects;
    for (const auto& model : *fixture["models"].getArray())
        if (model["modelId"].toString() == modelId)
            effects = *model["effects"].getArray();
    // The extra entries go last because the catalogue is compared with this list index by index. A
    // model without them adds nothing.
    if (const auto* extra = server["catalogue"][juce::Identifier (modelId)]["serverOnlyEffects"].getArray())
        effects.addArray (*extra);
    return effects;
}

// The tests state their waits as multiples of this interval, so the waits follow the configured
// timing.
int monitorInterval()
{
    return Timing::get().serverMonitorIntervalMs;
}

// Gives each test an empty cache and clears it again afterwards; lists left by an earlier test
// would otherwise be read as cached data. The two captures live as long as the fixture, so they
// cover a connection made in a test body from its start to its destruction.
class ServerConnectionThreaded : public ::testing::Test
{
protected:
    void SetUp() override { removeCaches(); }
    void TearDown() override { removeCaches(); }

    PortNamesCapture ports;
    LogCapture log;
};
} // namespace

TEST_F (ServerConnectionThreaded, AReachableServerGetsOnePassThatProcessesAndCachesEveryList)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // Declared outside the inner block so that it outlives the connection, which holds a pointer
    // to it.
    Recorder recorder;
    {
        ServerConnection connection (server.root());
        ASSERT_TRUE (connection.addListener (&recorder));
        connection.start();
        ASSERT_TRUE (waitForStatus (connection, ServerStatus::UpToDate));
        // The status is stored before it is announced.
        ASSERT_TRUE (recorder.waitFor ("status:UpToDate"));

        // The comparison is exact, so a repeated or additional announcement fails as well as a
        // missing one. The port-name list is part of the pass but has no event of its own.
        EXPECT_EQ (recorder.events(), (std::vector<std::string>{"status:Unknown", "status:Updating", "app", "model",
                                                                "info", "news:2", "status:UpToDate"}));

        // Every list is cached as served, under its own name.
        for (const auto& name : passLists())
        {
            SCOPED_TRACE (name);
            EXPECT_EQ (Cache::Load (name, Cache::AppData), servedText (server, name));
        }
        // The folder in the list's name has to be kept in the cache, not flattened into the file
        // name.
        EXPECT_TRUE (Cache::GetFile (ServerPaths::englishNewsList, Cache::AppData).getParentDirectory().getFileName() ==
                     "news");

        // The records the handshake will look up, from the pedals' fixture.
        EXPECT_EQ (connection.getAppVersion().appName, "Velmora");
        EXPECT_EQ (connection.getModelVersion (0x6E001300).modelVersion, "1.20");
        EXPECT_TRUE (connection.getModelVersion (0x6E001300).update);
        EXPECT_EQ (connection.getModelVersion (0x6E001000).modelVersion, "2.10");
        auto* vireo = connection.findModel (0x6E001300);
        ASSERT_NE (vireo, nullptr);
        EXPECT_EQ (vireo->modelName, "Vireo");
        EXPECT_EQ (vireo->jpegImage, server.root() + "/archive/SONORIX/images/Vireo.jpg");
        EXPECT_TRUE (vireo->editor);
        const auto fixtureEffects = pedalFixtureEffects ("6E001300");
        const auto effects = vireo->effects.copyEffects();
        // The sizes must agree before the loop, which indexes both lists with the same counter.
        ASSERT_EQ (effects.size(), fixtureEffects.size());
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto& listed = fixtureEffects[i];
            SCOPED_TRACE (listed["fileName"].toString());
            EXPECT_EQ (effects[i]->fileName, listed["fileName"].toString().toStdString());
            EXPECT_EQ (effects[i]->name, listed["typeName"].toString().toStdString());
            EXPECT_EQ (effects[i]->versionText, listed["version"].toString().toStdString());
            EXPECT_EQ (effects[i]->version, versionToNumber (listed["version"].toString()))
                << "the version number must match the pedal's effect-list versions";
            EXPECT_EQ (effects[i]->expectedId, (uint32_t)listed["id"].toString().getHexValue64());
            EXPECT_EQ (effects[i]->fetchState.load(), QmfEffect::fetchFailed) << "no effect fetch exists yet";
        }
        // A fixed number beside the comparison above, where the expected value comes from
        // versionToNumber and would share a mistake in it.
        EXPECT_EQ (effects.front()->version, 110u); // "1.10"
        // Looking up by name and by id must lead to the very same entry, not to two equal ones.
        EXPECT_EQ (connection.findModelByName ("UXA-3"), connection.findModel (0x6E001000));
        EXPECT_TRUE (connection.findModel (0x6E001000)->effects.copyEffects().empty());

        // The port names went to the seam at once; no cached read ran.
        ASSERT_EQ (ports.calls().size(), 1u);
        EXPECT_EQ (ports.calls()[0],
                   (std::vector<std::string>{"QORV Vireo", "UXA-3", "K9", "vkr", "QORV R17", "VX-DUO"}));
        EXPECT_FALSE (log.contains ("Unable to read cached files."));

        // Later cycles probe the root and start no second pass.
        const auto probes = server.requestCount ("/");
        // Two further probes are awaited because the first may belong to a cycle that was already
        // under way. The second shows that a later cycle ran in full, and the version list must
        // still have been requested just once.
        ASSERT_TRUE (waitUntil ([&] { return server.requestCount ("/") >= probes + 2; }, 10 * monitorInterval()));
        EXPECT_EQ (server.requestCount (StandInServer::archivePath (ServerPaths::appVersionList)), 1);

        // The order used throughout: stop the connection, then remove the listener, then let both
        // go.
        connection.stop();
        connection.removeListener (&recorder);
    }
}

TEST_F (ServerConnectionThreaded, OfflineStartWithACacheReadsAndAnnouncesTheCachedLists)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // The cache gets its lists before the fault is set on every path, so the start finds good
    // cached files but no server.
    cacheServedLists (server);
    server.setFault ("*", R"({"kind":"unreachable"})");

    Recorder recorder;
    ServerConnection connection (server.root());
    connection.addListener (&recorder);
    connection.start();
    ASSERT_TRUE (recorder.waitFor ("news:2"));
    ASSERT_TRUE (waitForStatus (connection, ServerStatus::NoConnection));
    ASSERT_TRUE (recorder.waitFor ("status:NoConnection")); // stored before it is announced

    EXPECT_EQ (recorder.count ("info"), 1);
    EXPECT_EQ (recorder.count ("app"), 0) << "the cached read does not announce the version lists";
    EXPECT_EQ (recorder.count ("model"), 0);
    // "Updating" must not appear, because no pass begins while the server cannot be reached.
    EXPECT_EQ (recorder.statuses(), (std::vector<std::string>{"Unknown", "NoConnection"}));
    EXPECT_EQ (connection.getAppVersion().appName, "Velmora");
    // The version records are filled from the cache even though the "model" event is not sent, so
    // a listener has no signal that they changed.
    EXPECT_EQ (connection.getModelVersion (0x6E000E00).modelVersion, "1.05");
    EXPECT_NE (connection.findModel (0x6E001300), nullptr);
    EXPECT_TRUE (ports.calls().empty()) << "the cached port-name list is never read back";
    EXPECT_EQ (server.requestCount (StandInServer::archivePath (ServerPaths::appVersionList)), 0);

    connection.stop();
    connection.removeListener (&recorder);
}

TEST_F (ServerConnectionThreaded, WithoutCacheOrServerNothingIsAnnouncedButNoConnection)
{
    // Takes the port of a server that has already been destroyed, so that nothing answers there.
    int port = 0;
    {
        StandInServer server;
        ASSERT_TRUE (server.running());
        port = server.port();
    }
    Recorder recorder;
    ServerConnection connection ("http://127.0.0.1:" + std::to_string (port));
    connection.addListener (&recorder);
    connection.start();
    ASSERT_TRUE (waitForStatus (connection, ServerStatus::NoConnection));
    // This line shows that the cached read was tried and found nothing; without it, the empty
    // event list below could also mean that the read did not run.
    ASSERT_TRUE (waitUntil ([&] { return log.contains ("Unable to read cached files."); }));
    ASSERT_TRUE (connection.waitUntilIdle (5000));

    // A few more cycles: the server stays away, so nothing else happens.
    std::this_thread::sleep_for (std::chrono::milliseconds (3 * monitorInterval()));
    // After several failed probes NoConnection is still listed once: it is announced on the change
    // of status, not on each failure.
    EXPECT_EQ (recorder.events(), (std::vector<std::string>{"status:Unknown", "status:NoConnection"}));
    EXPECT_EQ (connection.findModel (0x6E001300), nullptr);
    connection.stop();
    connection.removeListener (&recorder);
}

TEST_F (ServerConnectionThreaded, AServerFoundLaterGetsOnePassAndNoProbeWhileItRuns)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    server.setFault ("*", R"({"kind":"unreachable"})");

    Recorder recorder;
    ServerConnection connection (server.root());
    connection.addListener (&recorder);
    connection.start();
    ASSERT_TRUE (waitForStatus (connection, ServerStatus::NoConnection));
    ASSERT_TRUE (connection.waitUntilIdle (5000)); // the cached read (of nothing) is over

    // The catalogue answers slowly: longer than a monitor cycle, within the download time-out.
    const auto catalogue = StandInServer::archivePath (ServerPaths::serverInfoList);
    // Places the delay a quarter of the way from the monitor interval to the download time-out.
    // With an interval of 200 and a time-out of 1000 it would be 200 + 800 / 4 = 400: long enough
    // for a probe to fall due, short enough for the download to succeed.
    const int delay = monitorInterval() + (Timing::get().serverDownloadIdleTimeoutMs - monitorInterval()) / 4;
    // Fails if the configured time-out leaves no room above the interval, because the test would
    // then prove nothing.
    ASSERT_GT (delay, monitorInterval());
    // This also removes the fault on "*", which brings the server back, so the delay has to be set
    // after it.
    server.clearFaults();
    server.setFault (catalogue, R"({"kind":"delay","ms":)" + std::to_string (delay) + "}");
    server.clearRequests();
    ASSERT_TRUE (waitForStatus (connection, ServerStatus::UpToDate, 10000));
    ASSERT_TRUE (recorder.waitFor ("status:UpToDate")); // stored before it is announced

    EXPECT_EQ (recorder.statuses(), (std::vector<std::string>{"Unknown", "NoConnection", "Updating", "UpToDate"}));
    EXPECT_EQ (recorder.count ("info"), 1);

    // Between the first list request and the news list, the monitor took no probe.
    const auto requests = server.requests();
    // The slow catalogue lies between these two requests. A monitor that went on probing during
    // the pass would therefore leave a "/" in this range.
    const auto first =
        std::find (requests.begin(), requests.end(), StandInServer::archivePath (ServerPaths::appVersionList));
    const auto last =
        std::find (requests.begin(), requests.end(), StandInServer::archivePath (ServerPaths::englishNewsList));
    // Both must be found, or the range given to std::count would not be valid.
    ASSERT_NE (first, requests.end());
    ASSERT_NE (last, requests.end());
    EXPECT_EQ (std::count (first, last, std::string ("/")), 0);
    EXPECT_EQ (std::count (requests.begin(), requests.end(), StandInServer::archivePath (ServerPaths::appVersionList)),
               1);

    connection.stop();
    connection.removeListener (&recorder);
}

TEST_F (ServerConnectionThreaded, AFailedStepEndsThePassKeepsTheGoodCacheAndStartsNoNewPass)
{
    const std::string modelList = ServerPaths::modelVersionList;
    const std::string catalogue = ServerPaths::serverInfoList;
    struct Case
    {
        std::string list;
        const char* fault;
        std::vector<std::string> events; // what the pass and the cached read after it announce
        bool portNamesHandedOn;
    };
    // A fault in the model list ends the pass before the port names and the catalogue, so "info"
    // and "news:2" come from the cached read and no port names are handed on. A fault in the
    // catalogue comes later, after "model" was announced and the port names were passed on.
    const std::vector<Case> cases{
        {modelList, R"({"kind":"empty"})", {"status:Updating", "app", "info", "news:2", "status:Error"}, false},
        {modelList,
         R"({"kind":"status","code":503})",
         {"status:Updating", "app", "info", "news:2", "status:Error"},
         false},
        {modelList, R"({"kind":"drop"})", {"status:Updating", "app", "info", "news:2", "status:Error"}, false},
        {modelList, R"({"kind":"unreachable"})", {"status:Updating", "app", "info", "news:2", "status:Error"}, false},
        {catalogue,
         R"({"kind":"stallBody"})",
         {"status:Updating", "app", "model", "info", "news:2", "status:Error"},
         true},
        {catalogue, R"({"kind":"stall"})", {"status:Updating", "app", "model", "info", "news:2", "status:Error"}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list + " " + c.fault);
        removeCaches();
        StandInServer server;
        ASSERT_TRUE (server.running());
        // Puts good copies in the cache before the fault is set. They serve the cached read and
        // are what must survive the failed download.
        cacheServedLists (server);
        const auto goodCopy = Cache::Load (c.list, Cache::AppData);
        server.setFault (StandInServer::archivePath (c.list), c.fault);
        // One capture for each case, so its count starts from zero.
        PortNamesCapture capture;

        Recorder recorder;
        ServerConnection connection (server.root());
        connection.addListener (&recorder);
        connection.start();
        ASSERT_TRUE (waitForStatus (connection, ServerStatus::Error, 10000));
        ASSERT_TRUE (connection.waitUntilIdle (5000));

        // The cached read runs before Error is set; its announcements may come on either side.
        auto events = recorder.events();
        // The expected lists leave this first event out, since it comes before the pass in each
        // case.
        events.erase (events.begin()); // status:Unknown
        auto sorted = [] (std::vector<std::string> v)
        {
            std::sort (v.begin(), v.end());
            return v;
        };
        // Sorting both sides ignores the order but still catches missing, additional and repeated
        // events. The one position that is certain is checked on the next line.
        EXPECT_EQ (sorted (events), sorted (c.events));
        EXPECT_EQ (events.front(), "status:Updating");
        EXPECT_EQ (Cache::Load (c.list, Cache::AppData), goodCopy) << "a failed download must not replace the cache";
        // The pass is the sole source of port names; the cached read that follows a failure adds
        // none.
        EXPECT_EQ (capture.calls().size(), c.portNamesHandedOn ? 1u : 0u);
        EXPECT_NE (connection.findModel (0x6E001300), nullptr) << "the cached catalogue is in force";

        // The server is still reachable: later cycles start no new pass.
        server.clearFaults();
        const auto probes = server.requestCount ("/");
        ASSERT_TRUE (waitUntil ([&] { return server.requestCount ("/") >= probes + 2; }, 10 * monitorInterval()));
        EXPECT_EQ (server.requestCount (StandInServer::archivePath (ServerPaths::appVersionList)), 1);
        // Error stays in force although the server answers again, because answered probes alone do
        // not start another pass.
        EXPECT_EQ (connection.getStatus(), ServerStatus::Error);

        connection.stop();
        connection.removeListener (&recorder);
    }
}

TEST_F (ServerConnectionThreaded, ListsThatDoNotParseAreProcessedButNeverCached)
{
    const std::string appList = ServerPaths::appVersionList;
    const std::string catalogue = ServerPaths::serverInfoList;
    const std::string newsList = ServerPaths::englishNewsList;
    struct Case
    {
        std::string list;
        const char* fault; // or null
        const char* body;  // served instead of the list, or null
        std::vector<std::string> events;
    };
    // Each case sets either a fault or a body. Unreadable content does not fail the pass: it goes
    // on and ends in UpToDate. The version list with an object in place of an array loses its
    // "app" event, while the catalogue and the news are still announced, the news with 0 entries.
    const std::vector<Case> cases{
        {catalogue,
         R"({"kind":"nonjson"})",
         nullptr,
         {"status:Unknown", "status:Updating", "app", "model", "info", "news:2", "status:UpToDate"}},
        {appList,
         nullptr,
         R"({"apps": {"appName": "Velmora"}})",
         {"status:Unknown", "status:Updating", "model", "info", "news:2", "status:UpToDate"}},
        {newsList,
         nullptr,
         "{}",
         {"status:Unknown", "status:Updating", "app", "model", "info", "news:0", "status:UpToDate"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list);
        removeCaches();
        StandInServer server;
        ASSERT_TRUE (server.running());
        // Must come before the bad body is written below; otherwise the bad list itself could end
        // up in the cache and the comparison with goodCopy would mean nothing.
        cacheServedLists (server);
        const auto goodCopy = Cache::Load (c.list, Cache::AppData);
        if (c.fault != nullptr)
            server.setFault (StandInServer::archivePath (c.list), c.fault);
        if (c.body != nullptr)
            server.writeArchiveFile (c.list, c.body);

        Recorder recorder;
        ServerConnection connection (server.root());
        connection.addListener (&recorder);
        connection.start();
        ASSERT_TRUE (waitForStatus (connection, ServerStatus::UpToDate, 10000));
        ASSERT_TRUE (recorder.waitFor ("status:UpToDate")); // stored before it is announced
        EXPECT_EQ (recorder.events(), c.events);
        EXPECT_EQ (Cache::Load (c.list, Cache::AppData), goodCopy);
        connection.stop();
        connection.removeListener (&recorder);
    }
}

TEST_F (ServerConnectionThreaded, PortNamesAreHandedOnAsSoonAsTheirListIsProcessed)
{
    struct Case
    {
        const char* portList;
        bool catalogueFails;
        std::vector<std::vector<std::string>> handedOn;
    };
    // The first case hands its names on although the catalogue fails afterwards, which shows that
    // they do not wait for the end of the pass. An empty list and one of the wrong shape lead to
    // no call at all, rather than to a call with no names.
    const Case cases[]{
        {R"(["A", "B"])", true, {{"A", "B"}}},
        {"[]", false, {}},
        {R"({"names": ["A"]})", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.portList);
        StandInServer server;
        ASSERT_TRUE (server.running());
        server.writeArchiveFile (ServerPaths::midiPortNameList, c.portList);
        if (c.catalogueFails)
            server.setFault (StandInServer::archivePath (ServerPaths::serverInfoList),
                             R"({"kind":"status","code":500})");
        PortNamesCapture capture;

        ServerConnection connection (server.root());
        connection.start();
        ASSERT_TRUE (
            waitForStatus (connection, c.catalogueFails ? ServerStatus::Error : ServerStatus::UpToDate, 10000));
        EXPECT_EQ (capture.calls(), c.handedOn);
        connection.stop();
        // The connection is still alive here, so its work has to be over before the caches are
        // removed. A list saved afterwards would be found by the next case.
        ASSERT_TRUE (connection.waitUntilIdle (5000));
        removeCaches();
    }
}

TEST_F (ServerConnectionThreaded, TheNewsListFollowsTheLanguageSetting)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    auto* settings = getAppProperties().getUserSettings();
    // Set before the connection starts, since the pass chooses its news list by this setting.
    settings->setValue ("language", "ja");

    Recorder recorder;
    {
        ServerConnection connection (server.root());
        connection.addListener (&recorder);
        connection.start();
        ASSERT_TRUE (waitForStatus (connection, ServerStatus::UpToDate));
        connection.stop();
        connection.removeListener (&recorder);
    }
    // The user settings are shared with the other tests, which expect the English list.
    settings->removeValue ("language");

    EXPECT_EQ (server.requestCount (StandInServer::archivePath (ServerPaths::japaneseNewsList)), 1);
    EXPECT_EQ (server.requestCount (StandInServer::archivePath (ServerPaths::englishNewsList)), 0);
    EXPECT_EQ (Cache::Load (ServerPaths::japaneseNewsList, Cache::AppData),
               servedText (server, ServerPaths::japaneseNewsList));
    // Walks by position to the first child of the third child of the first child. The name must
    // end in the given character, whose three bytes would show up as several characters if the
    // text were not read as UTF-8.
    const auto factory = recorder.news().getChild (0).getChild (2).getChild (0);
    EXPECT_TRUE (factory.getProperty ("name").toString().endsWith (juce::String::fromUTF8 ("\xe3\x83\xbc")))
        << factory.getProperty ("name").toString();
}

TEST_F (ServerConnectionThreaded, StopReturnsWithinTheProbeBoundWhileTheServerStalls)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    Recorder recorder;
    ServerConnection connection (server.root());
    connection.addListener (&recorder);
    connection.start();
    ASSERT_TRUE (waitForStatus (connection, ServerStatus::UpToDate));

    // The next probe stalls; stop cuts it short and nothing more is announced.
    server.setFault ("/", R"({"kind":"stall"})");
    // Counted after the fault is set, so the next request seen is one that the server holds back.
    const auto probes = server.requestCount ("/");
    ASSERT_TRUE (waitUntil ([&] { return server.requestCount ("/") > probes; }, 10 * monitorInterval()));
    const auto before = recorder.events();
    const auto start = Clock::now();
    connection.stop();
    // Staying below the probe time-out shows that stop interrupts the waiting probe instead of
    // letting it run out.
    EXPECT_LT (msSince (start), Timing::get().serverProbeTimeoutMs);
    // Waits for as long as a probe may last, so that one which had gone on regardless would have
    // ended and announced its result by now.
    std::this_thread::sleep_for (std::chrono::milliseconds (Timing::get().serverProbeTimeoutMs));
    EXPECT_EQ (recorder.events(), before);
    connection.removeListener (&recorder);
}

TEST_F (ServerConnectionThreaded, StopAndDestructionDoNotWaitForAStalledDownload)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    const auto catalogue = StandInServer::archivePath (ServerPaths::serverInfoList);
    server.setFault (catalogue, R"({"kind":"stall"})");

    auto connection = std::make_unique<ServerConnection> (server.root());
    connection->start();
    // Once the catalogue has been requested the pass is stuck in the middle of its lists, which is
    // the state that both measurements need.
    ASSERT_TRUE (waitUntil ([&] { return server.requestCount (catalogue) > 0; }));

    auto start = Clock::now();
    connection->stop();
    EXPECT_LT (msSince (start), Timing::get().serverProbeTimeoutMs);
    // stop ends the monitor without waiting for the pass, so the status remains where the pass
    // left it.
    EXPECT_EQ (connection->getStatus(), ServerStatus::Updating) << "the pass is still waiting";

    // Destruction cancels the download instead of sitting out its idle time-out.
    start = Clock::now();
    connection.reset();
    // Half the idle time-out leaves room for a slow machine, yet a destructor that waited for the
    // time-out would still exceed it.
    EXPECT_LT (msSince (start), Timing::get().serverDownloadIdleTimeoutMs / 2);
}

TEST_F (ServerConnectionThreaded, ALocalFolderRootIsReadButNotCached)
{
    StandInServer server; // only for its generated tree
    ASSERT_TRUE (server.running());
    // Writes each list into the tree as a file, so that a pass reading the folder directly finds
    // the same texts that the server would give.
    for (const auto& name : passLists())
        server.writeArchiveFile (name, servedText (server, name));
    // From here on the folder is the one source left, so a successful pass cannot have come over
    // HTTP.
    server.stop();

    const auto root = juce::URL (server.tree()).toString (false).toStdString();
    Recorder recorder;
    ServerConnection connection (root);
    connection.addListener (&recorder);
    connection.start();
    ASSERT_TRUE (waitForStatus (connection, ServerStatus::UpToDate));
    EXPECT_EQ (recorder.count ("info"), 1);
    EXPECT_NE (connection.findModel (0x6E001300), nullptr);
    // SetUp emptied the cache, so a file found here could only have been saved by this pass.
    for (const auto& name : passLists())
        EXPECT_FALSE (Cache::Exists (name, Cache::AppData)) << name;
    connection.stop();
    connection.removeListener (&recorder);
}
