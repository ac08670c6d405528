#include "online/ServerConnection.h"

#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/DevicePatch.h"
#include "device/EffectSeams.h"
#include "device/PatchSeams.h"
#include "device/QmfEffect.h"
#include "device/QmfEffectRegistry.h"
#include "device/Timing.h"
#include "online/ArchiveUnpacker.h"
#include "online/HttpClient.h"
#include "online/QmfFileReader.h"
#include "online/ServerListParser.h"
#include "online/ServerPaths.h"
#include "online/Utf8Decoder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace
{
// Downloads are held whole in memory before they are parsed or written, so these limits also bound
// the memory one transfer can take.
constexpr size_t maxListBytes = 16 * 1024 * 1024;
constexpr size_t maxBinaryBytes = 256 * 1024 * 1024;
constexpr size_t maxArchiveBytes = 256 * 1024 * 1024;

/** Only one picture fetch runs at a time, so a picture that several descriptors share (the
    impulse-response slots' "IR") is written by one download, and the others find it. */
std::mutex& pictureLock()
{
    static std::mutex lock;
    return lock;
}

/** When each picture's last download failed, by picture name; under pictureLock. The
    impulse-response slots share one picture, so a pedal with many slots would otherwise ask an
    unreachable server for it once per slot while it connects. */
std::map<std::string, std::chrono::steady_clock::time_point>& failedPictureDownloads()
{
    static std::map<std::string, std::chrono::steady_clock::time_point> failed;
    return failed;
}

/** How long a failed picture download is not tried again. */
constexpr auto pictureRetryDelay = std::chrono::seconds (60);

// Not an owner: getInstance sets it and the destructor clears it. It is atomic because the
// language hook reads it without taking processInstanceLock.
std::atomic<ServerConnection*> processInstance{nullptr};

/** Held while the process's connection is looked up for a fetch and while it is let go, so a
    fetch either counts as the connection's worker or does not reach it at all. */
std::mutex& processInstanceLock()
{
    static std::mutex lock;
    return lock;
}

// Guards the handler below. It is held just long enough to swap or copy the handler, not while the
// handler runs.
std::mutex& portNamesLock()
{
    static std::mutex lock;
    return lock;
}

// Belongs to the process, not to one connection, and stays empty until setPortNamesHandler
// installs something.
ServerConnection::PortNamesHandler& portNamesHandler()
{
    static ServerConnection::PortNamesHandler handler;
    return handler;
}

bool isFileAddress (const std::string& address)
{
    return address.rfind ("file://", 0) == 0;
}

juce::File localFileOf (const std::string& address)
{
    return juce::URL (juce::String::fromUTF8 (address.c_str())).getLocalFile();
}

/** Whether a "file://" address names a file inside the folder of a "file://" root. The path is
    compared as it is read, its escapes decoded and its ".." steps taken, so an escaped dot
    ("%2E%2E") leaves the folder no more than a plain one. */
bool isBelowLocalRoot (const std::string& address, const std::string& root)
{
    // Both addresses must be local, so a list from an HTTP root cannot name a file on this
    // machine. The root folder itself does not count either, since a folder is not its own child.
    return isFileAddress (address) && isFileAddress (root) && localFileOf (address).isAChildOf (localFileOf (root));
}
} // namespace

//==============================================================================
ServerConnection& ServerConnection::getInstance()
{
    static ServerConnection instance (ServerPaths::root());
    // Runs once, on the first call, and after the instance above is fully built, so the hooks
    // cannot reach a half-constructed connection.
    static const bool hooked = []
    {
        processInstance = &instance;
        PatchSeams::setIsEnglish (
            []
            {
                // The pointer is read anew on each call rather than captured, which lets the hook
                // outlive the connection.
                auto* connection = processInstance.load();
                return connection == nullptr || connection->IsEnglish();
            });
        // The effect descriptors fetch their modules through the program's connection.
        setEffectFetcher ([] (QmfEffect& effect) { return fetchThroughProcessConnection (effect); });
        return true;
    }();
    (void)hooked;
    return instance;
}

ServerConnection::ServerConnection (std::string rootIn) : root (std::move (rootIn)) {}

ServerConnection::~ServerConnection()
{
    // The language hook stays installed (the seams may already be gone at exit) and answers
    // "English" once the program's connection is gone.
    {
        // The pointer goes first: once it is null, no further effect fetch can enter jobs while
        // the steps below wait for those already running.
        const std::lock_guard<std::mutex> guard (processInstanceLock());
        // Another ServerConnection can exist beside the process's one, and its destruction must
        // leave the pointer alone.
        if (processInstance.load() == this)
            processInstance = nullptr;
    }

    // The monitor is joined before the jobs are closed because it starts jobs itself. Raising
    // closing then cancels the HTTP downloads, which watch that flag, and ends the polling loops
    // in processServerInfo.
    stop();
    closing = true;
    jobs.close (Timing::get().serverShutdownLimitMs);
}

