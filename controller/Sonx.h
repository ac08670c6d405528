#pragma once

#include "controller/DeviceInfo.h"
#include "controller/DeviceSettings.h"
#include "controller/DisplaySlot.h"
#include "controller/EffectUpdateInfo.h"
#include "controller/FileSystemInfo.h"
#include "controller/ProductInfo.h"
#include "controller/SonorixDeviceDelegate.h"
#include "controller/SupportInfo.h"

#include "device/Command.h"
#include "device/CommandFailure.h"
#include "device/CommandRequest.h"
#include "device/CommandResult.h"
#include "device/DevicePatch.h"
#include "device/PatchLayout.h"
#include "device/QmfEffect.h"
#include "device/QmfEffectList.h"
#include "device/QorvDevice.h"
#include "device/ThreadSafeBroadcaster.h"
#include "device/WaitEvent.h"
#include "device/WorkerSet.h"

#include "online/EmulationModelRecord.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ServerModelRecord;
struct PatchClip;
struct EffectView;

/** The one device controller of the process: everything that talks to the pedal, reads its
    state or wants to hear about device events goes through it.

    It joins the device base (ports, connection state, command queue) with a broadcaster of
    device events to SonorixDeviceDelegate listeners. Its constructor builds the command
    catalogue and installs the facts that the patch record and the effect descriptors ask of
    the connected pedal; it sends nothing and starts no polling (the first Initialize does).

    Threads: reply handlers run on the MIDI input thread and never wait for the pedal (work
    that waits runs on follow-up jobs); operations that execute commands block
    their caller up to each request's time-out and must not run on the MIDI input thread.
    Every thread it starts is a job of its worker set, which the disconnection and the
    destructor cancel and wait for. Announcements through call reach each listener in the order
    they were made, through the listener's own delivery queue; views listen through a
    MessageThreadRelay and read copies (getPatchesCopy, getEditingPatchCopy, getSettingsCopy).
*/
class Sonx : public QorvDevice, public ThreadSafeBroadcaster<SonorixDeviceDelegate*>
{
public:
    /** Effect-list writes. */
    enum class FxCmd : int
    {
        Modify = 0, // rewrite an existing entry (the favourite mark, for one)
        Delete = 1,
        Load = 2,
        Upgrade = 3
    };

    //==============================================================================
    // Instance and lifetime

    /** The one controller, constructed by the first call (thread-safe) and destroyed at
        process exit. Any thread. */
    static Sonx& getInstance();

    /** Shuts the device part down (disconnecting from the pedal, which leaves it in its
        normal mode; nothing escapes), waits for a connection thread still running, removes
        the installed facts and deletes respondenceEvent. */
    ~Sonx() override;

    Sonx (const Sonx&) = delete;
    Sonx& operator= (const Sonx&) = delete;

    //==============================================================================
    // Device base overrides

    /** The first call sets initialised and starts the port poll; each later call, while the
        pedal is connected, re-reads the pedal's effect list (getFxParamInfo, whose exceptions
        pass on) and notifies effectListChanged to every listener in turn on the calling
        thread. */
    void Initialize() override;

    /** Stops polling for good and disconnects; from then on setState announces nothing. */
    void shutdown() override;

    /** The connection handshake, on the connection thread. */
    void connect (Completion completion) override;

    /** Leaves the pedal and closes the ports: returns at once when Disconnected; otherwise
        (one disconnection at a time, a second caller waits for the first) while Connected sends
        "Exit Async mode" (not while the editor page is shown) and "Exit Sync mode", dropping
        their failures; waits until the request ring is empty and a short pause more, then
        closes the ports, asks the controller's jobs to stop and waits for them (bounded), and,
        holding disconnectMutex only for that, empties effectList and patches and resets
        deviceInfo. Nothing escapes. Any thread but the MIDI input thread; waits for queued
        requests and the jobs. */
    void disconnect() override;

    /** Stores the state and, unless the device part shuts down, announces deviceStateChanged
        to every listener (call: queued for each, so the caller never waits). */
    void setState (DeviceState newState) override;

    //==============================================================================
    // Command catalogue

    /** Appends the catalogue's 91 commands to the command manager's two tables (67 requests,
        24 listeners), each bound to its reply handler on this controller. Called once, by the
        constructor. */
    void registerCommands();

    //==============================================================================
    // Reply handlers (bound by the catalogue; the command layer calls them with false before
    // a message of a command whose sendOnReply is clear is built, and with true for each
    // claimed reply and at completion)

    /** General replies: identity, support records, version, emulated model, tuner notices
        and "Respondence". Returns true; a reply too short for its fields throws (the
        command layer records the text in the command's error list). MIDI input thread. */
    bool commandReceived (Command& command, bool done);

    /** The file-system exchanges ("FFS" commands and "Rewrite Effects"). MIDI input thread. */
    bool filesystemCommandReceived (Command& command, bool done);

    /** The effect-data commands ("FX ..."). MIDI input thread. */
    bool fxCommandReceived (Command& command, bool reply);

    /** The patch and parameter commands and the pedal's parameter notices. MIDI input
        thread, or the command worker thread for calls with false. */
    bool patchCommandReceived (Command& command, bool reply);

    /** Device-initiated events: song list, impulse-response information, async and tap mode,
        power-down, UI lock, updater, file requests, rhythm looper, preselection,
        reconnection. MIDI input thread. */
    bool linuxCommandReceived (Command& command, bool done);

    /** Makes patch number the editing patch after the pedal reported it as selected. Called
        by the patch reply handler on the MIDI input thread. */
    void setEditingPatchFromHw (int number);

    /** Replaces the command's own request by a fresh one whose payload is the patch block
        message of the patch (number parts, block size, packed block, CRC); clears the
        patch's moved flag. Called with editingPatchMutex held. */
    void fillPatchWriteBody (Command& command, DevicePatch& patch);

    //==============================================================================
    // Connection and lifetime operations

    /** Runs the request with executeCommand (whose exception passes through). When the
        command expects replies and matched one, a reply code other than 0 is recorded and
        thrown ("ERROR in command response : <name> - <text>"); when it matched none,
        "ERROR executing command, no reply received : <name> - <state>" is. A command that
        expects no reply is returned once it completed. Returns the run's own result. Any thread
        but the MIDI input thread. */
    std::shared_ptr<const CommandResult> executeChecked (CommandRequest& request);

