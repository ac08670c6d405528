#pragma once

#include "library/LibraryController.h"

#include "device/WorkerSet.h"

class Sonx;

/** The libraries' view of the program's controller: each call goes to the same operation of
    Sonx, on the caller's thread, with Sonx's locks and threads. */
class SonxLibraryController : public LibraryController
{
public:
    /** Over sonx, which outlives this object. */
    explicit SonxLibraryController (Sonx& sonx);

    /** Over the process's controller (Sonx::getInstance). */
    SonxLibraryController();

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
    bool uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name) override;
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

private:
    Sonx& sonx;

    // Queued name writes: the pedal takes a name as ten edits, each waited for, so they run
    // here, one name after another, instead of on the caller's (the message) thread.
    SerialQueue nameWrites{WorkerSet::shared(), "patch name writes"};
};
