#include "OnlineTestSupport.h"
#include "QmfTestFiles.h"

#include "device/EffectSeams.h"
#include "device/QmfEffect.h"
#include "device/QmfEffectList.h"
#include "device/Timing.h"
#include "emulator/PedalFixture.h"
#include "online/QmfFileReader.h"
#include "online/ServerModelRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace online_test;
using sonorix::test::StandInServer;

namespace
{
using Clock = std::chrono::steady_clock;

// A module file left by an earlier test would satisfy a fetch without a request and upset the
// counts, hence the cleaning on both sides.
class EffectFetchThreaded : public ::testing::Test
{
protected:
    void SetUp() override { removeCaches(); }
    void TearDown() override { removeCaches(); }
    LogCapture log;
};

// Builds on the base folder that getPath returns, not on the "cache" subfolder used by
// Cache::GetFile. The name may hold a subfolder, as in "SVG/COMP.svg".
juce::File localFile (const std::string& name)
{
    return juce::File (ServerConnection::getPath (Cache::AppData) + name);
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper; the
// calling test goes on.
void putArchive (StandInServer& server, const std::string& name, const juce::MemoryBlock& data)
{
    const auto file = server.archiveFile (name);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

// Opens the archive straight from the server's folder, so no request is counted. Only the first
// entry is read, and an archive without one gives an empty string, which both callers rule out
// before using the bytes.
std::string moduleBytes (StandInServer& server, const std::string& base)
{
    juce::ZipFile zip (server.archiveFile ("QMFF6/" + base + ".zip"));
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (0));
    juce::MemoryBlock block;
    if (in != nullptr)
        in->readIntoMemoryBlock (block);
    return block.toString().toStdString().empty() ? std::string()
                                                  : std::string ((const char*)block.getData(), block.getSize());
}

// Fills in what a fetch starts from. The expected id is compared with the id inside the module, so
// a test that downloads one has to pass the matching value.
void describe (QmfEffect& e, const char* fileName, uint64_t version, uint32_t expectedId)
{
    e.fileName = fileName;
    e.version = version;
    e.expectedId = expectedId;
}
} // namespace

TEST_F (EffectFetchThreaded, AModuleIsDownloadedOncePerVersionThenReadFromItsFile)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    ServerConnection connection (server.root());
    const auto zip = StandInServer::archivePath ("QMFF6/COMP.zip");
    const auto svg = StandInServer::archivePath ("ColorSvg/COMP.zip");

    QmfEffect first;
    // Base name and version together form the local name: COMP.QM2 with version 110 becomes
    // COMP_110.qm2. Since the version is part of the name, finding the file is enough to know that
    // it is the right one.
    describe (first, "COMP.QM2", 110, 0x01000010);
    ASSERT_TRUE (connection.fetchEffect (&first));
    EXPECT_EQ (first.fetchState.load(), QmfEffect::fetchSucceeded);
    EXPECT_EQ (first.filePath, localFile ("COMP_110.qm2").getFullPathName().toStdString());
    EXPECT_TRUE (localFile ("COMP_110.qm2").existsAsFile());
    EXPECT_EQ (first.name, "Comp");
    EXPECT_EQ (first.id, 0x01000010u);
    EXPECT_FLOAT_EQ (first.processorLoad, 2.5f);
    EXPECT_EQ (first.svgPath, localFile ("SVG/COMP.svg").getFullPathName().toStdString())
        << "generation 2 has a picture";
    EXPECT_TRUE (juce::File (first.svgPath).loadFileAsString().startsWith ("<svg"));
    EXPECT_EQ (server.requestCount (zip), 1);
    EXPECT_EQ (server.requestCount (svg), 1);

    // The same version again: the local files serve, nothing is downloaded.
    QmfEffect again;
    describe (again, "COMP.QM2", 110, 0x01000010);
    // Nine leftover entries would show up in the size check below if the fetch appended to the
    // list instead of clearing it.
    again.parameters.resize (9);
    ASSERT_TRUE (connection.fetchEffect (&again));
    EXPECT_EQ (again.parameters.size(), first.parameters.size()) << "the fetch starts from an empty parameter list";
    EXPECT_EQ (server.requestCount (zip), 1);
    EXPECT_EQ (server.requestCount (svg), 1);

    // A new version gets a file of its own; the old one stays.
    QmfEffect newer;
    describe (newer, "COMP.QM2", 111, 0x01000010);
    ASSERT_TRUE (connection.fetchEffect (&newer));
    EXPECT_TRUE (localFile ("COMP_111.qm2").existsAsFile());
    EXPECT_TRUE (localFile ("COMP_110.qm2").existsAsFile());
    EXPECT_EQ (server.requestCount (zip), 2);

