/*
 * Lets a test thread hand work to JUCE's message thread and wait for it with a time limit.
 * runOnMessageThread posts the function and blocks on a future; flushMessageThread posts an empty
 * one through it, and waitUntil polls a condition instead.
 */
#include "support/MessageThread.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <future>
#include <thread>

namespace sonorix::test
{
bool runOnMessageThread (std::function<void()> fn, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    // Waiting here would block the very thread that has to run fn.
    if (mm->isThisTheMessageThread())
    {
        fn();
        return true;
    }

    // Shared with the posted function, which may still run after a time-out has ended this call.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    juce::MessageManager::callAsync (
        [fn = std::move (fn), done]
        {
            fn();
            done->set_value();
        });

    if (future.wait_for (std::chrono::milliseconds (timeoutMs)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the message thread did not run the function within " << timeoutMs << " ms";
        return false;
    }
    return true;
}

bool flushMessageThread (int timeoutMs)
{
    return runOnMessageThread ([] {}, timeoutMs);
}

bool waitUntil (const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace sonorix::test
