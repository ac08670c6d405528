/*
 * Stands in for a connected pedal in memory: requests are logged as text, checked against settable
 * facts and failure lists, and applied to a patch list instead of being sent. Single, list and
 * file writes all end in send, which decides whether a patch is accepted; the write of the
 * renumbered list does its own marking. One non-recursive mutex guards everything but the atomic
 * state, the broadcaster and the worker set, so a method that holds it must not call another that
 * takes it. Listeners are called only after the mutex is released, which lets them query the
 * controller from their callbacks.
 */
#include "library/FakeLibraryController.h"

#include "device/PatchCodec.h"

FakeLibraryController::FakeLibraryController() = default;

FakeLibraryController::~FakeLibraryController()
{
    // Wakes uploads that still wait for the release, which would otherwise sit out their time
    // limit.
    holdUploads (false);
    // The jobs capture this, so they are given their time to end while the members they use still
    // exist.
    workers.close (WorkerSet::defaultShutdownLimitMs);
}

DeviceState FakeLibraryController::getState()
{
    return state.load();
}

bool FakeLibraryController::addListener (SonorixDeviceDelegate* listener)
{
    return broadcaster.addListener (listener);
}

bool FakeLibraryController::removeListener (SonorixDeviceDelegate* listener)
{
    return broadcaster.removeListener (listener);
}

std::vector<DevicePatch> FakeLibraryController::getPatchesCopy()
{
    const std::lock_guard<std::mutex> guard (lock);
    return patches;
}

void FakeLibraryController::replacePatches (std::vector<DevicePatch> list)
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back ("replacePatches " + std::to_string (list.size()));
    patches = std::move (list);
}

// Works on the caller's patch in place: after success it carries the stored texts and a cleared
// moved flag, just like the copy in the list. A refusal changes and records nothing.
bool FakeLibraryController::send (DevicePatch& patch)
{
    if (state.load() != DeviceState::Connected)
        return false;

    // Has to come before the guard below, because isPatchSupported locks the same mutex.
    if (!isPatchSupported (patch))
        return false;

    const std::lock_guard<std::mutex> guard (lock);

    // The patch's own number is the index into the list, so this bound also protects the
    // assignment below.
    if (patch.number >= patches.size() || failingSlots.count (patch.number) != 0)
        return false;

    patch.storeNameAndComment();
    patch.moved = false;
    patches[patch.number] = patch;
    writtenSlots.push_back (patch.number);
    return true;
}

bool FakeLibraryController::updatePatch (uint32_t slot, const std::function<void (DevicePatch&)>& edit)
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back ("updatePatch " + std::to_string (slot));

    if (slot >= patches.size())
        return false;

    // The edit runs with the mutex held: it must not call back into a method that locks, or the
    // thread would block on itself.
    edit (patches[slot]);
    return true;
}

bool FakeLibraryController::WritePatch (DevicePatch* patch, bool nameOnly, bool store, int, bool)
{
    if (patch != nullptr)
        record ("WritePatch " + std::to_string (patch->number) +
                (nameOnly ? " nameOnly"
                 : store  ? " store"
                          : " writeOnly"));
    else
        record ("WritePatch all");

    // A name-only request is logged but never reaches the list or the written slots; it succeeds
    // for any given patch, even while disconnected.
    if (nameOnly)
        return patch != nullptr;

    if (patch != nullptr)
        return send (*patch);

    if (state.load() != DeviceState::Connected)
        return false;

    bool failed = false;
    {
        // The scope ends before the announcement is started, so listeners are free to take the
        // mutex. This path does not go through send: neither the device's facts nor the stored
        // texts are looked at here.
        const std::lock_guard<std::mutex> guard (lock);
        renumberPatches (patches);

        for (auto& p : patches)
        {
            if (!p.moved)
                continue;

            if (failingSlots.count (p.number) != 0)
            {
                // The patch keeps its moved flag, so a later call tries it again, and the loop
                // goes on. With patches 2, 3 and 4 moved and slot 3 failing, 2 and 4 are recorded,
                // 3 stays moved and nothing is announced.
                failed = true;
                continue;
            }

            p.moved = false;
            writtenSlots.push_back (p.number);
        }
    }

    if (!failed)
        workers.start ("announce written patches", [this] { announcePatchesChanged(); });

    // True means that the write was taken on, not that every slot succeeded.
    return true;
}

