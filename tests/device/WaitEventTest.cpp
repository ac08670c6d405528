/*
 * Checks an event that keeps at most one pending signal and whose wait answers true on a time-out
 * and false when a signal released it. The single-threaded tests pin down that flag and the edges
 * of the time-out. The threaded ones put waiting and signalling on different threads and use
 * shared atomics, or a second event, as a handshake, so that each signal is sent at a known stage.
 */
#include "device/WaitEvent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using sonorix::test::waitUntil;

namespace
{
using Clock = std::chrono::steady_clock;

long msSince (Clock::time_point start)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}
} // namespace

TEST (WaitEvent, SignalIsKeptForOneWaitOnly)
{
    // Each row: how many signals come first, then the waits with their time-outs and the answers
    // (true = timed out).
    struct Case
    {
        const char* what;
        int signals;
        std::vector<int> waitsMs;
        std::vector<bool> timedOut;
    };
    // The second row runs as set, set again, cleared by the first wait, so the 20 ms wait finds
    // nothing and answers true.
    const std::vector<Case> cases{
        {"signal then wait", 1, {1000, 20}, {false, true}},
        {"two signals count as one", 2, {1000, 20}, {false, true}},
        {"a set event wins over a zero time-out", 1, {0, 0}, {false, true}},
        {"a set event wins over a negative time-out", 1, {-5}, {false}},
        {"clear event with zero time-out", 0, {0}, {true}},
        {"clear event with negative time-out", 0, {-1}, {true}},
    };

    for (const auto& c : cases)
    {
        WaitEvent event;
        for (int i = 0; i < c.signals; ++i)
            event.signal();

        for (size_t i = 0; i < c.waitsMs.size(); ++i)
        {
            const auto start = Clock::now();
            EXPECT_EQ (event.wait (c.waitsMs[i]), c.timedOut[i]) << c.what << ", wait " << i;

            // A wait that is answered by the flag or by a time-out below 1 returns at once.
            if (!c.timedOut[i] || c.waitsMs[i] < 1)
            {
                EXPECT_LT (msSince (start), 500) << c.what << ", wait " << i;
            }
        }
    }
}

TEST (WaitEvent, TimeOutRunsItsFullLength)
{
    WaitEvent event;
    const auto start = Clock::now();
    EXPECT_TRUE (event.wait (30));
    // msSince cuts to whole milliseconds, so 29.9 ms would read as 29 and fail: the wait may run
    // long but must not end early.
    EXPECT_GE (msSince (start), 30);
}

TEST (WaitEventThreaded, SignalFromAnotherThreadWakesWaiterAtOnce)
{
    WaitEvent event;
    std::atomic<bool> waiting{false};
    std::atomic<int> answer{-1};
    std::atomic<long> waitedMs{0};

    std::thread waiter (
        [&]
        {
            waiting = true;
            const auto start = Clock::now();
            answer = event.wait (5000) ? 1 : 0;
            waitedMs = msSince (start);
        });

    // The flag goes up just before the wait begins, so the signal may come before the waiter
    // sleeps. The event keeps it, and the answer is 0 either way.
    ASSERT_TRUE (waitUntil ([&] { return waiting.load(); }));
    event.signal();
    waiter.join();
    EXPECT_EQ (answer.load(), 0);
    EXPECT_LT (waitedMs.load(), 5000);

    // The waiter consumed the signal.
    EXPECT_TRUE (event.wait (0));
}

TEST (WaitEventThreaded, EachSignalReleasesOneOfSeveralWaiters)
{
    WaitEvent event;
    std::atomic<int> started{0}, signalled{0}, timedOut{0};

    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
    {
        waiters.emplace_back (
            [&]
            {
                ++started;
                if (event.wait (3000))
                    ++timedOut;
                else
                    ++signalled;
            });
    }

    ASSERT_TRUE (waitUntil ([&] { return started.load() == 2; }));
    event.signal();
    // The second signal has to wait until the first is consumed: sent sooner, both could merge
    // into one and leave a waiter to time out.
    ASSERT_TRUE (waitUntil ([&] { return signalled.load() == 1; }));
    event.signal();
    ASSERT_TRUE (waitUntil ([&] { return signalled.load() == 2; }));

    for (auto& t : waiters)
        t.join();
    EXPECT_EQ (timedOut.load(), 0);
}

TEST (WaitEventThreaded, NoSignalIsLostBetweenTestAndSleep)
{
    // A consumer that waits once per round, and a producer that signals once per round right as the
    // consumer goes to sleep: every round must end by the signal, not by the time-out.
    constexpr int rounds = 2000;
    // ready keeps the rounds in step: the producer signals event only once the consumer has begun
    // a round, so two signals cannot merge, and each one lands close to the moment the consumer
    // falls asleep.
    WaitEvent event, ready;
    std::atomic<int> timeouts{0};
    std::atomic<bool> abandon{false};

    std::thread consumer (
        [&]
        {
            for (int i = 0; i < rounds && !abandon; ++i)
            {
                ready.signal();
                if (event.wait (2000))
                    ++timeouts;
            }
        });

    for (int i = 0; i < rounds; ++i)
    {
        if (ready.wait (2000))
        {
            ADD_FAILURE() << "the consumer did not come back in round " << i;
            // Lets the consumer leave its loop after its current wait, so the join below need not
            // sit through the remaining rounds.
            abandon = true;
            break;
        }
        event.signal();
    }
    consumer.join();
    EXPECT_EQ (timeouts.load(), 0);
}
