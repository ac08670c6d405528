// Files to and from the pedal's file system through the controller: "FFS Write" and
// "FFS Find" + "FFS Read" of one file against an emulated pedal, in chunks of at most 760
// bytes with two round trips each.
//
// Reported beside the measured time:
//   kB/s            file bytes moved per second
//   chunks          data messages of the file
//   wireBound_ms    the emulator's least time for the same exchange (all its bytes at the link
//                   rate plus one processing delay per message sent to the pedal)
//   time/bound      how close the transfer comes to what the link allows
//
// Arg 0: file size in bytes. Arg 1: 0 = instant link, 1 = the realistic link (about 1 ms per
// message and 100 kB/s).

#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "device/DebugLog.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortLayer.h"
#include "emulator/EmulatedPedal.h"
#include "emulator/PedalFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

using namespace CommandCodes;

/** The controller connected to one emulated pedal, as the handshake would leave it for the
    file system. */
struct Connection
{
    std::shared_ptr<InProcessMidiPorts> ports = std::make_shared<InProcessMidiPorts>();
    std::unique_ptr<EmulatedPedal> pedal;
    bool ready = false;

    Connection()
    {
        MidiPortLayer::setDefault (ports);
        pedal =
            std::make_unique<EmulatedPedal> (PedalFixture::getDefault().profile (PedalProfile::Kind::embedded), ports);
        auto& sonx = Sonx::getInstance();
        sonx.getMidiManager().addListener (&sonx.getCommandManager());
        sonx.QorvDevice::connect (nullptr);

        if (!sonx.getMidiManager().isOpen())
            return;

        sonx.setState (DeviceState::Connected);

        try
        {
            CommandRequest identity;
            identity.id = identityCode;
            sonx.executeCommand (identity);
            ready = true;
        }
        catch (const std::exception&)
        {
        }
    }

    static Connection& get()
    {
        static Connection connection;
        return connection;
    }
};

juce::MemoryBlock fileOf (size_t n)
{
    juce::MemoryBlock block (n, false);
    auto* p = static_cast<uint8_t*> (block.getData());

    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)(i * 131 + (i >> 8));

    return block;
}

void report (benchmark::State& state, const LinkModel& link, const LinkTraffic& traffic, double seconds, size_t size)
{
    const auto bound = (double)link.wireTimeBoundUs (traffic.totalBytes(), traffic.messagesToPedal) / 1000.0;
    state.counters["kB/s"] = seconds > 0 ? (double)size / 1024.0 / seconds : 0;
    state.counters["chunks"] = (double)((size + 759) / 760);
    state.counters["wireBound_ms"] = bound;
    state.counters["time/bound"] = bound > 0 ? seconds * 1000.0 / bound : 0;
}

/** Times one transfer per iteration against a fresh traffic count and reports the last. The
    transfer returns the text to skip with, or null when it went through; a throw skips too. */
template <typename Transfer>
void timeTransfers (benchmark::State& state, Connection& c, const LinkModel& link, size_t size, Transfer&& transfer)
{
    LinkTraffic traffic;
    double seconds = 0;

    for (auto _ : state)
    {
        c.pedal->resetTraffic();
        const auto start = Clock::now();

        try
        {
            if (const char* error = transfer())
                return state.SkipWithError (error);
        }
        catch (const std::exception& e)
        {
            return state.SkipWithError (e.what());
        }

        seconds = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (seconds);
        traffic = c.pedal->getTraffic();
    }

    report (state, link, traffic, seconds, size);
}

void writeFile (benchmark::State& state)
{
    auto& c = Connection::get();

    if (!c.ready)
        return state.SkipWithError ("the emulated pedal could not be connected");

    const auto size = (size_t)state.range (0);
    const auto link = state.range (1) == 0 ? LinkModel::instant() : LinkModel::realistic();
    c.pedal->setLinkModel (link);
    auto data = fileOf (size);

    timeTransfers (state, c, link, size,
                   [&]() -> const char*
                   {
                       if (Sonx::getInstance().writeDeviceFile ("BENCH.BIN", true, false, &data, 600000)->args.flag)
                           return "the pedal ran out of space";

                       return nullptr;
                   });
}

void readFile (benchmark::State& state)
{
    auto& c = Connection::get();

    if (!c.ready)
        return state.SkipWithError ("the emulated pedal could not be connected");

    const auto size = (size_t)state.range (0);
    const auto link = state.range (1) == 0 ? LinkModel::instant() : LinkModel::realistic();
    c.pedal->withState ([&] (PedalResponder& r) { r.fileSystem.putFile ("BENCH.BIN", fileOf (size)); });
    c.pedal->setLinkModel (link);
    auto& sonx = Sonx::getInstance();

    timeTransfers (state, c, link, size,
                   [&]() -> const char*
                   {
                       CommandRequest find;
                       find.id = findCode;
                       find.text = "BENCH.BIN";
                       auto found = sonx.executeCommand (find);

                       CommandRequest read;
                       read.id = readCode;
                       read.timeoutMs = 600000;
                       read.argument = found->args.value;
                       read.payload = {2};
                       const auto name = found->args.text;
                       for (size_t i = 0; i < 13; ++i)
                           read.payload.push_back (i < name.size() ? (uint8_t)name[i] : 0);

                       if (sonx.executeCommand (read)->args.data.getSize() != size)
                           return "the file read back has the wrong size";

                       return nullptr;
                   });
}

BENCHMARK (writeFile)
    ->Args ({760, 0})
    ->Args ({65536, 0})
    ->Args ({65536, 1})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK (readFile)
    ->Args ({760, 0})
    ->Args ({65536, 0})
    ->Args ({65536, 1})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

// The framework's message loop runs on the main thread (the ports are opened there); the
// benchmarks run on a thread of their own.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();

    std::thread runner (
        [messageManager]
        {
            benchmark::RunSpecifiedBenchmarks();
            Sonx::getInstance().shutdown();
            messageManager->stopDispatchLoop();
        });

    messageManager->runDispatchLoop();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
