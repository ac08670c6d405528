#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

/** An auto-reset event with a timed wait.

    A signal given while nobody waits is kept until the next wait, which then returns at once;
    each wait that sees the signal clears it. The command worker sleeps on one between requests,
    as do the server connection's monitor and the controller.
*/
class WaitEvent
{
public:
    WaitEvent() = default;
    WaitEvent (const WaitEvent&) = delete;
    WaitEvent& operator= (const WaitEvent&) = delete;

    /** Sets the event; if it was clear, wakes every waiting thread. Any thread; never blocks
        longer than the event's own lock. */
    void signal();

    /** Waits until the event is set, then clears it and returns false; returns true when ms
        milliseconds pass first (steady clock). A set event returns false at once; ms below 1
        returns true at once when the event is clear. Any thread. */
    bool wait (int ms);

private:
    std::mutex lock;
    std::condition_variable wakeUp;
    std::atomic<bool> signalled{false};
};
