#include "support/MessageThread.h"

#include "device/Timing.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

TEST (TestRunner, RunsFunctionsOnTheMessageThread)
{
    bool ranOnMessageThread = false;
    ASSERT_TRUE (sonorix::test::runOnMessageThread ([&] {
        ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }));
    EXPECT_TRUE (ranOnMessageThread);
}

TEST (TimingTable, ProgramValuesAreTheDefaultsAndTestsRunFast)
{
    const auto defaults = Timing::defaults();
    EXPECT_EQ (defaults.defaultCommandTimeoutMs, 5000);
    EXPECT_EQ (defaults.workerWaitSliceMs, 1500);
    EXPECT_EQ (defaults.portPollIntervalMs, 2000);
    EXPECT_EQ (defaults.serverProbeTimeoutMs, 3000);
    EXPECT_EQ (defaults.serverMonitorIntervalMs, 10000);
    EXPECT_LT (Timing::get().defaultCommandTimeoutMs, defaults.defaultCommandTimeoutMs);
}