void FakeLibraryController::WritePatch (std::vector<DevicePatch> list, WriteCompletion onDone)
{
    record ("WritePatch list " + std::to_string (list.size()));

    // The job owns the list and the callback, since the caller has returned by the time it runs;
    // it is mutable because send alters each patch.
    workers.start ("write patches",
                   [this, list = std::move (list), onDone = std::move (onDone)]() mutable
                   {
                       bool written = true;

                       // Stops at the first refusal without undoing earlier writes: if the second
                       // of three fails, the first stays stored, the third is not tried, and
                       // onDone gets false with no announcement. An empty list counts as written.
                       for (auto& patch : list)
                           if (!send (patch))
                           {
                               written = false;
                               break;
                           }

                       if (written)
                           announcePatchesChanged();
                       // Called on the worker's thread, after the listeners have heard of the
                       // change.
                       if (onDone)
                           onDone (written);
                   });
}

void FakeLibraryController::WritePatch (std::vector<juce::File> files, std::vector<uint32_t> slots,
                                        WriteCompletion onDone)
{
    record ("WritePatch files " + std::to_string (files.size()));

    workers.start ("write patch files",
                   [this, files = std::move (files), slots = std::move (slots), onDone = std::move (onDone)]
                   {
                       // With fewer slots than files nothing is written at all, which also keeps
                       // slots[i] in range: two files and one slot give false at once. Surplus
                       // slots are ignored.
                       bool written = slots.size() >= files.size();

                       for (size_t i = 0; written && i < files.size(); ++i)
                           written = writePatchFromFile (files[i], slots[i], false, 2);

                       if (written)
                           announcePatchesChanged();
                       if (onDone)
                           onDone (written);
                   });
}

bool FakeLibraryController::writePatchFromFile (const juce::File& file, uint32_t slot, bool store, int disableUI)
{
    record ("writePatchFromFile " + std::to_string (slot));
    DevicePatch patch;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (slot >= patches.size())
            return false;
        // The target is the number that the listed patch carries, looked up under the mutex; the
        // file is then read without holding it.
        patch.number = patches[slot].number;
    }

    const auto number = patch.number;

    if (!loadPatchFile (file, patch))
        return false;

    // Whatever number loading left in the patch, send must index the slot looked up above.
    patch.number = number;
    return send (patch);
}

std::string FakeLibraryController::getDeviceName()
{
    const std::lock_guard<std::mutex> guard (lock);
    return deviceName;
}

bool FakeLibraryController::isPatchSupported (const DevicePatch& patch)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Each mask needs at least one shared bit: 0x6 against 0x4 passes, 0x6 against 0x1 does not,
    // and a patch with an empty mask never does. The unit count may equal the slot count, so with
    // the default 11 a patch of 11 units passes and one of 12 fails.
    return (patch.generationMask & facts.generationMask) != 0 && (patch.capabilityMask & facts.capabilityMask) != 0 &&
           patch.unitCount <= facts.slotCount;
}

bool FakeLibraryController::checkPatchEffects (DevicePatch& patch)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Starts afresh so that repeated checks do not pile up; ids then follow the patch's order, and
    // an effect used twice is listed twice.
    patch.flaggedEffectIds.clear();

    for (const auto id : patch.effectIds)
        if (flaggedEffects.count (id) != 0)
            patch.flaggedEffectIds.push_back (id);

    return !patch.flaggedEffectIds.empty();
}

