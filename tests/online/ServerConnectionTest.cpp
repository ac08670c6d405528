// The connection's registration, language question, getters, list processing and fetches,
// driven directly (the pass and the monitor: ServerConnectionPassTest.cpp).
#include "OnlineTestSupport.h"
#include "QmfTestFiles.h"

#include "device/EffectSeams.h"
#include "device/PatchSeams.h"
#include "device/Timing.h"

#include <future>

using namespace online_test;
using sonorix::test::StandInServer;
using sonorix::test::waitUntil;

namespace
{
/** A connection that is never started: no network, no thread. */
struct Idle
{
    // Nothing is requested from this address: the tests hand texts straight to the process
    // methods, and the root shows up only in the folder that getArchiveFolder builds from it.
    ServerConnection connection{"http://127.0.0.1:9"};
};
} // namespace

// Registering does two things: it adds the pointer and reports the current status to it. A pointer
// that is already registered gets false and no second report.
TEST (ServerConnection, RegistrationReportsTheStatusOnceToEachNewListener)
{
    // Declared before the recorders, so they are destroyed first; they have to be removed while
    // the connection still holds their addresses.
    Idle idle;
    Recorder first, second;
    EXPECT_TRUE (idle.connection.addListener (&first));
    EXPECT_FALSE (idle.connection.addListener (&first));
    EXPECT_TRUE (idle.connection.addListener (&second));
    // One event, though this recorder was offered twice and another one joined afterwards: a
    // report goes to the newcomer alone.
    EXPECT_EQ (first.events(), (std::vector<std::string>{"status:Unknown"}));
    EXPECT_EQ (second.events(), (std::vector<std::string>{"status:Unknown"}));
    EXPECT_EQ (idle.connection.getStatus(), ServerStatus::Unknown);

    EXPECT_TRUE (idle.connection.removeListener (&first));
    EXPECT_FALSE (idle.connection.removeListener (&first));
    EXPECT_TRUE (idle.connection.removeListener (&second));
}

// The listeners are asked in turn and share one text, which counts as English before anybody
// changes it. What the text holds after the last listener decides the result.
TEST (ServerConnection, IsEnglishAsksEveryListenerAndTheLastAnswerWins)
{
    struct Case
    {
        std::vector<std::string> answers; // one listener each; "" leaves the text alone
        bool english;
    };
    // With {"ja", "en"} the second answer replaces the first and the result is true; with {"ja",
    // ""} the second listener leaves "ja" standing and it is false. "EN" gives false because the
    // comparison minds the case.
    const Case cases[]{
        {{}, true},           {{"ja"}, false},         {{"en"}, true},
        {{""}, true},         {{"<nonexist>"}, false}, {{"en", "ja"}, false},
        {{"ja", "en"}, true}, {{"ja", ""}, false},     {{"EN"}, false},
    };
    for (const auto& c : cases)
    {
        Idle idle;
        // The connection keeps raw pointers, so each recorder lives in its own allocation; stored
        // by value, the recorders would move when the vector grows.
        std::vector<std::unique_ptr<Recorder>> listeners;
        for (const auto& answer : c.answers)
        {
            listeners.push_back (std::make_unique<Recorder>());
            // Set before registration, so the listener has its answer ready from the first moment
            // it can be asked.
            listeners.back()->answer = answer;
            idle.connection.addListener (listeners.back().get());
        }
        EXPECT_EQ (idle.connection.IsEnglish(), c.english) << ::testing::PrintToString (c.answers);
        // The vector is destroyed before the connection, so the pointers are taken out first.
        for (auto& l : listeners)
            idle.connection.removeListener (l.get());
    }
}

// isEnglish takes no connection, so the test changes a listener on the shared instance and watches
// the codec's answer follow. The instance outlives this test, which is why the listener has to be
// removed again.
TEST (ServerConnection, ThePatchCodecAsksTheProgramsConnectionForTheLanguage)
{
    auto& connection = ServerConnection::getInstance();
    EXPECT_EQ (&connection, &ServerConnection::getInstance());
    EXPECT_EQ (connection.getRoot(), ServerPaths::root());

    Recorder japanese;
    japanese.answer = "ja";
    EXPECT_TRUE (PatchSeams::isEnglish());
    connection.addListener (&japanese);
    EXPECT_FALSE (PatchSeams::isEnglish());
    connection.removeListener (&japanese);
    // Shows that the answer is asked for afresh on each call and not remembered from the time the
    // listener was there.
    EXPECT_TRUE (PatchSeams::isEnglish());
}

