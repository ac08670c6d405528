/*
 * Runs a job that hands out rising step numbers at an interval for as long as the stream's
 * conditions hold. Both follow and setEnabled update the conditions, and follow alone starts the
 * job; the job ends itself once it sees they no longer hold. The flags and the counter share one
 * mutex, which is released around the callback and the start of a worker.
 */
#include "emulator/TunerReadingStream.h"

#include <algorithm>

TunerReadingStream::TunerReadingStream (QueueReading q) : queueReading (std::move (q)) {}

TunerReadingStream::~TunerReadingStream()
{
    {
        // Set under the lock so the job cannot miss it between testing its condition and going to
        // sleep.
        const std::lock_guard<std::mutex> guard (lock);
        closing = true;
    }

    changed.notify_all();
    workers.close (WorkerSet::defaultShutdownLimitMs);
}

void TunerReadingStream::setEnabled (bool on)
{
    bool wasOn = false, wasPlugged = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        enabled = on;
        wasOn = tunerOn;
        wasPlugged = plugged;
    }

    // Called after the guard is gone, because follow locks the same non-recursive mutex.
    follow (wasOn, wasPlugged);
}

bool TunerReadingStream::isEnabled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return enabled;
}

void TunerReadingStream::setIntervalMs (int ms)
{
    const std::lock_guard<std::mutex> guard (lock);
    // At least 1 ms, so zero or a negative value cannot make the job spin.
    intervalMs = std::max (1, ms);
}

void TunerReadingStream::follow (bool on, bool isPlugged)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        tunerOn = on;
        plugged = isPlugged;

        // The wake-up lets a waiting job notice a stop; a running job is never doubled.
        if (!shouldRun() || running)
        {
            changed.notify_all();
            return;
        }

        running = true;
    }

    if (!workers.start ("tuner readings", [this] { run(); }))
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Cleared so that a later follow can try again.
        running = false;
    }
}

bool TunerReadingStream::isRunning() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return running;
}

uint64_t TunerReadingStream::getStepsSent() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return step;
}

void TunerReadingStream::run()
{
    std::unique_lock<std::mutex> guard (lock);

    while (shouldRun() && !WorkerSet::stopRequested())
    {
        // The counter is not reset, so a restarted stream continues the sweep where it stopped.
        const auto thisStep = step++;
        guard.unlock();
        queueReading (thisStep);
        guard.lock();

        const auto interval = std::chrono::milliseconds (intervalMs);
        changed.wait_for (guard, interval, [this] { return !shouldRun(); });
    }

    // Still under the lock that covered the last test, so follow cannot mistake a leaving job for
    // a live one.
    running = false;
}

std::pair<uint8_t, uint8_t> TunerReadingStream::reading (uint64_t step, bool colourTuner, bool stringType) noexcept
{
    // A triangle over the position range: flat end, in tune, sharp end, and back.
    const uint64_t low = colourTuner ? 1 : 0, high = colourTuner ? 126 : 14;
    // Monochrome: span 14, period 28, so step 20 is on the way back at 28 - 20 = 8. Step 28 begins
    // pass 1, giving note 1, or string 2.
    const uint64_t span = high - low, period = 2 * span;
    const uint64_t t = step % period;
    const auto position = (uint8_t)(low + (t <= span ? t : period - t));

    const uint64_t pass = step / period;
    const auto note = (uint8_t)(stringType ? 1 + pass % 6 : pass % 12);
    return {note, position};
}
