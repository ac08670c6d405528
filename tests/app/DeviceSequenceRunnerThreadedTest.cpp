/*
 * Exercises DeviceSequenceRunner with real worker threads. Sequences are posted from the message
 * thread, run one after another on a worker, and their outcomes are delivered back on the message
 * thread to a Receiver. The tests therefore wait in two steps, first for the runner to be idle and
 * then for the message queue to be flushed, before they read what arrived. Runners and receivers
 * are made and destroyed on the message thread, and the WorkerSet is declared first so that it
 * outlives the runner using it.
 */
#include "app/DeviceSequenceRunner.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using sonorix::test::flushMessageThread;
using sonorix::test::runOnMessageThread;
using sonorix::test::waitUntil;

/** A component that records, on the message thread, the results it receives. */
struct Receiver : juce::Component
{
    std::vector<int> values;
    std::vector<juce::String> errors;
    // One entry per delivery, so the count of true entries shows both that the results came and
    // where they came.
    std::vector<bool> onMessageThread;
};

TEST (DeviceSequenceRunnerThreaded, SequencesRunOffTheMessageThreadInOrderAndReportBackInOrder)
{
    WorkerSet workers ("runner test");
    std::unique_ptr<DeviceSequenceRunner> runner;
    std::unique_ptr<Receiver> receiver;
    std::mutex lock;
    // Filled on the worker under the lock; read without it only after the runner is idle, when no
    // sequence can still be writing.
    std::vector<int> ranOrder;
    std::atomic<int> ranOnMessageThread{0};

    runOnMessageThread (
        [&]
        {
            runner = std::make_unique<DeviceSequenceRunner> (workers);
            receiver = std::make_unique<Receiver>();
            // The first three sequences take 20 ms each and the other seventeen do not sleep. Were
            // they run side by side, later numbers would overtake 0, 1 and 2 in ranOrder.
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE (runner->post (
                    receiver.get(), 1000,
                    [&, i]
                    {
                        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                            ++ranOnMessageThread;
                        // Later sequences are quicker: order must not come from timing.
                        std::this_thread::sleep_for (std::chrono::milliseconds (i < 3 ? 20 : 0));
                        const std::lock_guard<std::mutex> guard (lock);
                        ranOrder.push_back (i);
                        return i;
                    },
                    [] (Receiver& r, DeviceSequenceRunner::Outcome<int> outcome)
                    {
                        r.onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
                        // A sequence without a value is recorded as -1, which is not among the
                        // expected 0 to 19 and so fails the comparison.
                        r.values.push_back (outcome.value.value_or (-1));
                    }));
        });

    // Idle means that the sequences have run; the flush then lets the results waiting in the
    // message queue reach the receiver.
    ASSERT_TRUE (runner->waitUntilIdle (5000));
    ASSERT_TRUE (flushMessageThread());
    runOnMessageThread (
        [&]
        {
            std::vector<int> expected (20);
            for (int i = 0; i < 20; ++i)
                expected[(size_t)i] = i;
            EXPECT_EQ (ranOrder, expected);
            EXPECT_EQ (receiver->values, expected);
            EXPECT_EQ (std::count (receiver->onMessageThread.begin(), receiver->onMessageThread.end(), true), 20);
            EXPECT_EQ (ranOnMessageThread.load(), 0);
            runner.reset();
            receiver.reset();
        });
}

