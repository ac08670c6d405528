#pragma once

#include "device/ErrorReporter.h"
#include "device/ThreadSafeBroadcaster.h"
#include "device/WaitEvent.h"
#include "device/WorkerSet.h"
#include "online/AppVersionRecord.h"
#include "online/Cache.h"
#include "online/ConnectionListener.h"
#include "online/EmulationModelRecord.h"
#include "online/ModelVersionRecord.h"
#include "online/ServerModelRecord.h"
#include "online/ServerStatus.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** The client of the server: watches whether it can be reached, downloads its lists whenever
    it becomes reachable, keeps a copy of each good list in the cache, reads the cached copies
    when the server cannot be reached, and tells its listeners about its status and each list
    it has processed. It holds the records the rest of the program asks for.

    Threads: the message thread constructs it, calls start (which returns at once), stop, the
    registration and the getters; the monitor thread probes the server first and then every
    monitor interval; each download pass and each cached read runs as a job of the connection's
    worker set (a cached read may overlap a pass), which finishWork and the destructor cancel and
    wait for. The record lists are guarded by one
    lock of the connection, so getters may be called from any thread; model records, once
    added, never change or move, so the pointers of findModel stay valid for the connection's
    life. Every download and probe has a time-out (device/Timing.h), and the destructor cancels
    what still runs and waits for it, so no thread touches a destroyed connection.
*/
class QmfEffect;

class ServerConnection : public ErrorReporter, public ThreadSafeBroadcaster<ConnectionListener*>
{
public:
    /** The program's one connection, made on first use with the configured root
        (ServerPaths::root()), destroyed at process exit. It also answers the patch codec's
        language question (PatchSeams::isEnglish) through IsEnglish. Any thread. */
    static ServerConnection& getInstance();

    /** A connection to the server at root (an address without a trailing "/"): status
        Unknown, empty lists, no thread, no network access. Tests make their own. */
    explicit ServerConnection (std::string root);

    /** Stops the monitor if stop was not called, cancels running downloads and waits until no
        pass, cached read or announcement of this connection runs any more. */
    ~ServerConnection() override;

    ServerConnection (const ServerConnection&) = delete;
    ServerConnection& operator= (const ServerConnection&) = delete;

    /** Starts the monitor, which probes the server once and, when it was not reached, starts
        the cached read. Returns at once; called once, a second call does nothing. */
    void start();

    /** Ends the monitor and joins it: returns after at most the monitor's current probe (which
        it cuts short) and the start of a download pass. Once called, the monitor announces
        nothing more. Passes, cached reads and fetches already running are not waited for. */
    void stop();

    /** Registers the listener (false when it already is) and, when added, calls its
        statusChanged with the current status at once on the calling thread. Any thread. */
    bool addListener (ConnectionListener* listener) override;

    /** The current status. Any thread. */
    ServerStatus getStatus() const noexcept { return status.load(); }

    /** Asks every listener for the user's language (languageRequested, starting from "en"; the
        last writer wins) and tells whether the answer is exactly "en". True with no listener.
        Runs the listeners on the calling thread. */
    bool IsEnglish();

    /** A copy of this program's entry ("Velmora") of the application-version list, else of the
        first entry, else three empty texts. Any thread. */
    AppVersionRecord getAppVersion() const;

    /** A copy of this program's own entry ("Velmora") of the application-version list; none
        when the list has no such entry. Any thread. */
    std::optional<AppVersionRecord> findAppVersion() const;

    /** A copy of the firmware record of the model, or the empty record (id 0). Any thread. */
    ModelVersionRecord getModelVersion (uint32_t modelId) const;

    /** The catalogue record of the model, or null. Any thread; the record never changes. */
    ServerModelRecord* findModel (uint32_t modelId) const;

    /** The first catalogue record whose name is exactly the text, or null. Any thread. */
    ServerModelRecord* findModelByName (const std::string& name) const;

    /** A copy of the emulation list as last processed. Any thread. */
    std::vector<EmulationModelRecord> getEmulationModels() const;

    /** The base folder of a cache content type, with a trailing "/". */
    static std::string getPath (Cache::ContentType type);

    /** The server root and the archive folder of this connection. */
    const std::string& getRoot() const noexcept { return root; }
    std::string getArchiveFolder() const;

