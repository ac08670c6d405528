/*
 * Holds the controller's construction and teardown, its job starter and the checked execution of
 * commands. The constructor registers the commands and installs functions through which patch and
 * effect code asks this object for its slot count, lists and rules. The destructor takes things
 * down in a fixed order: device part, connection thread, jobs, installed functions, listeners. In
 * between, Initialize starts the device base once, startJob runs work on the worker set, and
 * setState stores and announces connection changes.
 */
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
    // Done here and not left to the base destructors, where virtual calls no longer reach this
    // class's overrides of disconnect and setState.
    shutdown();
    waitForConnectionThread();

    // Follow-ups and operations read and announce through this object: they end first.
    if (!workers.close (Timing::get().followUpShutdownLimitMs))
        debugLog ("WARNING: controller jobs still running at exit");

    // The installed functions capture this, so they must be emptied before the members they read
    // are destroyed.
    removeSeams();

    // No announcement may reach a listener once the members it reads are gone; deliveries still
    // queued are dropped.
    enabled = false;
    removeAllListeners();

    // The exchange leaves null behind, so a thread that loads the pointer afterwards does not get
    // the deleted event; deleting null does nothing.
    delete respondenceEvent.exchange (nullptr);
}

bool Sonx::startJob (const char* what, std::function<void()> body)
{
    // The name is captured as a bare pointer and read when the job fails, so it has to outlive the
    // job, as a string literal does.
    return workers.start (what,
                          [what, body = std::move (body)]
                          {
                              try
                              {
                                  body();
                              }
                              catch (const std::exception& e)
                              {
                                  debugLog ("Error in the %s job : %s", what, e.what());
                              }
                              catch (...)
                              {
                                  debugLog ("Error in the %s job", what);
                              }
                          });
}

//==============================================================================
void Sonx::installSeams()
{
    // Each function reads the controller at the time it is called, so its answers follow the
    // connected pedal. Those for the effect list and the bypass effect return pointers to members,
    // valid only while this object lives.
    PatchSeams::setEffectSlotCount ([this] { return getEffectSlotCount(); });
    PatchSeams::setUnitToEffectIndex ([this] (uint8_t unit) { return unitToEffectIndex (unit); });
    PatchSeams::setCategoryRules (
        [this]
        {
            PatchSeams::CategoryRules rules;
            rules.categoryRuleA = settings.categoryRuleA;
            rules.categoryRuleB = settings.categoryRuleB;
            return rules;
        });
    PatchSeams::setEffectList ([this] { return &effectList; });
    PatchSeams::setBypassEffect ([this] { return &bypassEffect; });
    PatchSeams::setDeviceDescriptionEffects (
        [this]() -> QmfEffectList*
        {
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

//==============================================================================
void Sonx::Initialize()
{
    if (!initialised)
    {
        initialised = true;
        QorvDevice::Initialize();
        return;
    }

    if (isConnected())
    {
        // The list is read first so that listeners find the new one; if the read throws, they are
        // not called.
        getFxParamInfo();
        callSync ([] (SonorixDeviceDelegate*& listener) { listener->effectListChanged(); });
    }
}

void Sonx::shutdown()
{
    // Set before the base shuts down, so that state changes made by the disconnection are stored
    // but not announced.
    shuttingDown = true;
    QorvDevice::shutdown();
}

// The handshake and the teardown (connect, disconnect) are in SonxConnection.cpp.

void Sonx::setState (DeviceState newState)
{
    // Stored before the announcement, which carries no state of its own: a listener has to read it
    // with getState.
    QorvDevice::setState (newState);

    if (!shuttingDown)
        call ([] (SonorixDeviceDelegate*& listener) { listener->deviceStateChanged(); });
}

//==============================================================================
Command* Sonx::executeChecked (CommandRequest& request)
{
    auto* command = executeCommand (request);

    // Nothing comes back for a command that expects no reply: once sent, it has done its work.
    if (command->responses.empty())
        return command;

    // A cursor of 0 means that no expected reply was matched; past this check the index computed
    // below cannot drop under 0.
    if (command->responseCursor == 0)
    {
        const auto text =
            "ERROR executing command, no reply received : " + command->name + " - " + command->stateName();
        report (text);
        throw std::runtime_error (text);
    }

    // Only the last matched reply is judged: with three expected replies and a cursor of 2, the
    // smaller value 2 less 1 gives index 1. Taking the minimum keeps the index inside the list if
    // the cursor is larger than its size.
    const auto last = std::min<size_t> (command->responseCursor, command->responses.size()) - 1;
    const auto& reply = command->responses[last];

    // Only the general reply carries a result code; other replies are data.
    if (reply != MessageTemplates::get (MessageTemplates::replyCode))
        return command;

    const BasicRespondence respondence (reply);

    if (!respondence.isOk())
    {
        const auto text = "ERROR in command response : " + command->name + " - " + respondence.message();
        report (text);
        throw std::runtime_error (text);
    }

    return command;
}

//==============================================================================
// getDeviceDescription is in SonxConnection.cpp.

int Sonx::getEffectSlotCount() const
{
    if (getState() != DeviceState::Connected)
        return 0;

    return deviceInfo.deviceWord == DeviceInfo::embeddedKind ? 11 : 9;
}
