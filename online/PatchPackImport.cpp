#include "online/PatchPackImport.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/WorkerSet.h"
#include "online/ServerConnection.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <stdexcept>

namespace
{
/** How long the destructor waits for a running download to end once asked to stop. */
constexpr int shutdownLimitMs = 5000;

/** The text for the user that a failure of the download or the unpacking stands for. */
juce::String userTextFor (const std::string& failure)
{
    const juce::String text (failure);
    if (text.startsWith ("Unable to download - server is in an error state"))
        return TRANS ("Unable to download the patch pack: the server is in an error state.");
    if (text.startsWith ("Unable to download"))
        return TRANS ("Unable to download the patch pack. Please check the connection and try again.");
    if (text.startsWith ("Unknown format of"))
        return TRANS ("Unable to add the patch pack: it is not a zip archive.");
    if (text.startsWith ("Unsafe entry name"))
        return TRANS ("Unable to add the patch pack: it holds files that would be written outside its folder.");
    return TRANS ("Unable to add the patch pack: its files could not be unpacked.");
}
} // namespace

struct PatchPackImport::Impl
{
    Impl (ServerConnection& s, juce::File folder) : server (s), scratchFolder (std::move (folder)) {}

    ServerConnection& server;
    const juce::File scratchFolder;

    /** Cleared by the destructor on the message thread, where the outcome is delivered too. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    /** Written and read on the message thread only. */
    bool running = false;

    WorkerSet workers{"patch pack import"};

    /** The download and unpacking, on the worker: fills outcome's patchFiles or its error. */
    static void fetch (ServerConnection& server, const juce::File& folder, const juce::String& url, Outcome& outcome)
    {
        if (!ensureFolder (folder))
        {
            outcome.error = TRANS ("Unable to add the patch pack: the folder for downloads could not be made.");
            return;
        }

        juce::Array<juce::File> written;
        try
        {
            // An existing folder takes every entry under its own name, a single one too.
            written = server.downloadFiles (url.toStdString(), folder.getFullPathName().toStdString());
        }
        catch (const std::exception& e)
        {
            outcome.error = userTextFor (e.what());
            return;
        }

        for (const auto& file : written)
            if (file.hasFileExtension (".qptc"))
                outcome.patchFiles.add (file.getFullPathName());

        if (outcome.patchFiles.isEmpty())
        {
            // Nothing of the pack is used: its other files are not left behind.
            for (const auto& file : written)
                file.deleteFile();
            outcome.error = TRANS ("Unable to add the patch pack: it holds no patch files.");
            return;
        }
        outcome.ok = true;
    }

    /** On the message thread, once the worker is done: the target, then done. */
    void deliver (Outcome outcome, const juce::String& url, PatchPackTarget* target,
                  const std::function<void (const Outcome&)>& done)
    {
        if (outcome.ok && target != nullptr)
        {
            const auto added = target->importPatchPack (outcome.patchFiles, outcome.groupName);
            if (added.failed())
            {
                outcome.ok = false;
                outcome.error = added.getErrorMessage();
            }
        }

        if (!outcome.ok)
            debugLog ("Unable to download %s", url.toRawUTF8());

        running = false;
        if (done)
            done (outcome);
    }
};

PatchPackImport::PatchPackImport (ServerConnection& server, juce::File scratchFolder)
    : impl (std::make_unique<Impl> (server, std::move (scratchFolder)))
{
}

PatchPackImport::~PatchPackImport()
{
    *impl->alive = false;
    // A running download ends early once its worker set is asked to stop.
    impl->workers.close (shutdownLimitMs);
}

bool PatchPackImport::start (const juce::String& url, PatchPackTarget* target,
                             std::function<void (const Outcome&)> done)
{
    if (impl->running)
        return false;

    auto* owner = impl.get();
    std::weak_ptr<bool> alive = impl->alive;
    auto& server = impl->server;
    const auto folder = impl->scratchFolder;
    const auto groupName = NewsLinks::packGroupName (url);

    impl->running = true;
    const bool started = impl->workers.start (
        "patch pack " + groupName,
        [owner, alive, &server, folder, url, groupName, target, done = std::move (done)]() mutable
        {
            Outcome outcome;
            outcome.groupName = groupName;
            Impl::fetch (server, folder, url, outcome);

            juce::MessageManager::callAsync (
                [owner, alive, outcome = std::move (outcome), url, target, done = std::move (done)]() mutable
                {
                    // The importer is destroyed on this thread too, so this test cannot race it.
                    const auto flag = alive.lock();
                    if (flag != nullptr && *flag)
                        owner->deliver (std::move (outcome), url, target, done);
                });
        });

    if (!started)
        impl->running = false;
    return started;
}

bool PatchPackImport::isRunning() const
{
    return impl->running;
}
