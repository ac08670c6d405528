/*
 * Runs named jobs on detached threads, or on the caller's thread through a Scope, and lets an
 * owner stop and await them within a bound. Each job is an entry in its set's State, added under
 * the lock before it runs and erased when it ends, which wakes the waiters. The thread-local
 * currentJob tells pause and stopRequested which entry is the calling thread's. SerialQueue builds
 * on this: post starts a drain job when none is active, and that job pops functions until the
 * queue is empty. Threads share ownership of State, so it can outlive the set or queue.
 */
#include "device/WorkerSet.h"

#include "device/DebugLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
struct Job
{
    juce::String name;
    // Atomic because stopRequested reads it without the lock; cancelAndWait is where it is set,
    // and nothing clears it.
    std::atomic<bool> stop{false};
};

/** The job the calling thread runs, if any. */
struct CurrentJob
{
    WorkerSet::State* set = nullptr;
    Job* job = nullptr;
};

// Points into a State and its list, so it must not outlast the entry. A nested Scope replaces it
// and puts the outer job back on leaving.
thread_local CurrentJob currentJob;
} // namespace

struct WorkerSet::State
{
    explicit State (juce::String n) : name (std::move (n)) {}

    /** Jobs running now, other than the calling thread's own job of this set. Lock held. */
    size_t othersRunning() const { return jobs.size() - (currentJob.set == this ? 1 : 0); }

    juce::String name;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::list<Job> jobs;
    bool closed = false;
};

WorkerSet::WorkerSet (juce::String name) : state (std::make_shared<State> (std::move (name))) {}

WorkerSet::~WorkerSet()
{
    close (defaultShutdownLimitMs);
}

bool WorkerSet::start (const juce::String& jobName, std::function<void()> job)
{
    auto s = state;
    std::list<Job>::iterator entry;
    {
        // The entry exists before the thread does, so a close or wait that comes in between
        // already counts this job.
        const std::lock_guard<std::mutex> guard (s->lock);
        if (s->closed)
        {
            debugLog ("%s: refused job \"%s\" after close", s->name.toRawUTF8(), jobName.toRawUTF8());
            return false;
        }
        entry = s->jobs.emplace (s->jobs.end());
        entry->name = jobName;
    }

    try
    {
        std::thread (
            [s, entry, body = std::move (job)]() mutable
            {
                currentJob = {s.get(), &*entry};
                try
                {
                    body();
                    // What the job holds goes before the set hears that it ended: a waiter may
                    // destroy what those captures refer to as soon as it hears.
                    body = nullptr;
                }
                catch (const std::exception& e)
                {
                    debugLog ("%s: job \"%s\" ended with: %s", s->name.toRawUTF8(), entry->name.toRawUTF8(), e.what());
                }
                catch (...)
                {
                    debugLog ("%s: job \"%s\" ended with an unknown exception", s->name.toRawUTF8(),
                              entry->name.toRawUTF8());
                }
                // A throw skips the reset above, so the captures are dropped here on that path;
                // after a normal end this does nothing.
                body = nullptr;
                // Cleared first because the erase below destroys the Job it points to.
                currentJob = {};

                const std::lock_guard<std::mutex> guard (s->lock);
                s->jobs.erase (entry);
                s->changed.notify_all();
            })
            .detach();
    }
    catch (const std::system_error& e)
    {
        debugLog ("%s: could not start job \"%s\": %s", s->name.toRawUTF8(), jobName.toRawUTF8(), e.what());
        // No thread came to be, so nothing else would erase the entry; a waiter may already have
        // counted it, hence the wake-up.
        const std::lock_guard<std::mutex> guard (s->lock);
        s->jobs.erase (entry);
        s->changed.notify_all();
        return false;
    }

    return true;
}

WorkerSet::Scope::Scope (WorkerSet& workers, const juce::String& jobName) : set (workers.state)
{
    {
        const std::lock_guard<std::mutex> guard (set->lock);
        if (set->closed)
            return;
        auto it = set->jobs.emplace (set->jobs.end());
        it->name = jobName;
        entry = &*it;
    }

    // Remembered so that a Scope opened inside another job hands the thread back to that job when
    // it ends.
    outerSet = currentJob.set;
    outerJob = currentJob.job;
    currentJob = {set.get(), static_cast<Job*> (entry)};
    entered = true;
}

WorkerSet::Scope::~Scope()
{
    if (!entered)
        return;

    currentJob = {static_cast<WorkerSet::State*> (outerSet), static_cast<Job*> (outerJob)};
    const std::lock_guard<std::mutex> guard (set->lock);
    set->jobs.remove_if ([this] (const Job& job) { return &job == entry; });
    set->changed.notify_all();
}

bool WorkerSet::run (const juce::String& jobName, const std::function<void()>& job)
{
    const Scope scope (*this, jobName);
    if (!scope.isEntered())
        return false;

    try
    {
        job();
    }
    catch (const std::exception& e)
    {
        debugLog ("%s: job \"%s\" ended with: %s", state->name.toRawUTF8(), jobName.toRawUTF8(), e.what());
    }
    catch (...)
    {
        debugLog ("%s: job \"%s\" ended with an unknown exception", state->name.toRawUTF8(), jobName.toRawUTF8());
    }
    return true;
}

bool WorkerSet::isJobThread() const
{
    return currentJob.set == state.get();
}

