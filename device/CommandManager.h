#pragma once

#include "device/Command.h"
#include "device/CommandDelegate.h"
#include "device/CommandRequest.h"
#include "device/ErrorReporter.h"
#include "device/ThreadSafeBroadcaster.h"
#include "device/WaitEvent.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

/** Runs the transactions with the pedal, one at a time, on a worker thread of its own.

    Holds the command catalogue in two tables (the request table, whose commands callers run
    through requests, and the listener table, whose commands receive what the pedal sends on its
    own), takes requests from any thread into a fixed ring of 256 slots (255 queued at most) and
    runs them in order: the worker sends each command's request messages and waits for it to
    complete within the request's time-out. A request whose code is also the code of the request
    queued right behind it is completed without running, unless it is marked noCoalesce or both
    carry arguments of their own that differ.

    Incoming messages (handleIncomingMidiMessage, on the MIDI input thread) are offered first to
    the command in flight and then to the listener commands. The manager sends nothing itself:
    every message goes to the first registered CommandDelegate, one at a time.

    The tables are filled before the first request and never change afterwards, so pointers to
    their commands stay valid for the manager's life.
*/
class CommandManager : public ErrorReporter,
                       public juce::MidiInputCallback,
                       public ThreadSafeBroadcaster<CommandDelegate*>
{
public:
    /** Slots of the request ring; one stays free, so at most ringSize - 1 requests are queued. */
    static constexpr int ringSize = 256;

    /** Empty tables, an empty ring; starts the worker. */
    CommandManager();

    /** Stops the worker and waits for it: it notices within its current wait slice when idle, or
        when the wait for its command in flight ends. Waits also for follow-up messages still
        being sent. Requests still queued are never run and their results stay unfulfilled. */
    ~CommandManager() override;

    CommandManager (const CommandManager&) = delete;
    CommandManager& operator= (const CommandManager&) = delete;

    //==============================================================================
    /** Appends a copy to the request table. Only while the catalogue is built, before any request. */
    void addCommand (const Command& command);

    /** Appends a copy to the listener table. Only while the catalogue is built, before any request. */
    void addListenerCommand (const Command& command);

    /** The command with this code, from the request table first, then the listener table; null
        when neither has it. Any thread, no lock. */
    Command* findCommand (uint64_t id);

    //==============================================================================
    /** Queues a copy of the request (it shares the request's result) and returns at once.
        Throws std::runtime_error "ERROR enqueuing: unknown command - <code>" (also recorded) when
        neither table has the code. A request that carries arguments and would supersede the
        request queued last (same code, same argument bytes) takes that request's place, which
        completes without running. A full ring drops the request: its result is never fulfilled,
        and the answer is false (true when queued). Any thread. */
    bool enqueue (const CommandRequest& request);

    /** Queues the request and blocks until its result arrives or its time-out (counted from this
        call, so time in the queue counts) passes. Returns the command when the result is
        Completed; otherwise records and throws std::runtime_error "ERROR executing command : "
        <name> " - " <the command's state name now>. Any thread but the MIDI input thread. */
    Command* enqueueAndWait (CommandRequest& request);

    /** True when no request waits in the ring (the command in flight does not count). Any thread. */
    bool isQueueEmpty() const;

    //==============================================================================
    /** Sends one message to the first registered delegate, under the delegate list's lock, unless
        notifications are muted or no delegate is registered. In place, or (async) from a new
        detached thread that sends its own copy while the caller goes on. */
    void execute (const juce::MidiMessage& message, bool async);

    /** Starts the command with the request and sends its first message or, for a command whose
        sendOnReply is clear, all its request messages back to back. Returns true. Worker thread. */
    bool startCommand (Command& command, CommandRequest& request);

    /** Fails the command in flight, if there is one: the worker stops waiting for it and its
        request's result is Error. Any thread. */
    void cancelCurrentCommand();

    /** Offers an incoming message to the command in flight, then to the listener commands in the
        order they were added; the first that claims it receives it. A MIDI clock message is
        ignored; a message nobody claims is written to the debug log. MIDI input thread; never
        waits for the pedal or for the worker's wait. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    void processQueue();
    bool takeNext (CommandRequest& taken, bool& superseded);
    void runRequest (CommandRequest& request);
    void sendFollowUp (const juce::MidiMessage& message, Command* completeAfter, uint64_t run);
    void startDetached (std::function<void()> body);
    void logUnclaimed (const juce::MidiMessage& message, const std::string& commandName);

    static bool isSendable (const juce::MidiMessage& message);

    std::vector<Command> requestCommands;
    std::vector<Command> listenerCommands;

    std::array<CommandRequest, ringSize> ring;
    int head = 0;
    int tail = 0;
    mutable std::mutex ringLock;

    WaitEvent event;
    std::atomic<bool> stopping{false};
    std::atomic<Command*> current{nullptr};

    // Makes the worker's start of a command and the input thread's handling of the command in
    // flight exclusive, so a late or unsolicited reply never meets a command being restarted.
    // Held by the worker while it starts a command and sends its first messages, never while it
    // waits; by the input thread while it offers a message; by a follow-up thread while it
    // completes the command it sent the final message of.
    std::mutex inFlightLock;
    uint64_t runCount = 0; // guarded by inFlightLock: one more for every command started

    // Detached follow-up threads still running; the destructor waits for them.
    std::mutex detachedLock;
    std::condition_variable detachedDone;
    int detachedRunning = 0;

    std::thread worker;
};
