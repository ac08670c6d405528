// From "ports present" to Connected: the real controller and its port poll take an emulated
// pedal with a full patch memory through the whole handshake, with the program's own timing
// table (the 5 s wait before the ports are opened, the 2 s port poll) and the emulator's
// realistic link (about 1 ms per message and 100 kB/s).
//
// Each iteration plugs a fresh pedal in, waits for Connected, then pulls it out and waits for
// the teardown. Reported beside the measured time:
//   pollPhase_ms   from the plug to the start of the handshake (waiting for the next poll)
//   settle_ms      the wait the handshake makes before it opens the ports
//   exchange_ms    the rest: every request of the handshake and the controller's own work
//   wireBound_ms   the emulator's least time for the same exchange (its bytes at the link rate
//                  plus one processing delay per message sent to the pedal)
//   exchange/bound how close the exchange comes to what the link allows
// and the memory of the connected program state: the heap in use beyond what it was before the
// server's lists were processed and the controller made (model records, descriptors, patches,
// effect list), the patch blocks, the descriptors and their pictures, and the process's peak
// resident set.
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

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double heapMegabytes()
{
    return (double) mallinfo2().uordblks / (1024.0 * 1024.0);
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

        setDebugLogSink ([this] (const std::string& text) {
            const std::lock_guard<std::mutex> guard (logLock);
            if (text.find ("------------ CONNECTING") == 0)
                connectingAt = Clock::now();
            else if (text.find ("------------ CONNECTED") == 0)
                connectedAt = Clock::now();
        });

        const auto source = juce::File (__FILE__).getParentDirectory().getParentDirectory();
        const auto tree = juce::File::createTempFile ("-sonorix-bench-server");
        juce::ChildProcess generate;

        if (! generate.start (juce::StringArray { "python3", source.getChildFile ("testserver/generate.py").getFullPathName(),
                                                  "--out", tree.getFullPathName() })
            || ! generate.waitForProcessToFinish (60000) || generate.getExitCode() != 0)
            return;

        auto& server = ServerConnection::getInstance();
        const auto archive = tree.getChildFile ("archive/SONORIX");
        ready = server.processModelVersion (archive.getChildFile ("ModelVersion6.lst").loadFileAsString(), false, true)
                && server.processServerInfo (archive.getChildFile ("AllQMF6.lst").loadFileAsString(), false);
        tree.deleteRecursively();

        Sonx::getInstance();
    }

    static Environment& get()
    {
        static Environment environment;
        return environment;
    }
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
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

    if (! env.ready)
        return state.SkipWithError ("the stand-in server's lists could not be generated");

    auto& sonx = Sonx::getInstance();
    const auto kind = state.range (0) == 0 ? PedalProfile::Kind::embedded : PedalProfile::Kind::interface;
    const auto& profile = PedalFixture::getDefault().profile (kind);
    const auto& timing = Timing::get();

    double pollPhase = 0, exchange = 0, bound = 0;
    LinkTraffic traffic;

    for (auto _ : state)
    {
        auto pedal = std::make_unique<EmulatedPedal> (profile, env.ports);
        pedal->setLinkModel (LinkModel::realistic());
        const auto pluggedAt = Clock::now();

        if (! env.polling)
        {
            env.polling = true;
            sonx.Initialize();
        }

        if (! waitFor ([&] { return sonx.getState() == DeviceState::Connected || sonx.getState() == DeviceState::Error; },
                       300000)
            || sonx.getState() != DeviceState::Connected)
            return state.SkipWithError (("the pedal did not connect: " + sonx.lastError()).c_str());

        const auto total = msBetween (pluggedAt, Clock::now());
        state.SetIterationTime (total / 1000.0);

        {
            const std::lock_guard<std::mutex> guard (env.logLock);
            pollPhase = msBetween (pluggedAt, env.connectingAt);
            exchange = msBetween (env.connectingAt, env.connectedAt) - timing.connectSettleMs;
        }

        traffic = pedal->getTraffic();
        bound = (double) LinkModel::realistic().wireTimeBoundUs (traffic.totalBytes(), traffic.messagesToPedal) / 1000.0;

        // The connected state, as the pages would find it.
        size_t patchBytes = 0;
        for (const auto& patch : sonx.patches)
            patchBytes += sizeof (DevicePatch) + (patch.rawBlock != nullptr ? patch.rawBlock->getSize() : 0);

        size_t descriptors = 0, pictureBytes = 0;
        for (uint32_t word : { 0x6E001300u, 0x6E001000u, 0x6E000E00u, 0x6E000F00u })
            if (auto* record = ServerConnection::getInstance().findModel (word))
                for (auto* effect : record->effects.copyEffects())
                {
                    ++descriptors;
                    pictureBytes += effect->pictureData != nullptr ? effect->pictureData->size() : 0;
                }

        state.counters["patches"] = (double) sonx.patches.size();
        state.counters["patchMemory_kB"] = (double) patchBytes / 1024.0;
        state.counters["descriptors"] = (double) descriptors;
        state.counters["pictures_kB"] = (double) pictureBytes / 1024.0;
        state.counters["heapGrowth_MB"] = heapMegabytes() - env.baselineMegabytes;
        state.counters["peakRss_MB"] = residentMegabytes ("VmHWM");

        // Out again: the poll tears the connection down before the next pedal comes.
        pedal->unplug();
        if (! waitFor ([&] { return sonx.getState() == DeviceState::Disconnected; }, 60000))
            return state.SkipWithError ("the teardown did not end");
        pedal.reset();
    }

    state.counters["pollPhase_ms"] = pollPhase;
    state.counters["settle_ms"] = (double) timing.connectSettleMs;
    state.counters["exchange_ms"] = exchange;
    state.counters["wireBound_ms"] = bound;
    state.counters["exchange/bound"] = bound > 0 ? exchange / bound : 0;
    state.counters["messages"] = (double) (traffic.messagesToPedal + traffic.messagesFromPedal);
    state.counters["bytes"] = (double) traffic.totalBytes();
}

BENCHMARK (connectToPedal)->Arg (0)->Arg (1)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

// The framework's message loop runs on the main thread (the port poll and the port opening need
// it); the benchmarks run on a thread of their own.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();

    std::thread runner ([messageManager] {
        benchmark::RunSpecifiedBenchmarks();
        Sonx::getInstance().shutdown();
        messageManager->stopDispatchLoop();
    });

    messageManager->runDispatchLoop();
    runner.join();
    benchmark::Shutdown();
    setDebugLogSink ({});
    return 0;
}