    /** Waits until no download pass, cached read or effect fetch of this connection runs; false when that
        did not happen within timeoutMs. For callers that must know the lists are settled
        (tests, shutdown). Any thread but a pass's own. */
    bool waitUntilIdle (int timeoutMs);

    /** For the end of the process: stops the monitor, cancels the downloads, passes and effect
        fetches of this connection that are running, and waits up to timeoutMs for them to end
        (false when some did not). The connection starts no download afterwards. Any thread but a
        worker's own. */
    bool finishWork (int timeoutMs);

    //==============================================================================
    /** Where a processed port-name list goes: the controller installs a handler that replaces
        its MIDI manager's port names (MidiManager::setPortNames). Without one, the list is
        dropped and the built-in table stays. The handler runs on the list thread; installing
        is thread-safe and returns the handler it replaces. */
    using PortNamesHandler = std::function<void (const std::vector<std::string>& names)>;
    static PortNamesHandler setPortNamesHandler (PortNamesHandler handler);

    //==============================================================================
    // The list parsers. Each throws ServerStatus::Error for an empty text before anything else,
    // and returns true when the text held the expected structure (only then is a downloaded
    // list worth caching). They run on a list thread (download pass or cached read) and
    // announce there.

    /** Rebuilds the application versions; announces appVersionReceived when notify is set and
        the list is not empty. */
    bool processAppVersion (juce::String text, bool notify);

    /** Rebuilds (clear) or extends the firmware versions, the first record of an id winning;
        announces modelVersionReceived when notify is set and the list is not empty. */
    bool processModelVersion (juce::String text, bool notify, bool clear);

    /** Hands a non-empty port-name list to setDevicePortNames. */
    bool processMidiPortNames (juce::String text);

    /** Passes the names to the installed port-names handler. */
    static void setDevicePortNames (const std::vector<std::string>& names);

    /** Adds the catalogue's models whose ids are new, with their effect descriptors, and
        starts each descriptor's fetch; then waits until every descriptor of every record has
        ended its fetch and, when notify is set, announces serverInfoReceived (also when
        nothing was added or the list had no models). Throws ServerStatus::Error when the
        connection is destroyed meanwhile. */
    bool processServerInfo (juce::String text, bool notify);

    /** Builds the news tree and, when notify is set, announces newsInfoReceived with it (the
        root alone for a list without models). */
    bool processNewsInfo (juce::String text, bool notify);

    /** Rebuilds the emulation list; each record available. */
    bool processEmulatableModels (juce::String text);

    //==============================================================================
    /** Whether the server answers at its root within the probe time-out (any HTTP status
        counts); for a "file://" root, whether its folder exists. cancel cuts the wait short. */
    bool isServerReachable (const std::atomic<bool>* cancel = nullptr) const;

    /** Downloads base + name as UTF-8 text (Utf8Decoder: an invalid byte becomes U+FFFD and
        the rest reads as sent). Throws ServerStatus::Error when the download fails (no
        answer, an HTTP error status, a body cut short, a time-out) or the text is empty. Does
        not cache: the caller caches the text with cacheText once a parser accepted it. */
    juce::String fetchText (const std::string& base, const std::string& name) const;

    /** Stores a downloaded list under its name (which keeps its folder part) in the AppData
        cache, unless the base is a "file://" folder. */
    static void cacheText (const std::string& base, const std::string& name, const juce::String& text);

    /** Downloads the address into the AppData cache under the text after its last "/" (nothing
        when skipIfCached and that file is cached). Throws ServerStatus::Error when the download
        fails or is empty, when the name cannot be a cache name, or when the address is neither
        "http://", "https://" nor a file below a "file://" root. */
    void fetchBinary (const std::string& address, bool skipIfCached) const;

    //==============================================================================
    // Effect modules and archives. Every failure text below is added to the error list
    // (report) and thrown as std::runtime_error.

    /** Downloads the zip archive at url (within the download time-outs) and writes its entries:
        one entry to the file outPath (into it, when outPath is an existing folder), several
        into the folder outPath (see ArchiveUnpacker, which also refuses entries that would
        leave it). Returns the files written, in entry order; the temporary download is always
        removed. Throws with "Unable to download -
        server is in an error state", "Unable to download file: <url>" or one of the unpacking
        texts. Any thread; waits for the download, which ends early when the calling job's
        worker set is asked to stop. */
    juce::Array<juce::File> downloadFiles (std::string url, std::string outPath);

