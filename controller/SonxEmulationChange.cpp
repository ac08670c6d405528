// Switching the emulated model of an interface-kind pedal: the patches and favourites of the
// model left are backed up, the new model's identity data goes to the pedal as "MODEL.QSP",
// and once the pedal has taken it on, that model's patches (its earlier backup or its factory
// set) and favourites are written back.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/PatchCodec.h"
#include "device/Timing.h"
#include "online/Cache.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace CommandCodes;

namespace
{
constexpr uint32_t currentEmulation = 255;
constexpr const char* identityFileName = "MODEL.QSP";
constexpr const char* patchBackupPrefix = "_Emulation_Backup_";
constexpr const char* favouriteBackupPrefix = "_Metadata_Backup_";
constexpr size_t favouriteEntrySize = 8;

/** Whether the byte may stand in a local file name on every system the program runs on. */
bool plainFileNameByte (unsigned char c)
{
    return c >= 0x20 && c != 0x7F && std::strchr ("/\\:*?\"<>|", c) == nullptr;
}

/** The local file name of a backup: the prefix and the model name, with every byte that cannot
    stand in a file name (path separators, drive colons, wildcards, control characters) replaced
    by "_". A model name that is already plain stays byte-identical, so that the backups
    written for it earlier are found. */
std::string backupFileName (const char* prefix, const std::string& modelName)
{
    std::string name (prefix);

    for (const auto c : modelName)
        name.push_back (plainFileNameByte (static_cast<unsigned char> (c)) ? c : '_');

    return name;
}

/** Saves the block and reads it back: a backup that did not reach the disk must not let the
    change go on to replace the pedal's patches. Nothing is saved for an empty block, which
    leaves an earlier backup as it was. */
void saveBackup (Sonx& sonx, const std::string& name, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return;

    Cache::Save (name, data, Cache::PatchBackup);

    juce::MemoryBlock stored;

    if (!Cache::Load (name, stored, Cache::PatchBackup) || stored != data)
    {
        const auto text = "ERROR saving the emulation backup " + name;
        sonx.report (text);
        throw std::runtime_error (text);
    }
}

void appendUInt32LE (juce::MemoryBlock& out, uint32_t value)
{
    uint8_t bytes[4];
    writeUInt32 (value, bytes);
    out.append (bytes, sizeof (bytes));
}

[[noreturn]] void fail (Sonx& sonx, const std::string& text)
{
    sonx.report (text);
    throw std::runtime_error (text);
}
} // namespace

//==============================================================================
void Sonx::changeEmulation (uint32_t model, bool backup)
{
    if (!startJob ("emulation change", [this, model, backup] { runEmulationChange (model, backup); }))
        debugLog ("Unable to start the emulation change");
}