// Exceptions do not leave this method. No connection, a closing one, a refused job and a failed
// fetch all come back as false.
bool ServerConnection::fetchThroughProcessConnection (QmfEffect& effect)
{
    // The fetch runs here, counted as a job of the connection, so that the connection's
    // destruction waits for it (and its stop request ends the download early).
    std::unique_lock<std::mutex> guard (processInstanceLock());
    auto* connection = processInstance.load();
    if (connection == nullptr || connection->closing)
        return false;

    // The job is entered while the lock is still held, so the destructor cannot slip in between
    // the lookup and the count. The lock is released before the long download; a destructor that
    // starts meanwhile waits on jobs instead.
    const WorkerSet::Scope job (connection->jobs, "effect fetch");
    guard.unlock();
    if (!job.isEntered())
        return false;

    try
    {
        return connection->fetchEffect (&effect);
    }
    catch (...)
    {
        return false;
    }
}

// Returns true only if the jobs, the registry's fetches and the HTTP client's workers all ended in
// time. Each of the three waits gets the full timeout, so 2000 ms can add up to about 6000 ms,
// besides the join in stop.
bool ServerConnection::finishWork (int timeoutMs)
{
    stop();
    closing = true;
    // The result is kept rather than returned at once, so a timeout here does not skip the later
    // waits.
    const bool idle = jobs.cancelAndWait (timeoutMs);
    // The effect fetches run on the registry's workers and reach the connection through it.
    const bool fetchesEnded = QmfEffectRegistry::get().fetchWorkers().cancelAndWait (timeoutMs);
    // Cancelled requests still close their transfers on the client's own workers.
    return HttpClient::waitForWorkers (timeoutMs) && idle && fetchesEnded;
}

std::string ServerConnection::getPath (Cache::ContentType type)
{
    // The closing slash is part of the result; callers append a file name directly.
    return Cache::GetBaseFolder (type).getFullPathName().toStdString() + "/";
}

std::string ServerConnection::getArchiveFolder() const
{
    return ServerPaths::archiveFolder (root);
}

//==============================================================================
void ServerConnection::start()
{
    // A thread that has finished but was not joined still counts as joinable, so a second call
    // does nothing until stop has joined the first.
    if (monitorThread.joinable())
        return;
    // The first probe runs on the monitor, not on the caller (the program starts this on the
    // message thread); stop cuts it short. The cached read is counted before the monitor
    // announces NoConnection, so a wait for idle after that status finds it.
    monitorThread = std::thread (
        [this]
        {
            const bool reachable = isServerReachable (&stopping);
            if (!reachable && !stopping)
            {
                // runDetached throws when its job cannot start, and an exception that left a
                // std::thread's function would terminate the program.
                try
                {
                    readCachedFilesAsync();
                }
                catch (...)
                {
                }
            }
            monitorLoop (reachable);
        });
}

void ServerConnection::stop()
{
    // The flag is raised before the signal, so the monitor finds it set when it wakes. The same
    // flag cuts short a probe in progress.
    stopping = true;
    monitorEvent.signal();
    // A thread that joins itself gets an error from std::thread, so a call made on the monitor
    // thread only leaves the request behind.
    if (monitorThread.joinable() && monitorThread.get_id() != std::this_thread::get_id())
        monitorThread.join();
}

// Acts on changes, not on states: reachable holds the last result acted upon. For probes of yes,
// yes, no, no, yes, the first and last start a pass, the third announces NoConnection and the
// others do nothing.
void ServerConnection::monitorLoop (bool reachable)
{
    try
    {
        if (reachable)
            updateAsync();
        else if (!stopping)
            setStatus (ServerStatus::NoConnection);

        while (monitorEvent.wait (Timing::get().serverMonitorIntervalMs))
        {
            if (stopping)
                break;
            if (status.load() == ServerStatus::Updating)
                continue; // no probe while a pass runs

            const bool now = isServerReachable (&stopping);
            if (stopping)
                break;
            if (now == reachable)
                continue;

            reachable = now;
            if (now)
                updateAsync();
            else
                setStatus (ServerStatus::NoConnection);
        }
    }
    catch (...)
    {
        // The monitor ends without notice.
    }
}

// Runs the body as a counted job and swallows what it throws, so a body must report its own
// failures. A job that cannot be started throws here, in the caller's thread.
void ServerConnection::runDetached (std::function<void()> body)
{
    if (!jobs.start ("server work",
                     [body = std::move (body)]
                     {
                         try
                         {
                             body();
                         }
                         catch (...)
                         {
                         }
                     }))
        throw std::runtime_error ("unable to start the server connection's work");
}

bool ServerConnection::waitUntilIdle (int timeoutMs)
{
    // The count covers update passes, cached reads, effect fetches made through the process's
    // connection and emulation downloads, but not the monitor thread.
    return jobs.waitForAll (timeoutMs);
}

void ServerConnection::updateAsync()
{
    runDetached ([this] { update(); });
}

