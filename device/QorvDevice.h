#pragma once

#include "device/CommandDelegate.h"
#include "device/CommandManager.h"
#include "device/DeviceState.h"
#include "device/ErrorReporter.h"
#include "device/MidiManager.h"
#include "device/WorkerSet.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/** The device part of the controller: the connection state, the command manager and the
    MIDI manager, the poll for the pedal's ports, and the one way requests reach the pedal.

    Every 2000 ms the poll (on the message thread) compares whether an input and an output
    port of a listed device are present with whether the device is connected. When they
    disagree and no longer operation runs (Loading, UpgradingFx, Unloading, AllInitializing),
    it stops polling and starts the connection thread: connect when the ports appeared,
    teardown when they vanished. The poll resumes when connect reports its outcome through
    its completion, or when the teardown is done. After a user's disconnect ("Eject") it
    connects nothing until the ports go away or resetErrors ("Reload") is called.

    The controller derives from it and overrides Initialize, connect, disconnect and setState.
    The connection thread calls those overrides, so the most-derived class calls shutdown()
    and waitForConnectionThread() at the start of its destructor.
*/
class QorvDevice : public ErrorReporter, public juce::Timer, public CommandDelegate
{
public:
    /** Reports the outcome of a connection attempt: true for success. */
    using Completion = std::function<void (bool)>;

    /** State Offline, the timer stopped, the command manager's worker running, the MIDI
        manager holding the port-name list and reaching ports through the given layer (the
        process's default one unless another is given); registers itself as the command
        manager's delegate. */
    explicit QorvDevice (std::vector<std::string> portNames,
                         std::shared_ptr<MidiPortLayer> ports = MidiPortLayer::getDefault());

    /** Stops polling, closes the ports, fails the command in flight, waits for a running
        connection thread to end and unregisters. Not on the message thread while a
        connection thread may be waiting for it. */
    ~QorvDevice() override;

    /** Registers the command manager as the MIDI manager's callback, then runs the first
        poll on the message thread and waits for it; that poll starts the polling. */
    virtual void Initialize();

    /** Stops polling for good, disconnects (through the override), and unregisters the
        command manager and this device from each other's broadcasters. A connection
        thread still running completes without changing the state or polling again. Called
        off the message thread, it waits until a poll running there has ended (so not while
        the message thread waits for the caller). */
    virtual void shutdown();

    /** Clears this device's own error list and the user's disconnect, so that the next
        poll connects a present pedal ("Reload"). Any thread. */
    virtual void resetErrors();

    /** Clears the user's disconnect; unless connected, clears the error list, sets Loading
        and opens the ports (on the message thread, waiting for it; never throws). When
        already connected it only logs "Error connecting: already connected!". The base
        never calls the completion: the override runs the handshake and reports through it,
        and only that report resumes the poll. Connection thread. */
    virtual void connect (Completion completion);

    /** The user's disconnect ("Eject") and the last step of a teardown: marks the user's
        disconnect, closes the ports, sets Disconnected and fails the command in flight.
        Queued requests stay queued. Any thread but the MIDI input thread. */
    virtual void disconnect();

    /** The current state. Any thread. */
    virtual DeviceState getState() const;

    /** True exactly while the state is Connected. Any thread. */
    virtual bool isConnected() const;

    /** One poll of the pedal's ports (see the class description). Message thread. */
    void timerCallback() override;

    /** Sends a message through the MIDI manager. Called by the command manager. */
    void sendMidi (const juce::MidiMessage& message) override;

    /** Writes the error lists to the debug log: this device's as "Qorv Device", the MIDI
        manager's as "Midi Manager", the command manager's as "Command Manager". */
    virtual void dumpErrors();

    /** Stores the state. The controller's override also announces it. Any thread. */
    virtual void setState (DeviceState newState);

    /** Queues a copy of the request without waiting; true when it was queued. False while
        Offline and when the ring is full (the request is then neither queued nor answered).
        Throws the command manager's std::runtime_error for a code that the catalogue lacks.
        Any thread. */
    bool queueCommand (const CommandRequest& request);

    /** Runs a copy of the request and waits up to its time-out for the outcome; returns the
        run's own result (state, arguments, captured replies), which later runs of the command
        leave alone. Throws CommandFailure, a std::runtime_error ("ERROR executing command :
        <name> - <state>"), when it did not complete. Checks no state, but a worker-set job whose
        set has been asked to stop gets a std::runtime_error at once. Any thread but the MIDI
        input thread; the caller may run the request itself (see CommandManager). */
    std::shared_ptr<const CommandResult> executeCommand (CommandRequest& request);

    /** The command manager (the controller builds its catalogue into it). */
    CommandManager& getCommandManager() noexcept { return commandManager; }

    /** After shutdown(): asks a connection job still running to stop and waits for it, at most
        limitMs; true when none is left. Off the message thread (the job may be waiting for it,
        to open the ports or to hand a notification over). */
    bool finishConnectionWork (int limitMs);

    /** The MIDI manager (the server connection replaces its port names). */
    MidiManager& getMidiManager() noexcept { return midiManager; }

protected:
    /** Stores the state without announcing it (the Unloading of a vanished pedal). */
    void storeState (DeviceState newState) noexcept { state.store (newState); }

    /** Asks a running connection thread to stop (its pauses end early) and waits for it, at
        most followUpShutdownLimitMs; one that is still running then is logged by name. A
        derived class whose connect or disconnect uses its own members calls shutdown() and then
        this in its destructor, so that the connection thread never meets a half-destroyed
        object. Not on the message thread while a connection thread may be waiting for it. */
    void waitForConnectionThread();

private:
    /** Stops the poll's timer; off the message thread also there, waiting for a poll running
        on it. */
    void stopPoll();

    void startConnectionThread (bool portsPresent);
    void runConnection (bool portsPresent);
    void runConnectionSteps (bool portsPresent);
    void resumePolling();

    std::atomic<DeviceState> state{DeviceState::Offline};
    CommandManager commandManager;
    MidiManager midiManager;
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> manualDisconnect{false};
    bool portsPresentBefore = false; // only the poll touches it

    // The connection thread is the one job of this set; the device waits for it before it goes.
    WorkerSet connectionWorkers{"device connection"};
};
