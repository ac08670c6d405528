#pragma once

#include "device/Command.h"
#include "device/CommandDelegate.h"
#include "device/CommandRequest.h"
#include "device/CommandResult.h"
#include "device/ErrorReporter.h"
#include "device/ThreadSafeBroadcaster.h"
#include "device/WaitEvent.h"
#include "device/WorkerSet.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Runs the transactions with the pedal, one at a time.

    Holds the command catalogue in two tables (the request table, whose commands callers run
    through requests, and the listener table, whose commands receive what the pedal sends on its
    own), takes requests from any thread into a fixed ring of 256 slots (255 queued at most) and
    runs them in order: the worker sends each command's request messages and waits for it to
    complete within the request's time-out. A request whose code is also the code of the request
    queued right behind it is completed without running, unless it is marked noCoalesce or both
    carry arguments of their own that differ.

    Whoever runs a command holds the run lock, from taking the request to the end of its run.
    A caller of enqueueAndWait that finds nothing queued and nothing in flight takes that lock and
    runs its own request on its thread (not on the message thread), which spares the hand-overs to
    the worker and back; a request queued meanwhile waits for the lock, so the order stays the
    order of arrival. Each waiting caller gets its run's own result (CommandResult).

    A run that timed out may still be answered late. The pedal's answers carry nothing that
    names their request, so such an answer would be taken by the next run and drive it wrongly
    (a file exchange would send its data in reply to an answer meant for the one before). After a
    time-out the next run therefore starts only once one more time-out of the late run has passed,
    and a late answer meanwhile meets no run; enqueueAndWait's deadline grows by that wait. A
    second time-out in a row (a silent pedal, not a late one) adds no wait.

    Incoming messages (handleIncomingMidiMessage, on the MIDI input thread) are offered first to
    the command in flight unless its run has completed or timed out, then to the listener
    commands. The manager
    sends nothing itself: every message goes to the first registered CommandDelegate, one at a
    time; follow-up messages go out, in order, from one sender job.

    The tables are filled before the first request and never change afterwards, so pointers to
    their commands stay valid for the manager's life.

    Lock order: runLock, then inFlightLock, then the locks a handler takes, then ringLock or the
    sender's lock; the delegate list's lock is taken last, while a message is sent.
