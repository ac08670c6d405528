#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** A counted set of worker threads: every thread the program starts for background work
    runs as a named job of one of these, so that its owner can ask the jobs to stop and wait
    for them, within a bound, before the objects they use go away.

    A job is a function run once on a thread of its own. Inside a job, stopRequested() tells
    whether its set has been asked to stop since the job started, and pause() sleeps for a
    fixed time unless a stop request cuts it short. A job that outlives a bounded wait keeps
    the set's shared state alive, so it never touches freed memory; it is logged by name.

    Any thread may start jobs and cancel. Jobs started after a cancel run normally (a cancel
    only concerns the jobs running at that moment), unless the set has been closed.
*/
class WorkerSet
{
public:
    struct State;

    /** An empty set; name appears in the diagnostics. */
    explicit WorkerSet (juce::String name);

    /** Cancels and waits for the jobs (defaultShutdownLimitMs), then closes the set. */
    ~WorkerSet();

    WorkerSet (const WorkerSet&) = delete;
    WorkerSet& operator= (const WorkerSet&) = delete;

    /** The bound of the destructor's wait. */
    static constexpr int defaultShutdownLimitMs = 10000;

    /** Runs job on a new thread of this set. Returns false, and does not run job, when the set
        is closed or the thread cannot be started. An exception that job lets out is logged and
        dropped. Any thread; never waits. */
    bool start (const juce::String& jobName, std::function<void()> job);

    /** Counts the calling thread as a job of a set while the scope lives (so cancelAndWait asks
        it to stop and waits for it, and stopRequested and pause inside it refer to that set).
        Not entered when the set is closed. Destroy it on the thread that made it. */
    class Scope
    {
    public:
        /** Enters workers as a job named jobName, unless the set is closed. Never waits. */
        Scope (WorkerSet& workers, const juce::String& jobName);

        /** Leaves the set and wakes a wait for its jobs. */
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        /** True when the thread counts as a job of the set. */
        bool isEntered() const noexcept { return entered; }

    private:
        std::shared_ptr<State> set;
        void* entry = nullptr;
        void* outerSet = nullptr;
        void* outerJob = nullptr;
        bool entered = false;
    };

    /** Runs job on the calling thread inside a Scope. Returns false, and does not run job, when
        the set is closed. An exception that job lets out is logged and dropped. Any thread;
        waits for job only. */
    bool run (const juce::String& jobName, const std::function<void()>& job);

    /** True when the calling thread runs a job of this set. */
    bool isJobThread() const;

    /** Asks the jobs running now to stop (stopRequested() turns true for them, pause() returns
        early) and waits up to limitMs for them to end. A job of this set that calls it does not
        wait for itself. Returns true when none is left; otherwise logs the names of those still
        running and returns false. Any thread. */
    bool cancelAndWait (int limitMs);

    /** Waits up to limitMs until no job of this set runs, without asking them to stop (the
        calling job excepted). Returns true when none is left. */
    bool waitForAll (int limitMs);

    /** Refuses every later start, then cancels and waits as cancelAndWait. */
    bool close (int limitMs);

    /** The number of jobs running now. */
    int getNumRunning() const;

    /** The names of the jobs running now. */
    juce::StringArray getRunningJobNames() const;

    /** True inside a job whose set was asked to stop after the job started; false outside jobs. */
    static bool stopRequested();

    /** Sleeps ms milliseconds, or less when the calling job's set is asked to stop meanwhile.
        Returns false when it was cut short by a stop request, true when the full time passed.
        Outside a job it simply sleeps. */
    static bool pause (int ms);

    /** The program-wide set, for work that belongs to no longer-lived owner. Created on first
        use; the program's shutdown closes it. */
    static WorkerSet& shared();

private:
    std::shared_ptr<State> state;
};

/** Runs functions one after another, in the order they were posted, on jobs of a WorkerSet:
    a drain job is started when something is posted to an idle queue and ends when the queue is
    empty, so an idle queue holds no thread. Posting never waits.

    Destroying the queue (or calling shutdown) drops what has not started and waits, within a
    bound, for the function that runs, unless it runs on the calling thread.
*/
class SerialQueue
{
public:
    /** A queue whose drain jobs run in workers, named jobName in the diagnostics. */
    SerialQueue (WorkerSet& workers, juce::String jobName);

    /** shutdown (WorkerSet::defaultShutdownLimitMs). */
    ~SerialQueue();

    SerialQueue (const SerialQueue&) = delete;
    SerialQueue& operator= (const SerialQueue&) = delete;

    /** Appends fn. Returns false, dropping fn, once the queue has been shut down or when its
        drain job cannot be started. Any thread; never waits. */
    bool post (std::function<void()> fn);

    /** Drops every function that has not started yet. */
    void clear();

    /** Waits up to limitMs until nothing is queued or running (a function of this queue that
        calls it does not wait for itself). Returns true when the queue is idle. */
    bool waitUntilIdle (int limitMs);

    /** Refuses later posts, drops what has not started and waits up to limitMs for the function
        that runs (not when it runs on the calling thread). Returns true when nothing runs. */
    bool shutdown (int limitMs);

    /** True when the calling thread is running a function of this queue. */
    bool isOnQueueThread() const;

    struct State;

private:
    WorkerSet& workers;
    juce::String name;
    std::shared_ptr<State> state;
};
