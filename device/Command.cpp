/*
 * Carries one request and reply exchange by moving two cursors over lists of message templates,
 * with an atomic state and a promise telling the waiting thread how it ended. start rewinds the
 * cursors and arms a new promise, so it must come before wait. buildMessage and nextMessage turn
 * request templates into MIDI, while processResponse matches replies and leads to complete.
 * complete and fail set the state first and release the promise afterwards, so a woken waiter
 * reads the final state.
 */
#include "device/Command.h"

#include "device/DebugLog.h"

#include <algorithm>
#include <chrono>

Command::Command (std::string commandName, uint64_t commandId, Handler commandHandler)
    : id (commandId), name (std::move (commandName)), handler (std::move (commandHandler))
{
}

Command::Command (std::string commandName, uint64_t commandId, const SysExMessage& request, Handler commandHandler)
    : Command (std::move (commandName), commandId, std::vector<SysExMessage>{request}, {}, std::move (commandHandler))
{
}

Command::Command (std::string commandName, uint64_t commandId, const SysExMessage& request,
                  const SysExMessage& response, Handler commandHandler)
    : Command (std::move (commandName), commandId, std::vector<SysExMessage>{request},
               std::vector<SysExMessage>{response}, std::move (commandHandler))
{
}

// The flags follow from the response list: two requests without responses go out back to back
// (completeOnLastRequest true, sendOnReply false), while one response template turns both values
// round.
Command::Command (std::string commandName, uint64_t commandId, const std::vector<SysExMessage>& requestTemplates,
                  const std::vector<SysExMessage>& responseTemplates, Handler commandHandler)
    : id (commandId), name (std::move (commandName)), requests (requestTemplates), responses (responseTemplates),
      handler (std::move (commandHandler)), completeOnLastRequest (responseTemplates.empty()),
      sendOnReply (!responseTemplates.empty())
{
}

// The mutex and the promise cannot be copied, so they start new here, and the atomic state is
// copied through its loaded value.
Command::Command (const Command& other)
    : ErrorReporter (other), id (other.id), name (other.name), requests (other.requests), responses (other.responses),
      handler (other.handler), state (other.state.load()), requestCursor (other.requestCursor),
      responseCursor (other.responseCursor), repeatResponse (other.repeatResponse),
      completeOnLastRequest (other.completeOnLastRequest), sendOnReply (other.sendOnReply),
      ownRequest (other.ownRequest)
{
}

Command& Command::operator= (const Command& other)
{
    // Without this check, self-assignment would wipe the command's own errors, arguments and
    // completion signal.
    if (this == &other)
        return *this;

    clearErrors();
    id = other.id;
    name = other.name;
    requests = other.requests;
    responses = other.responses;
    handler = other.handler;
    state = other.state.load();
    requestCursor = other.requestCursor;
    responseCursor = other.responseCursor;
    repeatResponse = other.repeatResponse;
    completeOnLastRequest = other.completeOnLastRequest;
    sendOnReply = other.sendOnReply;
    ownRequest = other.ownRequest;
    args = CommandArguments();
    tag = 0;
    batch = false;
    renewCompletion();
    return *this;
}

Command::~Command() = default;

//==============================================================================
void Command::renewCompletion()
{
    const std::lock_guard<std::mutex> lock (completionLock);
    // Dropping an unreleased promise makes its future ready with an error, so a thread still
    // waiting on the old run wakes up; wait never calls get, so nothing is thrown there.
    completion = std::promise<void>();
    completionReleased = false;
    completionHeld = false;
    releaseWhenFreed = false;
    ++completionRun;
}

void Command::releaseCompletion()
{
    const std::lock_guard<std::mutex> lock (completionLock);

    // A second set_value would throw, so the flag turns a repeated release, such as fail followed
    // by another fail, into a no-op.
    if (completionReleased)
        return;

    if (completionHeld)
    {
        releaseWhenFreed = true;
        return;
    }

    completionReleased = true;
    completion.set_value();
}

uint64_t Command::holdCompletion()
{
    const std::lock_guard<std::mutex> lock (completionLock);
    completionHeld = true;
    return completionRun;
}

void Command::releaseHeldCompletion (uint64_t run)
{
    const std::lock_guard<std::mutex> lock (completionLock);

    // A hold taken in run 5 must not touch run 6: renewCompletion raised the number and cleared
    // the hold.
    if (run != completionRun || !completionHeld)
        return;

    completionHeld = false;

    if (releaseWhenFreed && !completionReleased)
    {
        completionReleased = true;
        completion.set_value();
    }

    releaseWhenFreed = false;
}

//==============================================================================
juce::MidiMessage Command::start (const CommandRequest& request)
{
    requestCursor = 0;
    responseCursor = 0;

    // With resetArguments alone, value is taken over but bytes and flag stay cleared. With neither
    // set, the previous run's arguments remain.
    if (request.carriesArguments || request.resetArguments)
    {
        args = CommandArguments();
        args.value = request.argument;

        if (request.carriesArguments)
        {
            args.bytes = request.argumentBytes;
            args.flag = request.argumentFlag;
        }
    }

    // Runs after the reset, so whatever it writes into the arguments survives.
    if (request.prepare)
        request.prepare (*this);

    // State and signal are new before the handler runs, so a handler that fails the run at once is
    // seen by the wait that follows.
    state = CommandState::Processing;
    renewCompletion();

    const CommandRequest* source = &request;

    if (!sendOnReply && callHandler (false))
        source = &ownRequest;

    return buildMessage (*source);
}