// rootFrom takes the configured text, or null when there is none, and gives a root without
// surrounding blanks or trailing slashes. The folder functions then append paths that begin with a
// slash.
TEST (ServerConnection, TheServerRootComesFromOneConfigurationPoint)
{
    struct Case
    {
        const char* value;
        std::string root;
    };
    const Case cases[]{
        {nullptr, ServerPaths::defaultRoot},
        {"", ServerPaths::defaultRoot},
        {"  \t", ServerPaths::defaultRoot},
        {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
        {" http://127.0.0.1:5000/ ", "http://127.0.0.1:5000"},
        {"file:///srv/tree//", "file:///srv/tree"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (ServerPaths::rootFrom (c.value), c.root) << (c.value == nullptr ? "<unset>" : c.value);

    // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
    // 0 on a match, npos otherwise. The port is left open.
    EXPECT_EQ (std::string (ServerPaths::defaultRoot).rfind ("http://127.0.0.1:", 0), 0u);
    // Each folder ends in a slash, so a file name can be appended as it is.
    EXPECT_EQ (ServerPaths::archiveFolder ("http://h"), "http://h/archive/SONORIX/");
    EXPECT_EQ (ServerPaths::emulationFolder ("http://h"), "http://h/archive/SONORIX/UXA/");
    EXPECT_EQ (ServerPaths::effectModuleFolder ("http://h"), "http://h/archive/SONORIX/QMFF6/");
    EXPECT_EQ (ServerPaths::pictureFolder ("http://h"), "http://h/archive/SONORIX/ColorSvg/");
    EXPECT_EQ (ServerPaths::firmwareFolder ("http://h"), "http://h/archive/SONORIX/FirmwareUpdate/");
    // The folder follows the root given to this connection, not the configured one.
    EXPECT_EQ (Idle().connection.getArchiveFolder(), "http://127.0.0.1:9/archive/SONORIX/");
}

// The getters return a record even when nothing matches, so a caller recognises a miss by empty
// texts or a model id of 0. App versions are replaced by each processing; model versions are
// replaced or extended, depending on the last argument.
TEST (ServerConnection, VersionRecordsAreLookedUpByNameAndId)
{
    Idle idle;
    auto& c = idle.connection;
    EXPECT_EQ (c.getAppVersion().appName, "");
    EXPECT_EQ (c.getAppVersion().appVersionMac, "");

    // "Velmora2" is not taken for the own entry: the name has to match whole, so the lookup falls
    // back to the first record.
    c.processAppVersion (R"({"apps": [{"appName": "Other", "appVersionMac": "9.0.0"}, {"appName": "Velmora2"}]})",
                         false);
    EXPECT_EQ (c.getAppVersion().appName, "Other") << "without an own entry, the first";
    c.processAppVersion (R"({"apps": [{"appName": "Other"}, {"appName": "Velmora", "appVersionMac": "1.2.3"}]})",
                         false);
    // The own entry is found in second place, so the fallback to the first record applies only
    // when the name is absent.
    EXPECT_EQ (c.getAppVersion().appVersionMac, "1.2.3");
    c.processAppVersion (R"({"apps": {}})", false);
    EXPECT_EQ (c.getAppVersion().appName, "") << "a list that cannot be read empties the records";

    c.processModelVersion (R"({"models": [{"modelId": "6E001000", "modelVersion": "2.10", "update": true}]})", false,
                           true);
    // With false as the last argument the earlier records stay: 6E001000 keeps 2.10 and the 9.99
    // is dropped, while the new id 6E001300 is added.
    c.processModelVersion (R"({"models": [{"modelId": "6E001000", "modelVersion": "9.99"},
                                          {"modelId": "6E001300", "modelVersion": "1.20"}]})",
                           false, false);
    EXPECT_EQ (c.getModelVersion (0x6E001000).modelVersion, "2.10") << "extending keeps the first record of an id";
    EXPECT_EQ (c.getModelVersion (0x6E001300).modelVersion, "1.20");
    const auto missing = c.getModelVersion (0x12345678);
    EXPECT_EQ (missing.modelId, 0u);
    EXPECT_EQ (missing.modelVersion, "");
    EXPECT_FALSE (missing.update);

    c.processModelVersion (R"({"models": [{"modelId": "6E001300", "modelVersion": "1.30"}]})", false, true);
    EXPECT_EQ (c.getModelVersion (0x6E001000).modelId, 0u) << "clearing rebuilds the list";
    // Version 1.20 gave way to 1.30 because the old record was cleared first; when extending, the
    // first record would have won.
    EXPECT_EQ (c.getModelVersion (0x6E001300).modelVersion, "1.30");
}