// A list that its parser refuses just stays out of the cache, and the pass goes on with the next
// one. An exception, such as fetchText's for a failed download or an empty text, ends the pass as
// Error. The status remains Updating in between, which keeps the monitor from probing.
void ServerConnection::update()
{
    setStatus (ServerStatus::Updating);
    const auto archive = getArchiveFolder();

    // Each list is cached only once its parser accepted it, so that an error page or a broken
    // download never replaces the good copy of the last pass.
    auto step = [&] (const char* name, const std::function<bool (const juce::String&)>& process)
    {
        const auto text = fetchText (archive, name);
        if (process (text))
            cacheText (archive, name, text);
    };

    try
    {
        step (ServerPaths::appVersionList, [this] (const juce::String& t) { return processAppVersion (t, true); });
        step (ServerPaths::modelVersionList,
              [this] (const juce::String& t) { return processModelVersion (t, true, true); });
        step (ServerPaths::midiPortNameList, [this] (const juce::String& t) { return processMidiPortNames (t); });
        // Returns only when the listed effects have been fetched or have failed, so the news and
        // the UpToDate status come after all of them.
        step (ServerPaths::serverInfoList, [this] (const juce::String& t) { return processServerInfo (t, true); });
        const auto news = newsListName();
        step (news.c_str(), [this] (const juce::String& t) { return processNewsInfo (t, true); });
    }
    catch (...)
    {
        // A pass cut off by shutdown starts no further job and announces no error.
        if (closing)
            return;
        readCachedFilesAsync();
        setStatus (ServerStatus::Error);
        return;
    }
    setStatus (ServerStatus::UpToDate);
}

void ServerConnection::readCachedFilesAsync()
{
    runDetached ([this] { readCachedFiles(); });
}

// The two version lists are filled in without an announcement, while the catalogue and the news
// are announced as in a live pass. A refused list does not stop the ones after it, since the
// results are ignored; an exception does.
void ServerConnection::readCachedFiles()
{
    try
    {
        processAppVersion (Cache::Load (ServerPaths::appVersionList, Cache::AppData), false);
        processModelVersion (Cache::Load (ServerPaths::modelVersionList, Cache::AppData), false, true);
        processServerInfo (Cache::Load (ServerPaths::serverInfoList, Cache::AppData), true);
        processNewsInfo (Cache::Load (newsListName(), Cache::AppData), true);
    }
    catch (...)
    {
        debugLog ("Unable to read cached files.");
    }
}

// Reads the stored setting anew for each pass. Without settings the language counts as "en", and
// any other value, "de" for instance, selects the Japanese list.
std::string ServerConnection::newsListName()
{
    juce::String language ("en");
    if (auto* settings = getAppProperties().getUserSettings())
        language = settings->getValue ("language", "en");
    return language == "en" ? ServerPaths::englishNewsList : ServerPaths::japaneseNewsList;
}

//==============================================================================
bool ServerConnection::addListener (ConnectionListener* listener)
{
    if (!ThreadSafeBroadcaster<ConnectionListener*>::addListener (listener))
        return false;
    // setStatus announces changes only, so a listener that joins later would otherwise not learn
    // the current status until the next change.
    listener->statusChanged (status.load());
    return true;
}

void ServerConnection::setStatus (ServerStatus value)
{
    // The exchange tests and sets in one step: if two threads set the same new value, one of them
    // announces it and the other returns here.
    if (status.exchange (value) == value)
        return;
    callSync ([value] (ConnectionListener*& l) { l->statusChanged (value); });
}

// Listeners answer by overwriting the string, so the last one to write decides. Without listeners,
// or if none writes, the answer is English.
bool ServerConnection::IsEnglish()
{
    std::string language = "en";
    callSync ([&language] (ConnectionListener*& l) { l->languageRequested (language); });
    return language == "en";
}

//==============================================================================
AppVersionRecord ServerConnection::getAppVersion() const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    for (const auto& record : appVersions)
        if (record.appName == ServerPaths::ownAppName)
            return record;
    // With no entry under the program's own name, the first record stands in, and an empty list
    // gives a default record. Callers that must tell these cases apart use findAppVersion.
    return appVersions.empty() ? AppVersionRecord() : appVersions.front();
}

std::optional<AppVersionRecord> ServerConnection::findAppVersion() const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    for (const auto& record : appVersions)
        if (record.appName == ServerPaths::ownAppName)
            return record;
    return std::nullopt;
}

ModelVersionRecord ServerConnection::getModelVersion (uint32_t modelId) const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    for (const auto& record : modelVersions)
        if (record.modelId == modelId)
            return record;
    // An unknown id gives a default record, not an error.
    return {};
}

// The pointer is used after the lock is gone. That works because serverModels holds its records
// through unique pointers: when the vector grows, the pointers move and the records stay where
// they are. Code that removed or replaced a record would leave callers with dangling pointers.
ServerModelRecord* ServerConnection::findModel (uint32_t modelId) const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    for (const auto& record : serverModels)
        if (record->modelId == modelId)
            return record.get();
    return nullptr;
}

ServerModelRecord* ServerConnection::findModelByName (const std::string& name) const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    for (const auto& record : serverModels)
        if (record->modelName == name)
            return record.get();
    return nullptr;
}

