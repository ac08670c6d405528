// Taking the pedal from "ports found" to Connected and back: the handshake, the teardown,
// reading every patch, the song list, the wait for "Respondence" and the server's records of
// the connected pedal.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/Timing.h"
#include "online/ServerConnection.h"

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace CommandCodes;

namespace
{
constexpr uint8_t allUnits = 255;
constexpr uint32_t currentEmulation = 255;

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

CommandRequest requestFor (uint64_t code, std::initializer_list<uint8_t> fixed = {}, uint32_t timeoutMs = 0)
{
    CommandRequest request (code);

    size_t i = 0;
    for (auto byte : fixed)
        if (i < request.fixedBytes.size())
            request.fixedBytes[i++] = byte;

    if (timeoutMs != 0)
        request.timeoutMs = timeoutMs;

    return request;
}

using Clock = std::chrono::steady_clock;

int elapsedMs (Clock::time_point since)
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - since).count();
}
} // namespace

//==============================================================================
void Sonx::connect (Completion completion)
{
    debugLog ("------------ CONNECTING -------------");
    const auto remembered = getState();

    try
    {
        const auto& timing = Timing::get();
        auto run = [this] (CommandRequest request) { return executeCommand (request); };
        auto runChecked = [this] (CommandRequest request) { return executeChecked (request); };

        WorkerSet::pause (timing.connectSettleMs); // a stop request (shutdown) cuts it short

        QorvDevice::connect (completion);

        run (requestFor (identityCode, {0}));

        const auto word = deviceInfo.deviceWord;
        const bool embedded = word == DeviceInfo::embeddedKind;
        const bool interfaceKind = word == DeviceInfo::interfaceKind;

        const auto model = ServerConnection::getInstance().getModelVersion (word);

        if (model.modelVersion.empty())
        {
            debugLog ("The server lists no model 0x%08X: the pedal is let go", (unsigned)word);
            disconnect();

            if (!shuttingDown)
                startTimer (timing.portPollIntervalMs);

            return;
        }

        runChecked (requestFor (enterAsyncModeCode));

        if (versionToNumber (model.modelVersion) > versionToNumber (deviceInfo.firmwareVersion) && model.update)
        {
            updateFirmware();
            return;
        }

        std::future<bool> emulationDownloads;

        if (interfaceKind)
        {
            emulationDownloads = startEmulationDownloads();
            run (requestFor (emulationModelCode));
        }

        runChecked (requestFor (enterSyncModeCode));
        run (requestFor (patchInfoCode));
        loadAllPatches();

        for (auto code :
             {ffsInfoReadCode, ffsGetDescriptorCode, ffsSpaceCode, fxProductInfoCode, supportQmfCode, supportPatchCode})
            run (requestFor (code));

        getFxParamInfo();
        setHardwareUiDisabled (true);

        run (requestFor (fxParamInfoCode, {}, (uint32_t)timing.paramInfoHandshakeTimeoutMs));

        if (!embedded)
            paramInfoValid = true;

        run (requestFor (fxGlobalDataCode));
        run (requestFor (patchGetSelectedCode));

        if (embedded)
        {
            readSongListNames (0, 100);
            run (requestFor (irInfoCode));
        }

        run (requestFor (enableAudioCode));

        if (embedded)
        {
            runChecked (requestFor (exitStartupModeCode));
            run (requestFor (editPatchDumpCode));
            refreshDisplayParams (allUnits, false);
        }

        waitForEffectFetches ("ERROR connecting");

        countFxUsage (true);

        if (interfaceKind)
        {
            // Waited for in slices: a disconnect or the shutdown asks this job to stop and must
            // not wait out the whole bound.
            auto downloadsEnded = [&]
            {
                const auto deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds (timing.emulationDownloadWaitLimitMs);

                while (emulationDownloads.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
                    if (WorkerSet::stopRequested() || std::chrono::steady_clock::now() >= deadline)
                        return false;

                return true;
            };

            if (emulationDownloads.valid() && !downloadsEnded())
            {
                const auto text = WorkerSet::stopRequested()
                                      ? std::string ("ERROR connecting: stopped while the emulation downloads ran")
                                      : "ERROR connecting: the emulation downloads did not end within " +
                                            std::to_string (timing.emulationDownloadWaitLimitMs) + " ms";
                report (text);
                throw std::runtime_error (text);
            }

            if (emulationDownloads.valid())
                emulationDownloads.get(); // an exception of the downloads fails the handshake

            queueCommand (requestFor (emulationModelSubCheckCode));
        }

        // The pictures are made again for the connected pedal's generation (message thread only).
        if (auto* description = getDeviceDescription())
        {
            auto effects = description->effects.copyEffects();
            juce::MessageManager::callAsync (
                [effects]
                {
                    for (auto* effect : effects)
                        effect->image.reset();
                });
        }

        debugLog ("------------ CONNECTED -------------");

        if (completion)
            completion (true);
    }
    catch (const std::exception& e)
    {
        report (std::string ("Connection failed: ") + e.what());
        setState (remembered);

        if (completion)
            completion (false);
    }
}

std::future<bool> Sonx::startEmulationDownloads()
{
    // The identity data and patch sets that an emulation change sends come from this cache. A
    // server connection that was never started (the program starts it before it looks for a
    // pedal) has nothing to download through.
    auto& server = ServerConnection::getInstance();

    if (server.getStatus() != ServerStatus::Unknown)
        return server.DownloadEmulations();

    std::promise<bool> none;
    none.set_value (false);
    return none.get_future();
}

void Sonx::waitForEffectFetches (const std::string& failurePrefix)
{
    // Every download the server connection started ends in fetched or failed; a server that
    // stops answering must still not keep the pedal in Loading for ever.
    const auto& timing = Timing::get();
    const bool embedded = deviceInfo.deviceWord == DeviceInfo::embeddedKind;
    const auto fetchStart = Clock::now();

    for (auto* effect : effectList.copyEffects())
    {
        if (embedded && effect->fetchState.load() == QmfEffect::fetchNotStarted)
            continue;

        while (!effect->isFetchDone())
        {
            if (elapsedMs (fetchStart) >= timing.effectFetchWaitLimitMs)
            {
                const auto text = failurePrefix + ": the download of effect " + effect->fileName +
                                  " did not end within " + std::to_string (timing.effectFetchWaitLimitMs) + " ms";
                report (text);
                throw std::runtime_error (text);
            }

            if (WorkerSet::stopRequested())
                throw std::runtime_error (failurePrefix + ": stopped while effects were downloading");

            WorkerSet::pause (timing.effectFetchWaitStepMs);
        }
    }
}

//==============================================================================
void Sonx::disconnect()
{
    if (getState() == DeviceState::Disconnected)
        return;

    // One disconnection at a time; a second caller waits for the first to end. No lock is held
    // meanwhile: the disconnection waits for the pedal and for the ring to drain.
    {
        std::unique_lock<std::mutex> turn (disconnectTurnLock);
        disconnectTurnFreed.wait (turn, [this] { return !disconnecting; });
        if (getState() == DeviceState::Disconnected)
            return;
        disconnecting = true;
    }
    struct TurnRelease
    {
        Sonx& sonx;
        ~TurnRelease()
        {
            {
                const std::lock_guard<std::mutex> turn (sonx.disconnectTurnLock);
                sonx.disconnecting = false;
            }
            sonx.disconnectTurnFreed.notify_all();
        }
    } release{*this};

    bool portsClosed = false;

    // Only once the ports are closed (the input stopped) can no reply handler be writing into
    // the lists: a handshake or operation still running may have a reply on its way. The
    // controller's jobs are asked to stop and waited for (bounded) before the lists they may
    // still read go; their commands fail now that the ports are closed.
    auto closePorts = [this, &portsClosed]
    {
        getMidiManager().close();
        getCommandManager().cancelCurrentCommand(); // a job waiting for its reply goes on at once
        if (!workers.cancelAndWait (Timing::get().followUpShutdownLimitMs))
            debugLog ("Disconnecting: controller jobs still running: %s",
                      workers.getRunningJobNames().joinIntoString (", ").toRawUTF8());
        {
            const std::lock_guard<std::mutex> guard (disconnectMutex);
            clearConnectionLists();
        }
        QorvDevice::disconnect();
        portsClosed = true;
    };

    try
    {
        // The pedal goes back to its normal mode; one that does not answer only delays the
        // teardown by the time-outs. A failure of the first step skips the second.
        if (getState() == DeviceState::Connected)
        {
            try
            {
                if (!inEditorPage)
                {
                    auto request = requestFor (exitAsyncModeCode);
                    executeChecked (request);
                }

                auto request = requestFor (exitSyncModeCode);
                executeChecked (request);
            }
            catch (const std::exception& e)
            {
                debugLog ("Leaving the pedal's modes failed: %s", e.what());
            }
        }

        if (!waitForEmptyRing())
        {
            report ("ERROR disconnecting: requests still queued after " +
                    std::to_string (Timing::get().ringDrainLimitMs) + " ms are dropped");

            // Close the ports first, so that nothing still queued reaches the pedal (or the next one).
            closePorts();
            failQueuedRequests();
        }

        pause (Timing::get().teardownPauseMs);
    }
    catch (const std::exception& e)
    {
        debugLog ("Error while disconnecting: %s", e.what());
    }

    if (!portsClosed)
    {
        try
        {
            closePorts();
        }
        catch (const std::exception& e)
        {
            debugLog ("Error while disconnecting: %s", e.what());
        }
    }
}

void Sonx::clearConnectionLists()
{
    effectList = QmfEffectList();
    {
        // The editing patch belongs to this pedal: a follow-up still reading it finds none, and
        // the next pedal does not start with this one's selection.
        const std::lock_guard<std::mutex> guard (editingPatchMutex);
        editingPatchIndex = -1;
        uneditedPatch = DevicePatch();
        secondHalfUnreported.clear();
        slotLatestWrite.clear();
        patches.clear();
    }
    {
        const std::lock_guard<std::mutex> guard (identityLock);
        deviceInfo = DeviceInfo();
        publishedDeviceWord = 0;
    }
    setTunerActive (false); // a pedal that comes back starts outside its tuner
}

bool Sonx::waitForEmptyRing()
{
    return getCommandManager().waitUntilQueueEmpty (Timing::get().ringDrainLimitMs);
}

void Sonx::failQueuedRequests()
{
    // Each failed run lets the worker take the next request, which goes nowhere now that the
    // ports are closed, and is failed in turn as soon as it starts.
    if (!getCommandManager().failQueuedRequests (Timing::get().ringDrainLimitMs))
        debugLog ("Disconnecting: requests still queued after %d ms of failing them", Timing::get().ringDrainLimitMs);
}

//==============================================================================
void Sonx::loadAllPatches()
{
    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex); // views copy the list meanwhile
        patches.clear();
    }

    const auto layout = getPatchLayoutCopy();
    const uint32_t perBankMsb = layout.patchesPerBank;
    const uint32_t perBank = layout.patchesPerRow;

    if (perBankMsb == 0 || perBank == 0)
        return;

    for (uint32_t p = 0; p < layout.patchCount; ++p)
        loadPatch (p);
}