// The app and model lists are announced when the flag is set and at least one record was read. The
// catalogue and the news are announced whenever the flag is set, even if their list could not be
// read.
TEST (ServerConnection, AnnouncementsFollowTheListsAndTheNotifyFlag)
{
    Idle idle;
    Recorder recorder;
    idle.connection.addListener (&recorder);
    auto& c = idle.connection;

    c.processAppVersion (R"({"apps": []})", true);
    c.processAppVersion (R"({"apps": [{"appName": "Velmora"}]})", false);
    c.processAppVersion (R"({"apps": [{"appName": "Velmora"}]})", true);
    // The unreadable id is skipped, which leaves no records and so no event. The next call has one
    // readable record and causes the single "model".
    c.processModelVersion (R"({"models": [{"modelId": "zz"}]})", true, true);
    c.processModelVersion (R"({"models": [{"modelId": "6E001000"}]})", true, true);
    // This call causes the "info" although its models are not an array; the next one has a proper
    // array but the flag off, and stays silent.
    c.processServerInfo (R"({"models": "none"})", true);
    c.processServerInfo (R"({"models": []})", false);
    // A text without a list is announced as a tree with no children, hence "news:0".
    c.processNewsInfo ("{}", true);
    c.processNewsInfo (R"({"models": [{"modelId": "6E001000"}, {"modelId": "6E001300"}]})", true);
    c.processNewsInfo (R"({"models": []})", false);

    EXPECT_EQ (recorder.events(),
               (std::vector<std::string>{"status:Unknown", "app", "model", "info", "news:0", "news:2"}));
    // The last processing had its flag off, so the recorder still holds the tree with two models.
    EXPECT_EQ (recorder.news().getChild (1).getProperty ("modelid"), juce::var (0x6E001300));
    idle.connection.removeListener (&recorder);
}

// Empty text is treated differently from unreadable text: the latter gives false or an empty list,
// while an empty text throws. The value thrown is checked in the parser's own tests.
TEST (ServerConnection, EachParserRefusesAnEmptyTextWithTheErrorStatus)
{
    Idle idle;
    auto& c = idle.connection;
    const std::vector<std::function<void()>> calls{
        [&] { c.processAppVersion ({}, true); }, [&] { c.processModelVersion ({}, true, true); },
        [&] { c.processMidiPortNames ({}); },    [&] { c.processServerInfo ({}, true); },
        [&] { c.processNewsInfo ({}, true); },   [&] { c.processEmulatableModels ({}); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_THROW (calls[i](), ServerStatus);
    }
}

// Repeated ids are kept here, unlike in the model versions, and nothing carries over from the
// previous list.
TEST (ServerConnection, TheEmulationListIsRebuiltWholeByEachProcessing)
{
    Idle idle;
    auto& c = idle.connection;
    EXPECT_TRUE (c.processEmulatableModels (R"({"models": [{"modelId": "6E000E00", "modelName": "R17"},
                                                           {"modelId": "6E000E00", "modelName": "R17"}]})"));
    ASSERT_EQ (c.getEmulationModels().size(), 2u);
    EXPECT_TRUE (c.getEmulationModels()[1].available);
    EXPECT_TRUE (c.processEmulatableModels (R"({"models": [{"modelId": "6E000F00", "modelName": "VX-DUO"}]})"));
    ASSERT_EQ (c.getEmulationModels().size(), 1u);
    EXPECT_EQ (c.getEmulationModels()[0].modelName, "VX-DUO");
    // An object in place of the array gives false and also drops the VX-DUO record read before.
    EXPECT_FALSE (c.processEmulatableModels (R"({"models": {}})"));
    EXPECT_TRUE (c.getEmulationModels().empty());
}