    // A built-in module never downloads.
    QmfEffect builtIn;
    describe (builtIn, "LOOPER.QM2", 100, 0);
    builtIn.builtIn = true;
    // The mask holds one bit per generation, so 2 is bit 1 and means generation index 1. No
    // picture is requested for it, which keeps both request counts at zero.
    builtIn.generationMask = 2;
    ASSERT_TRUE (connection.fetchEffect (&builtIn));
    EXPECT_EQ (builtIn.fetchState.load(), QmfEffect::fetchSucceeded);
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("QMFF6/LOOPER.zip")), 0);
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("ColorSvg/LOOPER.zip")), 0)
        << "generation index 1 outside the impulse-response category has no picture to fetch";
}

TEST_F (EffectFetchThreaded, AFailedFetchMarksTheModuleFailedAndCachesNothing)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // The bytes are read once from an untouched archive and captured by reference in the cases
    // below, so the string has to outlive them. Without real module bytes, the archives built from
    // it would fail for other reasons than the ones named.
    const auto comp = moduleBytes (server, "COMP");
    ASSERT_GT (comp.size(), 0x88u);

    struct Case
    {
        const char* what;
        std::function<void (StandInServer&)> arrange;
        uint32_t expectedId;
        std::string error; // the start of the connection's last error
    };
    const Case cases[]{
        {"another id than the catalogue's type", [] (StandInServer&) {}, 0x01000011,
         "Invalid QMF effect ID of COMP.QM2"},
        {"two files where one is expected",
         [&] (StandInServer& s) {
             putArchive (s, "QMFF6/COMP.zip", zipOf ({{"a.qm2", comp}, {"b.qm2", comp}}));
         },
         0x01000010, "Multiple (2) entries in http://127.0.0.1:"},
        {"a truncated module",
         [&] (StandInServer& s) {
             putArchive (s, "QMFF6/COMP.zip", zipOf ({{"COMP.qm2", comp.substr (0, 0x90)}}));
         },
         0x01000010, "Invalid QMF file: "},
        {"an empty entry",
         [&] (StandInServer& s) {
             putArchive (s, "QMFF6/COMP.zip", zipOf ({{"COMP.qm2", ""}}));
         },
         0x01000010, "parseQmfFile: Unable to create input stream for file "},
        {"not an archive",
         [&] (StandInServer& s) { putArchive (s, "QMFF6/COMP.zip", juce::MemoryBlock ("<html>", 6)); }, 0x01000010,
         "Unknown format of "},
        {"missing on the server", [] (StandInServer& s) { s.removeArchiveFile ("QMFF6/COMP.zip"); }, 0x01000010,
         "Unable to download file: "},
        {"a stalled download",
         [] (StandInServer& s)
         { s.setFault (StandInServer::archivePath ("QMFF6/COMP.zip"), R"({"kind":"stallBody"})"); },
         0x01000010, "Unable to download file: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Arranging a case changes the archive folder or sets a fault, so each case gets its own
        // server.
        StandInServer fresh;
        ASSERT_TRUE (fresh.running());
        c.arrange (fresh);
        // SetUp runs once for the whole test, not once per case, so the loop clears the folders
        // itself.
        removeCaches();
        ServerConnection connection (fresh.root());

        QmfEffect e;
        describe (e, "COMP.QM2", 110, c.expectedId);
        const auto start = Clock::now();
        EXPECT_FALSE (connection.fetchEffect (&e));
        // The limit matters most for the stalled body, where only the time-out can end the
        // download.
        EXPECT_LT (Clock::now() - start, std::chrono::milliseconds (Timing::get().serverDownloadTotalTimeoutMs))
            << "a stalled download ends within its time-out";
        EXPECT_EQ (e.fetchState.load(), QmfEffect::fetchFailed);
        EXPECT_EQ (connection.lastError().substr (0, c.error.size()), c.error);
        EXPECT_FALSE (localFile ("COMP_110.qm2").exists());
        // Looks for module files of any name, since an archive entry such as a.qm2 could have been
        // unpacked under its own name instead of COMP_110.qm2.
        EXPECT_TRUE (
            Cache::GetBaseFolder (Cache::AppData).findChildFiles (juce::File::findFiles, false, "*.qm2").isEmpty());
        // The picture comes after the module, so a module that failed must not lead to a request
        // for it.
        EXPECT_EQ (fresh.requestCount (StandInServer::archivePath ("ColorSvg/COMP.zip")), 0);
    }
}

