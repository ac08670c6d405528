// From plugging in to Connected: the real controller and its port poll take an emulated pedal
// with a full patch memory through the whole handshake, with the program's own timing table
// (the 5 s wait before the ports are opened, the 2 s port poll) and the emulator's realistic
// link (about 1 ms per message and 100 kB/s). The server connection runs against the stand-in
// server (testserver/serve.py on a free local port), so the interface kind makes its emulation
// downloads as it does for a user.
//
// Each iteration waits a random part of the poll's period, plugs a fresh pedal in, waits for
// Connected, then pulls it out and waits for the teardown. Reported, each the median over the
// iterations:
//   userWait_ms    from the plug to Connected: what a user who plugs in at any moment waits
//   pollPhase_ms   from the plug to the start of the handshake (waiting for the next poll)
//   settle_ms      the wait the handshake makes before it opens the ports
//   exchange_ms    the rest: every request of the handshake and the controller's own work
//   wireBound_ms   the emulator's least time for the same exchange (its bytes at the link rate
//                  plus one processing delay per message sent to the pedal)
//   exchange/bound how close the exchange comes to what the link allows
// and the memory of the connected program state: the heap in use beyond what it was before the
// server's lists were processed and the controller made (model records, descriptors, patches,
// effect list), the patch blocks, the descriptors and their pictures, and the process's peak
// resident set. The program ends with a failure when a pedal does not connect.
//
// Arg 0: 0 = embedded kind, 1 = interface kind.

#include "controller/Sonx.h"
#include "device/DebugLog.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortLayer.h"
#include "device/Timing.h"
#include "emulator/EmulatedPedal.h"
#include "emulator/PedalFixture.h"
#include "online/ServerConnection.h"
#include "online/ServerModelRecord.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double heapMegabytes()
{
    return (double)mallinfo2().uordblks / (1024.0 * 1024.0);
}

double residentMegabytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string key = std::string (field) + ":";

    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stod (line.substr (key.size())) / 1024.0; // kB

    return 0.0;
}

/** The process-wide set-up: the port set the controller reaches pedals through, and the stand-in
    server's generated lists processed as after a download. */
struct Environment
{
    std::shared_ptr<InProcessMidiPorts> ports = std::make_shared<InProcessMidiPorts>();
    double baselineMegabytes = 0;
    bool ready = false;
    bool polling = false;

    std::mutex logLock;
    Clock::time_point connectingAt, connectedAt;

    Environment()
    {
        MidiPortLayer::setDefault (ports);
        baselineMegabytes = heapMegabytes();

        setDebugLogSink (
            [this] (const std::string& text)
            {
                const std::lock_guard<std::mutex> guard (logLock);
                if (text.find ("------------ CONNECTING") == 0)
                    connectingAt = Clock::now();
                else if (text.find ("------------ CONNECTED") == 0)
                    connectedAt = Clock::now();
            });

        const auto source = juce::File (__FILE__).getParentDirectory().getParentDirectory();
        juce::ChildProcess generate;

        if (!generate.start (juce::StringArray{"python3",
                                               source.getChildFile ("testserver/generate.py").getFullPathName(),
                                               "--out", tree.getFullPathName()}) ||
            !generate.waitForProcessToFinish (60000) || generate.getExitCode() != 0)
            return;

        // The stand-in server on a free port; it ends with this process.
        if (!server.start (juce::StringArray{"python3", source.getChildFile ("testserver/serve.py").getFullPathName(),
                                             "--tree", tree.getFullPathName(), "--port", "0", "--parent-pid",
                                             juce::String ((int)getpid())},
                           juce::ChildProcess::wantStdOut))
            return;

        std::string line;
        char c = 0;
        while (line.size() < 16 && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        const int port = std::atoi (line.c_str());
        if (port <= 0)
            return;

        // Read once, at the server connection's first use.
        setenv ("SONORIX_SERVER_ROOT", ("http://127.0.0.1:" + std::to_string (port)).c_str(), 1);

        auto& connection = ServerConnection::getInstance();
        const auto archive = tree.getChildFile ("archive/SONORIX");
        ready = connection.processModelVersion (archive.getChildFile ("ModelVersion6.lst").loadFileAsString(), false,
                                                true) &&
                connection.processServerInfo (archive.getChildFile ("AllQMF6.lst").loadFileAsString(), false);

        // As the program does before it looks for a pedal: its first download pass settles the
        // lists, the emulation list among them.
        connection.start();
        ready = ready && connection.waitUntilIdle (120000);

        Sonx::getInstance();
    }

    ~Environment()
    {
        server.kill();
        tree.deleteRecursively();
    }

    juce::File tree = juce::File::createTempFile ("-sonorix-bench-server");
    juce::ChildProcess server;

    static Environment& get()
    {
        static Environment environment;
        return environment;
    }
};

bool failed = false; // a pedal did not connect or go: the program ends with a failure

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (!condition())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

double msBetween (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli> (b - a).count();
}

void connectToPedal (benchmark::State& state)
{
    auto& env = Environment::get();

    if (!env.ready)
    {
        failed = true;
        return state.SkipWithError ("the stand-in server could not be started or its lists processed");
    }

    auto& sonx = Sonx::getInstance();
    const auto kind = state.range (0) == 0 ? PedalProfile::Kind::embedded : PedalProfile::Kind::interface;
    const auto& profile = PedalFixture::getDefault().profile (kind);
    const auto& timing = Timing::get();

    std::vector<double> userWaits, pollPhases, exchanges, bounds, ratios;
    LinkTraffic traffic;
    std::mt19937 random (std::random_device{}());
    std::uniform_int_distribution<int> pollMoment (0, timing.portPollIntervalMs - 1);

    for (auto _ : state)
    {
        // A user plugs in at any moment of the poll's period.
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMoment (random)));

