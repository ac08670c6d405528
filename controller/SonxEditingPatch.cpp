// The editing patch: access, the unedited copy, the display-text refresh and the mapping
// between the pedal's units and the patch's effect records.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <thread>

using namespace CommandCodes;

namespace
{
constexpr uint8_t allUnits = 255;
} // namespace

DevicePatch* Sonx::getEditingPatch()
{
    const auto index = editingPatchIndex.load();

    if (index < 0 || static_cast<size_t> (index) >= patches.size())
        return nullptr;

    return &patches[static_cast<size_t> (index)];
}

void Sonx::storeUneditedPatch()
{
    const std::lock_guard<std::mutex> guard (editingPatchMutex);

    if (auto* patch = getEditingPatch())
    {
        uneditedPatch = *patch;
        secondHalfUnreported.assign (patch->effectIds.size(), false);

        for (size_t unit = 0; unit < patch->effectIds.size(); ++unit)
            secondHalfUnreported[unit] = patch->effectIds[unit] == 1;
    }
}

void Sonx::takeSecondHalfReport (DevicePatch& editing, size_t unit, size_t effect, bool on)
{
    editing.unitParams[effect].secondOn = on;

    if (unit >= secondHalfUnreported.size() || !secondHalfUnreported[unit])
        return;

    secondHalfUnreported[unit] = false;

    if (uneditedPatch.number == editing.number && effect < uneditedPatch.unitParams.size())
        uneditedPatch.unitParams[effect].secondOn = on;
}

void Sonx::secondHalfSwitched (size_t unit)
{
    if (unit < secondHalfUnreported.size())
        secondHalfUnreported[unit] = false;
}

void Sonx::endPatchWrite (uint64_t writeNumber)
{
    if (writeNumber == 0)
        return;

    const std::lock_guard<std::mutex> guard (editingPatchMutex);

    for (auto it = slotLatestWrite.begin(); it != slotLatestWrite.end();)
        it = it->second == writeNumber ? slotLatestWrite.erase (it) : std::next (it);
}

void Sonx::ResetCurrentPatchToUnedited()
{
    const std::lock_guard<std::mutex> guard (editingPatchMutex);

    // Only a copy of this very slot goes back: one taken of another slot (the selection moved
    // on meanwhile) or none at all (after a reconnection) would overwrite the patch.
    if (auto* patch = getEditingPatch())
        if (uneditedPatch.rawBlock != nullptr && uneditedPatch.number == patch->number)
            *patch = uneditedPatch;

    // The listeners run on other threads, after the lock is gone: they get a copy of their own,
    // never the member that the next selection rewrites.
    auto copy = std::make_shared<DevicePatch> (uneditedPatch);
    call ([copy] (SonorixDeviceDelegate*& listener) { listener->patchResetToUnedited (*copy); });
}

void Sonx::refreshDisplayParams (uint8_t unit, bool asynchronous)
{
    if (getState() != DeviceState::Connected)
        return;

    if (asynchronous)
    {
        startJob ("display refresh",
                  [this, unit]
                  {
                      try
                      {
                          refreshDisplayParams (unit, false);
                      }
                      catch (...)
                      {
                          debugLog ("Error refreshing the display texts of unit %d", (int)unit);
                      }
                  });
        return;
    }

    // One refresh runs at a time, without a lock held across its round trips: a request that
    // finds one running is left to it (units from the lowest asked for on, or all) and returns.
    {
        const std::lock_guard<std::mutex> guard (displayRefreshMutex);
        if (displayRefreshRunning)
        {
            if (displayRefreshPending < 0 || unit == allUnits || displayRefreshPending == allUnits)
                displayRefreshPending = displayRefreshPending < 0 ? unit : allUnits;
            else
                displayRefreshPending = std::min<int> (displayRefreshPending, unit);
            return;
        }
        displayRefreshRunning = true;
    }

    for (;;)
    {
        try
        {
            runDisplayRefresh (unit);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard (displayRefreshMutex);
            displayRefreshRunning = false;
            displayRefreshPending = -1;
            throw;
        }

        const std::lock_guard<std::mutex> guard (displayRefreshMutex);
        if (displayRefreshPending < 0)
        {
            displayRefreshRunning = false;
            return;
        }
        unit = static_cast<uint8_t> (displayRefreshPending);
        displayRefreshPending = -1;
    }
}

void Sonx::runDisplayRefresh (uint8_t unit)
{
    if (unit == allUnits)
    {
        const std::lock_guard<std::mutex> guard (displayParamsLock);
        displayParams.clear();
    }

    int count = -1;

    {
        const std::lock_guard<std::mutex> patchGuard (editingPatchMutex); // replies rewrite the patch

        if (auto* patch = getEditingPatch())
            count = static_cast<int> (std::min<uint32_t> (patch->unitCount, allUnits));
    }

    if (count < 0)
    {
        if (getState() != DeviceState::Connected)
            return;

        count = deviceInfo.deviceWord == DeviceInfo::embeddedKind ? 11 : 9;
    }

    const int first = unit == allUnits ? 0 : unit;
    const bool oneUnit = unit != allUnits;

    // A single unit refreshes that unit and every unit after it.
    for (int n = first; n < count; ++n)
    {
        CommandRequest request;
        request.prepare = [oneUnit] (Command& run) { run.batch = oneUnit; };
        request.id = displayParamCode;
        request.fixedBytes[0] = 0;
        request.fixedBytes[1] = static_cast<uint8_t> (n);
        request.fixedBytes[2] = static_cast<uint8_t> (n);
        request.fixedBytes[3] = 0;
        request.noCoalesce = true;

        try
        {
            executeCommand (request);
        }
        catch (const std::exception&)
        {
            break; // the texts of the later units stay as they were
        }
    }
}

uint8_t Sonx::unitToEffectIndex (uint8_t unit)
{
    auto* patch = getEditingPatch();

    if (patch == nullptr || unit == 0)
        return unit;

    const auto& records = patch->unitParams;
    const auto walked = std::min<size_t> (unit, records.size());
    uint32_t position = 0;

    for (size_t i = 0; i < walked; ++i)
    {
        const uint32_t wide = records[i].doubleWidth ? 1 : 0;

        if (position == unit || position + wide == unit)
            return static_cast<uint8_t> (i);

        position += wide + 1;
    }

    return unit;
}

uint8_t Sonx::effectToUnitIndex (uint8_t effect, bool embeddedRule)
{
    auto* patch = getEditingPatch();

    if (patch == nullptr)
        return effect;

    const auto& records = patch->unitParams;
    const auto counted = std::min<size_t> (effect, records.size());
    const bool embedded = embeddedRule && deviceInfo.deviceWord == DeviceInfo::embeddedKind;
    uint32_t unit = 0;

    for (size_t i = 0; i < counted; ++i)
    {
        const uint32_t wide = records[i].doubleWidth ? 1 : 0;

        // On the embedded kind a category-4 effect takes one place fewer.
        if (embedded && (records[i].effectId >> 24) == 4)
            unit += wide + 1 - 2;
        else
            unit += wide + 1;
    }

    return static_cast<uint8_t> (unit);
}