void Sonx::loadPatch (uint32_t number)
{
    const auto layout = getPatchLayoutCopy();
    const uint32_t perBankMsb = layout.patchesPerBank;
    const uint32_t perBank = layout.patchesPerRow;

    if (perBankMsb == 0 || perBank == 0)
        return;

    const uint32_t msb = number / perBankMsb;
    const uint32_t rest = number % perBankMsb;
    const uint32_t lsb = rest / perBank;
    const uint32_t program = rest % perBank;

    auto request = requestFor (patchLoadCode, {(uint8_t)(msb & 0x7F), (uint8_t)((msb >> 7) & 0x7F),
                                               (uint8_t)(lsb & 0x7F), (uint8_t)((lsb >> 7) & 0x7F),
                                               (uint8_t)(program & 0x7F), (uint8_t)((program >> 7) & 0x7F)});
    executeCommand (request);
}

void Sonx::readSongListNames (uint32_t first, uint32_t count)
{
    auto request = requestFor (songListNameCode, {(uint8_t)(first & 0x7F), (uint8_t)((first >> 7) & 0x7F),
                                                  (uint8_t)(count & 0x7F), (uint8_t)((count >> 7) & 0x7F)});
    executeCommand (request);
}

void Sonx::checkCommandResult (const std::string& message, int milliseconds)
{
    if (auto* event = respondenceEvent.load())
        if (!event->wait (milliseconds))
            return;

    report (message);
    throw std::runtime_error (message);
}

//==============================================================================
ServerModelRecord* Sonx::getDeviceDescription()
{
    // The published copy: views ask from the message thread while a reply handler may be
    // writing deviceInfo.
    const auto word = publishedDeviceWord.load();

    if (word == 0)
        return nullptr;

    auto& server = ServerConnection::getInstance();

    if (const auto emulated = getEmulationModel (currentEmulation))
        return server.findModelByName (emulated->modelName);

    return server.findModel (word);
}

std::string Sonx::getDeviceName()
{
    if (auto* description = getDeviceDescription())
        return description->modelName;

    return "---";
}

std::optional<EmulationModelRecord> Sonx::getEmulationModel (uint32_t modelId)
{
    if (publishedDeviceWord.load() != DeviceInfo::interfaceKind)
        return std::nullopt;

    if (modelId == currentEmulation)
        modelId = emulatedModel.load();

    for (const auto& record : ServerConnection::getInstance().getEmulationModels())
        if (record.modelId == modelId)
            return record;

    return std::nullopt;
}