        auto pedal = std::make_unique<EmulatedPedal> (profile, env.ports);
        pedal->setLinkModel (LinkModel::realistic());
        const auto pluggedAt = Clock::now();

        if (!env.polling)
        {
            env.polling = true;
            sonx.Initialize();
        }

        if (!waitFor ([&]
                      { return sonx.getState() == DeviceState::Connected || sonx.getState() == DeviceState::Error; },
                      300000) ||
            sonx.getState() != DeviceState::Connected)
        {
            failed = true;
            return state.SkipWithError (("the pedal did not connect: " + sonx.lastError()).c_str());
        }

        const auto total = msBetween (pluggedAt, Clock::now());
        state.SetIterationTime (total / 1000.0);
        userWaits.push_back (total);

        {
            const std::lock_guard<std::mutex> guard (env.logLock);
            pollPhases.push_back (msBetween (pluggedAt, env.connectingAt));
            exchanges.push_back (msBetween (env.connectingAt, env.connectedAt) - timing.connectSettleMs);
        }

        traffic = pedal->getTraffic();
        bounds.push_back (
            (double)LinkModel::realistic().wireTimeBoundUs (traffic.totalBytes(), traffic.messagesToPedal) / 1000.0);
        if (bounds.back() > 0)
            ratios.push_back (exchanges.back() / bounds.back());

        // The connected state, as the pages would find it.
        size_t patchBytes = 0;
        for (const auto& patch : sonx.patches)
            patchBytes += sizeof (DevicePatch) + (patch.rawBlock != nullptr ? patch.rawBlock->getSize() : 0);

        size_t descriptors = 0, pictureBytes = 0;
        for (uint32_t word : {0x6E001300u, 0x6E001000u, 0x6E000E00u, 0x6E000F00u})
            if (auto* record = ServerConnection::getInstance().findModel (word))
                for (auto* effect : record->effects.copyEffects())
                {
                    ++descriptors;
                    pictureBytes += effect->pictureData != nullptr ? effect->pictureData->size() : 0;
                }

        state.counters["patches"] = (double)sonx.patches.size();
        state.counters["patchMemory_kB"] = (double)patchBytes / 1024.0;
        state.counters["descriptors"] = (double)descriptors;
        state.counters["pictures_kB"] = (double)pictureBytes / 1024.0;
        state.counters["heapGrowth_MB"] = heapMegabytes() - env.baselineMegabytes;
        state.counters["peakRss_MB"] = residentMegabytes ("VmHWM");

        // Out again: the poll tears the connection down before the next pedal comes.
        pedal->unplug();
        if (!waitFor ([&] { return sonx.getState() == DeviceState::Disconnected; }, 60000))
        {
            failed = true;
            return state.SkipWithError ("the teardown did not end");
        }
        pedal.reset();
    }

    state.counters["userWait_ms"] = median (userWaits);
    state.counters["pollPhase_ms"] = median (pollPhases);
    state.counters["settle_ms"] = (double)timing.connectSettleMs;
    state.counters["exchange_ms"] = median (exchanges);
    state.counters["wireBound_ms"] = median (bounds);
    state.counters["exchange/bound"] = median (ratios);
    state.counters["messages"] = (double)(traffic.messagesToPedal + traffic.messagesFromPedal);
    state.counters["bytes"] = (double)traffic.totalBytes();
}

BENCHMARK (connectToPedal)->Arg (0)->Arg (1)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

// The framework's message loop runs on the main thread (the port poll and the port opening need
// it); the benchmarks run on a thread of their own.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The server connection's caches and the controller's files go to a home of this run.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("sonorix-connect-bench", "");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();

    std::thread runner (
        [messageManager]
        {
            benchmark::RunSpecifiedBenchmarks();
            Sonx::getInstance().shutdown();
            ServerConnection::getInstance().stop();
            messageManager->stopDispatchLoop();
        });

    messageManager->runDispatchLoop();
    runner.join();
    benchmark::Shutdown();
    setDebugLogSink ({});
    home.deleteRecursively();
    return failed ? 1 : 0;
}
