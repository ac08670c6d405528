#include "online/PatchPackImport.h"

#include "online/ServerConnection.h"
#include "online/ServerPaths.h"
#include "support/LogCapture.h"
#include "support/MessageThread.h"
#include "support/StandInServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using sonorix::test::runOnMessageThread;
using sonorix::test::StandInServer;
using sonorix::test::waitUntil;

namespace
{
/** A patch pool stand-in: records each call, answers ok unless told to fail. */
class RecordingTarget : public PatchPackTarget
{
public:
    struct Call
    {
        juce::StringArray files;
        juce::String groupName;
    };

    juce::Result importPatchPack (const juce::StringArray& files, const juce::String& groupName) override
    {
        // The pool must be called on the message thread. A call from another thread fails the test
        // here but is still recorded and answered.
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        const std::lock_guard<std::mutex> guard (lock);
        recorded.push_back ({files, groupName});
        // The call is recorded before this answer is chosen, so a test can also count the calls
        // that were told to fail.
        return failure.isEmpty() ? juce::Result::ok() : juce::Result::fail (failure);
    }

    std::vector<Call> calls() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return recorded;
    }

    // Empty means success. Set it before the import starts, because the test assigns it without
    // taking the lock.
    juce::String failure;

private:
    mutable std::mutex lock;
    std::vector<Call> recorded;
};

/** One importer over a fresh library folder, made, started and destroyed on the message thread. */
class PatchPackImportThreaded : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.running());
        connection = std::make_unique<ServerConnection> (server.root());
        // The importer is given a reference to the connection, so the connection has to exist
        // first. The connection is not started here; the one test that needs a server status does
        // that itself.
        runOnMessageThread ([&] { importer = std::make_unique<PatchPackImport> (*connection, temp); });
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the importer was built over *connection, so it has to be gone
        // before the connection is.
        runOnMessageThread ([&] { importer.reset(); });
        connection.reset();
        library.deleteRecursively();
    }

    std::string packUrl (const std::string& name) const
    {
        // Gives the full address: "SoloLead" becomes the root followed by archivePath
        // ("news/patches/SoloLead.zip"). The server's setFault and requestCount take the
        // archivePath part alone, without the root.
        return server.root() + StandInServer::archivePath ("news/patches/" + name + ".zip");
    }

    /** Starts an import on the message thread; the outcome is kept when it comes. */
    bool start (const std::string& url, PatchPackTarget* target)
    {
        // Read right after runOnMessageThread returns, which relies on the lambda having run by
        // then.
        bool started = false;
        runOnMessageThread (
            [&]
            {
                // The outcome can come long after this function has returned, so the callback
                // captures the fixture and none of the locals.
                started = importer->start (url, target,
                                           [this] (const PatchPackImport::Outcome& o)
                                           {
                                               const std::lock_guard<std::mutex> guard (lock);
                                               outcomes.push_back (o);
                                           });
            });
        return started;
    }

    // Takes the lock itself, and std::mutex is not recursive, so a caller must not hold it
    // already.
    int outcomeCount() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int)outcomes.size();
    }

    /** Waits (bounded) for the one outcome of the import started last. */
    std::optional<PatchPackImport::Outcome> waitForOutcome()
    {
        // Any stored outcome ends the wait, even an older one. A test that starts several imports
        // in a row has to clear the list before each start. Running out of time gives nullopt.
        if (!waitUntil ([&] { return outcomeCount() > 0; }, 10000))
            return std::nullopt;
        const std::lock_guard<std::mutex> guard (lock);
        return outcomes.back();
    }

    StandInServer server;
    std::unique_ptr<ServerConnection> connection;
    // The random part gives each test its own folder, so files from one run cannot satisfy the
    // checks of another.
    juce::File library =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("pack-import-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    // Initialised from library, so it must stay declared after it. Nothing creates the folder
    // here, because one test checks that the import does.
    juce::File temp = library.getChildFile ("Temp");
    std::unique_ptr<PatchPackImport> importer;
    RecordingTarget target;

    mutable std::mutex lock;
    std::vector<PatchPackImport::Outcome> outcomes;
};