// processServerInfo adds its records first and then blocks until the effect fetches have ended.
// Each call therefore runs on its own thread, while the test holds the fetches back with a flag
// and looks at the records in between.
TEST (ServerConnectionCatalogueThreaded, ProcessingsOnlyAddNewModelsAndAnnounceOnceEveryFetchHasEnded)
{
    std::atomic<bool> open{false};
    std::atomic<int> fetches{0};
    auto previous = setEffectFetcher (
        [&] (QmfEffect&)
        {
            // Counted before the wait, so the test can see that a fetch has begun while it is
            // still held.
            ++fetches;
            // The limit of 5000 sleeps lets the worker go on after some seconds even if the flag
            // is never set.
            for (int i = 0; i < 5000 && !open; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // False does not hold the announcement back: all three still arrive below.
            return false;
        });

    Idle idle;
    Recorder recorder;
    auto& c = idle.connection;
    c.addListener (&recorder);

    // A cached catalogue: its record is in as soon as it is processed, the announcement waits.
    auto cached =
        std::async (std::launch::async,
                    [&]
                    {
                        return c.processServerInfo (R"({"models": [{"modelId": "7A000001", "modelName": "First",
            "effects": [{"fileName": "GATE_A.QM2", "typename": "A", "version": "1.00", "type": "01000001"}]}]})",
                                                    true);
                    });
    // The worker is still inside processServerInfo at this point, so the lookup has to work while
    // a processing runs.
    ASSERT_TRUE (waitUntil ([&] { return c.findModel (0x7A000001) != nullptr; }));
    auto* first = c.findModel (0x7A000001);

    // The downloaded catalogue names that model again (changed) and one more, twice.
    auto downloaded = std::async (std::launch::async,
                                  [&]
                                  {
                                      return c.processServerInfo (R"({"models": [
            {"modelId": "7A000001", "modelName": "Changed",
             "effects": [{"fileName": "GATE_C.QM2", "version": "1.00"}]},
            {"modelId": "7A000002", "modelName": "Second",
             "effects": [{"fileName": "GATE_B.QM2", "typename": "B", "version": "2.0", "type": "02000002"}]},
            {"modelId": "7A000002", "modelName": "Second again"}]})",
                                                                  true);
                                  });
    ASSERT_TRUE (waitUntil ([&] { return c.findModel (0x7A000002) != nullptr; }));

    // A list without models still waits for the fetches of the records already there.
    auto noModels = std::async (std::launch::async, [&] { return c.processServerInfo (R"({"models": 1})", true); });

    // Two fetches are GATE_A and GATE_B. Reading the effects of the model already known would add
    // GATE_C and make three.
    ASSERT_TRUE (waitUntil ([&] { return fetches.load() == 2; }));
    // Several intervals pass with the fetches held, which gives a premature announcement time to
    // show itself.
    std::this_thread::sleep_for (std::chrono::milliseconds (5 * Timing::get().effectFetchTestIntervalMs));
    EXPECT_EQ (recorder.count ("info"), 0) << "announced before the effects were fetched";

    open = true;
    // Each get waits for its thread to finish, so the count below is read after all three calls
    // have returned.
    EXPECT_TRUE (cached.get());
    EXPECT_TRUE (downloaded.get());
    EXPECT_FALSE (noModels.get());
    // The call without models returned false but announced as well, so there is one event per
    // call.
    EXPECT_EQ (recorder.count ("info"), 3);

    // Callers may hold a model pointer across later processings, which works as long as records
    // are added and existing ones are neither moved nor replaced.
    EXPECT_EQ (c.findModel (0x7A000001), first) << "records keep their addresses";
    EXPECT_EQ (first->modelName, "First");
    ASSERT_EQ (first->effects.copyEffects().size(), 1u);
    EXPECT_EQ (first->effects.copyEffects()[0]->fileName, "GATE_A.QM2");
    EXPECT_EQ (QmfEffectList().findByFileName ("GATE_C.QM2", 0), nullptr) << "a known model's effects are not read";
    auto* second = c.findModel (0x7A000002);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->modelName, "Second");
    EXPECT_EQ (c.findModelByName ("Second"), second);
    EXPECT_EQ (c.findModelByName ("Second again"), nullptr);
    // Lookup by name minds the case.
    EXPECT_EQ (c.findModelByName ("second"), nullptr);
    ASSERT_EQ (second->effects.copyEffects().size(), 1u);
    // "2.0" becomes 2 * 100 + 0.
    EXPECT_EQ (second->effects.copyEffects()[0]->version, 200u);
    EXPECT_EQ (second->effects.copyEffects()[0]->expectedId, 0x02000002u);

    // A third model listing GATE_A with no display name and an unreadable type shares the
    // descriptor and leaves its name and expected id alone.
    c.processServerInfo (R"({"models": [{"modelId": "7A000003", "modelName": "Third",
        "effects": [{"fileName": "GATE_A.QM2", "typename": "", "version": "1.00", "type": "zz"}]}]})",
                         false);
    auto* shared = c.findModel (0x7A000003)->effects.copyEffects().at (0);
    // The same pointer, not an equal copy: descriptors are shared between models that list the
    // same file.
    EXPECT_EQ (shared, first->effects.copyEffects()[0]);
    EXPECT_EQ (shared->name, "A");
    EXPECT_EQ (shared->expectedId, 0x01000001u);
    EXPECT_EQ (fetches.load(), 2) << "a descriptor is fetched once";

    c.removeListener (&recorder);
    // The replacement refers to local variables of this test, so it must be gone before they are.
    setEffectFetcher (std::move (previous));
}