    /** Switches the interface kind to another emulated model in a job; returns at
        once. */
    void changeEmulation (uint32_t model, bool backup);

    /** The firmware update, started by the handshake (connect) only, on the connection thread:
        sets UpdatingFirmware, announces status 0, downloads the model's archive, writes its one
        file into the pedal (status 1 per chunk; the pedal's "Updater Done" brings status 2) and
        announces status 3 on any failure, with nothing sent when the archive is refused. The
        state stays UpdatingFirmware; the poll is taken up again and waits for the pedal's
        restart (timerCallback). Without a model record of the pedal nothing is updated and the
        pedal is let go. Returns when the transfer has ended; waits for the download and the
        pedal. */
    void updateFirmware();

    /** The factory reset. */
    void AllInitialize();

    //==============================================================================
    // Editing patch and patches

    /** The entry of patches at editingPatchIndex; null when the index is -1 or not below the
        number of patches. No lock: the pointer is valid until patches is rebuilt. */
    DevicePatch* getEditingPatch();

    /** The user's choice of a patch to edit; returns at once. */
    void SelectEditingPatch (DevicePatch* patch, bool import);

    /** The editor page is shown; blocks on its commands (message thread). */
    void EnterEditorPage();

    /** The editor page is hidden; blocks on its commands (message thread). */
    void LeaveEditorPage();

    /** Holding editingPatchMutex, copies the editing patch into uneditedPatch (both then
        share the raw block); nothing without an editing patch. Any thread. */
    void storeUneditedPatch();

    /** The pedal's display report of a second half's on state: sets it in the editing patch and,
        when it is the first report of that unit since the unedited copy was stored, in that copy
        too. Called with editingPatchMutex held. */
    void takeSecondHalfReport (DevicePatch& editing, size_t unit, size_t effect, bool on);

    /** A second half was switched since the unedited copy was stored: a later display report of
        it is the switched state, not the stored one. Called with editingPatchMutex held. */
    void secondHalfSwitched (size_t unit);

    /** A patch write has ended, confirmed or not: the slots it marked are no longer its own.
        Takes editingPatchMutex. */
    void endPatchWrite (uint64_t writeNumber);

    /** Holding editingPatchMutex, copies uneditedPatch over the editing patch (when there is
        one), then announces patchResetToUnedited with a copy of uneditedPatch (call); the lock is
        released once the announcement threads have started. Any thread. */
    void ResetCurrentPatchToUnedited();

    /** Whether the editing patch differs from its unedited copy. */
    bool isEditingPatchModified();

    /** Empties patches and runs "Patch Load" for every patch number, waiting for each. */
    void loadAllPatches();

    /** Runs "Patch Load" for one patch number, waiting for it; its reply replaces the entry of
        that number. Throws as executeCommand does. */
    void loadPatch (uint32_t number);

    /** Writes one patch, or with null every patch whose number changed. */
    bool WritePatch (DevicePatch* patch, bool nameOnly = false, bool fullWrite = true, int disableUI = 0,
                     bool queue = false);

    /** The patch-number text of a slot: getPatchNumberLabel under the name the patch list
        and the save dialog call it by. Any thread. */
    std::string getPatchSummary (uint32_t slot) { return getPatchNumberLabel (slot); }

    /** Fills the patch's flaggedEffectIds when empty; true when the list is not empty. */
    bool checkPatchEffects (DevicePatch& patch);

    /** Whether the connected pedal can hold the patch: its generation and capability masks
        each share a bit with the pedal's "Support Patch" record, and its unit-count byte is
        not above that record's unit limit. Any thread. */
    bool isPatchSupported (const DevicePatch& patch);

    /** Inserts a clip's effects into the editing patch at the effect position. */
    bool insertClip (const PatchClip& clip, uint8_t position);

    /** Reads a clip file, resolving its effect ids against effectList. */
    bool readClipFile (const juce::File& file, PatchClip& clip);

    //==============================================================================
    // Units, parameters and settings

    /** The server connection's model record of the connected pedal (for the interface kind,
        of its emulated model); null when the server connection lists none. Any thread. */
    ServerModelRecord* getDeviceDescription();

    /** 0 unless Connected; then 11 for the embedded kind and 9 otherwise. Any thread. */
    int getEffectSlotCount() const;

    /** The patch unit count (also patchUnitCount, maxPatchUnits): the last byte of the pedal's
        "Support Patch" reply, settings.patchSupport.revision, the most effect units a patch
        may hold; 0 until a pedal has answered. Any thread; takes settingsLock. */
    int getPatchUnitCount();

    /** The connected pedal's device word (0 while none is connected), a copy of
        deviceInfo.deviceWord kept for readers on other threads. Any thread; never waits. */
    uint32_t getDeviceWord() const noexcept { return publishedDeviceWord.load(); }

    /** The index, in the editing patch's unitParams, of the record that covers the device
        unit (a double-width record covers two); the unit itself without an editing patch or
        when no record covers it. Any thread, no lock. */
    uint8_t unitToEffectIndex (uint8_t unit);

    /** The device unit at which effect record effect of the editing patch starts: the sum of
        1 plus the double-width flag over the records before it (kept to 8 bits); with
        embeddedRule on the embedded kind a category-4 record adds its flag minus 1. The
        effect itself without an editing patch. Any thread, no lock. */
    uint8_t effectToUnitIndex (uint8_t effect, bool embeddedRule);

    /** The user's knob turn: queues "Patch Param Edit" (or its variant 2). */
    void effectParamEdit (uint8_t effect, uint8_t param, uint32_t value);

    /** Sets the arguments of catalogue command code and queues or runs a request for it;
        onStart, when given, runs on the thread that starts the request's run, just before its
        first message is built (a request completed unsent never calls it). */
    void sendParamCommand (uint8_t window, uint8_t unit, uint8_t param, uint32_t value, uint64_t code, bool queue,
                           std::function<void()> onStart = {});

    /** Runs "Patch Param Change" (or its variant 2), waiting for the reply. */
    bool effectParamChange (uint32_t value, uint8_t param, uint8_t unit, bool notify);

