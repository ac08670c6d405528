/*
 * Builds requests and carries a run's final state through a promise that all copies share, so one
 * copy can be fulfilled while another waits.
 */
#include "device/CommandRequest.h"

#include "device/Timing.h"

#include <chrono>

CommandRequest::CommandRequest()
    : timeoutMs ((uint32_t)Timing::get().defaultCommandTimeoutMs),
      result (std::make_shared<std::promise<CommandState>>())
{
}

CommandRequest::CommandRequest (uint64_t code) : CommandRequest()
{
    id = code;
}

bool CommandRequest::setResult (CommandState state) const
{
    try
    {
        // Throws when any copy has already fulfilled the shared promise, so the first state stands
        // and later ones are dropped.
        result->set_value (state);
        return true;
    }
    catch (const std::future_error&)
    {
        return false;
    }
}

CommandState CommandRequest::waitResult() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto future = result->get_future(); // throws std::future_error on a second wait

    if (future.wait_until (deadline) != std::future_status::ready)
        return CommandState::Timeout;

    return future.get();
}
