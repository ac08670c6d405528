#include "device/CommandState.h"

std::string commandStateName (CommandState state)
{
    switch (state)
    {
        case CommandState::Idle:
            return "Idle";
        case CommandState::Processing:
            return "Processing";
        case CommandState::Completed:
            return "Completed";
        case CommandState::Timeout:
            return "Timeout";
        case CommandState::Error:
            return "Error";
    }

    return {};
}
