#pragma once

// What the benchmarks of exchanges with the emulated pedal over its link model share: the
// timing of one exchange per iteration against a fresh traffic count, the comparison with the
// least time the link allows, and a main that runs the benchmarks beside the framework's
// message loop.

#include "MessageLoopMain.h"

#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortLayer.h"
#include "emulator/EmulatedPedal.h"
#include "emulator/LinkModel.h"
#include "emulator/PedalFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

namespace LinkBench
{
/** The controller connected to the embedded emulated pedal through ports of the benchmark's
    own, as the handshake would leave it: state Connected and the given commands run, in order
    (none, or "Identity", or the handshake's reads a benchmark needs). When a command fails,
    ready stays false and error holds its text. */
struct EmbeddedConnection
{
    std::shared_ptr<InProcessMidiPorts> ports = std::make_shared<InProcessMidiPorts>();
    std::unique_ptr<EmulatedPedal> pedal;
    bool ready = false;
    std::string error;

    explicit EmbeddedConnection (std::initializer_list<uint64_t> commands)
    {
        MidiPortLayer::setDefault (ports);
        pedal =
            std::make_unique<EmulatedPedal> (PedalFixture::getDefault().profile (PedalProfile::Kind::embedded), ports);
        auto& sonx = Sonx::getInstance();
        sonx.getMidiManager().addListener (&sonx.getCommandManager());
        sonx.QorvDevice::connect (nullptr);

        if (!sonx.getMidiManager().isOpen())
        {
            error = "the ports did not open";
            return;
        }

        sonx.setState (DeviceState::Connected);

        try
        {
            for (auto code : commands)
            {
                CommandRequest request;
                request.id = code;
                sonx.executeCommand (request);
            }

            ready = true;
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
    }
};

/** The last timed exchange: its seconds and the traffic it caused. */
struct Run
{
    double seconds = 0;
    LinkTraffic traffic;
};

/** Times one exchange per iteration (manual time), counting the pedal's traffic afresh each
    time. The exchange returns the text to skip with, or null when it went through; a throw
    skips too. False when the benchmark was skipped; last then holds the last exchange that
    went through. */
template <typename Exchange>
bool timeExchanges (benchmark::State& state, EmulatedPedal& pedal, Run& last, Exchange&& exchange)
{
    for (auto _ : state)
    {
        pedal.resetTraffic();
        const auto start = std::chrono::steady_clock::now();

        try
        {
            if (const char* error = exchange())
            {
                state.SkipWithError (error);
                return false;
            }
        }
        catch (const std::exception& e)
        {
            state.SkipWithError (e.what());
            return false;
        }

        last.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (last.seconds);
        last.traffic = pedal.getTraffic();
    }

    return true;
}

/** Reports wireBound_ms, the emulator's least time for the run's exchange (all its bytes at
    the link rate plus one processing delay per message sent to the pedal), and time/bound. */
inline void reportWireBound (benchmark::State& state, const LinkModel& link, const Run& run)
{
    const auto bound = (double)link.wireTimeBoundUs (run.traffic.totalBytes(), run.traffic.messagesToPedal) / 1000.0;
    state.counters["wireBound_ms"] = bound;
    state.counters["time/bound"] = bound > 0 ? run.seconds * 1000.0 / bound : 0;
}

/** The benchmarks' main beside the message loop; the controller shuts down after them. */
inline int runBesideMessageLoop (int argc, char** argv)
{
    return MessageLoopMain::run (argc, argv, [] { Sonx::getInstance().shutdown(); });
}
} // namespace LinkBench
