/*
 * Runs real threads against a set of named jobs and a serial queue that borrows its thread from
 * such a set. The tests follow a job from start through a cooperative stop, which the job notices
 * by a shortened pause or by asking, to the wait that reports whether everything ended in time.
 * Closing a set or shutting a queue is final: later work is refused. Atomics carry the results
 * from the jobs to the test, which reads them after a wait.
 */
#include "device/WorkerSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

TEST (WorkerSetThreaded, CancelCutsPausesShortAndWaitsForEveryJob)
{
    WorkerSet set ("test");
    std::atomic<int> cutShort{0};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (set.start ("sleeper",
                                [&]
                                {
                                    // pause answers false when a stop cuts it short. A job that
                                    // starts pausing only after the cancel must get false too, or
                                    // the count would stay below 8.
                                    if (!WorkerSet::pause (60000))
                                        ++cutShort;
                                }));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE (set.cancelAndWait (10000));
    EXPECT_LT (std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ (cutShort.load(), 8);
    EXPECT_EQ (set.getNumRunning(), 0);

    // A cancel concerns the jobs of that moment: a later job runs and is not told to stop.
    std::atomic<bool> laterSawStop{true};
    // The flag starts as true, so the check passes only if the job really ran and wrote false.
    ASSERT_TRUE (set.start ("later", [&] { laterSawStop = WorkerSet::stopRequested(); }));
    EXPECT_TRUE (set.waitForAll (10000));
    EXPECT_FALSE (laterSawStop.load());
}

TEST (WorkerSetThreaded, BoundedWaitReportsAJobThatIgnoresTheStopAndClosedSetRefuses)
{
    WorkerSet set ("test");
    std::atomic<bool> release{false};
    ASSERT_TRUE (set.start ("stubborn",
                            [&]
                            {
                                // The loop looks at release alone and never asks for a stop, so
                                // the cancel below cannot end it and the 50 ms wait must run out.
                                while (!release)
                                    std::this_thread::sleep_for (1ms);
                            }));

    EXPECT_FALSE (set.cancelAndWait (50));
    EXPECT_EQ (set.getRunningJobNames(), juce::StringArray ("stubborn"));
    // Must come before close, which waits for this job and would otherwise time out.
    release = true;
    EXPECT_TRUE (set.close (10000));

    std::atomic<bool> ran{false};
    EXPECT_FALSE (set.start ("too late", [&] { ran = true; }));
    EXPECT_FALSE (ran.load());
}

TEST (WorkerSetThreaded, AJobThatCancelsItsOwnSetDoesNotWaitForItself)
{
    WorkerSet set ("test");
    std::atomic<int> result{-1};
    // The inner limit is shorter than the outer one: a job that waited for itself would store 0
    // after 5 s, and the test would fail on the result rather than on waitForAll.
    ASSERT_TRUE (set.start ("self", [&] { result = set.cancelAndWait (5000) ? 1 : 0; }));
    ASSERT_TRUE (set.waitForAll (10000));
    EXPECT_EQ (result.load(), 1);
}

TEST (WorkerSetThreaded, SerialQueueKeepsOrderAcrossPostersAndHoldsNoIdleThread)
{
    WorkerSet set ("test");
    SerialQueue queue (set, "serial");
    std::mutex lock;
    std::vector<int> seen;

    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE (queue.post (
            [&, i]
            {
                const std::lock_guard<std::mutex> guard (lock);
                seen.push_back (i);
            }));

    // Idle has to mean that the last function has returned, because seen is read below without the
    // lock.
    ASSERT_TRUE (queue.waitUntilIdle (10000));
    ASSERT_EQ (seen.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (seen[(size_t)i], i);

    // The queue is still alive here, so a queue that kept a job in the set while idle would make
    // this wait time out.
    EXPECT_TRUE (set.waitForAll (10000));
    EXPECT_EQ (set.getNumRunning(), 0);
}

TEST (WorkerSetThreaded, SerialQueueShutdownDropsPendingAndWaitsForTheRunningFunction)
{
    WorkerSet set ("test");
    std::atomic<int> ran{0};
    std::atomic<bool> inside{false};
    {
        SerialQueue queue (set, "serial");
        ASSERT_TRUE (queue.post (
            [&]
            {
                inside = true;
                std::this_thread::sleep_for (50ms);
                ++ran;
            }));
        for (int i = 0; i < 10; ++i)
            queue.post ([&] { ++ran; });

        // Shutdown must meet the first function while it runs. Called earlier, it could drop that
        // one as well, and ran would be 0 instead of 1.
        while (!inside)
            std::this_thread::sleep_for (1ms);

        EXPECT_TRUE (queue.shutdown (10000));
        // The running function adds its 1 after the sleep, so 1 shows both that shutdown waited
        // for it and that the ten pending ones were dropped.
        EXPECT_EQ (ran.load(), 1);
        EXPECT_FALSE (queue.post ([&] { ++ran; }));
    }
    EXPECT_TRUE (set.waitForAll (10000));
    EXPECT_EQ (ran.load(), 1);
}

TEST (WorkerSetThreaded, SerialQueueFunctionMayShutItsOwnQueue)
{
    WorkerSet set ("test");
    auto queue = std::make_unique<SerialQueue> (set, "serial");
    std::atomic<bool> onThread{false}, shutDown{false};
    ASSERT_TRUE (queue->post (
        [&]
        {
            onThread = queue->isOnQueueThread();
            // Runs on the queue's own thread, where waiting for the running function would mean
            // waiting for itself; shutdown must still answer true.
            shutDown = queue->shutdown (5000);
        }));
    ASSERT_TRUE (set.waitForAll (10000));
    EXPECT_TRUE (onThread.load());
    EXPECT_TRUE (shutDown.load());
}
TEST (WorkerSetThreaded, AWaiterHearsOfAJobsEndOnlyAfterWhatTheJobHeldIsGone)
{
    // An owner that waited for its jobs destroys what they captured right away: the captures must
    // already be gone by then (a capture's destructor that ran later would touch freed memory).
    struct Witness
    {
        explicit Witness (std::atomic<int>& c) : destroyed (c) {}
        ~Witness() { ++destroyed; }
        std::atomic<int>& destroyed;
    };

    for (int round = 0; round < 50; ++round)
    {
        WorkerSet set ("test");
        std::atomic<int> destroyed{0};
        auto witness = std::make_shared<Witness> (destroyed);
        ASSERT_TRUE (set.start ("holder", [witness] { std::this_thread::sleep_for (1ms); }));
        // Leaves the job's captures as the last owners, so the count reaches 1 only when the set
        // has destroyed the job's function.
        witness.reset();
        ASSERT_TRUE (set.waitForAll (10000));
        EXPECT_EQ (destroyed.load(), 1) << "round " << round;
    }
}

TEST (WorkerSetThreaded, AThreadCountsAsAJobInsideAScope)
{
    WorkerSet set ("test");
    std::atomic<bool> entered{false}, stopSeen{false}, pauseCut{false}, outsideAfter{true};
    std::thread borrowed (
        [&]
        {
            {
                const WorkerSet::Scope scope (set, "borrowed");
                EXPECT_TRUE (scope.isEntered());
                EXPECT_TRUE (set.isJobThread());
                entered = true;
                pauseCut = !WorkerSet::pause (60000);
                // Asked after the pause was cut, when the stop has surely arrived; asked before
                // it, the answer would depend on timing.
                stopSeen = WorkerSet::stopRequested();
            }
            // The set has been cancelled by now, yet once the scope has ended the thread must
            // neither count as a job nor see the stop.
            outsideAfter = set.isJobThread() || WorkerSet::stopRequested();
        });

    while (!entered)
        std::this_thread::sleep_for (1ms);
    // entered is set inside the scope and the long pause holds the thread there, so the count is
    // steady at 1.
    EXPECT_EQ (set.getNumRunning(), 1);
    EXPECT_TRUE (set.cancelAndWait (10000));
    borrowed.join();
    EXPECT_TRUE (pauseCut.load());
    EXPECT_TRUE (stopSeen.load());
    EXPECT_FALSE (outsideAfter.load());

    // A closed set neither lets a thread in nor runs a job in place.
    set.close (1000);
    const WorkerSet::Scope refused (set, "late");
    EXPECT_FALSE (refused.isEntered());
    bool ran = false;
    EXPECT_FALSE (set.run ("late", [&] { ran = true; }));
    EXPECT_FALSE (ran);
    EXPECT_EQ (set.getNumRunning(), 0);
}
} // namespace
