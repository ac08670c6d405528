// How the message thread answers while a patch pack downloads: a 10 ms timer on the message
// thread measures how late each of its ticks comes (the time between two ticks beyond 10 ms),
// once with nothing else running and once while the pack importer downloads and unpacks a 5 MB
// pack from the stand-in server (testserver/serve.py on a free local port) under its "delay"
// fault (300 ms before the answer). The download runs on the importer's worker; the message
// thread only receives the outcome.
//
// Arg 0: 0 = no download (the timer alone, for 500 ms per iteration), 1 = during a download.
// Reported over all ticks of all iterations: lateMedian_ms, lateP99_ms, lateMax_ms and ticks;
// the iteration time is the import's (or the quiet window's) wall time.

#include "MessageLoopMain.h"
#include "StandInServerProcess.h"

#include "online/PatchPackImport.h"
#include "online/ServerConnection.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int tickMs = 10;
constexpr int quietWindowMs = 500;
constexpr int packBytes = 5 * 1024 * 1024;
constexpr const char* packPath = "/archive/SONORIX/news/patches/Big.zip";

bool failed = false;

/** The stand-in server with a 5 MB pack of incompressible entries, answered after a delay. */
struct Environment
{
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sonorix-pack-bench", "");
    juce::File tree = folder.getChildFile ("tree");
    juce::File faults = folder.getChildFile ("faults.json");
    juce::ChildProcess server;
    std::string root;

    Environment()
    {
        if (!folder.createDirectory() || !StandInServerProcess::generateTree (tree))
            return;

        // Stored entries of random bytes: the archive is as large as its contents.
        juce::ZipFile::Builder builder;
        juce::Random random (42);
        for (int i = 0; i < 5; ++i)
        {
            juce::MemoryBlock data ((size_t)packBytes / 5);
            random.fillBitsRandomly (data.getData(), data.getSize());
            builder.addEntry (new juce::MemoryInputStream (data, true), 0, "Big_" + juce::String (i + 1) + ".qptc",
                              juce::Time::getCurrentTime());
        }
        auto pack = tree.getChildFile (juce::String (packPath).substring (1));
        pack.getParentDirectory().createDirectory();
        {
            juce::FileOutputStream out (pack);
            if (!out.openedOk() || !builder.writeToStream (out, nullptr))
                return;
        }

        if (!faults.replaceWithText (juce::String ("{\"") + packPath + "\": {\"kind\": \"delay\", \"ms\": 300}}"))
            return;

        if (const int port = StandInServerProcess::start (server, tree, faults); port > 0)
            root = "http://127.0.0.1:" + std::to_string (port);
    }

    ~Environment()
    {
        server.kill();
        folder.deleteRecursively();
    }

    static Environment& get()
    {
        static Environment environment;
        return environment;
    }
};

/** A 10 ms timer that records how late each tick comes. Message thread only. */
class LatenessProbe : private juce::Timer
{
public:
    void begin()
    {
        last = Clock::now();
        startTimer (tickMs);
    }

    void end() { stopTimer(); }

    std::vector<double> lateness;

private:
    void timerCallback() override
    {
        const auto now = Clock::now();
        lateness.push_back (std::chrono::duration<double, std::milli> (now - last).count() - tickMs);
        last = now;
    }

    Clock::time_point last;
};

void onMessageThread (std::function<void()> fn)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* f) -> void*
        {
            (*static_cast<std::function<void()>*> (f))();
            return nullptr;
        },
        &fn);
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, (size_t)(p * (double)(values.size() - 1) + 0.5))];
}

void messageThreadLateness (benchmark::State& state)
{
    auto& env = Environment::get();
    if (env.root.empty())
    {
        failed = true;
        return state.SkipWithError ("the stand-in server could not be started");
    }

    const bool download = state.range (0) == 1;
    ServerConnection connection (env.root);
    const auto scratch = env.folder.getChildFile ("Library").getChildFile ("Temp");
    std::unique_ptr<PatchPackImport> importer;
    LatenessProbe probe;
    onMessageThread ([&] { importer = std::make_unique<PatchPackImport> (connection, scratch); });

    std::vector<double> all;
    for (auto _ : state)
    {
        std::atomic<bool> done{false};
        std::atomic<bool> ok{false};
        onMessageThread ([&] { probe.begin(); });
        const auto start = Clock::now();

        if (download)
        {
            bool started = false;
            onMessageThread (
                [&]
                {
                    started = importer->start (env.root + packPath, nullptr,
                                               [&] (const PatchPackImport::Outcome& o)
                                               {
                                                   ok = o.ok && o.patchFiles.size() == 5;
                                                   done = true;
                                               });
                });
            while (started && !done && Clock::now() - start < std::chrono::seconds (30))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (!started || !ok)
                failed = true;
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (quietWindowMs));
        }

        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        onMessageThread (
            [&]
            {
                probe.end();
                all.insert (all.end(), probe.lateness.begin(), probe.lateness.end());
                probe.lateness.clear();
            });
        state.SetIterationTime (elapsed);
        scratch.deleteRecursively();
    }

    onMessageThread ([&] { importer.reset(); });
    if (failed)
        state.SkipWithError ("the pack did not import");

    state.counters["lateMedian_ms"] = percentile (all, 0.5);
    state.counters["lateP99_ms"] = percentile (all, 0.99);
    state.counters["lateMax_ms"] = percentile (all, 1.0);
    state.counters["ticks"] = (double)all.size();
}

BENCHMARK (messageThreadLateness)->Arg (0)->Arg (1)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

// The benchmarks run beside the framework's message loop; a pack that did not import fails the run.
int main (int argc, char** argv)
{
    const int code = MessageLoopMain::run (argc, argv);
    return code != 0 ? code : (failed ? 1 : 0);
}