    /** Sends "Patch Param Scroll" or "Patch Param FSW" (or their variants 2). */
    void sendParamScrollOrFsw (uint8_t unit, uint8_t param, uint32_t value, bool queue, bool scroll);

    /** The user's change of a global setting. */
    void SetGlobalParam (uint8_t param, uint32_t value);

    /** Stores a patch-change setting (types 57 to 61) in the editing patch and sends it. */
    void patchChange (uint8_t type, int32_t value);

    /** The rule for placing an effect into a slot of the editing patch (read as a copy). Any
        thread; not from inside a function that holds editingPatchMutex or settingsLock. */
    bool canPlaceEffect (uint32_t effectId, uint8_t slot);

    /** Switches an effect of the editing patch on or off. */
    void SetBypass (uint8_t effect, bool secondHalf, uint32_t value, int32_t category);

    /** Refreshes the display texts of the editing patch from unit on (255: every unit, after
        emptying displayParams) with one "FX Display Param" per unit, waiting for each.
        Nothing unless Connected. With asynchronous set it runs as a job and returns at once.
        One refresh runs at a time: a call that finds one running leaves its units to it and
        returns at once; the running one then refreshes them too. A failed request ends the
        refresh silently. Not on the MIDI input thread unless asynchronous. */
    void refreshDisplayParams (uint8_t unit, bool asynchronous);

    /** One refresh's round trips (refreshDisplayParams, which serialises them). */
    void runDisplayRefresh (uint8_t unit);

    /** The editor's view of one unit. */
    bool GetEffect (EffectView& view, uint8_t unit, int32_t patchIndex = -1);

    /** Recounts for every descriptor of effectList the effect units over all patches that
        use it (resolved through the device description); with withCompatibility, marks
        incompatible (status 3) every descriptor of the device description that the pedal's
        qmfSupport cannot run; refills each patch's flaggedEffectIds with the ids of its
        model effects whose status is not 0; marks each patch unsupported (1) unless
        isPatchSupported; then announces effectListChanged (call).
        Holds editingPatchMutex while it reads and marks the patches: not from inside a function
        that holds it. Any thread. */
    void countFxUsage (bool withCompatibility);

    /** Marks or unmarks an installed effect as a favourite and rewrites the pedal's list. */
    void setEffectFavorite (uint32_t id, bool favourite);

    //==============================================================================
    // Effect list and effect files

    /** Reads the pedal's effect list and reconciles the descriptors; blocks its caller. */
    void getFxParamInfo();

    /** Writes effect-list changes: queued on a worker thread (now false, returns 0) or at
        once (returns the number of effects written). */
    int writeQmfList (std::vector<QmfEffect*> effects, FxCmd cmd, bool now);

    /** One change of the list file and the matching upload or removal. */
    void writeQmf (QmfEffect* effect, FxCmd cmd);

    /** Whether an effect (or patch) with the required record can run on a device that offers
        the available one: generation masks and target masks share a bit, the device's
        revision is not below the required one, and for some shared target bit (tried from
        bit 0) the device's version is not below the required one. Pure. */
    static bool isEffectCompatible (const SupportInfo& required, const SupportInfo& available);

    /** The four compatibility fields of a descriptor as a record. */
    static SupportInfo supportInfoOf (const QmfEffect& effect);

    /** Locks (true) or frees the embedded kind's own controls; nothing for other kinds. */
    void setHardwareUiDisabled (bool disable);

    /** Reads an effect's module file from the pedal; the read's result, null on any failure. */
    std::shared_ptr<const CommandResult> readDeviceFile (QmfEffect* effect);

    //==============================================================================
    // Files on the pedal

    /** Finds the named file on the pedal ("FFS Find") and reads it whole ("FFS Read"); returns
        the read's own result, whose args.data holds the file. Throws as executeCommand does.
        Several threads may read and write different files at once. */
    std::shared_ptr<const CommandResult> findAndReadDeviceFile (const std::string& name, uint32_t timeoutMs = 0);

    /** Writes a block to a file of the pedal ("FFS Write"); returns the write's own result (its
        args.flag tells that the pedal ran out of space). The block is not touched once this
        returns, also when the caller gave up waiting. */
    std::shared_ptr<const CommandResult> writeDeviceFile (const std::string& name, bool unlinkFirst, bool ownsData,
                                                          juce::MemoryBlock* data, uint32_t timeoutMs = 0);

    /** Uploads a local file to the pedal; true on success. */
    bool uploadFile (const std::string& deviceName, const std::string& localPath, uint32_t timeoutMs = 0);

    /** Serves the pedal's request to open the named file: queues its reception (one at a time,
        in order, as jobs of the controller) and returns at once. */
    void syncEffectIcons (uint32_t value, std::string fileName);

    /** Answers the pedal's power-down request from a job of the controller; returns at once. */
    void answerPowerdown();

    //==============================================================================
    // Members, in declaration order.
    //
    // Other names that some callers use for them (one member per concept):
    //   editingPatchIndex       also editingIndex
    //   paramInfoValid          also paramInfoCurrent
    //   reselectPending         also forceReselect
    //   editingPatchConsistent  also patchStable (1 = true)
    //   displayParams           also displayTexts
    //   displayRefreshMutex     also displayMutex
    //   emulatedModel           also emulatedModelId
    //   SupportInfo             also VersionInfo (its revision also the unit limit)
    //   settings.qmfSupport     also effectVersionInfo
    //   settings.patchSupport   also patchVersionInfo; its revision also maxPatchUnits and
    //                           patchUnitCount (getPatchUnitCount): the most effect units a
    //                           patch may hold, the pedal's slot count (11 embedded, 9 interface)
    //   settings.tempo, .autoSave, .irSlots, .factoryIrCount   also Sonx::tempo, ::autoSave, ...
    //   productInfo.dspCapacity      also processingCapacity
    //   productInfo.knobWindowSize   also screenUnitCount
    //   productInfo.tunerVariant     also the instrument index
    //   fileSystemInfo.totalSpace, .freeSpace   also fsTotalSize, fsFreeSize
    //   patchLayout.patchesPerBank   also patchesPerBankMsb (the divisor of the bank MSB part)
    //   patchLayout.patchesPerRow    also patchesPerBank (the divisor of the bank part; programs per bank)
    //   patchLayout.blockSize        also patchBlockSize
    //   QmfEffect::status            also installState (see device/QmfEffect.h for its other names)
    //
    // Operations under two names (one body):
    //   getPatchNumberLabel     also getPatchSummary

