#include "controller/Sonx.h"

#include "device/BasicRespondence.h"
#include "device/DebugLog.h"
#include "device/EffectSeams.h"
#include "device/MessageTemplates.h"
#include "device/MidiPortNames.h"
#include "device/PatchSeams.h"
#include "device/Timing.h"
#include "online/ServerConnection.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace
{
constexpr uint64_t exitAsyncModeCode = 0x53;
constexpr uint64_t exitSyncModeCode = 0x51;

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}
} // namespace

//==============================================================================
Sonx& Sonx::getInstance()
{
    static Sonx instance;
    return instance;
}

Sonx::Sonx() : QorvDevice (std::vector<std::string> (midiPortNames))
{
    // The device description comes from the server connection; making it first means it is
    // destroyed after the controller at process exit.
    ServerConnection::getInstance();

    bypassEffect.name = "Bypass";
    bypassEffect.id = 0;
    bypassEffect.builtIn = true;
    invalidEffect.name = "Invalid";
    invalidEffect.id = 0xFFFFFFFF;
    invalidEffect.builtIn = true;

    preselectedPatch = -1;
    editingPatchIndex = -1;

    registerCommands();
    installSeams();
}

Sonx::~Sonx()
{
    shutdown();
    waitForConnectionThread();
    removeSeams();

    // No announcement may reach a listener once the members it reads are gone.
    enabled = false;
    std::vector<SonorixDeviceDelegate*> registered;
    {
        const std::lock_guard<std::mutex> guard (listenersLock);
        registered = listeners;
    }
    for (auto* listener : registered)
        removeListener (listener);

    delete respondenceEvent.exchange (nullptr);
}

//==============================================================================
void Sonx::installSeams()
{
    PatchSeams::setEffectSlotCount ([this] { return getEffectSlotCount(); });
    PatchSeams::setUnitToEffectIndex ([this] (uint8_t unit) { return unitToEffectIndex (unit); });
    PatchSeams::setCategoryRules ([this] {
        PatchSeams::CategoryRules rules;
        rules.categoryRuleA = settings.categoryRuleA;
        rules.categoryRuleB = settings.categoryRuleB;
        return rules;
    });
    PatchSeams::setEffectList ([this] { return &effectList; });
    PatchSeams::setBypassEffect ([this] { return &bypassEffect; });
    PatchSeams::setDeviceDescriptionEffects ([this]() -> QmfEffectList* {
        auto* description = getDeviceDescription();
        return description != nullptr ? &description->effects : nullptr;
    });
    setQmfGenerationMaskSource ([this] { return settings.qmfSupport.generationMask; });
}

void Sonx::removeSeams()
{
    PatchSeams::setEffectSlotCount ({});
    PatchSeams::setUnitToEffectIndex ({});
    PatchSeams::setCategoryRules ({});
    PatchSeams::setEffectList ({});
    PatchSeams::setBypassEffect ({});
    PatchSeams::setDeviceDescriptionEffects ({});
    setQmfGenerationMaskSource ({});
}

void Sonx::reportNotAvailable (const char* what)
{
    report (std::string ("ERROR: ") + what + " is not available yet");
}

//==============================================================================
void Sonx::Initialize()
{
    if (! initialised)
    {
        initialised = true;
        QorvDevice::Initialize();
        return;
    }

    if (isConnected())
    {
        getFxParamInfo();
        callSync ([] (SonorixDeviceDelegate*& listener) { listener->effectListChanged(); });
    }
}

void Sonx::shutdown()
{
    shuttingDown = true;
    QorvDevice::shutdown();
}

void Sonx::connect (Completion completion)
{
    reportNotAvailable ("the connection handshake");

    if (completion)
        completion (false);
}

void Sonx::disconnect()
{
    if (getState() == DeviceState::Disconnected)
        return;

    {
        const std::lock_guard<std::mutex> guard (disconnectMutex);

        try
        {
            effectList = QmfEffectList();
            patches.clear();
            deviceInfo = DeviceInfo();

            // The pedal goes back to its normal mode; a pedal that does not answer only
            // delays the disconnection by the two time-outs.
            if (getState() == DeviceState::Connected)
            {
                auto runDropping = [this] (uint64_t code) {
                    try
                    {
                        CommandRequest request;
                        request.id = code;
                        executeChecked (request);
                    }
                    catch (const std::exception&)
                    {
                    }
                };

                if (! inEditorPage)
                    runDropping (exitAsyncModeCode);

                runDropping (exitSyncModeCode);
            }

            while (! getCommandManager().isQueueEmpty())
                pause (Timing::get().ringDrainStepMs);

            pause (Timing::get().teardownPauseMs);
        }
        catch (const std::exception& e)
        {
            debugLog ("Error while disconnecting: %s", e.what());
        }

        try
        {
            QorvDevice::disconnect();
        }
        catch (const std::exception& e)
        {
            debugLog ("Error while disconnecting: %s", e.what());
        }
    }
}

void Sonx::setState (DeviceState newState)
{
    QorvDevice::setState (newState);

    if (! shuttingDown)
        call ([] (SonorixDeviceDelegate*& listener) { listener->deviceStateChanged(); });
}

//==============================================================================
Command* Sonx::executeChecked (CommandRequest& request)
{
    auto* command = executeCommand (request);

    // Nothing comes back for a command that expects no reply: once sent, it has done its work.
    if (command->responses.empty())
        return command;

    if (command->responseCursor == 0)
    {
        const auto text = "ERROR executing command, no reply received : " + command->name + " - " + command->stateName();
        report (text);
        throw std::runtime_error (text);
    }

    const auto last = std::min<size_t> (command->responseCursor, command->responses.size()) - 1;
    const auto& reply = command->responses[last];

    // Only the general reply carries a result code; other replies are data.
    if (reply != MessageTemplates::get (MessageTemplates::replyCode))
        return command;

    const BasicRespondence respondence (reply);

    if (! respondence.isOk())
    {
        const auto text = "ERROR in command response : " + command->name + " - " + respondence.message();
        report (text);
        throw std::runtime_error (text);
    }

    return command;
}

//==============================================================================
ServerModelRecord* Sonx::getDeviceDescription()
{
    const auto word = deviceInfo.deviceWord;

    if (word == 0)
        return nullptr;

    const auto model = word == DeviceInfo::interfaceKind ? emulatedModel.load() : word;
    return ServerConnection::getInstance().findModel (model);
}

int Sonx::getEffectSlotCount() const
{
    if (getState() != DeviceState::Connected)
        return 0;

    return deviceInfo.deviceWord == DeviceInfo::embeddedKind ? 11 : 9;
}
