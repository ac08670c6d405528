#pragma once

#include "library/LibraryController.h"

#include "device/ThreadSafeBroadcaster.h"
#include "device/WorkerSet.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/** A stand-in controller for library tests and views: it keeps a patch list and records every
    write instead of talking to a pedal, with the controller's threads: announcements through
    call reach each listener on a thread of its own, the batch writes and the renumbered write
    run on jobs of a worker set of its own and announce patchesChanged synchronously there.

    "Sent" writes are the ones the pedal would have received: each is recorded as its slot in
    getWrittenSlots, in order, and stored in the list as the controller stores it (name and
    comment into the raw block, moved cleared). A write is declined, as the controller
    declines it, when the state is not Connected, the patch does not suit the device's facts
    (generation and capability masks share no bit, or more units than slots) or its number lies
    outside the list; a slot given to failWritesTo makes its write fail as a pedal error would.

    Any thread; the set-up functions are meant for the test thread.
*/
class FakeLibraryController : public LibraryController
{
public:
    /** What the stand-in device offers a patch. */
    struct DeviceFacts
    {
        uint32_t generationMask = 0xFFFFFFFF;
        uint64_t capabilityMask = ~uint64_t (0);
        uint32_t slotCount = 11; // also the patch unit count it reports
    };

    FakeLibraryController();

    /** Waits (bounded) for the running writes, then withdraws every listener. */
    ~FakeLibraryController() override;

    //==============================================================================
    DeviceState getState() override;
    bool addListener (SonorixDeviceDelegate* listener) override;
    bool removeListener (SonorixDeviceDelegate* listener) override;
    std::vector<DevicePatch> getPatchesCopy() override;
    void replacePatches (std::vector<DevicePatch> list) override;
    bool updatePatch (uint32_t slot, const std::function<void (DevicePatch&)>& edit) override;
    bool WritePatch (DevicePatch* patch, bool nameOnly, bool store, int disableUI, bool queue) override;
    void WritePatch (std::vector<DevicePatch> list, WriteCompletion onDone = {}) override;
    void WritePatch (std::vector<juce::File> files, std::vector<uint32_t> slots, WriteCompletion onDone = {}) override;
    bool writePatchFromFile (const juce::File& file, uint32_t slot, bool store, int disableUI) override;
    std::string getDeviceName() override;
    bool isPatchSupported (const DevicePatch& patch) override;
    bool checkPatchEffects (DevicePatch& patch) override;
    ImpulseResponseSlots getImpulseResponseSlots() override;

    /** Records "uploadImpulseResponse <slot> <name>"; fails as the controller does when the
        state is not Connected, the file yields no byte, or the slot was given to
        failImpulseResponsesTo; else renames the slot (name cut to 9 bytes) as
        analyzeImpulseResponse does. Waits while uploads are held. */
    bool uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name) override;

    /** Records "analyzeImpulseResponse <slot> <name>"; cuts the name to 9 bytes; fails for a
        slot given to failImpulseResponsesTo or outside the slot list (nothing changed), else
        names the slot and its record. */
    bool analyzeImpulseResponse (uint32_t slot, std::string& name) override;
    ThreadSafeBroadcaster<SonorixDeviceDelegate*>& getBroadcaster() override;
    int getPatchUnitCount() override;

    int getEditingPatchIndex() override;
    int getPatchesPerRow() override;
    bool isAutoSave() override;
    void setReselectPending() override;
    bool isEditingPatchModified() override;
    void ResetCurrentPatchToUnedited() override;
    void SelectEditingPatch (uint32_t slot) override;
    void selectPatchOnDevice (uint32_t slot) override;
    bool Save (int command, int slot) override;
    std::string getPatchSummary (uint32_t slot) override;

    //==============================================================================
    /** Stores the state and announces deviceStateChanged to each listener on a thread of its
        own. */
    void setState (DeviceState state);

    /** Replaces the list without recording it (the pedal's patches after loading). */
    void setPatches (std::vector<DevicePatch> list);

    void setDeviceName (std::string name);
    void setDeviceFacts (const DeviceFacts& facts);

    /** The effect ids that checkPatchEffects flags. */
    void setFlaggedEffects (std::set<uint32_t> ids);

    /** Writes into the slot fail from now on (as an error reply of the pedal would). */
    void failWritesTo (uint32_t slot);

    /** Replaces the impulse-response slots that getImpulseResponseSlots copies. */
    void setImpulseResponseSlots (ImpulseResponseSlots slots);

    /** Uploads and renames of the slot fail from now on (as a refusal of the pedal would). */
    void failImpulseResponsesTo (uint32_t slot);

    /** While held, every upload waits (up to 10 s) until release; for tests that act during an
        import. */
    void holdUploads (bool held);

    /** The number of uploads waiting in holdUploads now. */
    int getNumHeldUploads() const;

    /** Every call made through the LibraryController interface, as a short text each
        ("WritePatch 3 store", "WritePatch all", "WritePatch list 2", "WritePatch files 1",
        "writePatchFromFile 4", "replacePatches 100", "updatePatch 5", "WritePatch 5 nameOnly"), in call order. */
    std::vector<std::string> getCalls() const;

    /** The slot of every write the pedal would have received, in order. */
    std::vector<uint32_t> getWrittenSlots() const;

    /** The editing patch's slot (-1 none), whether it has unsaved edits, the auto-save
        setting and the patches per row. SelectEditingPatch makes its slot the editing patch
        (without edits) and announces editingPatchChanged; ResetCurrentPatchToUnedited clears
        the edits. Save is recorded ("Save 1 3") and succeeds unless failSaves was called; a
        successful Save 1 clears the edits. getPatchSummary gives the slot + 1 in three
        digits. Their calls are recorded as "SelectEditingPatch 3", "selectPatchOnDevice 5",
        "ResetCurrentPatchToUnedited", "setReselectPending". */
    void setEditing (int slot, bool modified);
    void setAutoSave (bool autoSave);
    void setPatchesPerRow (int perRow);
    void failSaves (bool fail);
    bool isReselectPending() const;

    /** Forgets the recorded calls and writes. */
    void clearRecords();

    /** Waits until no write job runs; false after timeoutMs. */
    bool waitUntilIdle (int timeoutMs);

private:
    void record (std::string call);
    bool send (DevicePatch& patch);
    void announcePatchesChanged();

    ThreadSafeBroadcaster<SonorixDeviceDelegate*> broadcaster;
    std::atomic<DeviceState> state{DeviceState::Connected};

    mutable std::mutex lock; // guards everything below
    std::vector<DevicePatch> patches;
    std::string deviceName = "---";
    DeviceFacts facts;
    std::set<uint32_t> flaggedEffects;
    std::set<uint32_t> failingSlots;
    std::vector<std::string> calls;
    std::vector<uint32_t> writtenSlots;
    int editingIndex = -1;
    bool editingModified = false;
    bool autoSave = false;
    int patchesPerRow = 4;
    bool savesFail = false;
    bool reselectPending = false;
    ImpulseResponseSlots irSlots;
    std::set<uint32_t> failingIrSlots;
    bool uploadsHeld = false;
    int heldUploads = 0;
    std::condition_variable uploadsReleased;

    WorkerSet workers{"FakeLibraryController"}; // last: its jobs use the members above
};