    DeviceInfo deviceInfo;                        // identity of the connected pedal; reset by disconnect
    std::atomic<uint32_t> publishedDeviceWord{0}; // deviceInfo.deviceWord, for getDeviceWord
    FileSystemInfo fileSystemInfo;                // the pedal's file-system values
    ProductInfo productInfo;                      // the "FX Product Info" values
    QmfEffectList effectList;                     // the effect modules installed on the pedal, in its list order
    std::vector<DisplaySlot>
        displayParams;            // display texts of the editing patch, one record per unit (displayParamsLock)
    std::mutex displayParamsLock; // the reply handler grows displayParams while views read it
    std::atomic<int32_t> preselectedPatch{-1};  // announced by "Preselect Patch"; -1 = none
    std::atomic<int32_t> editingPatchIndex{-1}; // index into patches of the patch being edited; -1 = none
    PatchLayout patchLayout;          // numbering and block layout of the patch memory ("Patch Info"; identityLock)
    std::vector<DevicePatch> patches; // all patches of the pedal, by index
    DeviceSettings settings;          // global settings, tuner readings, support records, lists
    QmfEffect bypassEffect;           // built-in descriptor of an empty slot: "Bypass", id 0
    QmfEffect invalidEffect;          // built-in descriptor of an unknown effect: "Invalid", id 0xFFFFFFFF
    std::atomic<bool> reselectPending{false}; // select the editing patch again at the next SelectEditingPatch
    juce::MemoryBlock effectListFile;         // the pedal's "FLST_SEQ.QT2" as last read or written
    bool initialised = false;                 // Initialize has run once
    std::atomic<bool> inEditorPage{false};    // EnterEditorPage .. LeaveEditorPage
    std::atomic<bool> paramInfoValid{false};  // "FX Param Info" matches the pedal's effect list
    DevicePatch uneditedPatch;                // the editing patch as it was before editing
    // Per unit, under editingPatchMutex: a second half whose on state the pedal has not yet
    // reported since uneditedPatch was stored. The patch block does not hold that state, so the
    // first report of it completes the unedited copy instead of counting as an edit.
    std::vector<bool> secondHalfUnreported;
    // Under editingPatchMutex: per slot, the latest patch write under way that marked its entry
    // (writes numbered from 1). A read of the slot leaves an entry such a write is to send.
    uint64_t patchWritesStarted = 0;
    std::map<uint32_t, uint64_t> slotLatestWrite;
    // Lock order. A thread that holds one of these locks takes only locks listed after it, and
    // none of them is held across a wait for the pedal that a view's call could block on:
    //   0. disconnectTurnLock   (only to take or give back the disconnection's turn)
    //   1. disconnectMutex      (a job's batch of patch writes from files, the disconnection's
    //                            list clearing; never across the ring drain)
    //   2. displayRefreshMutex  (the refreshes' bookkeeping; never across their round trips)
    //   3. settingsLock         (copies and changes of settings; a global setting's reply may
    //                            change the editing patch meanwhile)
    //   4. editingPatchMutex    (copies and edits of the editing patch and patches)
    //   5. fileTransferLock     ("FFS Write" bookkeeping; the MIDI input thread takes it too)
    //   6. the broadcaster's listenersLock, then a delivery queue's lock (taken by call)
    //   7. the worker set's own lock (taken by startJob and the waits, never by a job's body)
    //   8. identityLock         (changes and copies of deviceInfo, productInfo and patchLayout;
    //                            takes nothing)
    // The MIDI manager's listener lock and the command manager's locks lie outside the controller:
    // the controller's reply handlers run under them and take locks 3 to 7 only.
    std::mutex settingsLock;            // guards changes of settings (the tuner bytes aside) and getSettingsCopy
    std::mutex identityLock;            // guards changes of deviceInfo, productInfo and patchLayout and their copies
    std::mutex editingPatchMutex;       // guards the editing patch and uneditedPatch
    std::mutex disconnectMutex;         // serialises the disconnection and the writing of patches from files
    std::mutex displayRefreshMutex;     // guards the two below; never held across a refresh's round trips
    bool displayRefreshRunning = false; // a refresh runs (refreshDisplayParams)
    int displayRefreshPending = -1;     // a unit asked for while one ran (255 every unit); -1 none
    std::atomic<bool> editingPatchConsistent{true}; // false while a reply handler rewrites the editing patch
    std::atomic<uint32_t> pendingEffectWrites{
        0}; // effect-list writes queued on worker threads (changed under effectWritesLock)
    std::atomic<uint32_t> emulatedModel{0xFF};         // model word the interface kind emulates
    std::atomic<WaitEvent*> respondenceEvent{nullptr}; // owned; signalled by each unsolicited "Respondence"
    std::atomic<int> respondenceResult{-1};            // reply code of the last "Respondence"; -1 = none yet

private:
    /** Used by getInstance only. */
    Sonx();

    // Every thread the controller starts runs as a job of this set (startJob).
    WorkerSet workers{"controller"};

    // The receptions of files that the pedal announces, one after another (receiveDeviceFile).
    SerialQueue fileReceptions{workers, "file reception"};

    std::mutex disconnectTurnLock;               // guards disconnecting
    std::condition_variable disconnectTurnFreed; // a disconnection ended
    bool disconnecting = false;                  // a disconnection runs

    std::mutex effectWritesLock;               // guards changes of pendingEffectWrites
    std::condition_variable effectWritesEnded; // pendingEffectWrites fell to 0

    /** Counts a queued effect-list write as ended and wakes a wait for none. */
    void effectWriteEnded();

    void installSeams();
    static void removeSeams();

    std::atomic<bool> shuttingDown{false};