LibraryController::ImpulseResponseSlots FakeLibraryController::getImpulseResponseSlots()
{
    const std::lock_guard<std::mutex> guard (lock);
    return irSlots;
}

namespace
{
// Counts bytes, not characters.
constexpr size_t irNameBytes = 9;
}

bool FakeLibraryController::uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name)
{
    {
        std::unique_lock<std::mutex> guard (lock);
        calls.push_back ("uploadImpulseResponse " + std::to_string (slot) + " " + name);
        ++heldUploads;
        // Waiting gives up the mutex, so a test can read the number of held uploads or release
        // them meanwhile. After ten seconds the upload goes on even if still held.
        uploadsReleased.wait_for (guard, std::chrono::seconds (10), [this] { return !uploadsHeld; });
        --heldUploads;
    }

    // Checked after the wait, so a disconnection during a held upload makes it fail.
    if (state.load() != DeviceState::Connected || file.getSize() <= 0)
        return false;

    auto slotName = name;
    const std::lock_guard<std::mutex> guard (lock);

    if (failingIrSlots.count (slot) != 0 || slot >= irSlots.slotNames.size())
        return false;

    // The minimum keeps resize from padding short names with zero bytes. "Cabinet 412" (11 bytes)
    // becomes "Cabinet 4", while the recorded call keeps the full name.
    slotName.resize (std::min (slotName.size(), irNameBytes));
    irSlots.slotNames[slot] = slotName;
    return true;
}

bool FakeLibraryController::analyzeImpulseResponse (uint32_t slot, std::string& name)
{
    // Shortens the caller's string before anything is checked, so it stays cut even when the call
    // fails, and the record shows the cut name.
    if (name.size() > irNameBytes)
        name.resize (irNameBytes);

    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back ("analyzeImpulseResponse " + std::to_string (slot) + " " + name);

    if (state.load() != DeviceState::Connected || failingIrSlots.count (slot) != 0 || slot >= irSlots.slotNames.size())
        return false;

    irSlots.slotNames[slot] = name;
    return true;
}

ThreadSafeBroadcaster<SonorixDeviceDelegate*>& FakeLibraryController::getBroadcaster()
{
    return broadcaster;
}

void FakeLibraryController::setImpulseResponseSlots (ImpulseResponseSlots slots)
{
    const std::lock_guard<std::mutex> guard (lock);
    irSlots = std::move (slots);
}

void FakeLibraryController::failImpulseResponsesTo (uint32_t slot)
{
    const std::lock_guard<std::mutex> guard (lock);
    failingIrSlots.insert (slot);
}

void FakeLibraryController::holdUploads (bool held)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        uploadsHeld = held;
    }
    uploadsReleased.notify_all();
}

int FakeLibraryController::getNumHeldUploads() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return heldUploads;
}

int FakeLibraryController::getPatchUnitCount()
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int)facts.slotCount;
}

//==============================================================================
void FakeLibraryController::setState (DeviceState newState)
{
    // Stored before the announcement, so that a listener asking for the state does not find the
    // old one.
    state = newState;
    broadcaster.call ([] (SonorixDeviceDelegate*& listener) { listener->deviceStateChanged(); });
}

void FakeLibraryController::setPatches (std::vector<DevicePatch> list)
{
    const std::lock_guard<std::mutex> guard (lock);
    patches = std::move (list);
}

void FakeLibraryController::setDeviceName (std::string name)
{
    const std::lock_guard<std::mutex> guard (lock);
    deviceName = std::move (name);
}

void FakeLibraryController::setDeviceFacts (const DeviceFacts& newFacts)
{
    const std::lock_guard<std::mutex> guard (lock);
    facts = newFacts;
}

void FakeLibraryController::setFlaggedEffects (std::set<uint32_t> ids)
{
    const std::lock_guard<std::mutex> guard (lock);
    flaggedEffects = std::move (ids);
}