void Sonx::runEmulationChange (uint32_t model, bool backup)
{
    const auto from = getEmulationModel (currentEmulation);
    const auto to = getEmulationModel (model);

    if (!from || !to)
    {
        debugLog ("ERROR: emulation not found!");
        return;
    }

    auto run = [this] (uint64_t code)
    {
        CommandRequest request (code);
        return executeCommand (request);
    };

    try
    {
        setState (DeviceState::Unloading);
        debugLog ("Changing emulation from %s to %s", from->modelName.c_str(), to->modelName.c_str());

        {
            std::unique_lock<std::mutex> guard (effectWritesLock);
            effectWritesEnded.wait (guard, [this] { return pendingEffectWrites.load() == 0; });
        }

        {
            const std::lock_guard<std::mutex> guard (disconnectMutex);

            if (backup)
            {
                const auto leftName = getDeviceName();
                const size_t blockSize = getPatchLayoutCopy().blockSize;
                juce::MemoryBlock patchData;

                for (auto& patch : patches)
                {
                    if (blockSize == 0)
                        break;

                    patch.storeNameAndComment();
                    juce::MemoryBlock block (blockSize, true);

                    if (patch.rawBlock != nullptr && !patch.rawBlock->isEmpty())
                        block.copyFrom (patch.rawBlock->getData(), 0, std::min (blockSize, patch.rawBlock->getSize()));

                    patchData.append (block.getData(), block.getSize());
                }

                saveBackup (*this, backupFileName (patchBackupPrefix, leftName), patchData);

                juce::MemoryBlock favourites;

                for (auto* effect : effectList.copyEffects())
                {
                    appendUInt32LE (favourites, effect->id);
                    appendUInt32LE (favourites, effect->favorite ? 1u : 0u);
                }

                saveBackup (*this, backupFileName (favouriteBackupPrefix, leftName), favourites);
            }

            patches.clear();

            for (auto* effect : effectList.copyEffects())
                if (effect->status == QmfEffect::statusDeleted)
                {
                    const std::lock_guard<std::mutex> standing (effectStandingLock);
                    effect->status = QmfEffect::statusNew;
                }

            effectList = QmfEffectList();
        }

        setState (DeviceState::Loading);
        run (emulationModelSubReadyCode);
        run (disableAudioCode);

        const auto identityName = getFileNameFromPath (to->identityInfo);
        juce::MemoryBlock identity;

        if (!Cache::Load (identityName, identity, Cache::AppData))
            fail (*this, "ERROR loading identity data! From: " + identityName);

        writeDeviceFile (identityFileName, true, false, &identity);

        // No listener hears of the pedal taking on the model until its patches are queued.
        enabled.exchange (false);
        executeAndAwaitRespondence (CommandRequest (emulationModelSendCode), "Emulation Model Send timed out!");

        const auto backupName = backupFileName (patchBackupPrefix, to->modelName);
        const auto factoryName = getFileNameFromPath (to->allPatch);
        std::string patchFile = backupName;
        auto patchFileType = Cache::PatchBackup;

        if (!Cache::Exists (backupName, Cache::PatchBackup))
        {
            if (Cache::Exists (backupName, Cache::AppData3))
            {
                patchFileType = Cache::AppData3;
            }
            else if (Cache::Exists (factoryName, Cache::AppData))
            {
                patchFile = factoryName;
                patchFileType = Cache::AppData;
            }
            else
            {
                fail (*this, "ERROR getting initial patches file: " + factoryName);
            }
        }

        for (auto code : {patchInfoCode, supportQmfCode, supportPatchCode})
            run (code);

        juce::MemoryBlock patchData;

        if (!Cache::Load (patchFile, patchData, patchFileType))
            fail (*this, "ERROR loading patch file as data!");

        const size_t blockSize = getPatchLayoutCopy().blockSize;

        if (!patchData.isEmpty() && blockSize != 0)
        {
            const auto size = patchData.getSize();
            std::vector<DevicePatch> restored;

            for (size_t offset = 0; offset < size; offset += blockSize)
            {
                // A last, shorter block is zero-extended.
                juce::MemoryBlock block (blockSize, true);
                block.copyFrom (static_cast<const char*> (patchData.getData()) + offset, 0,
                                std::min (blockSize, size - offset));

                DevicePatch patch;

                if (!parsePatchBlock (block, patch))
                {
                    debugLog ("ERROR parsing patch data %d (out of %d)", (int)(offset / blockSize),
                              (int)(size / blockSize));
                    continue;
                }

                patch.number = (uint32_t)restored.size();
                restored.push_back (std::move (patch));
            }

            {
                const std::lock_guard<std::mutex> guard (disconnectMutex);
                patches = std::move (restored);
            }

            // The unedited copy still holds the patch of the model left; the pedal's selection
            // below would otherwise put it back over the restored one.
            storeUneditedPatch();
        }

        writeRestoredPatches();
        enabled.exchange (true);

        for (auto code : {fxParamInfoCode, fxProductInfoCode, fxGlobalDataCode, enableAudioCode, resetMachineCode,
                          emulationModelCode})
            run (code);

        getFxParamInfo();
        countFxUsage (false);

        std::vector<QmfEffect*> changed;
        juce::MemoryBlock favourites;

        if (Cache::Load (backupFileName (favouriteBackupPrefix, to->modelName), favourites, Cache::PatchBackup))
        {
            const auto* bytes = static_cast<const uint8_t*> (favourites.getData());

            // Whole entries only; effects the pedal no longer lists are passed over.
            for (size_t at = 0; at + favouriteEntrySize <= favourites.getSize(); at += favouriteEntrySize)
            {
                const auto id = readUInt32 (bytes + at);
                const bool favourite = readUInt32 (bytes + at + 4) != 0;
                auto* effect = effectList.getById (id);

                if (effect != nullptr && effect->favorite != favourite)
                {
                    {
                        const std::lock_guard<std::mutex> standing (effectStandingLock);
                        effect->favorite = favourite;
                    }
                    changed.push_back (effect);
                }
            }
        }

        setState (DeviceState::Connected);
        run (patchGetSelectedCode);

        if (!changed.empty())
            writeQmfList (changed, FxCmd::Modify, false);
    }
    catch (const std::exception& e)
    {
        debugLog ("The emulation change failed: %s", e.what());

        // On the error list, not only in the log (once: the failed step may have said it).
        if (lastError() != e.what())
            report (e.what());

        enabled.exchange (true);
        setState (DeviceState::Error);
    }
}

void Sonx::writeRestoredPatches()
{
    const auto count = patches.size();

    for (size_t i = 0; i < count; ++i)
    {
        auto patch = patches[i];

        // A patch the pedal cannot hold is left out; that is no failure of the restore.
        if (!isPatchSupported (patch))
        {
            debugLog ("Restoring patch %d skipped: the pedal cannot hold it", (int)i);
            continue;
        }

        if (!WritePatch (&patch, false, false, 0, true))
            fail (*this, "ERROR restoring patch " + std::to_string (i) + " (" + patch.name + ")");
    }

    // Writes queued by the editor page's route must be through before the commands that follow,
    // which would otherwise time out behind them.
    if (!waitForEmptyRing())
        fail (*this, "ERROR restoring patches: writes still queued after " +
                         std::to_string (Timing::get().ringDrainLimitMs) + " ms");
}