    //==============================================================================
    // Connection handshake, teardown and editor-page mode (SonxConnection.cpp,
    // SonxEditorPage.cpp).
public:
    /** Runs "Songlist Name Request" for count songs from first, waiting for the reply (which
        stores the names). Throws when it does not complete. Not on the MIDI input thread. */
    void readSongListNames (uint32_t first, uint32_t count);

    /** Waits up to milliseconds for the pedal's "Respondence" (respondenceEvent). Returns when
        it arrived in time; otherwise (no event, or time-out) reports message to the error list
        and throws std::runtime_error with it. Not on the MIDI input thread. */
    void checkCommandResult (const std::string& message, int milliseconds);

    /** The device description's model name; "---" without a description. Any thread. */
    std::string getDeviceName();

    /** The server's emulation record with the model id (255: the model now emulated); empty
        unless the pedal is of the interface kind or when the server lists no such model. Any
        thread. */
    std::optional<EmulationModelRecord> getEmulationModel (uint32_t modelId);

    /** Selects the patch for editing on the pedal, waiting for each command: with import the
        patch is sent first ("Patch Import Clipboard"), then selected ("Patch Select Editor") and
        the edit buffer read back; announces editingPatchChanged (call) also when a command
        failed, whose failure is reported. When the selection itself was not confirmed, the
        pedal's selection and edit buffer are read back, so the program edits what the pedal
        holds. True when the pedal took the selection. Nothing escapes. Not on the MIDI input
        thread. */
    bool selectEditingPatch (DevicePatch* patch, bool import);

    /** selectEditingPatch of the patch with that number and name (for the log); the entry of
        patches to import is looked up by number under editingPatchMutex. True when the pedal
        took the selection. */
    bool selectEditingPatchNumber (uint32_t number, const std::string& name, bool import);

    /** 0 queues "Enter Tuner", 1 queues "Leave Tuner"; other values do nothing. Any thread. */
    void setTunerMode (int mode);

    /** Tells the pedal which page is shown: nothing unless Connected; 8, 9 and 11 send "Enter
        Async mode" (strict, its exception passes on) to the embedded kind only; 10 sends nothing;
        any other number sends "App Screen Change", strict with wait (false when it failed), else
        queued. Message thread; blocks on the command with wait. */
    bool setAppScreen (int screen, bool wait);

private:
    /** Starts the server's emulation downloads for the interface kind; the handshake waits for
        the future (bounded). */
    std::future<bool> startEmulationDownloads();

    /** Waits until the request ring is empty, at most ringDrainLimitMs; true when it emptied. */
    bool waitForEmptyRing();

    /** Waits, at most effectFetchWaitLimitMs in all, until every fetch of effectList has ended
        (the embedded kind's unstarted ones are passed over); past the bound it reports and
        throws "<failurePrefix>: the download of effect <file> did not end within <n> ms". */
    void waitForEffectFetches (const std::string& failurePrefix);

    /** Fails whatever is still queued or in flight (the ports are closed by then). */
    void failQueuedRequests();

    /** canPlaceEffect's rule for a copy of the editing patch. Takes settingsLock. */
    bool canPlaceEffectIn (const DevicePatch& patch, uint32_t effectId, uint8_t slot);

    /** Empties effectList and patches, forgets the editing patch (index -1, unedited copy
        emptied, under editingPatchMutex) and resets deviceInfo (teardown, ports closed). */
    void clearConnectionLists();

    //==============================================================================
    // The pedal's tuner: whether it is in its tuner and the settings the tuner views draw
    // (SonxTuner.cpp).
public:
    /** The tuner settings of the pedal's global data and product information. */
    struct TunerSettings
    {
        uint8_t tunerType = 0;   // 0 chromatic, other values string types
        uint8_t flatCount = 0;   // the flat tuning
        uint8_t calibration = 0; // reference pitch 435 + value
        bool colourTuner = false;
        uint32_t instrumentIndex = 0; // productInfo.tunerVariant
    };

    /** The tuner settings now, copied under settingsLock. Any thread but one that holds it. */
    TunerSettings getTunerSettings();

    /** True from the pedal's notice that it entered its tuner until its notice that it left it
        or the teardown; set before the notice is announced, so a listener that reads it on
        either notice sees the latest state whatever order the notices arrive in. Any thread;
        never waits. */
    bool isTunerActive() const noexcept { return tunerActive.load(); }

private:
    /** Records the pedal's tuner notice (MIDI input thread) or the teardown. */
    void setTunerActive (bool active) noexcept { tunerActive.store (active); }

    std::atomic<bool> tunerActive{false};

    //==============================================================================
    // Firmware update (SonxFirmwareUpdate.cpp).
public:
    /** The port poll (message thread). While a pedal whose firmware has been sent stays in
        UpdatingFirmware, it connects nothing: a present pedal is left to install and restart;
        once its ports have vanished it is let go as a vanished pedal (Disconnected) on a
        follow-up thread, and then the base's poll connects it when its ports are back.
        Otherwise the base's poll. */
    void timerCallback() override;

    /** Announces firmwareUpdateProgress to every listener. The notices reach the listeners in
        the order of the calls, one after another on one follow-up thread (counted by
        waitForReplyFollowUps); returns at once. Any thread, the MIDI input thread included. */
    void announceFirmwareProgress (int status, float fraction);

private:
    /** Downloads the model's firmware archive, checks that it gave exactly one file, at the
        model's ".QUF" path in the application-data folder, and writes that file into the pedal.
        False, or an exception, when the update failed. Connection thread; waits for the
        download and the pedal. */
    bool transferFirmware (const std::string& modelName);

    /** announceFirmwareProgress's thread: notifies until the queue is empty. */
    void drainFirmwareProgress();

    std::atomic<bool> awaitingFirmwareRestart{false}; // sent: connect nothing until the ports vanish
    std::mutex firmwareProgressLock;                  // guards the queue and the flag below
    std::deque<std::pair<int, float>> firmwareProgressQueue;
    bool firmwareProgressDraining = false; // a thread notifies the queued notices

    //==============================================================================
    // Patch and parameter replies: helpers of patchCommandReceived and its follow-up threads
    // (SonxPatchReplies.cpp, SonxParamReplies.cpp).
public:
    /** Waits until every job of the controller (the follow-ups that the replies started, which
        refresh display texts, recount effect use and announce, and the operations) has ended;
        false when timeoutMs passed first. A job that calls it does not wait for itself. Any
        thread but the MIDI input thread. */
    bool waitForReplyFollowUps (int timeoutMs);

