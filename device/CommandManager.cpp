#include "device/CommandManager.h"

#include "device/CommandFailure.h"
#include "device/DebugLog.h"
#include "device/Timing.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

CommandManager::CommandManager()
{
    {
        const std::lock_guard<std::mutex> guard (senderLock);
        senderRunning = true;
    }

    // Without its sender job the manager still works: follow-ups then go out in place.
    if (!workers.start ("command follow-up sender", [this] { sendFollowUps(); }))
    {
        const std::lock_guard<std::mutex> guard (senderLock);
        senderRunning = false;
    }

    worker = std::thread ([this] { processQueue(); });
}

CommandManager::~CommandManager()
{
    stopping = true;
    event.signal();
    {
        const std::lock_guard<std::mutex> guard (quietLock);
        quietWake.notify_all();
    }

    if (worker.joinable())
        worker.join();

    {
        const std::lock_guard<std::mutex> guard (senderLock);
        senderStopping = true;
        senderWake.notify_all();
    }

    // The sender sends what it was handed and ends; it uses this object, so it must be over
    // before the object goes, however long the port takes.
    while (!workers.close (WorkerSet::defaultShutdownLimitMs))
    {
    }
}

//==============================================================================
void CommandManager::addCommand (const Command& command)
{
    requestCommands.push_back (command);
}

void CommandManager::addListenerCommand (const Command& command)
{
    listenerCommands.push_back (command);
}

Command* CommandManager::findCommand (uint64_t id)
{
    for (auto& command : requestCommands)
        if (command.id == id)
            return &command;

    for (auto& command : listenerCommands)
        if (command.id == id)
            return &command;

    return nullptr;
}

namespace
{
/** Holds back the release of a command's waiter until it goes out of scope: declared before
    the in-flight lock is taken, it lets the waiter go only once that lock is free again, so the
    waiter does not wake up only to sleep on the lock (two more thread switches per request). */
class HeldCompletion
{
public:
    HeldCompletion() = default;
    HeldCompletion (const HeldCompletion&) = delete;
    HeldCompletion& operator= (const HeldCompletion&) = delete;

    ~HeldCompletion()
    {
        if (command != nullptr)
            command->releaseHeldCompletion (run);
    }

    void hold (Command& c)
    {
        command = &c;
        run = c.holdCompletion();
    }

private:
    Command* command = nullptr;
    uint64_t run = 0;
};

/** Whether the later request makes the earlier one redundant when it stands right behind it:
    the same code, the earlier one not marked noCoalesce, and, when both carry arguments, the
    same argument bytes (an edit of another target never swallows this one). */
bool supersedes (const CommandRequest& later, const CommandRequest& earlier)
{
    return !earlier.noCoalesce && later.id == earlier.id &&
           (!earlier.carriesArguments || !later.carriesArguments || later.argumentBytes == earlier.argumentBytes);
}
} // namespace

//==============================================================================
Command& CommandManager::commandFor (uint64_t id)
{
    if (auto* const command = findCommand (id))
        return *command;

    const auto text = "ERROR enqueuing: unknown command - " + std::to_string (id);
    report (text);
    throw std::runtime_error (text);
}

bool CommandManager::enqueue (const CommandRequest& request)
{
    commandFor (request.id);

    std::optional<CommandRequest> superseded;
    {
        const std::lock_guard<std::mutex> guard (ringLock);

        // A request that would supersede the one queued last takes its place at once, so a
        // run of edits of one target (a knob being turned) holds one slot, not one per edit.
        if (head != tail && request.carriesArguments)
        {
            auto& last = ring[(size_t)((tail + ringSize - 1) % ringSize)];

            if (last.carriesArguments && supersedes (request, last))
            {
                superseded = std::move (last);
                last = request;
            }
        }

        if (!superseded)
        {
            // A full ring drops the request; whoever waits on its result sees the time-out.
            if ((tail + 1) % ringSize == head)
                return false;

            ring[(size_t)tail] = request;
            tail = (tail + 1) % ringSize;
            deepest = std::max (deepest, (tail - head + ringSize) % ringSize);
        }
    }

    // As at the worker: the superseded request completes without running.
    if (superseded)
    {
        if (superseded->outcome != nullptr)
            superseded->outcome->state = CommandState::Completed;

        superseded->setResult (CommandState::Completed);
    }

    event.signal();
    return true;
}