TEST (DeviceSequenceRunnerThreaded, AFailureComesBackAsItsTextAndADeletedTargetGetsNothing)
{
    WorkerSet workers ("runner test");
    std::unique_ptr<DeviceSequenceRunner> runner;
    std::unique_ptr<Receiver> kept, deleted;
    std::atomic<bool> release{false};
    std::atomic<int> deliveredToDeleted{0};

    runOnMessageThread (
        [&]
        {
            runner = std::make_unique<DeviceSequenceRunner> (workers);
            kept = std::make_unique<Receiver>();
            deleted = std::make_unique<Receiver>();

            runner->post (
                deleted.get(), 1000,
                [&]
                {
                    // Keeps the sequence unfinished until its target has been deleted. The flag is
                    // set only after the posting lambda, whose last step is that deletion, has
                    // returned.
                    while (!release)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    return 1;
                },
                [&] (Receiver&, DeviceSequenceRunner::Outcome<int>) { ++deliveredToDeleted; });
            // Queued behind the blocked sequence. What it throws must not escape the worker: it
            // comes back as an outcome that is not ok and carries the exception's text unchanged.
            runner->post (
                kept.get(), 1000,
                []() -> int { throw std::runtime_error ("ERROR executing command : Patch Write - Timeout"); },
                [] (Receiver& r, DeviceSequenceRunner::Outcome<int> outcome)
                {
                    EXPECT_FALSE (outcome.ok());
                    r.errors.push_back (outcome.error);
                });
            runner->post (
                kept.get(), 1000, [] {},
                [] (Receiver& r, auto outcome)
                {
                    EXPECT_TRUE (outcome.ok()) << "a void sequence";
                    // A void sequence has no value to hand over, so 7 merely marks that the
                    // callback ran. It also shows that the failure before it did not stop the
                    // queue.
                    r.values.push_back (7);
                });
            // The first sequence's target goes away while it runs.
            deleted.reset();
        });
    release = true;

    ASSERT_TRUE (runner->waitUntilIdle (5000));
    ASSERT_TRUE (flushMessageThread());
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (deliveredToDeleted.load(), 0);
            ASSERT_EQ (kept->errors.size(), 1u);
            EXPECT_EQ (kept->errors[0], "ERROR executing command : Patch Write - Timeout");
            EXPECT_EQ (kept->values, std::vector<int> ({7}));
            runner.reset();
            kept.reset();
        });
}

TEST (DeviceSequenceRunnerThreaded, ShutdownDropsWhatHasNotStartedAndWaitsNoLongerThanTheRunningTimeOut)
{
    WorkerSet workers ("runner test");
    std::atomic<bool> started{false};
    std::atomic<int> laterRan{0};
    std::unique_ptr<DeviceSequenceRunner> runner;
    std::unique_ptr<Receiver> receiver;

    runOnMessageThread (
        [&]
        {
            runner = std::make_unique<DeviceSequenceRunner> (workers);
            receiver = std::make_unique<Receiver>();
            // A sequence stuck past its time-out (a pedal that never answers and a wait without bound).
            runner->post (
                receiver.get(), 50,
                [&]
                {
                    // Shutdown must find this sequence running. Were it still waiting, it would be
                    // dropped with the others and there would be no wait to measure.
                    started = true;
                    // Far longer than the 50 ms time-out, yet cut short by a stop request:
                    // cancelAndWait() below succeeds within 5000 ms.
                    WorkerSet::pause (10000);
                    return 0;
                },
                [] (Receiver&, auto) {});
            for (int i = 0; i < 5; ++i)
                runner->post (
                    receiver.get(), 50, [&] { return ++laterRan; }, [] (Receiver&, auto) {});
        });
    ASSERT_TRUE (waitUntil ([&] { return started.load(); }));

    runOnMessageThread (
        [&]
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            runner->shutdown();
            const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
            // The 50 ms time-out of the running sequence, the runner's own margin, and 500 ms of
            // slack for a busy machine.
            EXPECT_LT (waited, 50 + DeviceSequenceRunner::shutdownMarginMs + 500);
            // After shutdown a post is refused with false and nothing is queued.
            EXPECT_FALSE (runner->post (
                receiver.get(), 50, [] { return 0; }, [] (Receiver&, auto) {}));
        });
    EXPECT_EQ (laterRan.load(), 0);
    // Shutdown gave up waiting while the sequence was still running, and that sequence refers to
    // locals of this test, so it has to end before they go.
    EXPECT_TRUE (workers.cancelAndWait (5000)) << "the stuck sequence ends on the stop request";
    runOnMessageThread (
        [&]
        {
            runner.reset();
            receiver.reset();
        });
}
} // namespace
