#pragma once

#include "device/CommandResult.h"

#include <memory>
#include <stdexcept>
#include <string>

/** The error of a request that did not complete ("ERROR executing command : <name> - <state>").
    Carries the run's own result when the run had ended (a failed run's arguments may still tell
    why, for example a transfer that ran out of space), null when the caller gave up before. */
class CommandFailure : public std::runtime_error
{
public:
    /** The error with its text and the run's result (may be null). */
    CommandFailure (const std::string& text, std::shared_ptr<const CommandResult> runResult);

    /** The run's own result, or null when it had not ended when the caller stopped waiting. */
    std::shared_ptr<const CommandResult> result;
};