// Returns a copy, so the caller can go through it while another update replaces the list.
std::vector<EmulationModelRecord> ServerConnection::getEmulationModels() const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    return emulationModels;
}

//==============================================================================
ServerConnection::PortNamesHandler ServerConnection::setPortNamesHandler (PortNamesHandler handler)
{
    const std::lock_guard<std::mutex> guard (portNamesLock());
    // After the swap the parameter holds the previous handler, which is returned so the caller can
    // put it back later.
    std::swap (portNamesHandler(), handler);
    return handler;
}

void ServerConnection::setDevicePortNames (const std::vector<std::string>& names)
{
    // The handler is copied under the lock and called without it. It may therefore install another
    // handler, which would deadlock on the non-recursive mutex if the lock were still held.
    PortNamesHandler handler;
    {
        const std::lock_guard<std::mutex> guard (portNamesLock());
        handler = portNamesHandler();
    }
    if (handler)
        handler (names);
}

// Replaces the whole list; a text that does not parse leaves it empty. An empty but valid list
// returns true without an announcement.
bool ServerConnection::processAppVersion (juce::String text, bool notify)
{
    auto records = ServerListParser::parseAppVersions (text);
    bool announce = false;
    {
        const std::lock_guard<std::mutex> guard (recordsLock);
        // Moving out of *records leaves the optional engaged, so the test further down still tells
        // a parsed list from a refused one.
        appVersions = records ? std::move (*records) : std::vector<AppVersionRecord>();
        announce = notify && !appVersions.empty();
    }
    if (!records)
    {
        debugLog ("WARNING: Unable to parse app version JSON!");
        return false;
    }
    // Called after recordsLock is released, because a listener may well answer by calling
    // getAppVersion, which takes the same lock.
    if (announce)
        callSync ([] (ConnectionListener*& l) { l->appVersionReceived(); });
    return true;
}

// With clear set, the old records go even if the text is refused. Without it, new ids are added to
// those already known.
bool ServerConnection::processModelVersion (juce::String text, bool notify, bool clear)
{
    auto records = ServerListParser::parseModelVersions (text);
    bool announce = false;
    {
        const std::lock_guard<std::mutex> guard (recordsLock);
        if (clear)
            modelVersions.clear();
        if (records)
        {
            for (auto& record : *records)
            {
                // The test runs against the growing list, so it also catches duplicates within one
                // text: ids 5, 7, 5 leave 5 and 7, with the first record for 5 kept.
                const bool known = std::any_of (modelVersions.begin(), modelVersions.end(),
                                                [&] (const auto& r) { return r.modelId == record.modelId; });
                if (!known)
                    modelVersions.push_back (std::move (record));
            }
        }
        announce = records && notify && !modelVersions.empty();
    }
    if (!records)
    {
        debugLog ("WARNING: Unable to parse model version JSON!");
        return false;
    }
    if (announce)
        callSync ([] (ConnectionListener*& l) { l->modelVersionReceived(); });
    return true;
}

bool ServerConnection::processMidiPortNames (juce::String text)
{
    const auto names = ServerListParser::parsePortNames (text);
    if (!names)
    {
        debugLog ("WARNING: Unable to parse MIDI ports JSON!");
        return false;
    }
    // An empty list is valid and returns true, but the handler is not called, so the names it was
    // last given stay in force.
    if (!names->empty())
        setDevicePortNames (*names);
    return true;
}

