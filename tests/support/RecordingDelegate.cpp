/*
 * Turns controller callbacks into texts in one list that tests can count, copy or wait on.
 * Callbacks arrive on other threads and pass through record, which appends under lock and wakes
 * waitFor.
 */
#include "support/RecordingDelegate.h"

#include "device/DevicePatch.h"

#include <algorithm>
#include <chrono>

namespace sonorix::test
{
void RecordingDelegate::patchResetToUnedited (DevicePatch& unedited)
{
    {
        // The lock ends with this block because record takes it again and the mutex is not
        // recursive. Storing the name first means a test woken by the event already finds it.
        const std::lock_guard<std::mutex> guard (lock);
        resetName = unedited.name;
    }
    record ("patchResetToUnedited");
}

void RecordingDelegate::record (const std::string& event)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        recorded.push_back (event);
    }
    changed.notify_all();
}

int RecordingDelegate::count (const std::string& event) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int)std::count (recorded.begin(), recorded.end(), event);
}

std::vector<std::string> RecordingDelegate::events() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

bool RecordingDelegate::waitFor (const std::string& event, int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    // Events recorded before the call count too, back to the last clear.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                             [&] { return std::count (recorded.begin(), recorded.end(), event) >= n; });
}

std::string RecordingDelegate::lastResetName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return resetName;
}

void RecordingDelegate::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    // resetName is kept; only the events are forgotten.
    recorded.clear();
}
} // namespace sonorix::test
