/*
 * Carries a quit signal from the handler to the message thread through one atomic integer. The
 * constructor clears it before it installs the handlers and starts the timer.
 */
#include "app/QuitSignalWatcher.h"

#include "device/DebugLog.h"

#include <atomic>
#include <csignal>

namespace
{
// Lock-free, so setting it is safe inside a signal handler.
std::atomic<int> pendingSignal{0};
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void noteQuitSignal (int signalNumber)
{
    pendingSignal.store (signalNumber);
}

void setHandler (int signalNumber, void (*handler) (int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    // System calls that the signal interrupts are resumed where possible, instead of failing with
    // EINTR in unrelated code.
    action.sa_flags = SA_RESTART;
    sigaction (signalNumber, &action, nullptr);
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> onQuit) : onQuitSignal (std::move (onQuit))
{
    pendingSignal = 0;
    setHandler (SIGTERM, &noteQuitSignal);
    setHandler (SIGINT, &noteQuitSignal);
    startTimer (pollIntervalMs);
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    stopTimer();
    setHandler (SIGTERM, SIG_DFL);
    setHandler (SIGINT, SIG_DFL);
}

void QuitSignalWatcher::timerCallback()
{
    // Reading and clearing are one step, so a signal arriving in between is not lost. Two signals
    // within one interval give one call, with the later number.
    if (const int signalNumber = pendingSignal.exchange (0); signalNumber != 0)
    {
        debugLog ("Signal %d received: quitting", signalNumber);
        if (onQuitSignal)
            onQuitSignal();
    }
}