// Adds unknown models, then waits for the effects of all models. Because a known id is skipped, a
// later catalogue cannot change the effects of a model already listed. The call can block for as
// long as the fetches take, so it belongs on a worker; raising closing ends it with an exception.
bool ServerConnection::processServerInfo (juce::String text, bool notify)
{
    const auto models = ServerListParser::parseCatalogue (text);

    if (models)
    {
        // findModel and the insertion below take recordsLock separately. This outer lock joins
        // them into one step, so an update pass and a cached read running together cannot both add
        // the same model. The lock order is catalogueLock first, then recordsLock.
        const std::lock_guard<std::mutex> catalogue (catalogueLock);
        for (const auto& model : *models)
        {
            if (findModel (model.modelId) != nullptr)
                continue; // a known model keeps its first record

            debugLog ("Processing data for model %s [0x%X]", model.modelName.c_str(), (unsigned)model.modelId);
            auto record = std::make_unique<ServerModelRecord>();
            record->modelId = model.modelId;
            record->modelName = model.modelName;
            record->jpegImage = model.jpegImage;
            record->editor = model.editor;
            record->patch = model.patch;

            for (const auto& effect : model.effects)
            {
                auto* descriptor = record->effects.findOrCreate (effect.fileName, effect.version);
                // A descriptor shared with another list may be in the middle of its fetch; its
                // fields are written only while no fetch runs on them.
                while (descriptor->fetchState.load() == QmfEffect::fetchRunning && !closing)
                    std::this_thread::sleep_for (std::chrono::milliseconds (Timing::get().effectFetchTestIntervalMs));
                // The exception discards the record under construction, so findModel does not see
                // a model with part of its effects.
                if (closing)
                    throw ServerStatus::Error;

                // These fields must be set before fetchAsync, since fetchEffect builds the local
                // path and the download address from the file name and version.
                descriptor->version = effect.version;
                descriptor->versionText = effect.versionText;
                descriptor->fileName = effect.fileName;
                // Optional values are written only when the list gives them, so a descriptor that
                // already has them keeps them.
                if (effect.expectedId)
                    descriptor->expectedId = *effect.expectedId;
                if (!effect.typeName.empty())
                    descriptor->name = effect.typeName;
                descriptor->fetchAsync();
            }

            const std::lock_guard<std::mutex> guard (recordsLock);
            serverModels.push_back (std::move (record));
        }
    }

    // The catalogue counts as processed once every listed effect has been fetched or failed,
    // those of earlier processings included.
    std::vector<ServerModelRecord*> records;
    {
        // The pointers are copied so that the long wait below runs without recordsLock, which the
        // getters and other updates need.
        const std::lock_guard<std::mutex> guard (recordsLock);
        for (const auto& record : serverModels)
            records.push_back (record.get());
    }
    for (auto* record : records)
    {
        for (auto* descriptor : record->effects.copyEffects())
        {
            while (!descriptor->isFetchDone())
            {
                if (closing)
                    throw ServerStatus::Error;
                std::this_thread::sleep_for (std::chrono::milliseconds (Timing::get().effectFetchTestIntervalMs));
            }
        }
    }

    // Sent even when the text was refused; listeners then find the models of earlier processings.
    if (notify)
        callSync ([] (ConnectionListener*& l) { l->serverInfoReceived(); });
    return models.has_value();
}

bool ServerConnection::processNewsInfo (juce::String text, bool notify)
{
    const auto tree = ServerListParser::parseNews (text);
    if (notify)
    {
        // A refused text is announced as an empty tree, so listeners do not go on showing old news
        // as current. The false result still keeps that text out of the cache.
        const auto announced = tree ? *tree : ServerListParser::emptyNewsTree();
        callSync ([&announced] (ConnectionListener*& l) { l->newsInfoReceived (announced); });
    }
    return tree.has_value();
}

// Replaces the list, leaving it empty if the text is refused.
bool ServerConnection::processEmulatableModels (juce::String text)
{
    auto records = ServerListParser::parseEmulatableModels (text);
    {
        const std::lock_guard<std::mutex> guard (recordsLock);
        emulationModels = records ? std::move (*records) : std::vector<EmulationModelRecord>();
        // Raised on every replacement, failed ones included, so a downloadEmulations still running
        // can tell that its indexes no longer belong to this list.
        ++emulationGeneration;
    }
    if (!records)
    {
        debugLog ("WARNING: Unable to parse emulatable models JSON!");
        return false;
    }
    return true;
}

//==============================================================================
bool ServerConnection::isServerReachable (const std::atomic<bool>* cancel) const
{
    if (isFileAddress (root))
        return localFileOf (root).isDirectory();

    // The total limit equals the connect limit, so the whole probe ends within one timeout however
    // slowly the server answers.
    HttpClient::Limits limits;
    const auto timeout = Timing::get().serverProbeTimeoutMs;
    limits.connectTimeoutMs = timeout;
    limits.idleTimeoutMs = timeout;
    limits.totalTimeoutMs = timeout;
    limits.headersOnly = true;
    return HttpClient::get (root, limits, cancel).received;
}

bool ServerConnection::download (const std::string& address, size_t maxBytes, juce::MemoryBlock& body) const
{
    // The local path applies the same size limit as the HTTP one, and checks it before the file is
    // read into memory.
    if (isFileAddress (address))
    {
        // Addresses come from the server's lists: only files of the local root's own tree.
        const auto file = localFileOf (address);
        return isBelowLocalRoot (address, root) && file.existsAsFile() && (size_t)file.getSize() <= maxBytes &&
               file.loadFileAsData (body);
    }

    HttpClient::Limits limits;
    limits.connectTimeoutMs = Timing::get().serverProbeTimeoutMs;
    limits.idleTimeoutMs = Timing::get().serverDownloadIdleTimeoutMs;
    limits.totalTimeoutMs = Timing::get().serverDownloadTotalTimeoutMs;
    limits.maxBodyBytes = maxBytes;

    // closing, not stopping, cancels a download: stop on its own ends the monitor but lets a
    // running transfer finish.
    auto response = HttpClient::get (address, limits, &closing);
    if (!response.succeeded())
    {
        debugLog ("Download of %s failed: %s (status %d)", address.c_str(),
                  response.error.empty() ? "HTTP error" : response.error.c_str(), response.statusCode);
        return false;
    }
    // Swapping takes over the buffer without copying it, which matters for bodies of up to 256 MB.
    // A failed request leaves the caller's block untouched.
    body.swapWith (response.body);
    return true;
}