// The second argument allows a cached copy to be used; with false the file is requested
// regardless. The copy is stored under the last part of the address, here "R17.jpg".
TEST (ServerConnection, BinariesAreFetchedIntoTheCacheOnce)
{
    // The cache outlives a test, and a copy left over from elsewhere would turn the first fetch
    // into a hit and spoil the request counts.
    removeCaches();
    StandInServer server;
    ASSERT_TRUE (server.running());
    ServerConnection c (server.root());
    const auto picture = server.root() + StandInServer::archivePath ("UXA/R17.jpg");

    c.fetchBinary (picture, true);
    juce::MemoryBlock cached, served;
    ASSERT_TRUE (Cache::Load ("R17.jpg", cached, Cache::AppData));
    ASSERT_TRUE (server.archiveFile ("UXA/R17.jpg").loadFileAsData (served));
    EXPECT_EQ (cached, served);

    c.fetchBinary (picture, true);
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("UXA/R17.jpg")), 1)
        << "a cached file is not fetched again";
    c.fetchBinary (picture, false);
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("UXA/R17.jpg")), 2);

    // Failures throw and leave the cached copy alone.
    server.setFault (StandInServer::archivePath ("UXA/R17.jpg"), R"({"kind":"drop"})");
    EXPECT_THROW (c.fetchBinary (picture, false), ServerStatus);
    server.setFault (StandInServer::archivePath ("UXA/R17.jpg"), R"({"kind":"empty"})");
    // An answer without content counts as a failure; stored, it would have replaced the good
    // picture with nothing.
    EXPECT_THROW (c.fetchBinary (picture, false), ServerStatus);
    juce::MemoryBlock still;
    ASSERT_TRUE (Cache::Load ("R17.jpg", still, Cache::AppData));
    EXPECT_EQ (still, served);

    // The last two addresses lie outside this connection's root, so they are refused whatever they
    // hold.
    const std::vector<std::string> refused{
        server.root() + StandInServer::archivePath ("UXA/missing.jpg"), // 404
        server.root() + "/archive/SONORIX/UXA/..",                      // no usable cache name
        server.root() + "/archive/SONORIX/UXA/",
        "file:///etc/hostname", // a local file named by a list
        "https://example.test/R17.jpg",
    };
    for (const auto& address : refused)
    {
        SCOPED_TRACE (address);
        // Passing false keeps the cache from answering, which matters for the last address: a copy
        // named R17.jpg is there.
        EXPECT_THROW (c.fetchBinary (address, false), ServerStatus);
    }
    // "hostname" is the name the local file would have been stored under.
    EXPECT_FALSE (Cache::Exists ("hostname", Cache::AppData));
    removeCaches();
}

