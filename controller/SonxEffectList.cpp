// The pedal's effect list: reading, reconciling and rewriting it.
#include "controller/CommandCodes.h"
#include "controller/EffectListEditor.h"
#include "controller/EffectListEntry.h"
#include "controller/Sonx.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/DevicePatch.h"
#include "device/FsRespondence.h"
#include "device/MessageTemplates.h"
#include "device/Timing.h"
#include "online/ServerConnection.h"
#include "online/ServerPaths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace CommandCodes;

namespace
{
constexpr const char* effectListName = "FLST_SEQ.QT2";
constexpr int32_t notFoundStatus = -6;

/** The file-system status that answered the command last; 0 when its last answer is no status. */
int32_t lastFsStatus (const CommandResult& command)
{
    if (command.responses.empty() || command.responseCursor == 0)
        return 0;

    const auto& answer = command.responses[std::min<size_t> (command.responseCursor, command.responses.size()) - 1];

    if (answer != MessageTemplates::get (MessageTemplates::fsResult))
        return 0;

    return FsRespondence (answer).code();
}

/** The pauses between uploads; a stop request of the calling job cuts them short. */
void pause (int ms)
{
    WorkerSet::pause (ms);
}

/** Where a module read back from the pedal is kept: the server connection's local module
    file of its base name and version. The name comes from the pedal, so only its plain file
    name is used; empty when nothing plain remains. */
std::string localModulePath (const QmfEffect& effect)
{
    const auto base = ServerPaths::plainFileName (QmfEffect::getBaseName (effect.fileName, {}));
    return base.empty() ? std::string() : ServerConnection::getEffectFilePath (base, effect.version);
}

/** Writes the bytes to the file at path, replacing what was there; false when it cannot. */
bool storeModuleFile (const std::string& path, const juce::MemoryBlock& data)
{
    if (path.empty())
        return false;

    const juce::File file (juce::String::fromUTF8 (path.c_str()));
    file.getParentDirectory().createDirectory();

    // Later fetches take the file at this path as a whole module: only a whole one replaces it.
    return replaceFileWith (file, [&data] (juce::FileOutputStream& out)
                            { return out.write (data.getData(), data.getSize()); });
}

/** Removes the descriptor from the list (the lists have no removal of their own). */
void removeFromList (QmfEffectList& list, QmfEffect* effect)
{
    QmfEffectList without;
    without.effects = list.copyEffects();
    without.effects.erase (std::remove (without.effects.begin(), without.effects.end(), effect), without.effects.end());
    list = without;
}

/** Appends the descriptor to the list unless the list holds one with its id. */
void appendUnlessListed (QmfEffectList& list, QmfEffect* effect)
{
    if (list.getById (effect->id) != nullptr)
        return;

    QmfEffectList with;
    with.effects = list.copyEffects();
    with.effects.push_back (effect);
    list = with;
}

std::string iconFileName (const QmfEffect& effect)
{
    const auto& name = effect.fileName;
    const auto dot = name.rfind ('.');
    return (dot == std::string::npos ? name : name.substr (0, dot)) + ".svg";
}
} // namespace

std::atomic<bool> Sonx::effectWriteBusy{false};

namespace
{
std::mutex& effectWriteTurnLock()
{
    static std::mutex lock;
    return lock;
}

std::condition_variable& effectWriteTurnFreed()
{
    static std::condition_variable freed;
    return freed;
}
} // namespace

void Sonx::takeEffectWriteTurn()
{
    std::unique_lock<std::mutex> guard (effectWriteTurnLock());
    effectWriteTurnFreed().wait (guard, [] { return !effectWriteBusy.load(); });
    effectWriteBusy = true;
}

void Sonx::releaseEffectWriteTurn()
{
    {
        const std::lock_guard<std::mutex> guard (effectWriteTurnLock());
        effectWriteBusy = false;
    }
    effectWriteTurnFreed().notify_all();
}

void Sonx::effectWriteEnded()
{
    {
        const std::lock_guard<std::mutex> guard (effectWritesLock);
        --pendingEffectWrites;
    }
    effectWritesEnded.notify_all();
}