juce::String ServerConnection::fetchText (const std::string& base, const std::string& name) const
{
    // The name is appended to the base as it is, so the base must already end with its separator.
    juce::MemoryBlock body;
    // A plain ServerStatus value is thrown, not a std::exception, so callers need a catch-all
    // handler to stop it.
    if (!download (base + name, maxListBytes, body))
        throw ServerStatus::Error;

    // UTF-8; a damaged byte becomes U+FFFD without changing how the rest of the list reads.
    const auto text = Utf8Decoder::decode (body.getData(), body.getSize());
    if (text.isEmpty())
        throw ServerStatus::Error;
    return text;
}

void ServerConnection::cacheText (const std::string& base, const std::string& name, const juce::String& text)
{
    // A local root's lists are not cached, so they do not overwrite cached lists that came from a
    // remote server.
    if (!isFileAddress (base))
        Cache::Save (name, text, Cache::AppData);
}

void ServerConnection::fetchBinary (const std::string& address, bool skipIfCached) const
{
    // The name alone is the cache key. If two addresses end in the same name, the second one finds
    // the first one's file when skipIfCached is set.
    const auto name = getFileNameFromPath (address);
    // Checked before the name reaches the cache, because the address comes from a downloaded list.
    if (!Cache::IsSafeName (name))
        throw ServerStatus::Error;
    if (skipIfCached && Cache::Exists (name, Cache::AppData))
        return;

    // Addresses come from the server's lists: a local file is read only below a local root.
    if (isFileAddress (address) && !isBelowLocalRoot (address, root))
        throw ServerStatus::Error;

    juce::MemoryBlock block;
    // An empty body counts as a failure. If it were saved, later calls with skipIfCached would
    // take the empty file for the real one.
    if (!download (address, maxBinaryBytes, block) || block.isEmpty())
        throw ServerStatus::Error;
    Cache::Save (name, block, Cache::AppData);
}

//==============================================================================
juce::Array<juce::File> ServerConnection::downloadFiles (std::string url, std::string outPath)
{
    // Reports and then throws every time, so the code after each call can rely on the step having
    // succeeded.
    auto fail = [this] (const std::string& text)
    {
        report (text);
        throw std::runtime_error (text);
    };

    // Updating must not be refused here, since the effect fetches of a pass run while that status
    // is set.
    if (status.load() == ServerStatus::Error)
        fail ("Unable to download - server is in an error state");

    // The temporary file is deleted when this object goes out of scope, on the failing paths too.
    // Its name hides the download method, hence the this-> below.
    juce::TemporaryFile download (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("download"),
                                  juce::TemporaryFile::useHiddenFile);
    juce::MemoryBlock body;
    if (!this->download (url, maxArchiveBytes, body) ||
        !download.getFile().replaceWithData (body.getData(), body.getSize()))
        fail ("Unable to download file: " + url);
    // Frees the archive's bytes before unpacking, so they do not sit in memory beside the unpacked
    // data.
    body.reset();

    try
    {
        return ArchiveUnpacker::unpack (download.getFile(), url, outPath);
    }
    catch (const std::runtime_error& e)
    {
        fail (e.what());
    }
    return {};
}

// The version is part of the name: a base name of "Chorus" with version 12 ends in
// "Chorus_12.qm2". A new version therefore does not find the old file and is downloaded.
std::string ServerConnection::getEffectFilePath (const std::string& baseName, uint64_t version)
{
    return getPath (Cache::AppData) + ServerPaths::plainFileName (baseName) + "_" + std::to_string (version) + ".qm2";
}

// Fills a descriptor from its module file, taking the local copy if there is one and downloading
// the archive otherwise. Failures are turned into the fetchFailed state and a false result.
// Built-in effects are neither downloaded nor parsed.
bool ServerConnection::fetchEffect (QmfEffect* e)
{
    const auto base = ServerPaths::plainFileName (QmfEffect::getBaseName (e->fileName, {}));
    const auto local = getEffectFilePath (base, e->version);
    // A descriptor can be fetched more than once, and the new run must not add to the parameters
    // of the last.
    e->parameters.clear();

    auto failFetch = [e, &local]
    {
        // Deleting the file makes the next attempt download it again; a damaged module left in
        // place would be found and fail each time.
        if (juce::File::isAbsolutePath (local))
            juce::File (local).deleteFile();
        e->fetchState = QmfEffect::fetchFailed;
        return false;
    };

    try
    {
        if (base.empty())
        {
            const auto text = "Invalid QMF file name: " + e->fileName;
            report (text);
            throw std::runtime_error (text);
        }

        if (juce::File (local).existsAsFile())
        {
            e->filePath = local;
        }
        else if (!e->builtIn)
        {
            // An archive may hold several files, in which case the last one unpacked is taken as
            // the module. An empty archive only logs a warning here, and loadModuleFile then works
            // with whatever path the descriptor had before.
            const auto files = downloadFiles (ServerPaths::effectModuleFolder (root) + base + ".zip", local);
            if (files.isEmpty())
                debugLog ("WARNING: no files found in: %s", local.c_str());
            else
                e->filePath = files.getLast().getFullPathName().toStdString();
        }

        if (!e->builtIn)
        {
            juce::MemoryBlock data;
            loadModuleFile (e, data);
            readModule (data, e);
        }
    }
    catch (const std::exception& failure)
    {
        debugLog ("Fetch of %s failed: %s", e->fileName.c_str(), failure.what());
        return failFetch();
    }
    catch (...)
    {
        debugLog ("Fetch of %s failed", e->fileName.c_str());
        return failFetch();
    }

    // The category is the top byte of the id: 0x12000034 >> 24 gives 0x12. The picture's result is
    // ignored, so an effect without its picture still counts as fetched.
    if (highestSetBit (e->generationMask) >= 2 || (e->id >> 24) == QmfEffect::impulseResponseCategory)
        fetchEffectPicture (e);

    // Readers wait for the state and then read every field, the picture's included, so the
    // state changes last.
    e->fetchState = QmfEffect::fetchSucceeded;
    return true;
}