std::shared_ptr<const CommandResult> CommandManager::enqueueAndWait (CommandRequest& request)
{
    // The wait for a quiet line after a late run does not count against this request.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds (request.timeoutMs) + quietTimeLeft();
    auto& command = commandFor (request.id);

    // The run's own result travels with this copy (which shares the caller's result promise).
    // A caller waits for its own reply, so its request is never completed unsent because a
    // request of the same code stands behind it.
    CommandRequest own (request);
    own.outcome = std::make_shared<CommandResult> (command.id, command.name);
    own.noCoalesce = true;
    const auto outcome = own.outcome;

    if (!tryRunInPlace (own))
        enqueue (own);

    auto future = own.result->get_future(); // throws std::future_error on a second wait
    const bool answered = future.wait_until (deadline) == std::future_status::ready;
    const auto state = answered ? future.get() : CommandState::Timeout;

    if (state == CommandState::Completed)
        return outcome;

    // A caller that gave up names how far its request got: Idle while queued, Processing in flight.
    const auto text = "ERROR executing command : " + command.name + " - " +
                      (answered ? commandStateName (state) : outcome->stateName());
    report (text);
    throw CommandFailure (text, answered ? outcome : nullptr);
}

bool CommandManager::tryRunInPlace (CommandRequest& request)
{
    // The message thread hands its requests to the worker: a reply handler on the input thread
    // may wait for the message thread while it holds the in-flight lock.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;

    std::unique_lock<std::mutex> running (runLock, std::try_to_lock);

    if (!running.owns_lock())
        return false;

    {
        const std::lock_guard<std::mutex> guard (ringLock);

        if (head != tail)
            return false;
    }

    runRequest (request);
    return true;
}

bool CommandManager::isQueueEmpty() const
{
    const std::lock_guard<std::mutex> guard (ringLock);
    return head == tail;
}

bool CommandManager::waitUntilQueueEmpty (int limitMs)
{
    std::unique_lock<std::mutex> guard (ringLock);
    return ringChanged.wait_for (guard, std::chrono::milliseconds (std::max (0, limitMs)),
                                 [this] { return head == tail; });
}

int CommandManager::getDeepestQueue() const
{
    const std::lock_guard<std::mutex> guard (ringLock);
    return deepest;
}

void CommandManager::resetDeepestQueue()
{
    const std::lock_guard<std::mutex> guard (ringLock);
    deepest = (tail - head + ringSize) % ringSize;
}

//==============================================================================
bool CommandManager::isSendable (const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();
    return message.isSysEx() ? size > 2 : size >= 1;
}

void CommandManager::execute (const juce::MidiMessage& message, bool async)
{
    if (async && sendFollowUp (message, nullptr, 0))
        return;

    if (!enabled)
        return;

    const std::lock_guard<std::mutex> guard (listenersLock);

    if (!listeners.empty())
        listeners.front()->sendMidi (message);
}

bool CommandManager::startCommand (Command& command, CommandRequest& request)
{
    auto message = command.start (request);

    while (isSendable (message))
    {
        execute (message, false);

        if (command.sendOnReply)
            break;

        bool last = false;
        // Copy, not move: the framework's move assignment of a MIDI message does not
        // free the heap data of the message it overwrites.
        const auto next = command.nextMessage (last);
        message = next;
    }

    return true;
}

void CommandManager::cancelCurrentCommand()
{
    {
        const std::lock_guard<std::mutex> guard (quietLock);
        quietUntil = {};
        timeoutsInARow = 0;
        quietWake.notify_all();
    }

    if (auto* const command = current.load())
        command->fail();
}

bool CommandManager::ringIdle() const
{
    return head == tail && !takenNotStarted;
}

void CommandManager::announceStart()
{
    const std::lock_guard<std::mutex> guard (ringLock);
    takenNotStarted = false;
    ++startedRuns;
    ringChanged.notify_all();
}

bool CommandManager::failQueuedRequests (int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, limitMs));

    for (;;)
    {
        uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> guard (ringLock);
            seen = startedRuns;
        }

        // Also ends a wait for a quiet line, so that a request taken from the ring starts at once.
        // A run still being started when it is failed here undoes the failure, but its start is
        // announced afterwards (counted since seen was read), and it is failed again then: done
        // only when the ring is idle and no start was announced since seen was read.
        cancelCurrentCommand();

        std::unique_lock<std::mutex> guard (ringLock);

        if (ringIdle() && startedRuns == seen)
            return true;

        if (!ringChanged.wait_until (guard, deadline, [this, seen] { return startedRuns != seen || ringIdle(); }))
            return false;
    }
}

