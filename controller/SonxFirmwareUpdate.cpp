// The firmware update that the handshake hands over to when the server offers a newer firmware:
// the model's archive is downloaded and checked, its one file is written into the pedal, and the
// progress goes to the listeners in order. Afterwards the port poll waits for the pedal to
// restart (its ports vanish and come back) before it connects it again.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"
#include "device/Timing.h"
#include "online/Cache.h"
#include "online/ServerConnection.h"
#include "online/ServerPaths.h"

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace CommandCodes;

namespace
{
enum FirmwareStatus : int
{
    started = 0,
    writing = 1,
    finished = 2,
    failed = 3
};

[[noreturn]] void fail (Sonx& sonx, const std::string& text)
{
    sonx.report (text);
    throw std::runtime_error (text);
}
} // namespace

//==============================================================================
void Sonx::updateFirmware()
{
    const auto word = deviceInfo.deviceWord;
    auto& server = ServerConnection::getInstance();
    const auto version = server.getModelVersion (word);

    // The firmware is the pedal's own, so its model is the one of the device word: an
    // interface-kind pedal is not updated with the firmware of a model it emulates.
    const auto* description = server.findModel (word);

    if (description == nullptr || version.modelVersion.empty())
    {
        // Nothing to update against. The pedal is let go as one that the server does not list,
        // so that it is not left in Loading with the poll stopped.
        debugLog ("No firmware update for model 0x%08X: the server lists no such model", (unsigned)word);
        disconnect();

        if (!shuttingDown)
            startTimer (Timing::get().portPollIntervalMs);

        return;
    }

    const auto modelName = description->modelName;
    setState (DeviceState::UpdatingFirmware);
    announceFirmwareProgress (started, 0.0f);

    // The effect downloads end as the handshake waits for them; past the bound the handshake fails.
    const auto& timing = Timing::get();
    waitForEffectFetches ("ERROR updating firmware");

    bool sent = false;

    try
    {
        sent = transferFirmware (modelName);
    }
    catch (const std::exception& e)
    {
        debugLog ("Firmware update failed: %s", e.what());
    }

    if (!sent)
        announceFirmwareProgress (failed, 0.0f);

    // The pedal installs the firmware and restarts. The poll goes on, but connects nothing until
    // the pedal's ports have vanished and come back (timerCallback).
    awaitingFirmwareRestart = true;

    if (!shuttingDown)
        startTimer (timing.portPollIntervalMs);
}

bool Sonx::transferFirmware (const std::string& modelName)
{
    auto& server = ServerConnection::getInstance();
    const auto archiveName = modelName + ".zip";
    const auto deviceName = modelName + ".QUF";

    // Only the local copy needs a plain file name; a name that is plain already stays as it is.
    const auto localName = ServerPaths::plainFileName (modelName);

    if (localName.empty())
        fail (*this, "ERROR updating firmware: no local file name for model " + modelName);

    const auto localPath = ServerConnection::getPath (Cache::AppData) + localName + ".QUF";
    const juce::File localFile (localPath);

    const auto files = server.downloadFiles (ServerPaths::firmwareFolder (server.getRoot()) + archiveName, localPath);

    if (files.isEmpty())
        fail (*this, "WARNING: no update files found in: " + archiveName);

    // The archive must have given exactly one file, and that one where the firmware belongs:
    // anything else (several files, one beside the target) is not sent, and not kept.
    if (files.size() != 1 || files.getFirst() != localFile || localFile.getSize() <= 0)
    {
        for (const auto& file : files)
            file.deleteFile();

        fail (*this, "ERROR updating firmware: " + archiveName + " does not hold exactly one firmware file");
    }

    CommandRequest disableAudio;
    disableAudio.id = disableAudioCode;
    executeCommand (disableAudio);

    fileWriteFailed = false;
    return uploadFile (deviceName, localPath, (uint32_t)Timing::get().firmwareWriteTimeoutMs);
}

//==============================================================================
void Sonx::timerCallback()
{
    if (awaitingFirmwareRestart)
    {
        if (getState() != DeviceState::UpdatingFirmware)
        {
            // Left another way (the progress panel's OK, an eject): the poll as always.
            awaitingFirmwareRestart = false;
        }
        else
        {
            stopTimer();

            if (shuttingDown)
                return;

            if (getMidiManager().isDevicePresent())
            {
                startTimer (Timing::get().portPollIntervalMs);
                return;
            }

            // The pedal restarts: it is let go as a vanished pedal is, and the poll, taken up
            // again once that is done, connects it when its ports are back.
            awaitingFirmwareRestart = false;
            storeState (DeviceState::Unloading);

            try
            {
                startReplyFollowUp ("firmware restart",
                                    [this]
                                    {
                                        disconnect();
                                        resetErrors(); // not an eject: the pedal is connected when it is back

                                        if (!shuttingDown)
                                            startTimer (Timing::get().portPollIntervalMs);
                                    });
            }
            catch (const std::exception& e)
            {
                debugLog ("The restarted pedal cannot be let go: %s", e.what());
                setState (DeviceState::Error);
                startTimer (Timing::get().portPollIntervalMs);
            }

            return;
        }
    }

    QorvDevice::timerCallback();
}

//==============================================================================
void Sonx::announceFirmwareProgress (int status, float fraction)
{
    const std::lock_guard<std::mutex> guard (firmwareProgressLock);
    firmwareProgressQueue.emplace_back (status, fraction);

    if (firmwareProgressDraining)
        return;

    try
    {
        startReplyFollowUp ("firmware progress", [this] { drainFirmwareProgress(); });
        firmwareProgressDraining = true;
    }
    catch (const std::exception& e)
    {
        // No thread: the notices wait for the next announcement's thread.
        debugLog ("Firmware progress not announced: %s", e.what());
    }
}

void Sonx::drainFirmwareProgress()
{
    for (;;)
    {
        std::pair<int, float> notice;
        {
            const std::lock_guard<std::mutex> guard (firmwareProgressLock);

            if (firmwareProgressQueue.empty())
            {
                firmwareProgressDraining = false;
                return;
            }

            notice = firmwareProgressQueue.front();
            firmwareProgressQueue.pop_front();
        }

        try
        {
            callSync ([notice] (SonorixDeviceDelegate*& listener)
                      { listener->firmwareUpdateProgress (notice.first, notice.second); });
        }
        catch (const std::exception& e)
        {
            debugLog ("Error in a firmware progress listener: %s", e.what());
        }
    }
}