// Each failure is reported and thrown, which fetchEffect turns into a failed fetch. A file that
// opens but holds nothing is a failure too.
void ServerConnection::loadModuleFile (QmfEffect* e, juce::MemoryBlock& data)
{
    auto fail = [this] (const std::string& text)
    {
        report (text);
        throw std::runtime_error (text);
    };

    const auto path = e->filePath;
    if (!juce::File::isAbsolutePath (path))
        fail ("parseQmfFile: Unable to create input stream for file " + path);
    // The extra parentheses are needed: without them the line would declare a function named in.
    juce::FileInputStream in ((juce::File (path)));
    if (!in.openedOk())
        fail ("parseQmfFile: Unable to create input stream for file " + path);

    in.readIntoMemoryBlock (data);
    if (data.isEmpty())
        fail ("QMF file: " + path + " - zero length!");
}

// Parses a module already in memory, without a download or a picture. If parsing throws, the state
// is left as it was.
void ServerConnection::parseQmfData (juce::MemoryBlock& data, QmfEffect* e)
{
    readModule (data, e);
    e->fetchState = QmfEffect::fetchSucceeded;
}

void ServerConnection::readModule (juce::MemoryBlock& data, QmfEffect* e)
{
    // Asks the listeners once, before parsing, so the whole module is read in one language.
    const bool english = IsEnglish();
    try
    {
        QmfFileReader::parse (data, *e, english);
    }
    catch (const std::runtime_error& error)
    {
        // Reported and passed on: the caller still has to mark the fetch as failed. Exceptions of
        // other types pass through without a report.
        report (error.what());
        throw;
    }

    debugLog ("Parsed %s (%s) - id: %X (cat: %X) (v%lld, gen: %d)", QmfEffect::getBaseName (e->fileName, {}).c_str(),
              e->typeName.c_str(), (unsigned)e->id, (unsigned)(e->id >> 24), (long long)e->version,
              highestSetBit (e->generationMask));
}

// Returns false and clears the picture path on any failure. The lock is held during the download,
// so a second descriptor wanting the same picture waits and then finds the file.
bool ServerConnection::fetchEffectPicture (QmfEffect* e)
{
    const auto base = (e->id >> 24) == QmfEffect::impulseResponseCategory
                          ? std::string ("IR")
                          : ServerPaths::plainFileName (QmfEffect::getBaseName (e->fileName, {}));
    const auto svg = getPath (Cache::AppData) + "SVG/" + base + ".svg";

    const std::lock_guard<std::mutex> guard (pictureLock());
    try
    {
        if (base.empty())
            throw std::runtime_error ("no picture name");
        if (juce::File (svg).existsAsFile())
        {
            e->svgPath = svg;
            return true;
        }
        const auto failed = failedPictureDownloads().find (base);
        // With a failed attempt at 0 s, a call at 59 s gives up here and one at 60 s tries again.
        if (failed != failedPictureDownloads().end() &&
            std::chrono::steady_clock::now() - failed->second < pictureRetryDelay)
            throw std::runtime_error ("the picture's download failed a moment ago");
        // The failure is noted in advance and erased on success, so an exception from the download
        // leaves the note in place. The delay thus counts from the start of the attempt: one that
        // fails after 20 s blocks retries for another 40 s.
        failedPictureDownloads()[base] = std::chrono::steady_clock::now();
        const auto files = downloadFiles (ServerPaths::pictureFolder (root) + base + ".zip", svg);
        failedPictureDownloads().erase (base);
        if (!files.isEmpty())
            e->svgPath = files.getLast().getFullPathName().toStdString();
        return true;
    }
    catch (...)
    {
        // Removes what a broken unpacking may have left, since the next call takes an existing
        // file as a finished picture.
        juce::File (svg).deleteFile();
        e->svgPath.clear();
        return false;
    }
}

