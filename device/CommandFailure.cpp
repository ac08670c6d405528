/*
 * Keeps the run's shared result alive inside the thrown error.
 */
#include "device/CommandFailure.h"

CommandFailure::CommandFailure (const std::string& text, std::shared_ptr<const CommandResult> runResult)
    : std::runtime_error (text), result (std::move (runResult))
{
}
