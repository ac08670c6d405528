/*
 * Passes sequences to a serial queue and notes the time-out of the running one, from which
 * shutdown works out how long to wait.
 */
#include "app/DeviceSequenceRunner.h"

#include "device/DebugLog.h"

DeviceSequenceRunner::DeviceSequenceRunner (WorkerSet& workers, const juce::String& jobName) : queue (workers, jobName)
{
}

DeviceSequenceRunner::~DeviceSequenceRunner()
{
    shutdown();
}

bool DeviceSequenceRunner::enqueue (int timeoutMs, std::function<void()> job)
{
    if (closed)
        return false;

    return queue.post (
        [running = runningTimeoutMs, timeoutMs, job = std::move (job)]
        {
            running->store (timeoutMs);
            job();
            running->store (0);
        });
}

void DeviceSequenceRunner::shutdown()
{
    // A second call, such as the destructor's after an explicit shutdown, returns at once.
    if (closed.exchange (true))
        return;

    queue.clear();
    // With a 3000 ms sequence running the limit is 4000 ms; with none it is the margin alone, 1000
    // ms.
    const int limit = juce::jmax (0, runningTimeoutMs->load()) + shutdownMarginMs;
    if (!queue.shutdown (limit))
        debugLog ("WARNING: a device sequence still runs after %d ms at shutdown", limit);
}

bool DeviceSequenceRunner::waitUntilIdle (int limitMs)
{
    return queue.waitUntilIdle (limitMs);
}