//==============================================================================
std::future<bool> ServerConnection::DownloadEmulations()
{
    // Shared because std::function needs a copyable callable and std::promise can only be moved.
    // The handler below also needs it when the job does not start.
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    auto task = [this, promise]
    {
        bool value = false;
        try
        {
            value = isServerReachable (&closing) ? downloadEmulations() : readCachedEmulations();
        }
        catch (...)
        {
        }
        // Placed after the handler, so the future gets a value even when the work throws;
        // otherwise its holder would see a broken promise.
        promise->set_value (value);
    };

    try
    {
        runDetached (task); // counted, so the destructor waits for it
    }
    catch (...)
    {
        promise->set_value (false); // closing, or no thread to be had
    }
    return future;
}

// Returns false only when the list itself could not be fetched. Models whose files fail are marked
// unavailable, and the result is still true.
bool ServerConnection::downloadEmulations()
{
    std::vector<EmulationModelRecord> records;
    uint64_t generation = 0;
    try
    {
        const auto folder = ServerPaths::emulationFolder (root);
        const auto text = fetchText (folder, ServerPaths::emulationList);
        if (processEmulatableModels (text))
            cacheText (folder, ServerPaths::emulationList, text);
        // The list and its generation are copied under one lock, so the two belong together when
        // they are compared at the end.
        const std::lock_guard<std::mutex> guard (recordsLock);
        records = emulationModels;
        generation = emulationGeneration;
    }
    catch (...)
    {
        return false;
    }

    // One job per model, each on a copy of its record; they report which models failed.
    struct Fetches
    {
        std::mutex lock;
        std::condition_variable ended;
        size_t remaining = 0;
        std::vector<bool> failed;
    };
    // Shared with the jobs because the wait below can time out; a late job then still has a valid
    // object to write to after this method has returned.
    auto fetches = std::make_shared<Fetches>();
    // Everything starts as failed, so a job that does not start or does not finish in time needs
    // no separate handling.
    fetches->failed.assign (records.size(), true);
    for (size_t i = 0; i < records.size(); ++i)
    {
        {
            // Counted before the job starts. A quick job could otherwise lower the count before it
            // was raised.
            const std::lock_guard<std::mutex> guard (fetches->lock);
            ++fetches->remaining;
        }
        const bool started = jobs.start ("emulation files",
                                         [this, fetches, i, record = records[i]]() mutable
                                         {
                                             // This call catches its own exceptions, so the count
                                             // below is lowered whatever happens to the files.
                                             fetchEmulationFiles (record);
                                             const std::lock_guard<std::mutex> guard (fetches->lock);
                                             fetches->failed[i] = !record.available;
                                             --fetches->remaining;
                                             fetches->ended.notify_all();
                                         });
        if (!started)
        {
            const std::lock_guard<std::mutex> guard (fetches->lock);
            --fetches->remaining;
        }
    }
    {
        // Each fetch ends within its downloads' limits (and early on a stop request).
        std::unique_lock<std::mutex> guard (fetches->lock);
        // A job fetches three files in turn, each within the total limit: with a limit of 60000 ms
        // this waits at most 181000 ms. The flags are then read under the same lock, as late jobs
        // may still write them.
        fetches->ended.wait_for (guard,
                                 std::chrono::milliseconds (3 * Timing::get().serverDownloadTotalTimeoutMs + 1000),
                                 [&] { return fetches->remaining == 0; });
        for (size_t i = 0; i < records.size(); ++i)
            if (fetches->failed[i])
                records[i].available = false;
    }

    // A rebuild of the list meanwhile (another update) wins over these results.
    const std::lock_guard<std::mutex> guard (recordsLock);
    // Results are matched by index, which holds only while the list is the one copied above. They
    // can make a model unavailable but do not make one available again.
    if (generation == emulationGeneration)
        for (size_t i = 0; i < records.size() && i < emulationModels.size(); ++i)
            if (!records[i].available)
                emulationModels[i].available = false;
    return true;
}

// A refused text still returns true and leaves the list empty; false means an exception. The
// models' files are not checked, so availability is what the parser set.
bool ServerConnection::readCachedEmulations()
{
    try
    {
        processEmulatableModels (Cache::Load (ServerPaths::emulationList, Cache::AppData));
    }
    catch (...)
    {
        debugLog ("Unable to read cached emulations.");
        return false;
    }
    return true;
}

// The first file that fails skips the rest and marks the model unavailable. Files fetched before
// stay cached, so a later attempt resumes with the missing ones.
void ServerConnection::fetchEmulationFiles (EmulationModelRecord& record) const
{
    try
    {
        fetchBinary (record.jpegImage, true);
        fetchBinary (record.identityInfo, true);
        fetchBinary (record.allPatch, true);
    }
    catch (...)
    {
        record.available = false;
    }
}

// Returns copies, so a later failure that marks a model unavailable does not show in a list
// already handed out.
std::vector<EmulationModelRecord> ServerConnection::getAvailableEmulations() const
{
    const std::lock_guard<std::mutex> guard (recordsLock);
    std::vector<EmulationModelRecord> available;
    for (const auto& record : emulationModels)
        if (record.available)
            available.push_back (record);
    return available;
}