std::chrono::milliseconds CommandManager::quietTimeLeft() const
{
    const std::lock_guard<std::mutex> guard (quietLock);
    const auto left = quietUntil - std::chrono::steady_clock::now();
    return left.count() > 0 ? std::chrono::duration_cast<std::chrono::milliseconds> (left)
                            : std::chrono::milliseconds (0);
}

void CommandManager::waitForQuietLine()
{
    std::unique_lock<std::mutex> guard (quietLock);
    const auto until = quietUntil;
    quietWake.wait_until (guard, until,
                          [this] { return stopping.load() || std::chrono::steady_clock::now() >= quietUntil; });
}

//==============================================================================
bool CommandManager::sendFollowUp (const juce::MidiMessage& message, Command* completeAfter, uint64_t run)
{
    const std::lock_guard<std::mutex> guard (senderLock);

    if (!senderRunning || senderStopping)
        return false;

    outbox.push_back ({message, completeAfter, run});
    senderWake.notify_one();
    return true;
}

void CommandManager::sendFollowUps()
{
    std::unique_lock<std::mutex> guard (senderLock);

    for (;;)
    {
        senderWake.wait (guard, [this] { return senderStopping || !outbox.empty(); });

        if (outbox.empty())
        {
            senderRunning = false;
            return;
        }

        const auto next = outbox.front(); // a copy: a moved-over MIDI message may keep its old data
        outbox.pop_front();
        guard.unlock();
        sendOne (next);
        guard.lock();
    }
}

void CommandManager::sendOne (const FollowUp& followUp)
{
    try
    {
        execute (followUp.message, false);

        // The final message of a command that finishes with it goes out before the command
        // completes, so the next command's messages cannot go out ahead of it.
        if (followUp.completeAfter == nullptr)
            return;

        HeldCompletion held;
        const std::lock_guard<std::mutex> guard (inFlightLock);

        if (current.load() == followUp.completeAfter && runCount == followUp.run)
        {
            held.hold (*followUp.completeAfter);
            followUp.completeAfter->complete();
        }
    }
    catch (const std::exception& e)
    {
        debugLog ("Error sending MIDI message: %s", e.what());
    }
    catch (...)
    {
        debugLog ("Error sending MIDI message");
    }
}

//==============================================================================
void CommandManager::processQueue()
{
    const int slice = Timing::get().workerWaitSliceMs;
    CommandRequest taken;

    while (!stopping)
    {
        // The run lock is taken only for a queued request: a caller running its own request
        // meanwhile is not made to wait, nor to queue its next one.
        if (isQueueEmpty())
        {
            event.wait (slice);
            continue;
        }

        bool took = false;
        {
            const std::lock_guard<std::mutex> running (runLock);
            bool superseded = false;
            took = takeNext (taken, superseded);

            if (took && superseded)
            {
                if (taken.outcome != nullptr)
                    taken.outcome->state = CommandState::Completed;

                taken.setResult (CommandState::Completed);
            }
            else if (took)
            {
                runRequest (taken);
            }
        }

        if (!took)
            event.wait (slice);
    }
}

bool CommandManager::takeNext (CommandRequest& taken, bool& superseded)
{
    const std::lock_guard<std::mutex> guard (ringLock);

    if (head == tail)
        return false;

    taken = std::move (ring[(size_t)head]);
    head = (head + 1) % ringSize;

    superseded = head != tail && supersedes (ring[(size_t)head], taken);
    takenNotStarted = !superseded;

    if (head == tail)
        ringChanged.notify_all();

    return true;
}

