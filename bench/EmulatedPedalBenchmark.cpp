// Exchanges with the emulated pedal through the transaction layer (command manager, MIDI manager,
// in-process ports): loading every patch, reading and writing a 64 KiB file.
//
// With the instant link the figures are what the emulator and the transaction layer cost per
// exchange. With the realistic link (about 1 ms per message and 100 kB/s) each benchmark also
// reports the exchange's wire-time bound (its bytes at the link rate plus one processing delay
// per sequential round trip) and the ratio of the measured time to it: how close the program's
// side comes to what the link allows.
//
// Arg 0: 0 = instant link, 1 = realistic link. Arg 1: 0 = embedded kind, 1 = interface kind.

#include "tests/emulator/EmulatorTestHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using sonorix::test::EmulatorTestHost;
namespace HostCode = sonorix::test::HostCode;
using Clock = std::chrono::steady_clock;

std::unique_ptr<EmulatorTestHost> makeHost (const benchmark::State& state)
{
    auto kind = state.range (1) == 0 ? PedalProfile::Kind::embedded : PedalProfile::Kind::interface;
    auto host = std::make_unique<EmulatorTestHost> (PedalFixture::getDefault().profile (kind));

    if (!host->connect())
        return nullptr;

    host->pedal().setLinkModel (state.range (0) == 0 ? LinkModel::instant() : LinkModel::realistic());
    return host;
}

/** Reports the traffic of the last iteration and, on the realistic link, its wire-time bound. */
void report (benchmark::State& state, EmulatorTestHost& host, double lastSeconds)
{
    auto traffic = host.pedal().getTraffic();
    state.counters["messages"] = (double)(traffic.messagesToPedal + traffic.messagesFromPedal);
    state.counters["bytes"] = (double)traffic.totalBytes();
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)traffic.totalBytes());

    if (state.range (0) != 0)
    {
        // Every message to the pedal waits for its answer before the next goes out.
        auto boundUs = LinkModel::realistic().wireTimeBoundUs (traffic.totalBytes(), traffic.messagesToPedal);
        state.counters["wireBound_ms"] = (double)boundUs / 1000.0;
        state.counters["measured/bound"] = lastSeconds * 1.0e6 / (double)boundUs;
    }

    if (!host.pedal().getProtocolErrors().empty())
        state.SkipWithError (host.pedal().getProtocolErrors().front().c_str());
}

void patchLoadAll (benchmark::State& state)
{
    auto host = makeHost (state);

    if (host == nullptr)
        return state.SkipWithError ("the emulated pedal's ports were not found");

    const auto count = host->profile().patchLayout.patchCount;
    double lastSeconds = 0;

    for (auto _ : state)
    {
        host->pedal().resetTraffic();
        auto start = Clock::now();

        for (uint32_t p = 0; p < count; ++p)
        {
            auto parts = host->splitNumber (p);
            auto load = EmulatorTestHost::withFixed (
                HostCode::patchLoad,
                {(uint8_t)(parts[0] & 0x7F), 0, (uint8_t)(parts[1] & 0x7F), 0, (uint8_t)(parts[2] & 0x7F), 0});
            if (host->run (load) == nullptr)
                return state.SkipWithError (host->lastError.c_str());
        }

        lastSeconds = std::chrono::duration<double> (Clock::now() - start).count();
    }

    state.counters["patches"] = count;
    report (state, *host, lastSeconds);
}

juce::MemoryBlock fileOf (size_t size)
{
    juce::MemoryBlock data (size);

    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*> (data.getData())[i] = (uint8_t)((i * 131) >> 3);

    return data;
}

void fileRead64k (benchmark::State& state)
{
    auto host = makeHost (state);

    if (host == nullptr)
        return state.SkipWithError ("the emulated pedal's ports were not found");

    auto content = fileOf (65536);
    host->pedal().withState ([&] (PedalResponder& s) { s.fileSystem.putFile ("BENCH.BIN", content); });
    double lastSeconds = 0;

    for (auto _ : state)
    {
        host->pedal().resetTraffic();
        auto start = Clock::now();
        auto read = host->readFile ("BENCH.BIN", 60000);
        lastSeconds = std::chrono::duration<double> (Clock::now() - start).count();

        if (!read || *read != content)
            return state.SkipWithError ("the file did not come back");
    }

    report (state, *host, lastSeconds);
}

void fileWrite64k (benchmark::State& state)
{
    auto host = makeHost (state);

    if (host == nullptr)
        return state.SkipWithError ("the emulated pedal's ports were not found");

    auto content = fileOf (65536);
    double lastSeconds = 0;

    for (auto _ : state)
    {
        host->pedal().resetTraffic();
        auto start = Clock::now();
        auto result = host->writeFile ("BENCH.BIN", content, 60000);
        lastSeconds = std::chrono::duration<double> (Clock::now() - start).count();

        if (result != CommandState::Completed)
            return state.SkipWithError (host->lastError.c_str());
    }

    report (state, *host, lastSeconds);
}
} // namespace

BENCHMARK (patchLoadAll)->ArgsProduct ({{0}, {0, 1}})->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (patchLoadAll)->ArgsProduct ({{1}, {0, 1}})->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (fileRead64k)->ArgsProduct ({{0}, {0}})->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fileRead64k)->ArgsProduct ({{1}, {0}})->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (fileWrite64k)->ArgsProduct ({{0}, {0}})->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fileWrite64k)->ArgsProduct ({{1}, {0}})->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

BENCHMARK_MAIN();