    /** Runs body as a named job of the controller's worker set (a follow-up or an operation that
        returns at once to its caller): the disconnect and the destructor ask the jobs to stop and
        wait for them, bounded. An exception from body is logged. Returns false, and does not run
        body, once the controller is closing or when no thread can be started. Any thread; never
        waits. */
    bool startJob (const char* what, std::function<void()> body);

private:
    /** Unpacks the packed patch block of a patch block message or an edit dump, from pos up to
        the message's last five bytes, and decodes it into target. With crcSize >= 0 the last
        five bytes are the CRC-32 of the unpacked block taken as crcSize bytes (zero-extended):
        on a mismatch, or when the message is too short to hold a CRC, target is left as it was
        and the result is false. True otherwise (also when the block decodes only in part). */
    bool decodePackedPatchBlock (const SysExMessage& message, uint32_t pos, DevicePatch& target, int crcSize);

    /** Runs write with editingPatchMutex held and editingPatchConsistent cleared, restoring
        the flag afterwards (also when write throws). */
    void writeEditingPatch (const std::function<void()>& write);

    /** Takes an edit dump (flag, length, packed block from pos) into the editing patch; a set
        flag marks it as the pedal's stored state, which then becomes the unedited copy too.
        False, and nothing changed, without an editing patch. MIDI input thread. */
    bool takeEditDump (const SysExMessage& dump);

    /** The pedal's parameter notice (its parameter message, sent unasked or as an echo):
        applies it to the editing patch or the global settings and announces it. MIDI input
        thread. */
    void handleParameterNotice (const SysExMessage& notice);

    /** The parameter commands: fills their knob-window and value messages (reply false) and
        takes their edit dump (reply true). */
    void handleParameterCommand (Command& command, bool reply);

    /** "Patch Change Listen": the edit buffer sent unasked. MIDI input thread. */
    void handleEditBufferNotice (Command& command);

    /** Starts body as a follow-up job (startJob) that waitForReplyFollowUps counts; an
        exception from body is logged on that thread. Throws std::system_error when no
        thread can be started. */
    void startReplyFollowUp (const char* what, std::function<void()> body);

    //==============================================================================
    // File-system transfers, the pedal's effect list, effect-data replies and device events:
    // helpers of filesystemCommandReceived, fxCommandReceived, linuxCommandReceived and the
    // effect-list writer (SonxFileSystemReplies.cpp, SonxDeviceFiles.cpp, SonxEffectList.cpp,
    // SonxEffectDataReplies.cpp, SonxDeviceEvents.cpp).
public:
    /** Reads an effect-module file held in memory into a descriptor; throws
        std::runtime_error when the bytes are not a module. */
    using ModuleDataParser = std::function<void (juce::MemoryBlock& data, QmfEffect* effect)>;

    /** Replaces the module reader that readDeviceFile parses with and returns the one it
        replaces; an empty function restores the default, the server connection's
        (ServerConnection::parseQmfData). Any thread. */
    static ModuleDataParser setModuleDataParser (ModuleDataParser parser);

    /** Set while a queued effect-list write (or an impulse-response transfer) holds the
        process-wide effect-write turn, so they run one at a time. Read it; take and release the
        turn through takeEffectWriteTurn and releaseEffectWriteTurn. */
    static std::atomic<bool> effectWriteBusy;

    /** Waits until the effect-write turn is free and takes it (effectWriteBusy set); the caller
        releases it with releaseEffectWriteTurn when done. Never on the message thread. */
    static void takeEffectWriteTurn();

    /** Gives the effect-write turn back and wakes the next waiter. Any thread. */
    static void releaseEffectWriteTurn();

private:
    /** writeQmf's body: true when the change reached the pedal's list (an upload that failed,
        an incompatible effect or an entry that is not there count as not done). */
    bool writeEffectChange (QmfEffect* effect, FxCmd cmd);

    /** writeQmfList's run on the calling thread: the effects whose change was done. */
    std::vector<QmfEffect*> writeEffects (const std::vector<QmfEffect*>& effects, FxCmd cmd);

    /** Writes effectListFile to the pedal from a copy kept until the pedal confirmed it, over
        the old file, which the pedal keeps until the new one is closed; a failed write is tried
        once more before it throws. */
    void writeEffectListToPedal();

    /** One answer of "FFS Write", with fileTransferLock held. MIDI input thread. */
    void writeFileAnswer (Command& cmd, const SysExMessage& answer);

    /** "FX Edit Patch Dump" completed: decodes the dump into the editing patch. */
    void handleEditPatchDump (Command& command);

    std::mutex fileTransferLock; // held by the "FFS Write" handler and by writeDeviceFile around the block it sends
    uint32_t fileWriteToken = 0; // guarded by fileTransferLock: the run of "FFS Write" whose caller still waits; 0 none

public:
    /** Set when the pedal answered a file write with a status other than 0; the firmware
        update clears it before its transfer and then takes no "Updater Done" for success. */
    std::atomic<bool> fileWriteFailed{false};

    /** Set when the pedal answered "FFS Find" with "file not found"; cleared by the caller
        before its find. */
    std::atomic<bool> fileFoundMissing{false};

private:
    //==============================================================================
    // Parameter and global-setting edits, patch writing, saving and selection, clip files
    // (SonxParamEdits.cpp, SonxPatchWriting.cpp, SonxClips.cpp).
public:
    /** What Save does. */
    enum class SaveCommand : int
    {
        Begin = 0, // nothing
        Store = 1, // save the edit buffer into a slot
        Finish = 2 // re-read the edit buffer after a save
    };

    /** The generation index of the connected pedal (highest set bit of its patch generation
        mask); not 0 selects the second variant of the parameter commands. Any thread. */
    int generationIndex() const;

    /** The generation of the pedal's module support (highest set bit of the "Support QMF"
        generation mask), which effect pictures and the editor's colours follow; read under
        settingsLock without copying the settings. Any thread; never waits for the pedal. */
    int moduleGenerationIndex();

