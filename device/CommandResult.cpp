/*
 * Copies a finished run out of its command, so the command can run again without changing what the
 * waiting caller reads.
 */
#include "device/CommandResult.h"

#include "device/Command.h"

CommandResult::CommandResult (uint64_t commandId, std::string commandName)
    : id (commandId), name (std::move (commandName))
{
}

void CommandResult::capture (const Command& command, size_t firstError)
{
    errors = command.errorsFrom (firstError);
    id = command.id;
    name = command.name;
    args = CommandArguments (command.args); // (copy-assigning an empty block hands memcpy a null pointer)
    responses = command.responses;
    requestCursor = command.requestCursor;
    responseCursor = command.responseCursor;
    ownRequest = command.ownRequest;
    // Copying a request shares its pointers; dropping both leaves this copy no hold on a caller's
    // promise or outcome.
    ownRequest.result.reset();
    ownRequest.outcome.reset();
    tag = command.tag;
    batch = command.batch;
    state = command.state.load();
}

std::string CommandResult::stateName() const
{
    return commandStateName (state.load());
}

std::string CommandResult::lastError() const
{
    return errors.empty() ? std::string ("-") : errors.back();
}