juce::MidiMessage Command::buildMessage (const CommandRequest& request)
{
    // A default MidiMessage is an empty SysEx of two bytes, which the manager's isSendable
    // rejects, ending its send loop.
    if (requestCursor >= requests.size())
        return {};

    auto& message = requests[requestCursor++];

    if (!request.payload.empty())
        return message.toMidiMessage (request.payload);

    if (!request.text.empty())
        return message.toMidiMessage (request.text);

    return message.toMidiMessage (request.fixedBytes.data());
}

juce::MidiMessage Command::nextMessage (bool& last)
{
    last = false;

    if (requestCursor >= requests.size())
    {
        // With two requests, start builds the first, one call here builds the second with last
        // set, and the next call completes, after the second was sent.
        if (completeOnLastRequest)
            complete();

        return {};
    }

    last = requestCursor + 1 >= requests.size();

    if (!sendOnReply)
        callHandler (false);

    return buildMessage (ownRequest);
}

bool Command::callHandler (bool done)
{
    if (!handler)
        return false;

    try
    {
        return handler (*this, done);
    }
    catch (const std::exception&)
    {
        report (std::current_exception());
        return false;
    }
}

bool Command::processResponse (const juce::MidiMessage& message, bool& done)
{
    done = false;

    // Also keeps responseCount - 1 below from wrapping round at zero.
    if (responses.empty())
        return false;

    const auto responseCount = (uint32_t)responses.size();
    const auto moreRequestsThanResponses = requests.size() > responses.size();

    // A command that completed keeps expecting its last template, so listener commands match
    // again without being restarted.
    const auto before = responseCursor;
    responseCursor = std::min (responseCursor, responseCount - 1);
    const auto expected = responseCursor;

    if (responses[expected].matches (message))
    {
        ++responseCursor;

        // With three requests and one response, the first reply moves the cursor to 1 but does not
        // finish the run; later replies match template 0 again through the clamp.
        if (responseCursor < responseCount || completeOnLastRequest || (sendOnReply && moreRequestsThanResponses))
        {
            callHandler (true);
            return true;
        }

        done = true;
        // complete calls the handler itself, so this path does not call it separately.
        complete();
        return true;
    }

    if (repeatResponse < 0 || (uint32_t)repeatResponse >= responseCount)
    {
        responseCursor = before;
        return false;
    }

    const auto repeat = (uint32_t)repeatResponse;
    responseCursor = repeat;

    if (responses[repeat].matches (message))
    {
        // The sequence resumes behind the repeated template: with repeatResponse 0 and cursor 2, a
        // repeat leaves template 1 expected next.
        responseCursor = repeat + 1;
        callHandler (true);

        if (responseCursor < responseCount || requestCursor < requests.size() || completeOnLastRequest ||
            (sendOnReply && moreRequestsThanResponses))
            return true;

        done = true;
        complete();
        return true;
    }

    // Nothing claimed it: the command stays as it was, also a command that completed, whose
    // cursor is past its last template (a caller reads the reply it stopped at).
    responseCursor = before;
    return false;
}

void Command::complete()
{
    // A run that failed stays failed: after a refusal the pedal still answers the closing
    // message that follows, and that answer must not turn the run into a success for whoever
    // reads its state (the handlers announce completed writes).
    auto previous = state.load();
    // A failed exchange reloads previous, so the loop ends with the state the run had before
    // completion, which the test below needs.
    while (previous != CommandState::Error && !state.compare_exchange_weak (previous, CommandState::Completed))
    {
    }

    callHandler (true);

    // A listener command, or a reply after the run timed out or failed: nobody waits for it.
    if (previous != CommandState::Processing && !responses.empty())
        return;

    // The handler may have called fail, which does its own release.
    if (state.load() != CommandState::Error)
        releaseCompletion();
}

void Command::fail()
{
    state = CommandState::Error;
    releaseCompletion();
}

bool Command::isFinished() const
{
    // Two requests and one response give true; with two of each, the last reply completes the run
    // instead.
    return completeOnLastRequest || requests.size() > responses.size();
}

CommandState Command::wait (uint32_t ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    std::future<void> done;

    try
    {
        // The lock covers just the fetch: waiting under it would block the release.
        const std::lock_guard<std::mutex> lock (completionLock);
        done = completion.get_future();
    }
    catch (const std::future_error& e)
    {
        debugLog ("Future Error: %s", e.what());
        state = CommandState::Error;
        return CommandState::Error;
    }

    if (done.wait_until (deadline) != std::future_status::ready)
    {
        // Only a run that is still under way times out; one that reached its result keeps it.
        auto current = state.load();

        // If complete gets in just after expiry, the exchange fails, current becomes Completed and
        // the result stands.
        while ((current == CommandState::Processing || current == CommandState::Idle) &&
               !state.compare_exchange_weak (current, CommandState::Timeout))
        {
        }
    }

    return state.load();
}

std::string Command::stateName() const
{
    return commandStateName (state.load());
}
