/*
 * Checks what the other tests lean on, one point per test: work handed to runOnMessageThread runs
 * on JUCE's message thread, the timing table in force has a shorter command time-out than the
 * program's defaults, and the server root in the environment refuses connections quickly.
 */
#include "support/MessageThread.h"
#include "support/TestEnvironment.h"

#include "device/Timing.h"
#include "online/HttpClient.h"
#include "online/ServerPaths.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

TEST (TestRunner, RunsFunctionsOnTheMessageThread)
{
    bool ranOnMessageThread = false;
    ASSERT_TRUE (sonorix::test::runOnMessageThread (
        [&] { ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); }));
    EXPECT_TRUE (ranOnMessageThread);
}

TEST (TimingTable, ProgramValuesAreTheDefaultsAndTestsRunFast)
{
    // The defaults are compared with literal numbers, so changing one in the program means
    // changing it here too.
    const auto defaults = Timing::defaults();
    EXPECT_EQ (defaults.defaultCommandTimeoutMs, 5000);
    EXPECT_EQ (defaults.workerWaitSliceMs, 1500);
    EXPECT_EQ (defaults.portPollIntervalMs, 2000);
    EXPECT_EQ (defaults.serverProbeTimeoutMs, 3000);
    EXPECT_EQ (defaults.serverMonitorIntervalMs, 10000);
    EXPECT_LT (Timing::get().defaultCommandTimeoutMs, defaults.defaultCommandTimeoutMs);
}

TEST (TestRunner, TheServerRootRefusesEveryConnectionAtOnce)
{
    // A connection that is refused ends at once; one that waited for its time-out would show
    // a root that nothing refuses (a firewall that drops, or a server that listens).
    const char* root = std::getenv (ServerPaths::rootVariable);
    // Has to stop the test here: building a std::string from a null pointer is undefined.
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (std::string (root), sonorix::test::TestEnvironment::refusingServerRoot());
    EXPECT_EQ (std::string (root).rfind ("http://127.0.0.1:", 0), 0u) << root;

    HttpClient::Limits limits;
    limits.connectTimeoutMs = 10000;
    limits.totalTimeoutMs = 20000;
    const auto start = std::chrono::steady_clock::now();
    const auto response = HttpClient::get (root, limits);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE (response.received) << response.error;
    // Half of 10000 ms: a refusal passes within 5000 ms, a wait for the connect time-out does not.
    EXPECT_LT (waited, std::chrono::milliseconds (limits.connectTimeoutMs / 2));
}
