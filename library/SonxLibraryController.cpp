/*
 * Connects the library code to Sonx, so that the libraries depend on the LibraryController
 * interface alone. Many calls pass straight through; the others add what a caller outside Sonx
 * needs: a lock around direct access to its lists, a copy of the patch list to pick a slot from,
 * or a queue for slow name writes. The object holds just a reference to Sonx and that queue, so
 * the state the libraries see is Sonx's own.
 */
#include "library/SonxLibraryController.h"

#include "controller/Sonx.h"

SonxLibraryController::SonxLibraryController (Sonx& s) : sonx (s) {}

SonxLibraryController::SonxLibraryController() : sonx (Sonx::getInstance()) {}

DeviceState SonxLibraryController::getState()
{
    return sonx.getState();
}

bool SonxLibraryController::addListener (SonorixDeviceDelegate* listener)
{
    return sonx.addListener (listener);
}

bool SonxLibraryController::removeListener (SonorixDeviceDelegate* listener)
{
    return sonx.removeListener (listener);
}

std::vector<DevicePatch> SonxLibraryController::getPatchesCopy()
{
    return sonx.getPatchesCopy();
}

void SonxLibraryController::replacePatches (std::vector<DevicePatch> list)
{
    sonx.replacePatches (std::move (list));
}

bool SonxLibraryController::updatePatch (uint32_t slot, const std::function<void (DevicePatch&)>& edit)
{
    // Held while edit runs, so the slot cannot change or vanish between the range check and the
    // edit. The mutex is not recursive: edit must not call back into updatePatch or
    // getImpulseResponseSlots, which lock it too.
    const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);

    if (slot >= sonx.patches.size())
        return false;

    edit (sonx.patches[slot]);
    return true;
}

bool SonxLibraryController::WritePatch (DevicePatch* patch, bool nameOnly, bool store, int disableUI, bool queue)
{
    // Only a queued write of a name alone takes this path; a null patch goes on to Sonx like the
    // other cases, since there is nothing to copy.
    if (nameOnly && queue && patch != nullptr)
    {
        auto& target = sonx;
        // The patch is copied because the caller's pointer may be gone when the job runs. The job
        // calls Sonx with queue false, so the write happens on the queue's thread and is not
        // queued again. The value returned here tells how the posting went, not how the write to
        // the device went.
        return nameWrites.post ([&target, copy = *patch]() mutable
                                { target.WritePatch (&copy, true, false, 0, false); });
    }

    return sonx.WritePatch (patch, nameOnly, store, disableUI, queue);
}

void SonxLibraryController::WritePatch (std::vector<DevicePatch> list, WriteCompletion onDone)
{
    sonx.WritePatch (std::move (list), std::move (onDone));
}

void SonxLibraryController::WritePatch (std::vector<juce::File> files, std::vector<uint32_t> slots,
                                        WriteCompletion onDone)
{
    sonx.WritePatch (std::move (files), std::move (slots), std::move (onDone));
}

bool SonxLibraryController::writePatchFromFile (const juce::File& file, uint32_t slot, bool store, int disableUI)
{
    return sonx.writePatchFromFile (file, slot, store, disableUI);
}

std::string SonxLibraryController::getDeviceName()
{
    return sonx.getDeviceName();
}

bool SonxLibraryController::isPatchSupported (const DevicePatch& patch)
{
    return sonx.isPatchSupported (patch);
}

bool SonxLibraryController::checkPatchEffects (DevicePatch& patch)
{
    return sonx.checkPatchEffects (patch);
}

LibraryController::ImpulseResponseSlots SonxLibraryController::getImpulseResponseSlots()
{
    ImpulseResponseSlots slots;

    // Names change under settingsLock (the slot-list reply, the rename), use counts under the
    // patch lock (the recount); a descriptor still being fetched is left out, its fields are
    // being written.
    const std::lock_guard<std::mutex> settingsGuard (sonx.settingsLock);
    // Taken after settingsLock; code that needs both must keep this order, or two threads could
    // each wait for the lock the other holds. Holding both gives names and use counts from the
    // same moment.
    const std::lock_guard<std::mutex> patchGuard (sonx.editingPatchMutex);

    for (const auto* effect : sonx.effectList.copyEffects())
        if (effect != nullptr && effect->isFetchDone())
            slots.records.push_back ({effect->id, effect->getName (true), effect->useCount});

    // Here no slot is left out, so a position in slotNames is the slot's position in irSlots. The
    // records above can have gaps, so they are matched by their id and not by position.
    for (const auto& slot : sonx.settings.irSlots)
        slots.slotNames.push_back (slot.name);

    slots.factoryCount = (int)sonx.settings.factoryIrCount;
    return slots;
}

bool SonxLibraryController::uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name)
{
    return sonx.uploadImpulseResponse (slot, file, name);
}

bool SonxLibraryController::analyzeImpulseResponse (uint32_t slot, std::string& name)
{
    return sonx.analyzeImpulseResponse (slot, name);
}

ThreadSafeBroadcaster<SonorixDeviceDelegate*>& SonxLibraryController::getBroadcaster()
{
    return sonx;
}

int SonxLibraryController::getPatchUnitCount()
{
    return sonx.getPatchUnitCount();
}

//==============================================================================
int SonxLibraryController::getEditingPatchIndex()
{
    // Read without a lock, so the index may already have changed when the caller uses it.
    return sonx.editingPatchIndex.load();
}

int SonxLibraryController::getPatchesPerRow()
{
    return sonx.getPatchesPerRow();
}

bool SonxLibraryController::isAutoSave()
{
    // Reads the flag from a copy of the settings, so no lock is held here while looking at it.
    return sonx.getSettingsCopy().autoSave;
}

void SonxLibraryController::setReselectPending()
{
    sonx.reselectPending = true;
}

bool SonxLibraryController::isEditingPatchModified()
{
    return sonx.isEditingPatchModified();
}

void SonxLibraryController::ResetCurrentPatchToUnedited()
{
    sonx.ResetCurrentPatchToUnedited();
}

void SonxLibraryController::SelectEditingPatch (uint32_t slot)
{
    // A copy: the controller's job never holds a pointer into its list.
    auto list = sonx.getPatchesCopy();
    // A slot past the end is ignored without a message, as in selectPatchOnDevice.
    if (slot < list.size())
        sonx.SelectEditingPatch (&list[slot], false);
}

void SonxLibraryController::selectPatchOnDevice (uint32_t slot)
{
    // The range check and the access use the same copy, so a list replaced in the meantime cannot
    // make the index invalid.
    auto list = sonx.getPatchesCopy();
    if (slot < list.size())
        sonx.selectPatchOnDevice (list[slot]);
}

bool SonxLibraryController::Save (int command, int slot)
{
    // The interface carries the command as a plain int, which keeps Sonx's enum out of it. The
    // cast checks nothing, so callers must pass the value of a Sonx::SaveCommand.
    return sonx.Save (static_cast<Sonx::SaveCommand> (command), slot);
}

std::string SonxLibraryController::getPatchSummary (uint32_t slot)
{
    return sonx.getPatchSummary (slot);
}
