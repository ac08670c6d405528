#pragma once

#include "device/CommandState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class Command;
class CommandResult;

/** What a caller hands to the command manager to run a catalogue command once.

    A plain value type: copies share the result promise, so the caller keeps its own copy and
    waits on it while the manager's copy is fulfilled on the worker thread. Of payload, text and
    fixed bytes the first that is not empty fills the command's message; the others are ignored.
*/
struct CommandRequest
{
    /** Every field at its default, with a result promise of its own. The time-out is the
        program's default request time-out (5000 ms). */
    CommandRequest();

    /** The same, for the catalogue command with this code. */
    explicit CommandRequest (uint64_t code);

    /** Code of the catalogue command to run. */
    uint64_t id = 0;

    /** Becomes the value of the command's arguments at start when resetArguments is set. */
    uint32_t argument = 0;

    /** How long the worker waits for the command, and the caller for the result, in ms. */
    uint32_t timeoutMs = 0;

    /** Fills the wildcards when the payload is empty. */
    std::string text;

    /** Not used by the transaction layer; the file-system transfers keep the block being written
        here (not owned by the request). */
    juce::MemoryBlock* data = nullptr;

    /** Fills the wildcards first; a variable-length template carries the rest after its bytes. */
    std::vector<uint8_t> payload;

    /** Fill the wildcards when payload and text are both empty. */
    std::array<uint8_t, 10> fixedBytes{};

    /** At start, reset the command's arguments and set their value from argument. A caller that
        has set the command's arguments itself clears it. */
    bool resetArguments = true;

    /** The request brings its run's arguments: at start the command's arguments are reset to
        argumentBytes, argumentFlag and argument (as value), whatever resetArguments says. So a
        request waiting in the ring keeps its own values while later ones are queued. */
    bool carriesArguments = false;
    std::array<uint8_t, 5> argumentBytes{};
    bool argumentFlag = false;

    /** While clear, the worker completes this request without running it when the request queued
        right behind it has the same code (and, when both carry arguments, the same argument
        bytes: a later edit of another target never swallows this one). */
    bool noCoalesce = false;

    /** Sets up the command for this run alone (its own request, arguments, tag or batch), on the
        thread that starts the run, after the arguments were reset and before the first message is
        built; no reply can reach the command meanwhile. A caller that would otherwise write into
        the shared command before queueing puts that here, so a run queued behind another one of
        the same command keeps its own set-up. May be empty. */
    std::function<void (Command&)> prepare;

    /** The run's own result, for a caller that waits on it (enqueueAndWait makes it): the thread
        that runs the request fills it before it fulfils result. Null for requests only queued;
        shared by copies. */
    std::shared_ptr<CommandResult> outcome;

    /** The final state, fulfilled once by the worker; shared by the request and all its copies. */
    std::shared_ptr<std::promise<CommandState>> result;

    /** Fulfils the result with the state. A second fulfilment is ignored and returns false.
        Any thread. */
    bool setResult (CommandState state) const;

    /** Blocks the calling thread until the result is fulfilled or timeoutMs have passed (steady
        clock) and returns the state, or Timeout on expiry. The result of a request and all its
        copies can be waited on once: a second wait throws std::future_error. */
    CommandState waitResult() const;
};