void FakeLibraryController::failWritesTo (uint32_t slot)
{
    const std::lock_guard<std::mutex> guard (lock);
    failingSlots.insert (slot);
}

std::vector<std::string> FakeLibraryController::getCalls() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return calls;
}

std::vector<uint32_t> FakeLibraryController::getWrittenSlots() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return writtenSlots;
}

void FakeLibraryController::clearRecords()
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.clear();
    writtenSlots.clear();
}

bool FakeLibraryController::waitUntilIdle (int timeoutMs)
{
    // Covers the write jobs and the patchesChanged calls made inside them, but not announcements
    // sent through call, which run outside this worker set.
    return workers.waitForAll (timeoutMs);
}

void FakeLibraryController::record (std::string call)
{
    // Takes the mutex itself; methods that already hold it append to calls directly instead.
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back (std::move (call));
}

void FakeLibraryController::announcePatchesChanged()
{
    broadcaster.callSync ([] (SonorixDeviceDelegate*& listener) { listener->patchesChanged(); });
}

//==============================================================================
int FakeLibraryController::getEditingPatchIndex()
{
    const std::lock_guard<std::mutex> guard (lock);
    return editingIndex;
}

int FakeLibraryController::getPatchesPerRow()
{
    const std::lock_guard<std::mutex> guard (lock);
    return patchesPerRow;
}

bool FakeLibraryController::isAutoSave()
{
    const std::lock_guard<std::mutex> guard (lock);
    return autoSave;
}

void FakeLibraryController::setReselectPending()
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back ("setReselectPending");
    reselectPending = true;
}

bool FakeLibraryController::isEditingPatchModified()
{
    const std::lock_guard<std::mutex> guard (lock);
    return editingModified;
}

void FakeLibraryController::ResetCurrentPatchToUnedited()
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back ("ResetCurrentPatchToUnedited");
    editingModified = false;
}

void FakeLibraryController::SelectEditingPatch (uint32_t slot)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        calls.push_back ("SelectEditingPatch " + std::to_string (slot));

        // An unknown slot leaves the selection as it was and announces nothing, though the call
        // stays recorded.
        if (slot >= patches.size())
            return;

        editingIndex = (int)slot;
        editingModified = false;
        reselectPending = false;
    }

    broadcaster.call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
}

void FakeLibraryController::selectPatchOnDevice (uint32_t slot)
{
    record ("selectPatchOnDevice " + std::to_string (slot));
}

bool FakeLibraryController::Save (int command, int slot)
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.push_back ("Save " + std::to_string (command) + " " + std::to_string (slot));

    // Command 1 ignores the slot, so Save (1, -1) succeeds, while command 2 needs one that is not
    // negative. No patch data is copied in either case.
    if (savesFail || (command != 1 && command != 2) || (command == 2 && slot < 0))
        return false;

    if (command == 1)
        editingModified = false;

    return true;
}

std::string FakeLibraryController::getPatchSummary (uint32_t slot)
{
    // Pads but never shortens: slot 4 gives "005" and slot 999 gives "1000".
    return juce::String (slot + 1).paddedLeft ('0', 3).toStdString();
}

void FakeLibraryController::setEditing (int slot, bool modified)
{
    const std::lock_guard<std::mutex> guard (lock);
    editingIndex = slot;
    editingModified = modified;
}

void FakeLibraryController::setAutoSave (bool value)
{
    const std::lock_guard<std::mutex> guard (lock);
    autoSave = value;
}

void FakeLibraryController::setPatchesPerRow (int perRow)
{
    const std::lock_guard<std::mutex> guard (lock);
    patchesPerRow = perRow;
}

void FakeLibraryController::failSaves (bool fail)
{
    const std::lock_guard<std::mutex> guard (lock);
    savesFail = fail;
}

bool FakeLibraryController::isReselectPending() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return reselectPending;
}
