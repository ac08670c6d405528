// The factory reset: the pedal restores its factory patches and settings, then the controller
// reads it again as after plugging it in.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"
#include "device/Timing.h"
#include "online/Cache.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

using namespace CommandCodes;

namespace
{
constexpr const char* emulationBackupPrefix = "_Emulation_Backup_";
} // namespace

void Sonx::AllInitialize()
{
    if (!startJob ("factory reset", [this] { runFactoryReset(); }))
        debugLog ("Unable to start the factory reset");
}

void Sonx::executeAndAwaitRespondence (CommandRequest request, const std::string& timeoutText)
{
    // A fresh, unsignalled event. The one in place is kept and drained rather than destroyed,
    // since the MIDI input thread may be signalling it at this moment.
    if (respondenceEvent.load() == nullptr)
    {
        auto* fresh = new WaitEvent();
        WaitEvent* none = nullptr;

        if (!respondenceEvent.compare_exchange_strong (none, fresh))
            delete fresh;
    }

    respondenceEvent.load()->wait (0);
    respondenceResult = -1;

    const auto command = executeCommand (request);
    checkCommandResult (timeoutText, Timing::get().respondenceWaitMs);

    // The pedal answers a request it refuses with the same message and a code other than 0.
    const auto code = respondenceResult.load();

    if (code != 0)
    {
        const auto text = "ERROR in command response : " + command->name + " - reply code " + std::to_string (code);
        report (text);
        throw std::runtime_error (text);
    }
}

void Sonx::runFactoryReset()
{
    setState (DeviceState::AllInitializing);

    // No listener hears of the reset itself; every way out below enables them again.
    enabled.exchange (false);

    try
    {
        {
            const std::lock_guard<std::mutex> guard (disconnectMutex);
            patches.clear();
            effectList = QmfEffectList();
        }

        // The pedal's emulation data goes with its factory state; a file that cannot be
        // deleted does not stop the reset.
        for (auto& backup : Cache::List (emulationBackupPrefix))
            backup.deleteFile();

        CommandRequest reset;
        reset.id = allInitializeCode;
        executeAndAwaitRespondence (reset, "All Initialize timed out!");
        enabled.exchange (true);
    }
    catch (const std::exception& e)
    {
        debugLog ("%s", e.what());
        enabled.exchange (true);
        setState (DeviceState::Error);
        return;
    }

    connect (
        [this] (bool ok)
        {
            if (!shuttingDown)
                setState (ok ? DeviceState::Connected : DeviceState::Error);
        });
}