//==============================================================================
void Sonx::getFxParamInfo()
{
    settings.allEffectsResolved = true;
    setHardwareUiDisabled (true);

    juce::MemoryBlock data;
    fileFoundMissing = false;

    try
    {
        data = findAndReadDeviceFile (effectListName, (uint32_t)Timing::get().effectListReadTimeoutMs)->args.data;
    }
    catch (const std::exception&)
    {
        // A pedal without a list holds no effects the program can know of: it is read as an
        // empty list, which the next installation writes anew.
        if (!fileFoundMissing)
            throw;

        report (std::string ("ERROR: the pedal holds no effect list (") + effectListName + ")");
    }

    const auto entries = parseEffectListBlock (data);
    effectListFile = juce::MemoryBlock (data); // (copy-assigning an empty block hands memcpy a null pointer)

    struct Candidate
    {
        QmfEffect* effect;
        std::string oldVersion;
    };

    std::vector<Candidate> candidates;

    for (const auto& entry : entries)
    {
        const auto versionText = entry.getVersionText();
        const auto version = versionToNumber (juce::String (versionText));
        auto* effect = effectList.findById (entry.id, version);

        if (effect != nullptr)
        {
            effect->version = version;
            const std::lock_guard<std::mutex> standing (effectStandingLock);
            effect->versionText = versionText;
        }
        else if ((effect = effectList.findById (entry.id, 0)) != nullptr)
        {
            if (entry.active != 0 && effect->version > version &&
                isEffectCompatible (supportInfoOf (*effect), settings.qmfSupport))
                candidates.push_back ({effect, versionText});
        }
        else
        {
            // Known to nobody but the pedal: read its module back and keep it locally.
            effect = effectList.findOrCreate (entry.getFileName(), version);
            bool stored = false;

            if (const auto module = readDeviceFile (effect))
            {
                const auto path = localModulePath (*effect);

                if (storeModuleFile (path, module->args.data))
                {
                    effect->filePath = path;
                    stored = true;
                }
            }

            if (!stored)
            {
                settings.allEffectsResolved = false;
                removeFromList (effectList, effect);
                continue;
            }
        }

        const std::lock_guard<std::mutex> standing (effectStandingLock);
        effect->favorite = entry.favorite != 0;
        effect->status = entry.active != 0 ? QmfEffect::statusOnDevice : QmfEffect::statusDeleted;
    }

    if (candidates.empty())
        return;

    const auto previous = getState();
    setState (DeviceState::UpgradingFx);

    std::vector<QmfEffect*> upgrades;

    for (const auto& c : candidates)
        upgrades.push_back (c.effect);

    // Only the effects whose new module reached the pedal are reported.
    const auto written = writeEffects (upgrades, FxCmd::Upgrade);
    std::vector<EffectUpdateInfo> updates;

    for (const auto& c : candidates)
        if (std::find (written.begin(), written.end(), c.effect) != written.end())
            updates.push_back ({c.effect->getName (true), c.oldVersion, c.effect->versionText});

    call ([updates] (SonorixDeviceDelegate*& listener) { listener->effectsUpdated (updates); });
    setState (previous);
}

//==============================================================================
int Sonx::writeQmfList (std::vector<QmfEffect*> effects, FxCmd cmd, bool now)
{
    if (now)
        return (int)writeEffects (effects, cmd).size();

    {
        const std::lock_guard<std::mutex> guard (effectWritesLock);
        ++pendingEffectWrites;
    }

    const bool started = startJob ("effect-list write",
                                   [this, copy = std::move (effects), cmd]
                                   {
                                       takeEffectWriteTurn();
                                       try
                                       {
                                           writeQmfList (copy, cmd, true);
                                       }
                                       catch (...)
                                       {
                                           releaseEffectWriteTurn();
                                           effectWriteEnded();
                                           throw;
                                       }
                                       releaseEffectWriteTurn();
                                       effectWriteEnded();
                                   });
    if (!started)
    {
        effectWriteEnded();
        debugLog ("Unable to write QMF list: no worker");
    }

    return 0;
}