    /** The whole fetch of one descriptor: finds its local module file or downloads it from
        "QMFF6/", parses it, then finds or downloads its SVG picture when the module is of
        generation 2 or later or an impulse-response slot. fetchState becomes 2 once all of that
        is done (a failed picture fetch does not fail the module); on a failure the local
        module file is deleted and fetchState becomes 3. True when it ended without failure. Runs on the
        descriptor's fetch thread; waits for downloads. */
    bool fetchEffect (QmfEffect* e);

    /** The local module file of a base name and version: the AppData folder + base + "_" +
        version + ".qm2"; the base is reduced to a plain file name first (empty when nothing
        plain remains). */
    static std::string getEffectFilePath (const std::string& baseName, uint64_t version);

    /** Parses a module file held in memory into e (QmfFileReader, in the language of IsEnglish,
        asked once) and sets fetchState to 2. Appends to e's parameters. Throws when the file
        is refused. Any thread; runs the listeners' language question. */
    void parseQmfData (juce::MemoryBlock& data, QmfEffect* e);

    /** Finds or downloads e's SVG picture ("ColorSvg/<base>.zip" into "SVG/<base>.svg" of the
        AppData folder; all impulse-response slots share "IR") and sets svgPath. Never throws;
        false after a failure, which deletes the picture file and clears svgPath. One picture
        fetch runs at a time, so a shared picture is downloaded once. */
    bool fetchEffectPicture (QmfEffect* e);

    //==============================================================================
    // Emulation data of the interface kind.

    /** Starts the emulation update on a thread of its own and returns its future: true when
        the emulation list was read, from the server when it answers the probe
        (downloadEmulations), else from the cache (readCachedEmulations). */
    std::future<bool> DownloadEmulations();

    /** Downloads, caches and processes the emulation list, then fetches every model's three
        files into the cache at once, one task per model, and waits for them; a model whose file
        fails becomes unavailable. False when the list could not be downloaded or read. */
    bool downloadEmulations();

    /** Processes the cached emulation list (every model available); false, with the log text
        "Unable to read cached emulations.", when there is none. */
    bool readCachedEmulations();

    /** Fetches the record's picture, identity file and patch set into the AppData cache, each
        unless cached; the first failure sets available to false and ends the fetch. Works on
        the record given (a copy of the connection's). */
    void fetchEmulationFiles (EmulationModelRecord& record) const;

    /** Copies of the emulation records whose files are available, in list order. Any thread. */
    std::vector<EmulationModelRecord> getAvailableEmulations() const;

private:
    /** Reads the whole file at e's filePath into data. Throws with "parseQmfFile: Unable to
        create input stream for file <path>" or "QMF file: <path> - zero length!". */
    void loadModuleFile (QmfEffect* e, juce::MemoryBlock& data);
    void readModule (juce::MemoryBlock& data, QmfEffect* e); // parseQmfData without the state
    void monitorLoop (bool reachable);
    void updateAsync();
    void update();
    void readCachedFilesAsync();
    void readCachedFiles();
    void setStatus (ServerStatus value);
    void runDetached (std::function<void()> body);
    /** The effect fetcher of the process: fetches through the program's connection as one of its
        workers, so that the connection outlives the fetch; false once it is closing or gone. */
    static bool fetchThroughProcessConnection (QmfEffect& effect);
    bool download (const std::string& address, size_t maxBytes, juce::MemoryBlock& body) const;
    static std::string newsListName();

    const std::string root;

    std::vector<EmulationModelRecord> emulationModels;
    uint64_t emulationGeneration = 0; // counts the rebuilds of emulationModels
    std::atomic<ServerStatus> status{ServerStatus::Unknown};
    std::vector<AppVersionRecord> appVersions;
    std::vector<ModelVersionRecord> modelVersions;
    std::vector<std::unique_ptr<ServerModelRecord>> serverModels; // owned, so records never move
    WaitEvent monitorEvent;
    std::thread monitorThread;

    mutable std::mutex recordsLock;      // guards the four lists above
    std::mutex catalogueLock;            // one processing of the catalogue adds models at a time
    std::atomic<bool> stopping{false};   // stop began: the monitor probes and announces no more
    std::atomic<bool> closing{false};    // the destructor began: downloads and waits end
    WorkerSet jobs{"server connection"}; // download passes, cached reads, emulation fetches, effect fetches
};