// Reduces paths to sorted file names, so a comparison does not depend on the folder or on the
// order of the entries.
juce::StringArray namesOf (const juce::StringArray& paths)
{
    juce::StringArray names;
    for (const auto& p : paths)
        names.add (juce::File (p).getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST_F (PatchPackImportThreaded, APackBecomesOneGroupNamedAfterItAndTheScratchFolderIsMade)
{
    // Without this check, the isDirectory test further down would not prove that the import made
    // the folder.
    ASSERT_FALSE (temp.exists());
    ASSERT_TRUE (start (packUrl ("AmbientPack"), &target));

    const auto outcome = waitForOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok) << outcome->error;
    EXPECT_EQ (outcome->groupName, "AmbientPack");
    EXPECT_TRUE (temp.isDirectory());

    const auto calls = target.calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].groupName, "AmbientPack");
    EXPECT_EQ (namesOf (calls[0].files),
               juce::StringArray ("AmbientPack_1.qptc", "AmbientPack_2.qptc", "AmbientPack_3.qptc"));
    for (const auto& f : calls[0].files)
        EXPECT_EQ (juce::File (f).getParentDirectory(), temp) << f;
    // Compared unsorted: the outcome must list the same paths in the same order as the target
    // received them.
    EXPECT_EQ (outcome->patchFiles, calls[0].files);

    // Starts as true so that the expectation fails if the lambda does not run.
    bool running = true;
    runOnMessageThread ([&] { running = importer->isRunning(); });
    EXPECT_FALSE (running) << "a finished import lets the next one start";
}

TEST_F (PatchPackImportThreaded, ASingleEntryPackLandsInsideTheExistingScratchFolder)
{
    ASSERT_TRUE (temp.createDirectory());
    // This file stands for earlier content of the scratch folder; the import may neither clear the
    // folder nor touch the file.
    ASSERT_TRUE (temp.getChildFile ("dragged.qptc").replaceWithText ("kept"));
    ASSERT_TRUE (start (packUrl ("SoloLead"), &target));

    const auto outcome = waitForOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok) << outcome->error;
    EXPECT_TRUE (temp.isDirectory());
    EXPECT_EQ (temp.getChildFile ("dragged.qptc").loadFileAsString(), "kept");

    const auto calls = target.calls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].groupName, "SoloLead");
    EXPECT_EQ (calls[0].files, juce::StringArray (temp.getChildFile ("SoloLead_1.qptc").getFullPathName()));
}

TEST_F (PatchPackImportThreaded, FailedPacksGiveAClearErrorAndAddNothing)
{
    // The server's own broken packs and faults on a good one.
    struct Case
    {
        const char* what;
        const char* pack;
        const char* fault; // on the pack's path, or null
        const char* error;
    };
    // The first three packs fail while downloading and share one message. The other three arrive
    // but are refused for their contents, each with a message of its own.
    const Case cases[] = {
        {"an error status", "AmbientPack", R"({"kind":"status","code":503})",
         "Unable to download the patch pack. Please check the connection and try again."},
        {"a dropped connection", "AmbientPack", R"({"kind":"drop"})",
         "Unable to download the patch pack. Please check the connection and try again."},
        {"a missing pack", "Missing", nullptr,
         "Unable to download the patch pack. Please check the connection and try again."},
        {"not a zip", "NotAZip", nullptr, "Unable to add the patch pack: it is not a zip archive."},
        {"no patch file", "NoPatches", nullptr, "Unable to add the patch pack: it holds no patch files."},
        {"an escaping entry", "Escaping", nullptr,
         "Unable to add the patch pack: it holds files that would be written outside its folder."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            // The previous case's outcome would otherwise end waitForOutcome at once and be
            // checked against this case's error.
            const std::lock_guard<std::mutex> guard (lock);
            outcomes.clear();
        }
        server.clearFaults();
        if (c.fault != nullptr)
            server.setFault (StandInServer::archivePath (std::string ("news/patches/") + c.pack + ".zip"), c.fault);

        sonorix::test::LogCapture log;
        const auto url = packUrl (c.pack);
        ASSERT_TRUE (start (url, &target));
        const auto outcome = waitForOutcome();
        ASSERT_TRUE (outcome.has_value());
        EXPECT_FALSE (outcome->ok);
        EXPECT_EQ (outcome->error, c.error);
        EXPECT_TRUE (outcome->patchFiles.isEmpty());
        // The target is shared by the cases and not reset, so this also confirms that no earlier
        // case added anything.
        EXPECT_TRUE (target.calls().empty()) << "nothing is added";
        EXPECT_TRUE (temp.findChildFiles (juce::File::findFiles, true, "*").isEmpty()) << "nothing is left";
        // The library folder is one level above Temp, where an entry that climbs out of the
        // scratch folder would land.
        EXPECT_FALSE (library.getChildFile ("Escaping_1.qptc").exists());
        const auto lines = log.lines();
        // The same log line is expected in each case, even where the download worked and the
        // archive was refused, as with "NotAZip".
        EXPECT_NE (std::find (lines.begin(), lines.end(), "Unable to download " + url), lines.end());
    }
}