void CommandManager::runRequest (CommandRequest& request)
{
    auto* const command = findCommand (request.id);

    if (command == nullptr)
    {
        announceStart();

        if (request.outcome != nullptr)
            request.outcome->state = CommandState::Error;

        request.setResult (CommandState::Error);
        return;
    }

    if (request.outcome != nullptr)
        request.outcome->state = CommandState::Processing;

    waitForQuietLine();

    const auto firstError = request.outcome != nullptr ? command->errorCount() : 0;
    auto state = CommandState::Error;
    bool announced = false;

    try
    {
        juce::MidiMessage first;
        {
            const std::lock_guard<std::mutex> guard (inFlightLock);
            current = command;
            ++runCount;

            // A command that sends one message and waits for its reply is started here and
            // its message goes out once the lock is free, so the reply never waits for it.
            // Back-to-back messages go out under the lock: replies may come between them.
            if (command->sendOnReply)
                first = command->start (request);
            else
                startCommand (*command, request);
        }

        // Started whole: a failure from now on is not undone by the start.
        announceStart();
        announced = true;

        if (command->sendOnReply && isSendable (first))
            execute (first, false);

        state = command->wait (request.timeoutMs);
    }
    catch (const std::exception& e)
    {
        report ("ERROR running command " + command->name + " : " + e.what());
        command->fail();
    }
    catch (...)
    {
        report ("ERROR running command " + command->name);
        command->fail();
    }

    if (!announced)
        announceStart();

    // The command leaves the flight before its caller hears the result, so once a caller has
    // its answer no further message is offered to that run; its result is taken meanwhile, before
    // any later run can touch the command.
    {
        const std::lock_guard<std::mutex> guard (inFlightLock);
        current = nullptr;

        if (request.outcome != nullptr)
        {
            try
            {
                request.outcome->capture (*command, firstError);
            }
            catch (const std::exception& e)
            {
                report ("ERROR keeping the result of " + command->name + " : " + e.what());
                state = CommandState::Error;
            }

            request.outcome->state = state;
        }
    }

    // The pedal may still answer the run that timed out: the next run waits for that answer's
    // time. A pedal that left two requests in a row unanswered is silent, not late: the runs after
    // it do not wait (a sequence that goes on past failures is not slowed down further).
    {
        const std::lock_guard<std::mutex> guard (quietLock);
        timeoutsInARow = state == CommandState::Timeout ? timeoutsInARow + 1 : 0;

        if (timeoutsInARow == 1)
            quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (request.timeoutMs);
    }

    request.setResult (state);
}

//==============================================================================
void CommandManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.isMidiClock())
        return;

    std::string inFlightName;
    HeldCompletion held; // its waiter wakes once the lock below is free

    try
    {
        const std::lock_guard<std::mutex> guard (inFlightLock);

        auto* const command = current.load();

        if (command != nullptr)
            inFlightName = command->name;

        // A run that has completed or timed out is offered nothing more: it keeps the replies it
        // took for its caller. A failed run still in flight takes the answer to the closing
        // message it sent after a refusal (it stays failed), so that answer meets no later run.
        const auto runState = command != nullptr ? command->state.load() : CommandState::Idle;

        if (command != nullptr && (runState == CommandState::Processing || runState == CommandState::Error))
        {
            held.hold (*command);
            bool done = false;

            if (command->processResponse (message, done))
            {
                if (done || !command->sendOnReply)
                    return;

                bool last = false;
                const auto next = command->nextMessage (last);
                const bool finishes = last && command->isFinished();

                if (isSendable (next))
                {
                    if (!sendFollowUp (next, finishes ? command : nullptr, runCount))
                    {
                        execute (next, false); // no sender: in place
                        if (finishes)
                            command->complete();
                    }
                }
                else if (finishes)
                {
                    command->complete();
                }

                return;
            }
        }

        for (auto& listener : listenerCommands)
        {
            bool done = false;

            if (!listener.processResponse (message, done))
                continue;

            if (listener.sendOnReply)
            {
                bool last = false;
                const auto next = listener.nextMessage (last);

                if (isSendable (next))
                    execute (next, true);
            }

            return;
        }
    }
    catch (const std::exception& e)
    {
        debugLog ("Error processing command %s : %s", inFlightName.c_str(), e.what());
        return;
    }
    catch (...)
    {
        debugLog ("Error processing command %s", inFlightName.c_str());
        return;
    }

    logUnclaimed (message, inFlightName);
}

void CommandManager::logUnclaimed (const juce::MidiMessage& message, const std::string& commandName)
{
    if (message.isSysEx())
    {
        const int size = message.getSysExDataSize();

        if (size >= 17)
            debugLog ("Undefined sysEx MIDI message processing cmd <%s>: %d bytes", commandName.c_str(), size);
        else
            debugLog ("Undefined sysEx MIDI message processing cmd <%s>: %s", commandName.c_str(),
                      message.getDescription().toRawUTF8());
        return;
    }

    debugLog ("Received undefined MIDI message: %s\n\tisProgramChange: %d, isMeta: %d, isController: %d",
              message.getDescription().toRawUTF8(), message.isProgramChange() ? 1 : 0,
              message.getRawData()[0] == 0xff ? 1 : 0, message.isController() ? 1 : 0);
}