    /** The code of a parameter command in the variant the connected pedal speaks. Any thread. */
    uint64_t paramVariant (uint64_t firstVariantCode) const;

    /** Moves the editing patch's screen window (patch values 8 to 12) so that unit shows and
        returns the new start; moved tells whether it changed. 0 and no move without an
        editing patch. Takes editingPatchMutex: not from inside writeEditingPatch. Any thread. */
    uint8_t followUnit (uint8_t unit, bool& moved);

    /** The embedded kind's window follow for a unit (category-4 effects fill more places):
        moves patch values 8 to 12 and returns the shift applied. Takes editingPatchMutex: not
        from inside writeEditingPatch. Any thread. */
    int32_t scrollScreenWindow (uint8_t unit);

    /** Inserts an empty unit at the effect position, in a job. Returns at once. */
    void setGlobalParam7Async (uint8_t position);

    /** Removes the effect, in a job. Returns at once. */
    void setGlobalParam8Async (uint8_t effect);

    /** Moves effect source to effect destination, in a job; nothing when they are
        equal. Returns at once. */
    void setGlobalParam9Async (uint8_t source, uint8_t destination);

    /** Changes the effect type of an effect (or unit, with indexIsUnit), from a job that
        waits for the pedal's answer (behind the edits queued before it). Unanswered, the
        failure is reported and the edit buffer is read back. Returns at once. */
    void changeEffectType (uint8_t index, uint32_t effectId, bool indexIsUnit);

    /** A unit's footswitch on the editor (1 pressed, 0 released, 2 second press). Queues,
        except for category-30/31 effects of second-variant interface pedals, which wait for
        the message to be sent (message thread). */
    void setEffectEnabled (uint8_t unit, uint32_t value, int32_t category, bool queue);

    /** A knob edit of the unit's parameter (as sent) to value was queued: unless the pedal's
        notice of that value (or an edit dump) arrives within twice the command time-out, the
        edit buffer is read back so that the program shows what the pedal holds. Any thread
        but the MIDI input thread. */
    void expectParameterEcho (uint8_t unit, uint8_t param, uint32_t value);

    /** The pedal's notice of a unit's parameter arrived (MIDI input thread). */
    void confirmParameterEcho (uint8_t unit, uint8_t param, uint32_t value);

    /** The pedal's whole edit buffer arrived: nothing is waited for any more. Any thread. */
    void confirmAllParameterEchoes();

private:
    /** The follow-up that reads the edit buffer back once an expected notice is overdue. */
    void watchParameterEchoes();

    /** Reads the pedal's edit buffer into the editing patch (announced as its change); a
        failure is reported. On a job. */
    void readEditBufferBack();

    /** Reads which patch the pedal has selected (editingPatchIndex follows it) and its edit
        buffer, after an exchange whose outcome on the pedal is not known. Throws on a failed
        read. On a job. */
    void readSelectionBack();

    std::mutex parameterEchoLock; // guards the two members below
    std::map<uint16_t, std::pair<std::chrono::steady_clock::time_point, uint32_t>>
        parameterEchoes;               // unit << 8 | param: when queued, value
    bool parameterEchoWatched = false; // a follow-up waits for the notices

public:
    /** How a batch write ends: called once, on the writing thread, with true when every patch
        of the batch reached the pedal and false otherwise. */
    using WriteCompletion = std::function<void (bool written)>;

    /** Writes a list of patches (copied) in a job, between "Disable Audio" and
        "Enable Audio", then announces patchesChanged. Returns at once; onDone (when given)
        learns the outcome once the write has ended. */
    void WritePatch (std::vector<DevicePatch> list, WriteCompletion onDone = {});

    /** Writes patch files (copied; the i-th file into the i-th slot) in a job
        holding disconnectMutex. Returns at once; onDone (when given) learns the outcome. */
    void WritePatch (std::vector<juce::File> files, std::vector<uint32_t> slots, WriteCompletion onDone = {});

    /** Runs writeOne (0) .. writeOne (count - 1) as a job, holding lock (when given) and between
        "Disable Audio" and "Enable Audio", stopping at the first failure or stop request;
        announces the patches written (those before a failure too) and tells onDone whether all
        of them were. The common body of the batch writes. */
    void startBatchWrite (const char* jobName, const char* what, size_t count, std::mutex* lock,
                          std::function<bool (size_t)> writeOne, WriteCompletion onDone);

    /** A copy of patches taken under editingPatchMutex, for readers on other threads (views
        among them). Not from inside a function that holds editingPatchMutex. */
    std::vector<DevicePatch> getPatchesCopy();

    /** Replaces patches whole under editingPatchMutex, for writers on other threads (the
        library's reorder and its undo). Sends nothing. Not from inside a function that holds
        editingPatchMutex. */
    void replacePatches (std::vector<DevicePatch> list);

    /** A copy of the editing patch taken under editingPatchMutex; empty when no patch is being
        edited. For readers on other threads (views among them). Not from inside a function
        that holds editingPatchMutex. */
    std::optional<DevicePatch> getEditingPatchCopy();

    /** A copy of settings taken under settingsLock, for readers on other threads (views among
        them). Not from inside a function that holds settingsLock. */
    DeviceSettings getSettingsCopy();

    /** A copy of deviceInfo taken under identityLock, for readers on other threads (views among
        them). Any thread; never waits for the pedal. */
    DeviceInfo getDeviceInfoCopy();

    /** A copy of productInfo taken under identityLock (its tunerVariant is the instrument
        index). Any thread; never waits for the pedal. */
    ProductInfo getProductInfoCopy();

    /** A copy of patchLayout taken under identityLock (the handshake and an emulation change
        rewrite it). Any thread; never waits for the pedal. */
    PatchLayout getPatchLayoutCopy();

    /** Reads a ".qptc" file and writes it into the slot of patches (position); the entry is
        replaced once the write was accepted. False when the file or slot is unusable or the
        write was refused. Caller's thread; waits only for "Patch Write Only". */
    bool writePatchFromFile (const juce::File& file, uint32_t slot, bool fullWrite, int disableUI);

    /** Sends the patch to the pedal as its current patch ("Patch Select"); queued. */
    void selectPatchOnDevice (DevicePatch& patch);