*/
class CommandManager : public ErrorReporter,
                       public juce::MidiInputCallback,
                       public ThreadSafeBroadcaster<CommandDelegate*>
{
public:
    /** Slots of the request ring; one stays free, so at most ringSize - 1 requests are queued. */
    static constexpr int ringSize = 256;

    /** Empty tables, an empty ring; starts the worker and the follow-up sender. */
    CommandManager();

    /** Stops the worker and waits for it: it notices at once when idle, or when the wait for its
        command in flight ends. Waits also for the follow-up messages already handed to the
        sender. Requests still queued are never run and their results stay unfulfilled. */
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

    /** Runs the request and blocks until its result arrives or its time-out (counted from this
        call, so time in the queue counts) passes. With nothing queued and nothing in flight it
        runs the request on the calling thread (except on the message thread); otherwise it
        queues it for the worker; either way it is never superseded by a request of the same code
        behind it. Returns the run's own result when it is Completed; otherwise
        records and throws CommandFailure "ERROR executing command : " <name> " - " <the state
        of this request's run: Idle when it had not started>, carrying the result when the run
        had ended. Throws as enqueue for an unknown code. Any thread but the MIDI input thread. */
    std::shared_ptr<const CommandResult> enqueueAndWait (CommandRequest& request);

    /** True when no request waits in the ring (the command in flight does not count). Any thread. */
    bool isQueueEmpty() const;

    /** Waits up to limitMs until no request waits in the ring; true when it is empty. Any thread. */
    bool waitUntilQueueEmpty (int limitMs);

    /** The most requests that waited in the ring at once since the last reset. Any thread. */
    int getDeepestQueue() const;

    /** Starts a new count for getDeepestQueue (from what waits now). Any thread. */
    void resetDeepestQueue();

    //==============================================================================
    /** Sends one message to the first registered delegate, under the delegate list's lock, unless
        notifications are muted or no delegate is registered. In place, or (async) handed to the
        follow-up sender, which sends its own copy, in the order handed over, while the caller
        goes on. */
    void execute (const juce::MidiMessage& message, bool async);

    /** Starts the command with the request and sends its first message or, for a command whose
        sendOnReply is clear, all its request messages back to back. Returns true. The thread that
        runs the request. */
    bool startCommand (Command& command, CommandRequest& request);

    /** Fails the command in flight, if there is one: the worker stops waiting for it and its
        request's result is Error. Ends a wait for a quiet line (the ports are closing: no late
        answer can come). Any thread. */
    void cancelCurrentCommand();

    /** For a teardown whose ports are closed (what is failed goes nowhere): fails the command in
        flight and then each request the worker takes from the ring, as soon as its run starts,
        until the ring is empty and no request taken from it waits to start. Wakes whenever a run
        starts or the ring empties, and gives up after limitMs. True when nothing was left queued
        or waiting to start. Any thread but the MIDI input thread. */
    bool failQueuedRequests (int limitMs);

    /** Offers an incoming message to the command in flight, then to the listener commands in the
        order they were added; the first that claims it receives it. A MIDI clock message is
        ignored; a message nobody claims is written to the debug log. MIDI input thread; never
        waits for the pedal or for the worker's wait. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    struct FollowUp
    {
        juce::MidiMessage message;
        Command* completeAfter = nullptr;
        uint64_t run = 0;
    };

    void processQueue();
    bool takeNext (CommandRequest& taken, bool& superseded);
    void runRequest (CommandRequest& request);
    bool tryRunInPlace (CommandRequest& request);
    Command& commandFor (uint64_t id);
    bool sendFollowUp (const juce::MidiMessage& message, Command* completeAfter, uint64_t run);
    void sendFollowUps();
    void sendOne (const FollowUp& followUp);
    void logUnclaimed (const juce::MidiMessage& message, const std::string& commandName);
    void waitForQuietLine();
    bool ringIdle() const; // with ringLock held
    void announceStart();
    std::chrono::milliseconds quietTimeLeft() const;

    static bool isSendable (const juce::MidiMessage& message);

    std::vector<Command> requestCommands;
    std::vector<Command> listenerCommands;

    std::array<CommandRequest, ringSize> ring;
    int head = 0;
    int tail = 0;
    int deepest = 0; // guarded by ringLock
    mutable std::mutex ringLock;
    std::condition_variable ringChanged; // with ringLock: the ring became empty, or a run started
    bool takenNotStarted = false;        // guarded by ringLock: the worker took a request whose run has not started
    uint64_t startedRuns = 0;            // guarded by ringLock: one more for each run started whole (or refused
                                         // for an unknown code); failQueuedRequests watches it

    WaitEvent event;
    std::atomic<bool> stopping{false};
    std::atomic<Command*> current{nullptr};

    // Held by whoever runs a command (the worker or a caller running its own request), from
    // taking the request to the end of its run, so runs never overlap and keep their order.
    std::mutex runLock;

    // Makes the start of a command and the input thread's handling of the command in flight
    // exclusive, so a late or unsolicited reply never meets a command being restarted. Held by
    // the thread that runs a command while it starts it and sends its first messages and while it
    // ends the run, never while it waits; by the input thread while it offers a message; by the
    // sender while it completes the command it sent the final message of.
    std::mutex inFlightLock;
    uint64_t runCount = 0; // guarded by inFlightLock: one more for every command started

    // After a run that timed out: no run starts before quietUntil (a late answer finds none).
    mutable std::mutex quietLock;
    std::condition_variable quietWake;
    std::chrono::steady_clock::time_point quietUntil{}; // guarded by quietLock
    int timeoutsInARow = 0;                             // guarded by quietLock

    // The follow-up sender: one job that sends what the input thread hands it, in order.
    std::mutex senderLock;
    std::condition_variable senderWake;
    std::deque<FollowUp> outbox; // guarded by senderLock
    bool senderStopping = false; // guarded by senderLock
    bool senderRunning = false;  // guarded by senderLock
    WorkerSet workers{"command manager"};

    std::thread worker;
};
