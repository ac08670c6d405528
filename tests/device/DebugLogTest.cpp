/*
 * Checks debugLog through replaceable sinks. LogCapture collects the texts of the formatting
 * cases, while the other tests install a lambda with setDebugLogSink, keep the sink it returns and
 * put that one back before they judge what was collected.
 */
#include "device/DebugLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using sonorix::test::LogCapture;

TEST (DebugLog, FormatsLikePrintfAndPassesTextUnchanged)
{
    // Long enough that a formatting buffer of fixed, smaller size would show up as a shortened
    // text.
    const std::string longName (2000, 'x');

    struct Case
    {
        std::string expected;
        std::function<void()> log;
    };
    const std::vector<Case> cases{
        {"State changed to <Loading>!", [] { debugLog ("State changed to <%s>!", "Loading"); }},
        {"selectEditingPatch: A [3], import = 1",
         [] { debugLog ("selectEditingPatch: %s [%d], import = %d", "A", 3, 1); }},
        {"WARNING: x\n", [] { debugLog ("WARNING: x\n"); }},
        {"100% done", [] { debugLog ("%d%% done", 100); }},
        {"long " + longName, [&] { debugLog ("long %s", longName.c_str()); }},
    };

    for (const auto& c : cases)
    {
        // A new capture for each case, so exactly one line must have arrived before lines()[0] is
        // read.
        LogCapture capture;
        c.log();
        ASSERT_EQ (capture.lines().size(), 1u) << c.expected.substr (0, 40);
        EXPECT_EQ (capture.lines()[0], c.expected);
    }
}

TEST (DebugLog, RemovedSinkIsNotCalledAgain)
{
    std::vector<std::string> seen;
    auto old = setDebugLogSink ([&] (const std::string& text) { seen.push_back (text); });
    debugLog ("one");
    setDebugLogSink (std::move (old));
    debugLog ("two");
    EXPECT_EQ (seen, std::vector<std::string>{"one"});
}

TEST (DebugLogThreaded, TextsFromManyThreadsArriveWholeAndOneAtATime)
{
    // check guards inside and overlapped only. seen is filled without it and relies on the sink
    // being called by one thread at a time.
    std::mutex check;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::string> seen;
    auto old = setDebugLogSink (
        [&] (const std::string& text)
        {
            {
                // A thread that enters before another has left finds inside at 1 and sets
                // overlapped. The lock ends before push_back, since holding it throughout would
                // prevent the very overlap being looked for.
                std::lock_guard<std::mutex> g (check);
                overlapped = overlapped || inside > 0;
                ++inside;
            }
            seen.push_back (text);
            std::lock_guard<std::mutex> g (check);
            --inside;
        });

    constexpr int threads = 8, perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [t]
            {
                for (int i = 0; i < perThread; ++i)
                    debugLog ("thread %d line %d", t, i);
            });
    for (auto& w : workers)
        w.join();
    // The lambda refers to locals of this test, so it is taken out only after all workers have
    // joined and before those locals go.
    setDebugLogSink (std::move (old));

    EXPECT_FALSE (overlapped);
    ASSERT_EQ (seen.size(), static_cast<size_t> (threads * perThread));
    for (const auto& line : seen)
        EXPECT_EQ (line.rfind ("thread ", 0), 0u) << line;
}