// With a file address as root, reading stays within that folder for both ways of fetching, into
// the cache and into a target file.
TEST (ServerConnection, ALocalRootServesOnlyTheFilesBelowIt)
{
    removeCaches();
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("local-root", "", false);
    const auto tree = folder.getChildFile ("tree");
    const auto uxa = tree.getChildFile ("archive/SONORIX/UXA");
    ASSERT_TRUE (uxa.createDirectory());
    const auto zip = zipOf ({{"inside.txt", "the tree's own file"}});
    ASSERT_TRUE (uxa.getChildFile ("R17.zip").replaceWithData (zip.getData(), zip.getSize()));
    // Beside the tree, not in it.
    ASSERT_TRUE (folder.getChildFile ("secret.zip").replaceWithData (zip.getData(), zip.getSize()));

    const auto root = juce::URL (tree).toString (false).toStdString();
    ServerConnection c (root);
    const auto out = folder.getChildFile ("out.txt");

    c.fetchBinary (root + "/archive/SONORIX/UXA/R17.zip", false);
    EXPECT_TRUE (Cache::Exists ("R17.zip", Cache::AppData));
    // The size 1 matches the single entry of the zip, so the archive was unpacked and not just
    // copied.
    EXPECT_EQ (c.downloadFiles (root + "/archive/SONORIX/UXA/R17.zip", out.getFullPathName().toStdString()).size(), 1);

    // The addresses come from the server's lists; escaped dots are dots once the path is read.
    for (const std::string tail : {"/../secret.zip", "/archive/%2E%2E/%2E%2E/secret.zip",
                                   "/archive/SONORIX/..%2F..%2F..%2Fsecret.zip", "/%2e%2e/secret.zip"})
    {
        // All four lead to the existing secret.zip beside the tree, so a missing file cannot be
        // the reason for the refusal. In the third, three steps up from archive/SONORIX pass
        // archive and the tree and end in the outer folder.
        SCOPED_TRACE (tail);
        EXPECT_THROW (c.fetchBinary (root + tail, false), ServerStatus);
        EXPECT_FALSE (Cache::Exists ("secret.zip", Cache::AppData));
        // The two methods report failure differently: downloadFiles throws a runtime_error,
        // fetchBinary a ServerStatus.
        EXPECT_THROW (
            c.downloadFiles (root + tail, folder.getChildFile ("escaped.txt").getFullPathName().toStdString()),
            std::runtime_error);
        EXPECT_FALSE (folder.getChildFile ("escaped.txt").exists());
    }

    folder.deleteRecursively();
    removeCaches();
}

// fetchText returns the complete text or throws, so a caller never has to tell a broken list from
// a short one.
TEST (ServerConnection, TextsAreFetchedWholeOrNotAtAll)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    ServerConnection c (server.root());
    const auto archive = c.getArchiveFolder();
    EXPECT_EQ (c.fetchText (archive, ServerPaths::englishNewsList), servedText (server, ServerPaths::englishNewsList));

    // The stalled answer needs a time limit in fetchText; without one the call would not come
    // back.
    for (const char* fault :
         {R"({"kind":"empty"})", R"({"kind":"status","code":404})", R"({"kind":"drop"})", R"({"kind":"stall"})"})
    {
        SCOPED_TRACE (fault);
        server.setFault (StandInServer::archivePath (ServerPaths::appVersionList), fault);
        EXPECT_THROW (c.fetchText (archive, ServerPaths::appVersionList), ServerStatus);
    }

    // Faults belong to a path: the version list is still stalled, but the question about the
    // server goes to "/".
    EXPECT_TRUE (c.isServerReachable());
    server.setFault ("/", R"({"kind":"status","code":500})");
    EXPECT_TRUE (c.isServerReachable()) << "any answer counts";
    server.setFault ("/", R"({"kind":"unreachable"})");
    EXPECT_FALSE (c.isServerReachable());
}