TEST_F (EffectFetchThreaded, CatalogueNamesThatAreNotPlainStayInTheirFolder)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    ServerConnection connection (server.root());

    // Only the part after the last slash or backslash is used, so a name from the catalogue can't
    // choose another folder. "../../COMP" with version 5 ends as COMP_5.qm2 in the AppData folder.
    EXPECT_EQ (ServerConnection::getEffectFilePath ("COMP", 110),
               localFile ("COMP_110.qm2").getFullPathName().toStdString());
    EXPECT_EQ (ServerConnection::getEffectFilePath ("../../COMP", 5),
               localFile ("COMP_5.qm2").getFullPathName().toStdString());
    EXPECT_EQ (ServerConnection::getEffectFilePath ("a\\COMP", 5),
               localFile ("COMP_5.qm2").getFullPathName().toStdString());

    // "../COMP.QM2" is fetched as COMP, from the archive folder and into the AppData folder.
    QmfEffect e;
    describe (e, "../COMP.QM2", 110, 0x01000010);
    ASSERT_TRUE (connection.fetchEffect (&e));
    EXPECT_TRUE (localFile ("COMP_110.qm2").existsAsFile());
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("QMFF6/COMP.zip")), 1);

    QmfEffect dots;
    describe (dots, "...", 1, 0);
    EXPECT_FALSE (connection.fetchEffect (&dots)) << "a name of which nothing plain remains fails";
    EXPECT_EQ (dots.fetchState.load(), QmfEffect::fetchFailed);
}

TEST_F (EffectFetchThreaded, TheSharedImpulseResponsePictureIsDownloadedOnce)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // The delay keeps the first picture download open for 100 ms, long enough for the other
    // threads to ask for the same picture while it runs.
    server.setFault (StandInServer::archivePath ("ColorSvg/IR.zip"), R"({"kind":"delay","ms":100})");
    ServerConnection connection (server.root());

    std::vector<std::unique_ptr<QmfEffect>> slots;
    for (uint32_t i = 0; i < 6; ++i)
    {
        slots.push_back (std::make_unique<QmfEffect>());
        describe (*slots.back(), ("IR" + std::to_string (i) + ".QM2").c_str(), 1, 0);
        // Built-in modules download no archive of their own, so the threads compete for the
        // picture alone. The names run from IR0 to IR5, yet all six must end with IR.svg; their
        // ids share the top byte 0x1B.
        slots.back()->builtIn = true;
        slots.back()->id = 0x1B000000 + i;
    }
    std::vector<std::thread> threads;
    for (auto& slot : slots)
        threads.emplace_back ([&connection, e = slot.get()] { connection.fetchEffect (e); });
    // svgPath is read below without a lock, which is only correct once every thread has been
    // joined.
    for (auto& t : threads)
        t.join();

    for (const auto& slot : slots)
        EXPECT_EQ (slot->svgPath, localFile ("SVG/IR.svg").getFullPathName().toStdString());
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("ColorSvg/IR.zip")), 1);

    // A picture that cannot be had leaves the module fetched, without a picture.
    QmfEffect other;
    describe (other, "NOPIC.QM2", 1, 0);
    other.builtIn = true;
    // 4 is bit 2, so generation index 2, for which a picture is wanted. With the mask 2 of the
    // looper above, the picture would not even be tried and the case would prove nothing.
    other.generationMask = 4;
    EXPECT_TRUE (connection.fetchEffect (&other));
    EXPECT_EQ (other.fetchState.load(), QmfEffect::fetchSucceeded);
    EXPECT_EQ (other.svgPath, "");
    EXPECT_FALSE (localFile ("SVG/NOPIC.svg").exists());
}