TEST_F (PatchPackImportThreaded, APoolThatAddsNothingFailsTheImport)
{
    target.failure = "No patch could be added to the Patch Pool.";
    ASSERT_TRUE (start (packUrl ("AmbientPack"), &target));
    const auto outcome = waitForOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (outcome->ok);
    // The target's own text has to reach the outcome unchanged.
    EXPECT_EQ (outcome->error, "No patch could be added to the Patch Pool.");
    EXPECT_EQ (target.calls().size(), 1u);
}

TEST_F (PatchPackImportThreaded, NoDownloadStartsWhileTheServerIsInItsErrorState)
{
    // A failing version list ends the pass in the Error state. The status must outlast stop(),
    // since the import below is judged by it.
    server.setFault (StandInServer::archivePath (ServerPaths::appVersionList), R"({"kind":"status","code":500})");
    connection->start();
    ASSERT_TRUE (waitUntil ([&] { return connection->getStatus() == ServerStatus::Error; }, 5000));
    connection->stop();
    ASSERT_TRUE (connection->waitUntilIdle (5000));

    // start still returns true here: the refusal arrives as an outcome, not as a false return.
    ASSERT_TRUE (start (packUrl ("AmbientPack"), &target));
    const auto outcome = waitForOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (outcome->ok);
    EXPECT_EQ (outcome->error, "Unable to download the patch pack: the server is in an error state.");
    EXPECT_TRUE (target.calls().empty());
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("news/patches/AmbientPack.zip")), 0);
}

TEST_F (PatchPackImportThreaded, TheMessageThreadRunsOtherWorkWhileADownloadWaitsAndOneImportRunsAtATime)
{
    const auto path = StandInServer::archivePath ("news/patches/AmbientPack.zip");
    server.setFault (path, R"({"kind":"delay","ms":400})");
    ASSERT_TRUE (start (packUrl ("AmbientPack"), &target));

    // Once the server holds the request, the download waits for its answer; meanwhile the
    // message thread keeps running other callbacks, and a second import is refused.
    ASSERT_TRUE (waitUntil ([&] { return server.requestCount (path) == 1; }, 5000));
    // Counts the callbacks that ran while the import was still open. One of five is enough,
    // because the 400 ms delay may end part way through the loop on a slow machine.
    int servedWhileRunning = 0;
    for (int i = 0; i < 5; ++i)
        runOnMessageThread (
            [&]
            {
                if (importer->isRunning() && outcomeCount() == 0)
                    ++servedWhileRunning;
            },
            1000);
    EXPECT_GT (servedWhileRunning, 0);
    // A refused start delivers no outcome, so the one awaited below belongs to the first import.
    EXPECT_FALSE (start (packUrl ("SoloLead"), &target));

    const auto outcome = waitForOutcome();
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (outcome->ok) << outcome->error;
    EXPECT_EQ (target.calls().size(), 1u);
    EXPECT_EQ (server.requestCount (StandInServer::archivePath ("news/patches/SoloLead.zip")), 0);
}

TEST_F (PatchPackImportThreaded, NothingIsDeliveredAfterTheImporterIsDestroyed)
{
    const auto path = StandInServer::archivePath ("news/patches/AmbientPack.zip");
    server.setFault (path, R"({"kind":"stall"})");
    ASSERT_TRUE (start (packUrl ("AmbientPack"), &target));
    // Waiting for the request makes sure that the importer is destroyed in the middle of a
    // download, not before it began.
    ASSERT_TRUE (waitUntil ([&] { return server.requestCount (path) == 1; }, 5000));

    runOnMessageThread ([&] { importer.reset(); }, 10000);
    // Lets callbacks that were already posted run before the counts are read; otherwise a late
    // delivery could go unnoticed.
    ASSERT_TRUE (sonorix::test::flushMessageThread());
    EXPECT_EQ (outcomeCount(), 0);
    EXPECT_TRUE (target.calls().empty());
}