std::vector<QmfEffect*> Sonx::writeEffects (const std::vector<QmfEffect*>& effects, FxCmd cmd)
{
    std::vector<QmfEffect*> written;

    try
    {
        for (auto* effect : effects)
        {
            if (effect == nullptr)
                continue;

            if (cmd == FxCmd::Load)
            {
                const auto* listed = effectList.getById (effect->id);

                if (listed != nullptr && listed->status == QmfEffect::statusOnDevice)
                    continue;
            }

            if (writeEffectChange (effect, cmd))
                written.push_back (effect);
        }
    }
    catch (const std::exception& e)
    {
        debugLog ("Unable to write QMF list");
        report (e.what());
    }

    try
    {
        CommandRequest flush;
        flush.id = flushCode;
        executeCommand (flush);

        CommandRequest space;
        space.id = ffsSpaceCode;
        executeCommand (space);
    }
    catch (const std::exception& e)
    {
        debugLog ("%s", e.what());
    }

    // Also after a failure: the views show what the pedal holds, marks taken back included.
    try
    {
        if (getState() != DeviceState::Unloading)
        {
            countFxUsage (false);
            call ([] (SonorixDeviceDelegate*& listener) { listener->effectListChanged(); });
        }
    }
    catch (const std::exception& e)
    {
        debugLog ("%s", e.what());
    }

    return written;
}

void Sonx::writeQmf (QmfEffect* effect, FxCmd cmd)
{
    writeEffectChange (effect, cmd);
}