TEST_F (EffectFetchThreaded, EveryListedModuleEndsItsFetchOnceBeforeTheCatalogueIsAnnounced)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // Names of this test alone, so that descriptors of the process-wide pool are new.
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).toUpperCase().toStdString();
    const auto good = "T" + tag + "A";
    const auto other = "T" + tag + "B";
    const auto missing = "T" + tag + "C";
    // Copies under the new names give the server something to serve for two of the three modules.
    // No archive is made for the third, so its fetch has to fail.
    ASSERT_TRUE (server.archiveFile ("QMFF6/COMP.zip").copyFileTo (server.archiveFile ("QMFF6/" + good + ".zip")));
    ASSERT_TRUE (server.archiveFile ("QMFF6/DRIVE.zip").copyFileTo (server.archiveFile ("QMFF6/" + other + ".zip")));

    // The types must equal the ids inside the copied modules, 01000010 for COMP and 03000010 for
    // DRIVE, or the id check would fail those two as well.
    const auto catalogue = R"({"models":[{"modelId":"7E000001","modelName":"Fetch test","effects":[)"
                           R"({"fileName":")" +
                           good +
                           R"(.QM2","version":"1.10","type":"01000010"},)"
                           R"({"fileName":")" +
                           other +
                           R"(.QM2","version":"1.20","type":"03000010"},)"
                           R"({"fileName":")" +
                           missing + R"(.QM2","version":"1.00","type":"01000099"}]}]})";

    ServerConnection connection (server.root());
    Recorder recorder;
    ASSERT_TRUE (connection.addListener (&recorder));
    // The call returns the fetcher that was set before, which is kept to be put back at the end.
    auto previous = setEffectFetcher ([&connection] (QmfEffect& e) { return connection.fetchEffect (&e); });

    // The states are checked straight after this call without waiting, so it may return only when
    // every fetch has ended. The failed third module must neither turn the result to false nor
    // hold back the announcement.
    ASSERT_TRUE (connection.processServerInfo (catalogue, true));
    auto* record = connection.findModel (0x7E000001);
    ASSERT_NE (record, nullptr);
    const auto effects = record->effects.copyEffects();
    ASSERT_EQ (effects.size(), 3u);
    EXPECT_EQ (effects[0]->fetchState.load(), QmfEffect::fetchSucceeded);
    EXPECT_EQ (effects[1]->fetchState.load(), QmfEffect::fetchSucceeded);
    EXPECT_EQ (effects[2]->fetchState.load(), QmfEffect::fetchFailed);
    EXPECT_EQ (recorder.count ("info"), 1);

    // The same catalogue is announced a second time, but the request counts stay at 1. That
    // includes the missing archive: a failed module is not tried again when its catalogue is
    // processed again.
    ASSERT_TRUE (connection.processServerInfo (catalogue, true));
    EXPECT_EQ (recorder.count ("info"), 2);
    for (const auto& base : {good, other, missing})
        EXPECT_EQ (server.requestCount (StandInServer::archivePath ("QMFF6/" + base + ".zip")), 1) << base;

    // The installed lambda refers to the local connection, so the earlier fetcher has to return
    // before that connection is destroyed.
    setEffectFetcher (std::move (previous));
}

TEST_F (EffectFetchThreaded, ArchivesAreNotFetchedWhileTheServerIsInError)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // A 500 on the version list is what brings the connection into the Error state once it starts.
    server.setFault (StandInServer::archivePath (ServerPaths::appVersionList), R"({"kind":"status","code":500})");
    ServerConnection connection (server.root());
    connection.start();
    ASSERT_TRUE (sonorix::test::waitUntil ([&] { return connection.getStatus() == ServerStatus::Error; }, 5000));
    // Stopping and waiting until idle ends the background work, so that it can't change the last
    // error or send requests during the checks below.
    connection.stop();
    ASSERT_TRUE (connection.waitUntilIdle (5000));

    const auto target = localFile ("COMP_110.qm2").getFullPathName().toStdString();
    // downloadFiles reports by exception, whereas fetchEffect turns a failure into false and a
    // failed state. The refusal comes before any contact with the server, hence the count of zero,
    // although the archive itself is there.
    EXPECT_THROW (connection.downloadFiles (server.root() + StandInServer::archivePath ("QMFF6/COMP.zip"), target),
                  std::runtime_error);
    EXPECT_EQ (connection.lastError(), "Unable to download - server is in an error state");
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("QMFF6/COMP.zip")), 0);
}

TEST (ServedModules, CarryTheInfoWordOfTheEmulatedPedalsEffect)
{
    // The effect views draw faders or an A/B switch by this word, so a served module that
    // disagrees with the pedal's effect draws the wrong view in the program run against both.
    StandInServer server;
    ASSERT_TRUE (server.running());
    // Exceptions to the comparison: for a file name listed here, the served word must equal the
    // value given instead of the fixture's.
    const std::map<std::string, uint32_t> serverOwn = {{"COMP.QM2", 3}}; // the server's module data
    int checked = 0, nonZero = 0;
    // A module used by several models is checked once for each of them, so the count below is of
    // uses, not of different files.
    for (const auto& model : PedalFixture::getDefault().models)
        for (const auto& effect : model.effects)
        {
            SCOPED_TRACE (model.modelName + " " + effect.fileName);
            const auto base = effect.fileName.substr (0, effect.fileName.rfind ('.'));
            const auto bytes = moduleBytes (server, base);
            ASSERT_FALSE (bytes.empty());
            QmfEffect parsed;
            QmfFileReader::parse (juce::MemoryBlock (bytes.data(), bytes.size()), parsed, true);
            const auto own = serverOwn.find (effect.fileName);
            EXPECT_EQ (parsed.infoFlags, own != serverOwn.end() ? own->second : effect.infoFlags);
            ++checked;
            nonZero += effect.infoFlags != 0 ? 1 : 0;
        }
    // These lower limits keep the test from passing on an empty fixture, or on one whose words are
    // all zero and would match a server that never sets them.
    EXPECT_GT (checked, 20);
    EXPECT_GE (nonZero, 4) << "the fixture has fader-style and A/B effects on both kinds";
}
