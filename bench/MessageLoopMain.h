#pragma once

// The main of the benchmarks that need the framework's message loop: the loop runs on the main
// thread (ports are opened there, async calls and undo actions run there), the benchmarks on a
// thread of their own.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <thread>

namespace MessageLoopMain
{
/** Runs the benchmarks named on the command line beside the message loop. afterBenchmarks, when
    given, runs on the benchmarks' thread once they are done and before the loop stops (the
    controller's shutdown). Returns 1 for unrecognised arguments, else 0. */
inline int run (int argc, char** argv, std::function<void()> afterBenchmarks = {})
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();

    std::thread runner (
        [messageManager, &afterBenchmarks]
        {
            benchmark::RunSpecifiedBenchmarks();
            if (afterBenchmarks)
                afterBenchmarks();
            messageManager->stopDispatchLoop();
        });

    messageManager->runDispatchLoop();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
} // namespace MessageLoopMain
