#pragma once

#include "device/CommandArguments.h"
#include "device/CommandRequest.h"
#include "device/CommandState.h"
#include "device/SysExMessage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Command;

/** What one run of a command left behind, for the caller that waited for it alone: the run's
    state, its arguments, the replies it captured, its cursors and its own request, copied from
    the command when the run ended. Later runs of the same command never change it.

    The thread that runs the request marks it Processing when the run starts and fills the rest
    before it fulfils the request's result, so a caller reads the fields once its wait has seen
    the result, and only the state before that.
*/
class CommandResult
{
public:
    /** A request that has not started: state Idle, everything else empty. */
    explicit CommandResult (uint64_t commandId = 0, std::string commandName = {});

    CommandResult (const CommandResult&) = delete;
    CommandResult& operator= (const CommandResult&) = delete;

    /** Copies the command's run (its state, arguments, captured replies, cursors, own request,
        tag and batch, and the errors it recorded from index firstError of its list on). Called
        by the thread that runs the request, while no reply can reach the command. */
    void capture (const Command& command, size_t firstError);

    /** The name of the state ("Idle", "Processing", "Completed", "Timeout", "Error"). Any thread. */
    std::string stateName() const;

    /** The newest error the run recorded, or "-" when it recorded none. */
    std::string lastError() const;

    /** The code of the command that ran. */
    uint64_t id = 0;

    /** The command's name, for error texts. */
    std::string name;

    /** Idle while queued, Processing while it runs, then the run's final state. Any thread. */
    std::atomic<CommandState> state{CommandState::Idle};

    /** The run's argument block as the handlers left it. */
    CommandArguments args;

    /** The response templates with the replies this run captured. */
    std::vector<SysExMessage> responses;

    /** The cursors as the run left them. */
    uint32_t requestCursor = 0;
    uint32_t responseCursor = 0;

    /** The command's own request as the handlers left it (it shares no result with any caller). */
    CommandRequest ownRequest;

    /** The texts that the command's handlers recorded during the run, oldest first. */
    std::vector<std::string> errors;

    /** The command's tag and batch as the run left them. */
    uint32_t tag = 0;
    bool batch = false;
};