    /** Saves the edit buffer into a slot (Store, -1 = the editing patch's) or re-reads it
        (Finish). Waits for the pedal; a slot whose number cannot be split is refused with an
        error recorded (nothing is saved into another slot). True when the pedal took the save
        (or the dump); false on a failure, which is recorded, and for a command that does
        nothing (Begin, Finish with a negative slot). Not the MIDI input thread. */
    bool Save (SaveCommand command, int32_t slot);

    /** The label the pedal shows for a patch number. Any thread. */
    std::string getPatchNumberLabel (uint32_t number);

    /** patchLayout.patchesPerRow as last reported ("Patch Info"), for readers on other threads
        (the patch list's colours). Any thread; never waits. */
    int getPatchesPerRow() const noexcept { return publishedPatchesPerRow.load(); }

    std::atomic<int> publishedPatchesPerRow{0}; // patchLayout.patchesPerRow, for getPatchesPerRow

    /** Writes the effects first .. end - 1 of the editing patch into a clip file; the file, or
        a null file when there is nothing to export. Caller's thread. */
    juce::File exportClip (const juce::File& destination, const std::string& name, uint8_t first, uint8_t end);

    /** Writes the clip into the file (replaced); the file. Caller's thread. */
    juce::File writeClipFile (const juce::File& file, const PatchClip& clip);

    /** Whether the connected pedal cannot hold the clip at all. Any thread. */
    bool isClipUnsupported (const PatchClip& clip);

    /** Whether the clip suits the pedal and fits the editing patch. Any thread. */
    bool isClipCompatible (const PatchClip& clip);

    /** The clip's processing load in percent of the pedal's capacity. Any thread. */
    float getClipDspUsage (const PatchClip& clip);

    //==============================================================================
    // Effect-module installation and removal, impulse-response import, factory reset and
    // the embedded kind's own file and power-down messages (SonxEffectInstall.cpp,
    // SonxIrImport.cpp, SonxFactoryReset.cpp, SonxIconSync.cpp).
public:
    /** Installs one effect that the pedal lists but does not hold: clears paramInfoValid and
        requests a queued effect-list write. Returns at once (message thread). */
    void loadEffect (QmfEffect* effect);

    /** Installs the effects (copied): clears paramInfoValid and requests a queued effect-list
        write, also for an empty list. Returns at once (message thread). */
    void loadEffects (std::vector<QmfEffect*> effects);

    /** Inverts the favourite mark of the installed effect with the id; nothing for an id that
        effectList does not hold. Returns at once. */
    void toggleEffectFavorite (uint32_t id);

    /** Removes the installed effect with the id from the pedal (its entry stays listed, marked
        removed): clears paramInfoValid and requests a queued effect-list write; nothing else
        for an id that effectList does not hold. Returns at once. */
    void deleteEffect (uint32_t id);

    //==============================================================================
    // Copies for the effect views (SonxEffectInstall.cpp). The controller changes these
    // fields of descriptors it shares with the views while the views paint; each write holds
    // effectStandingLock, a leaf lock held for nothing else.
public:
    /** What the controller changes in a descriptor after its fetch. */
    struct EffectStanding
    {
        uint32_t status = QmfEffect::statusNew;
        bool favorite = false;
        uint32_t useCount = 0;
        std::string versionText;
    };

    /** Those fields of each descriptor (a default record for a null one), in the given order,
        taken under effectStandingLock. Any thread; never waits for the pedal. */
    std::vector<EffectStanding> getEffectStandingCopies (const std::vector<QmfEffect*>& effects);

    /** The total and free size of the pedal's file system from its last "FFS Space" reply, one
        consistent pair, taken under effectStandingLock. Any thread. */
    std::pair<uint32_t, uint32_t> getFileSpaceCopy();

    std::mutex effectStandingLock; // guards status, favorite, useCount, versionText of descriptors; the space pair

    /** The effect id of impulse-response slot 0; slot n's is this plus n. */
    static constexpr uint32_t impulseResponseIdBase = 0x1B000010;

    /** Imports the WAV file into impulse-response slot (low 16 bits) under the name: "Start IR
        Load", the file's first 81,920 bytes as "SOURCE.WAV" (holding effectWriteBusy for the
        transfer), then analyzeImpulseResponse. False on any failure, also when the pedal ran
        out of space for the source (then nothing is analysed). Blocks the calling thread; not
        the message or MIDI input thread. */
    bool uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name);

    /** Has the pedal turn its "SOURCE.WAV" into the slot's impulse response named name (cut to
        9 characters, in the caller's variable too); updates irSlots and the slot's descriptor
        and flushes. False on any failure. Blocks on "Analyze IR" and "FFS Flush". */
    bool analyzeImpulseResponse (uint32_t slot, std::string& name);

    /** The local folder that a file of that name from the pedal is stored in: "QORV K927" in
        the user's documents, its "Sonx" for modules and its "EffectIcons" for icons. Any thread. */
    static juce::File receivedFileFolder (const std::string& fileName);

private:
    /** The factory reset's thread body. */
    void runFactoryReset();

    /** The reception of one file that the pedal announced; runs on fileReceptions. */
    void receiveDeviceFile (const std::string& fileName);

    /** Makes respondenceEvent unsignalled (creating it when there is none), executes the
        request and waits up to the respondence wait for the pedal's "Respondence"; on time-out
        reports and throws timeoutText (checkCommandResult). A "Respondence" whose code is not 0
        (the pedal refused) is reported and thrown too. The command's own failure throws as
        executeCommand does. Used by the factory reset and the emulation change, on their
        threads. */
    void executeAndAwaitRespondence (CommandRequest request, const std::string& timeoutText);

    //==============================================================================
    // Emulation change of the interface kind (SonxEmulationChange.cpp).
private:
    /** The emulation change's thread body: backs up the model left, sends the target's
        identity data, restores the target's patches and favourites; ends in Connected only
        when every restored patch that the pedal can hold was written, else in Error. */
    void runEmulationChange (uint32_t model, bool backup);

    /** Writes the restored patches (skipping those the pedal cannot hold) and waits until
        the command queue has taken every write; throws when a write failed. */
    void writeRestoredPatches();
};
