#include "device/CommandManager.h"

#include "device/DebugLog.h"
#include "device/Timing.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

CommandManager::CommandManager()
{
    worker = std::thread ([this] { processQueue(); });
}

CommandManager::~CommandManager()
{
    stopping = true;

    if (worker.joinable())
        worker.join();

    std::unique_lock<std::mutex> guard (detachedLock);
    detachedDone.wait (guard, [this] { return detachedRunning == 0; });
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
bool CommandManager::enqueue (const CommandRequest& request)
{
    if (findCommand (request.id) == nullptr)
    {
        const auto text = "ERROR enqueuing: unknown command - " + std::to_string (request.id);
        report (text);
        throw std::runtime_error (text);
    }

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
        }
    }

    // As at the worker: the superseded request completes without running.
    if (superseded)
        superseded->setResult (CommandState::Completed);

    event.signal();
    return true;
}

Command* CommandManager::enqueueAndWait (CommandRequest& request)
{
    enqueue (request);

    auto* const command = findCommand (request.id);

    if (request.waitResult() == CommandState::Completed)
        return command;

    const auto text = "ERROR executing command : " + command->name + " - " + command->stateName();
    report (text);
    throw std::runtime_error (text);
}

bool CommandManager::isQueueEmpty() const
{
    const std::lock_guard<std::mutex> guard (ringLock);
    return head == tail;
}

//==============================================================================
bool CommandManager::isSendable (const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();
    return message.isSysEx() ? size > 2 : size >= 1;
}

void CommandManager::execute (const juce::MidiMessage& message, bool async)
{
    if (async)
    {
        startDetached ([this, copy = message] { execute (copy, false); });
        return;
    }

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
    if (auto* const command = current.load())
        command->fail();
}

//==============================================================================
void CommandManager::startDetached (std::function<void()> body)
{
    {
        const std::lock_guard<std::mutex> guard (detachedLock);
        ++detachedRunning;
    }

    const auto finished = [this]
    {
        const std::lock_guard<std::mutex> guard (detachedLock);
        --detachedRunning;
        detachedDone.notify_all();
    };

    try
    {
        std::thread (
            [body = std::move (body), finished]
            {
                try
                {
                    body();
                }
                catch (const std::exception& e)
                {
                    debugLog ("Error sending MIDI message: %s", e.what());
                }
                catch (...)
                {
                    debugLog ("Error sending MIDI message");
                }

                finished();
            })
            .detach();
    }
    catch (const std::system_error& e)
    {
        debugLog ("Unable to start a thread to send a MIDI message: %s", e.what());
        finished();
    }
}

void CommandManager::sendFollowUp (const juce::MidiMessage& message, Command* completeAfter, uint64_t run)
{
    // The final message of a command that finishes with it goes out before the command
    // completes, so the worker cannot start the next command's messages ahead of it.
    startDetached (
        [this, copy = message, completeAfter, run]
        {
            execute (copy, false);

            if (completeAfter == nullptr)
                return;

            const std::lock_guard<std::mutex> guard (inFlightLock);

            if (current.load() == completeAfter && runCount == run)
                completeAfter->complete();
        });
}

//==============================================================================
void CommandManager::processQueue()
{
    const int slice = Timing::get().workerWaitSliceMs;
    CommandRequest taken;

    while (!stopping)
    {
        bool superseded = false;

        if (!takeNext (taken, superseded))
        {
            event.wait (slice);
            continue;
        }

        if (superseded)
            taken.setResult (CommandState::Completed);
        else
            runRequest (taken);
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
    return true;
}

void CommandManager::runRequest (CommandRequest& request)
{
    auto* const command = findCommand (request.id);

    if (command == nullptr)
    {
        request.setResult (CommandState::Error);
        return;
    }

    auto state = CommandState::Error;

    try
    {
        {
            const std::lock_guard<std::mutex> guard (inFlightLock);
            current = command;
            ++runCount;
            startCommand (*command, request);
        }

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

    // The command leaves the flight before its caller hears the result, so once a caller has
    // its answer no further message is offered to that run.
    {
        const std::lock_guard<std::mutex> guard (inFlightLock);
        current = nullptr;
    }

    request.setResult (state);
}

//==============================================================================
void CommandManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.isMidiClock())
        return;

    std::string inFlightName;

    try
    {
        const std::lock_guard<std::mutex> guard (inFlightLock);

        if (auto* const command = current.load())
        {
            inFlightName = command->name;
            bool done = false;

            if (command->processResponse (message, done))
            {
                if (done || !command->sendOnReply)
                    return;

                bool last = false;
                const auto next = command->nextMessage (last);
                const bool finishes = last && command->isFinished();

                if (isSendable (next))
                    sendFollowUp (next, finishes ? command : nullptr, runCount);
                else if (finishes)
                    command->complete();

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
