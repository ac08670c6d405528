#pragma once

#include <cstdint>
#include <string>

/** The state of a command's run, and the result that a request's caller receives. */
enum class CommandState : int32_t
{
    Idle = 0,
    Processing = 1,
    Completed = 2,
    Timeout = 3,
    Error = 4
};

/** "Idle", "Processing", "Completed", "Timeout" or "Error"; an empty text for any other value. */
std::string commandStateName (CommandState state);
