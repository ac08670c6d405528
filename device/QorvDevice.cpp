#include "device/QorvDevice.h"

#include "device/DebugLog.h"
#include "device/Timing.h"
#include "device/WorkerSet.h"

#include <stdexcept>

namespace
{
bool isBusy (DeviceState s)
{
    return s == DeviceState::Loading || s == DeviceState::AllInitializing || s == DeviceState::Unloading ||
           s == DeviceState::UpgradingFx;
}
} // namespace

QorvDevice::QorvDevice (std::vector<std::string> portNames, std::shared_ptr<MidiPortLayer> ports)
    : midiManager (std::move (portNames), std::move (ports))
{
    commandManager.addListener (this);
}

QorvDevice::~QorvDevice()
{
    shuttingDown = true;
    stopPoll();

    try
    {
        QorvDevice::disconnect();
    }
    catch (...)
    {
    }

    waitForConnectionThread();

    // A connection thread may have restarted the timer just before it saw the flag.
    stopPoll();

    midiManager.removeListener (&commandManager);
    commandManager.removeListener (this);
}

void QorvDevice::stopPoll()
{
    stopTimer();

    // From another thread: a poll may be running on the message thread right now (and may have
    // re-armed the timer before it saw the shutting-down flag). Stopping the timer there waits
    // for that poll and leaves no timer that could call into this object while it goes.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return;

    mm->callFunctionOnMessageThread (
        [] (void* device) -> void*
        {
            static_cast<QorvDevice*> (device)->stopTimer();
            return nullptr;
        },
        this);
}

void QorvDevice::waitForConnectionThread()
{
    connectionWorkers.cancelAndWait (Timing::get().followUpShutdownLimitMs);
}

bool QorvDevice::finishConnectionWork (int limitMs)
{
    return connectionWorkers.cancelAndWait (limitMs);
}

void QorvDevice::Initialize()
{
    midiManager.addListener (&commandManager);

    auto poll = [] (void* context) -> void*
    {
        static_cast<QorvDevice*> (context)->timerCallback();
        return nullptr;
    };
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->callFunctionOnMessageThread (poll, this);
}

void QorvDevice::shutdown()
{
    shuttingDown = true;
    stopPoll();
    disconnect();
    midiManager.removeListener (&commandManager);
    commandManager.removeListener (this);
}

void QorvDevice::resetErrors()
{
    clearErrors();
    manualDisconnect = false;
}

void QorvDevice::connect (Completion)
{
    manualDisconnect = false;
    if (isConnected())
    {
        debugLog ("Error connecting: already connected!");
        return;
    }

    clearErrors();
    setState (DeviceState::Loading);
    midiManager.open();
}

void QorvDevice::disconnect()
{
    manualDisconnect = true;
    midiManager.close();
    setState (DeviceState::Disconnected);
    commandManager.cancelCurrentCommand();
}

DeviceState QorvDevice::getState() const
{
    return state.load();
}

bool QorvDevice::isConnected() const
{
    return state.load() == DeviceState::Connected;
}

void QorvDevice::timerCallback()
{
    stopTimer();

    // Polling has ended for good; a poll already on its way does nothing.
    if (shuttingDown)
        return;

    const bool present = midiManager.isDevicePresent();
    const bool previous = portsPresentBefore;
    portsPresentBefore = present;

    if (manualDisconnect)
    {
        if (previous && !present)
        {
            setState (DeviceState::Offline);
            manualDisconnect = false;
        }
    }
    else if (isConnected() != present && !isBusy (getState()))
    {
        startConnectionThread (present);
        return;
    }

    startTimer (Timing::get().portPollIntervalMs);
}

void QorvDevice::sendMidi (const juce::MidiMessage& message)
{
    midiManager.send (message);
}

void QorvDevice::dumpErrors()
{
    printErrors ("Qorv Device");
    midiManager.printErrors ("Midi Manager");
    commandManager.printErrors ("Command Manager");
}

void QorvDevice::setState (DeviceState newState)
{
    state.store (newState);
}

bool QorvDevice::queueCommand (const CommandRequest& request)
{
    if (getState() == DeviceState::Offline)
        return false;
    return commandManager.enqueue (request);
}

std::shared_ptr<const CommandResult> QorvDevice::executeCommand (CommandRequest& request)
{
    // A job its owner has asked to stop (a disconnect, the shutdown) starts no further exchange:
    // the owner's bounded wait for it must not run out while it waits for a pedal that has gone.
    if (WorkerSet::stopRequested())
        throw std::runtime_error ("ERROR executing command : request " + std::to_string (request.id) +
                                  " - the work it belongs to was stopped");

    return commandManager.enqueueAndWait (request);
}

void QorvDevice::startConnectionThread (bool portsPresent)
{
    if (!connectionWorkers.start (portsPresent ? "connect" : "teardown",
                                  [this, portsPresent] { runConnection (portsPresent); }))
        resumePolling();
}

void QorvDevice::runConnection (bool portsPresent)
{
    // The connection thread's boundary: nothing escapes it.
    try
    {
        runConnectionSteps (portsPresent);
    }
    catch (const std::exception& e)
    {
        debugLog ("Error in the connection thread: %s", e.what());
    }
    catch (...)
    {
        debugLog ("Error in the connection thread");
    }
}

void QorvDevice::runConnectionSteps (bool portsPresent)
{
    if (portsPresent)
    {
        connect (
            [this] (bool connected)
            {
                if (shuttingDown)
                    return;
                setState (connected ? DeviceState::Connected : DeviceState::Error);
                resumePolling();
            });
        return;
    }

    // The pedal vanished: nothing may be sent to it, so the state changes silently first.
    storeState (DeviceState::Unloading);
    disconnect();
    manualDisconnect = false;
    resumePolling();
}

void QorvDevice::resumePolling()
{
    if (!shuttingDown)
        startTimer (Timing::get().portPollIntervalMs);
}
