// The test runner: the main thread is JUCE's message thread and runs the dispatch
// loop; the tests run on a thread of their own and reach the message thread through
// the helpers of MessageThread.h.
#include "support/MessageThread.h"
#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include "device/Timing.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <thread>

int main (int argc, char** argv)
{
    sonorix::test::prepareTestDisplay();
    testing::InitGoogleTest (&argc, argv);
    Timing::install (Timing::fast());
    sonorix::test::TestEnvironment::install();

    juce::ScopedJuceInitialiser_GUI juceInit;
    auto* mm = juce::MessageManager::getInstance();

    int result = 1;
    std::thread runner (
        [&]
        {
            result = RUN_ALL_TESTS();
            // Effect fetches started by the tests end before the process does: nothing they touch
            // may be destroyed under them.
            ServerConnection::getInstance().finishWork (Timing::get().serverShutdownLimitMs);
            mm->stopDispatchLoop();
        });

    mm->runDispatchLoop();
    runner.join();
    sonorix::test::TestEnvironment::remove();
    return result;
}