bool Sonx::writeEffectChange (QmfEffect* effect, FxCmd cmd)
{
    if (effect == nullptr || !isEffectCompatible (supportInfoOf (*effect), settings.qmfSupport))
        return false;

    EffectListEditor list (effectListFile);
    const auto sizeBefore = effectListFile.getSize();
    const bool wasDeleted = effect->status == QmfEffect::statusDeleted;
    const bool takeFirst = cmd == FxCmd::Load && !wasDeleted;
    const uint32_t category = effect->id >> 24;
    const bool byCategory = cmd == FxCmd::Load || cmd == FxCmd::Upgrade;

    auto target = takeFirst
                      ? list.findFirstEntry (category)
                      : list.findEntry (effect->id, byCategory ? std::optional<uint32_t> (category) : std::nullopt);
    bool newBlock = false;

    if (!target)
    {
        if (cmd != FxCmd::Load)
            return false;

        target = list.appendBlock (effect->id);

        if (!target)
            return false;

        newBlock = true;
    }

    auto entry = list.entryAt (*target);

    // What the pedal's list holds now: a favourite mark that does not reach the pedal goes back.
    const juce::MemoryBlock listBefore (effectListFile);
    const bool confirmedFavourite = entry.favorite != 0;
    const auto statusBefore = effect->status;
    const bool listedBefore = effectList.getById (effect->id) != nullptr;

    if (cmd == FxCmd::Modify)
    {
        entry.favorite = effect->favorite ? 1 : 0;
        list.setEntry (*target, entry);
        debugLog ("Modifying effect %s", entry.getFileName().c_str());
    }
    else if (cmd == FxCmd::Delete)
    {
        entry.active = 0;
        list.setEntry (*target, entry);

        CommandRequest unlink;
        unlink.id = unlinkCode;
        unlink.text = entry.getFileName();
        const auto status = lastFsStatus (*executeCommand (unlink));

        // A module the pedal kept stays listed; one it does not hold at all is gone anyway.
        if (status != 0 && status != notFoundStatus)
        {
            effectListFile = listBefore;
            report ("ERROR removing " + entry.getFileName() + " : status " + std::to_string (status));
            return false;
        }

        const std::lock_guard<std::mutex> standing (effectStandingLock);
        effect->status = QmfEffect::statusDeleted;
    }
    else
    {
        const bool replace = newBlock || entry.isPlaceholder() || cmd == FxCmd::Upgrade;
        bool restore = false;
        auto position = *target;
        auto reserved = entry.reserved;

        if (!replace)
        {
            if (!takeFirst && entry.active == 0)
            {
                restore = true;
            }
            else
            {
                const auto insertion = list.findInsertion (*target, effect->id);

                if (insertion.alreadyListed)
                    return false;

                position = insertion.position;
                reserved = insertion.reserved;
            }
        }

        debugLog ("Adding effect %s (replace: %d, restore: %d) favorite: %d", effect->getName (true).c_str(),
                  replace ? 1 : 0, restore ? 1 : 0, effect->favorite ? 1 : 0);

        // A block made for this effect goes again when the effect does not reach the pedal,
        // so the list never names a module the pedal lacks.
        auto dropNewBlock = [&]
        {
            if (newBlock)
                list.removeBytes (*target - (22 + 4 + 22), EffectListEditor::newBlockSize);
        };

        const auto& pause100 = Timing::get().effectUploadPauseMs;

        if (highestSetBit (settings.qmfSupport.generationMask) >= 2 && !effect->svgPath.empty())
        {
            pause (pause100);
            bool iconSent = false;

            try
            {
                iconSent = uploadFile (iconFileName (*effect), effect->svgPath);
            }
            catch (...)
            {
                dropNewBlock();
                throw;
            }

            if (!iconSent)
            {
                dropNewBlock();
                return false;
            }
        }

        pause (pause100);
        bool moduleSent = false;

        // An upgrade removes the old module before it sends the new one: when the new one
        // does not arrive, the entry is marked deleted and the list goes back to the pedal.
        auto moduleLost = [&]
        {
            dropNewBlock();

            if (cmd == FxCmd::Upgrade && entry.active != 0)
            {
                entry.active = 0;
                list.setEntry (*target, entry);
                {
                    const std::lock_guard<std::mutex> standing (effectStandingLock);
                    effect->status = QmfEffect::statusDeleted;
                }
                pause (pause100);
                writeEffectListToPedal();
            }
        };

        try
        {
            moduleSent = uploadFile (effect->getQm2FileName(), effect->filePath);
        }
        catch (...)
        {
            try
            {
                moduleLost();
            }
            catch (const std::exception& e)
            {
                debugLog ("Unable to write %s: %s", effectListName, e.what());
            }

            throw;
        }

        if (!moduleSent)
        {
            moduleLost();
            return false;
        }

        {
            const std::lock_guard<std::mutex> standing (effectStandingLock);
            effect->status = QmfEffect::statusOnDevice;
        }

        if (restore)
        {
            entry.active = 1;
            list.setEntry (*target, entry);
        }
        else
        {
            const auto added = EffectListEntry::make (effect->getQm2FileName(), effect->versionText, effect->favorite,
                                                      effect->id, replace ? entry.reserved : reserved);

            if (replace)
                list.replaceEntry (*target, added);
            else
                list.insertEntry (position, added);
        }

        appendUnlessListed (effectList, effect);
    }

    if (effectListFile.getSize() < sizeBefore)
    {
        debugLog ("Warning! Attempting to write qmf list smaller than on device. This is possibly invalid!");
        return true;
    }

    pause (Timing::get().effectUploadPauseMs);

    try
    {
        writeEffectListToPedal();
    }
    catch (const std::exception&)
    {
        if (cmd == FxCmd::Modify)
        {
            const std::lock_guard<std::mutex> standing (effectStandingLock);
            effect->favorite = confirmedFavourite;
            effectListFile = listBefore;
        }
        else if (cmd == FxCmd::Load)
        {
            // The pedal's list does not name the module: it does not count as installed.
            {
                const std::lock_guard<std::mutex> standing (effectStandingLock);
                effect->status = statusBefore;
            }
            effectListFile = listBefore;

            if (!listedBefore)
                removeFromList (effectList, effect);
        }

        throw;
    }

    return true;
}

void Sonx::writeEffectListToPedal()
{
    // These bytes stay here until the pedal has confirmed the new file. The old list is not
    // removed first: the pedal keeps it until the new one is closed whole, so a write cut short
    // (a late answer, the ports vanishing) never leaves the pedal without a list.
    juce::MemoryBlock bytes (effectListFile);
    std::string failure;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            const auto command = writeDeviceFile (effectListName, false, false, &bytes, 0);

            if (!command->args.flag)
                return;

            failure = "out of space";
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }

        debugLog ("Error: unable to write [%s]: %s", effectListName, failure.c_str());
    }

    throw std::runtime_error (std::string ("ERROR writing ") + effectListName + " : " + failure);
}

//==============================================================================
void Sonx::setHardwareUiDisabled (bool disable)
{
    if (deviceInfo.deviceWord != DeviceInfo::embeddedKind)
        return;

    debugLog ("%s HW UI", disable ? "Disabling" : "Enabling");

    try
    {
        CommandRequest request;
        request.id = disable ? disableUiCode : enableUiCode;
        executeChecked (request);
    }
    catch (...)
    {
    }
}
