/*
 * Implements the event as a flag that a successful wait clears.
 */
#include "device/WaitEvent.h"

#include <chrono>

void WaitEvent::signal()
{
    // Held while setting the flag, so a signal cannot slip between a waiter's test and its sleep.
    const std::lock_guard<std::mutex> guard (lock);

    if (!signalled.exchange (true))
        wakeUp.notify_all();
}

bool WaitEvent::wait (int ms)
{
    std::unique_lock<std::mutex> guard (lock);

    if (signalled)
    {
        signalled = false;
        return false;
    }

    if (ms < 1)
        return true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

    if (!wakeUp.wait_until (guard, deadline, [this] { return signalled.load(); }))
        return true;

    signalled = false;
    return false;
}
