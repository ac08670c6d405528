#pragma once

#include "controller/SonorixDeviceDelegate.h"

#include "device/DevicePatch.h"
#include "device/DeviceState.h"
#include "device/ThreadSafeBroadcaster.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** What the libraries ask of the device controller: its state and listeners, the pedal's
    patch list, the patch writes, the device's name and the patch checks. The program passes
    SonxLibraryController (over Sonx); tests pass FakeLibraryController.

    Threads as the controller's: listeners hear deviceStateChanged and the other
    announcements on threads of the controller; patchesChanged comes synchronously on the
    thread that wrote the patches. The list functions take the controller's patch lock and may
    be called from the message thread. The batch writes return at once.
*/
class LibraryController
{
public:
    /** How a batch write ends: once, on the writing thread; true only when every patch of the
        batch reached the pedal. */
    using WriteCompletion = std::function<void (bool written)>;

    virtual ~LibraryController() = default;

    /** The controller's state. Any thread. */
    virtual DeviceState getState() = 0;

    /** The state is Connected. Any thread. */
    bool isConnected() { return getState() == DeviceState::Connected; }

    /** Registers a listener; false when it already is. Any thread. */
    virtual bool addListener (SonorixDeviceDelegate* listener) = 0;

    /** Removes a listener, waiting for its running notifications; false when it was not
        registered. Any thread. */
    virtual bool removeListener (SonorixDeviceDelegate* listener) = 0;

    /** A copy of the pedal's patch list (record i is slot i), taken under the patch lock. */
    virtual std::vector<DevicePatch> getPatchesCopy() = 0;

    /** Replaces the pedal's patch list whole, under the patch lock. Sends nothing. */
    virtual void replacePatches (std::vector<DevicePatch> list) = 0;

    /** Runs edit on the list's record at slot under the patch lock (edit must not call back into
        the controller); false, running nothing, when the list has no such slot. Sends nothing. */
    virtual bool updatePatch (uint32_t slot, const std::function<void (DevicePatch&)>& edit) = 0;

    /** Writes one patch to its number ("Patch Write" with store, else "Patch Write Only"), or
        with null every patch whose slot changed, after renumbering the list by position; with
        nameOnly only the name, as edits of the edited patch. False when the patch was declined
        or could not be sent. Queued writes return at once; "Patch Write Only" waits. */
    virtual bool WritePatch (DevicePatch* patch, bool nameOnly, bool store, int disableUI, bool queue) = 0;

    /** Writes the records (copied) to their own numbers on a thread of the controller, then
        announces patchesChanged; onDone learns the outcome. Returns at once. */
    virtual void WritePatch (std::vector<DevicePatch> list, WriteCompletion onDone = {}) = 0;

    /** Writes file i into slot i on a thread of the controller, then announces patchesChanged;
        onDone learns the outcome. Returns at once. */
    virtual void WritePatch (std::vector<juce::File> files, std::vector<uint32_t> slots,
                             WriteCompletion onDone = {}) = 0;

    /** Reads a patch file and writes it into the slot (queued with store); the slot's entry is
        replaced once the write was accepted. False when the file or slot is unusable or the
        patch was declined. */
    virtual bool writePatchFromFile (const juce::File& file, uint32_t slot, bool store, int disableUI) = 0;

    /** The connected model's name, "---" without one. Any thread. */
    virtual std::string getDeviceName() = 0;

    /** Whether the connected pedal can hold the patch. Any thread. */
    virtual bool isPatchSupported (const DevicePatch& patch) = 0;

    /** Fills the patch's flaggedEffectIds; true when any effect is flagged. */
    virtual bool checkPatchEffects (DevicePatch& patch) = 0;

    //==============================================================================
    // Impulse responses

    /** One record of the controller's effect list, as the impulse-response views read it. */
    struct EffectListRecord
    {
        uint32_t id = 0;       // effect id; category 0x1B records are impulse-response slots
        std::string name;      // the record's own name, trimmed
        uint32_t useCount = 0; // patches of the pedal that use it
    };

    /** What the controller holds of the pedal's impulse-response slots, copied at one moment. */
    struct ImpulseResponseSlots
    {
        std::vector<EffectListRecord> records; // the effect list, in its order
        std::vector<std::string> slotNames;    // the slot list's names, in slot order
        int factoryCount = 0;                  // the first factoryCount slots are factory slots
    };

    /** A copy of the effect list's records and the slot list, taken under the controller's
        locks. Any thread. */
    virtual ImpulseResponseSlots getImpulseResponseSlots() = 0;

    /** Sends the WAV file into the slot under the name ("Start IR Load", "SOURCE.WAV", "Analyze
        IR"); false on any failure. Waits for the pedal: never the message thread. */
    virtual bool uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name) = 0;

    /** Renames the slot on the pedal (the name cut to 9 bytes, in place); false on any failure,
        the controller's slot list then unchanged. Waits for the pedal: never the message
        thread. */
    virtual bool analyzeImpulseResponse (uint32_t slot, std::string& name) = 0;

    /** The broadcaster of the controller's device events, for a MessageThreadRelay. */
    virtual ThreadSafeBroadcaster<SonorixDeviceDelegate*>& getBroadcaster() = 0;

    /** The most effect units a patch may hold on the pedal (the unit byte of "Support
        Patch"); 0 until a pedal has answered. Any thread. */
    virtual int getPatchUnitCount() = 0;

    //==============================================================================
    // The editing patch and the patch numbering, for the device patch list and its save
    // dialog.

    /** The slot of the editing patch; -1 when there is none. Any thread. */
    virtual int getEditingPatchIndex() = 0;

    /** The pedal's patches per row (the run of slots that shares a colour); 0 before the
        pedal reported it. Any thread. */
    virtual int getPatchesPerRow() = 0;

    /** The pedal saves an edited patch without asking (its global setting). Any thread. */
    virtual bool isAutoSave() = 0;

    /** The next SelectEditingPatch selects its patch anew even when it is being edited. */
    virtual void setReselectPending() = 0;

    /** Whether the editing patch has edits that are not saved. */
    virtual bool isEditingPatchModified() = 0;

    /** Drops the edits of the editing patch. */
    virtual void ResetCurrentPatchToUnedited() = 0;

    /** Makes the patch of the slot the editing patch; returns at once. Nothing for a slot
        outside the list. */
    virtual void SelectEditingPatch (uint32_t slot) = 0;

    /** Selects the slot's patch on the pedal (queued); nothing for a slot outside the list. */
    virtual void selectPatchOnDevice (uint32_t slot) = 0;

    /** Saves the edited patch into the slot (command 1; -1 its own slot) or reads the edit
        buffer back after a save (command 2). Waits for the pedal. True when the pedal took it;
        false on a failure, which the controller has recorded. */
    virtual bool Save (int command, int slot) = 0;

    /** The number text the pedal shows for the slot. Any thread. */
    virtual std::string getPatchSummary (uint32_t slot) = 0;
};