bool WorkerSet::waitForAll (int limitMs)
{
    std::unique_lock<std::mutex> guard (state->lock);
    // Inside a job of this set the wait ends with one entry left: of 3 running jobs, the caller's
    // own is left out and the other 2 must go. A negative limit counts as 0.
    const bool done = state->changed.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, limitMs)),
                                               [this] { return state->othersRunning() == 0; });
    if (!done)
    {
        juce::StringArray names;
        for (const auto& job : state->jobs)
            names.add (job.name);
        debugLog ("%s: still running after %d ms: %s", state->name.toRawUTF8(), limitMs,
                  names.joinIntoString (", ").toRawUTF8());
    }
    return done;
}

bool WorkerSet::cancelAndWait (int limitMs)
{
    {
        // The flags are set under the lock that pause holds while it checks, so a job about to
        // sleep can't miss the wake-up. The calling job is flagged too. A job started later is not
        // flagged, yet waitForAll still waits for it.
        const std::lock_guard<std::mutex> guard (state->lock);
        for (auto& job : state->jobs)
            job.stop = true;
        state->changed.notify_all();
    }
    return waitForAll (limitMs);
}

bool WorkerSet::close (int limitMs)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        // Set before the cancel: a start either added its entry earlier and gets the stop flag, or
        // sees closed and is refused, so none slips between.
        state->closed = true;
    }
    return cancelAndWait (limitMs);
}

int WorkerSet::getNumRunning() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return (int)state->jobs.size();
}

juce::StringArray WorkerSet::getRunningJobNames() const
{
    juce::StringArray names;
    const std::lock_guard<std::mutex> guard (state->lock);
    for (const auto& job : state->jobs)
        names.add (job.name);
    return names;
}

bool WorkerSet::stopRequested()
{
    return currentJob.job != nullptr && currentJob.job->stop.load();
}

bool WorkerSet::pause (int ms)
{
    if (currentJob.job == nullptr)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmax (0, ms)));
        return true;
    }

    auto* set = currentJob.set;
    auto* job = currentJob.job;
    std::unique_lock<std::mutex> guard (set->lock);
    // wait_for returns the predicate, so a set flag gives false at once or mid-sleep, and a quiet
    // 200 ms gives true. Wake-ups from other jobs ending leave the flag unset, and the sleep goes
    // on until the time is up.
    return !set->changed.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, ms)),
                                   [job] { return job->stop.load(); });
}

WorkerSet& WorkerSet::shared()
{
    static WorkerSet set ("shared workers");
    return set;
}

//==============================================================================
struct SerialQueue::State
{
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::function<void()>> pending;
    // Meaningful while draining is true; until the first function is popped it is the empty id,
    // which equals no running thread.
    std::thread::id drainThread;
    bool draining = false;
    bool closed = false;
};

namespace
{
void drain (const std::shared_ptr<SerialQueue::State>& s, const juce::String& name)
{
    for (;;)
    {
        // Declared inside the loop, so the function and its captures are destroyed, outside the
        // lock, before the next turn can report the queue idle.
        std::function<void()> fn;
        {
            const std::lock_guard<std::mutex> guard (s->lock);
            // The empty check and draining = false share one lock: a post either lands before the
            // check and is run, or comes after it and starts a new drain job.
            if (s->pending.empty())
            {
                s->draining = false;
                s->drainThread = {};
                s->idle.notify_all();
                return;
            }
            fn = std::move (s->pending.front());
            s->pending.pop_front();
            s->drainThread = std::this_thread::get_id();
        }

        try
        {
            fn();
        }
        catch (const std::exception& e)
        {
            debugLog ("%s: a queued function ended with: %s", name.toRawUTF8(), e.what());
        }
        catch (...)
        {
            debugLog ("%s: a queued function ended with an unknown exception", name.toRawUTF8());
        }
    }
}
} // namespace

SerialQueue::SerialQueue (WorkerSet& w, juce::String jobName)
    : workers (w), name (std::move (jobName)), state (std::make_shared<State>())
{
}

SerialQueue::~SerialQueue()
{
    shutdown (WorkerSet::defaultShutdownLimitMs);
}

bool SerialQueue::post (std::function<void()> fn)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        if (state->closed)
            return false;
        state->pending.push_back (std::move (fn));
        if (state->draining)
            return true;
        state->draining = true;
    }

    auto s = state;
    if (workers.start (name, [s, n = name] { drain (s, n); }))
        return true;

    const std::lock_guard<std::mutex> guard (state->lock);
    state->pending.clear();
    state->draining = false;
    state->idle.notify_all();
    return false;
}

void SerialQueue::clear()
{
    std::deque<std::function<void()>> dropped; // destroyed after the lock is released
    const std::lock_guard<std::mutex> guard (state->lock);
    dropped.swap (state->pending);
}

bool SerialQueue::isOnQueueThread() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->draining && state->drainThread == std::this_thread::get_id();
}

bool SerialQueue::waitUntilIdle (int limitMs)
{
    std::unique_lock<std::mutex> guard (state->lock);
    // Waiting here would be waiting for itself, so the answer is only whether anything else is
    // queued.
    if (state->draining && state->drainThread == std::this_thread::get_id())
        return state->pending.empty();

    return state->idle.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, limitMs)),
                                 [this] { return !state->draining; });
}

bool SerialQueue::shutdown (int limitMs)
{
    std::deque<std::function<void()>> dropped; // destroyed after the lock is released
    std::unique_lock<std::mutex> guard (state->lock);
    state->closed = true;
    dropped.swap (state->pending);
    // The calling function is the one running; the drain job finds the queue empty after it
    // returns and ends.
    if (state->draining && state->drainThread == std::this_thread::get_id())
        return true;

    const bool done = state->idle.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, limitMs)),
                                            [this] { return !state->draining; });
    if (!done)
        debugLog ("%s: a queued function still runs after %d ms", name.toRawUTF8(), limitMs);
    return done;
}
