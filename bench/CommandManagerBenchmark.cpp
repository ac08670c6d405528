// Round trips per second through the command manager, against a pedal stand-in that echoes
// every request on the in-process MIDI ports, beside the same messages passed straight through
// the port layer (send, wait for the echo) without the manager. A caller with nothing queued
// runs its own request, so both paths make the same two hand-overs (to the pedal's thread and
// back); what the manager adds is its bookkeeping.
//
// The two paths run in turns, several repetitions each, so that the load of the machine falls
// on both alike. Printed at the end, per reply size: the median rate of each path and the
// median of the per-turn ratios. The goal is a ratio of 0.8 or better; below it the program
// ends with a failure.
//
// Arg: data bytes of the reply (a short reply code, and a reply of a size like a parameter
// description).

#include "device/CommandManager.h"
#include "device/InProcessMidiPorts.h"
#include "device/Timing.h"
#include "device/WaitEvent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint64_t echoId = 0x10;

const Bytes requestBody{0x52, 0x00, 0x6E, 0x64, 0x10, 0x01};

juce::MidiMessage sysEx (const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());
}

Bytes replyBody (int size)
{
    Bytes b{0x52, 0x00, 0x6E, 0x65, 0x10};
    while ((int)b.size() < size)
        b.push_back ((uint8_t)(b.size() & 0x7F));
    return b;
}

/** The in-process port set with one device that answers every message with the reply. */
struct EchoPedal
{
    explicit EchoPedal (int replySize) : reply (sysEx (replyBody (replySize)))
    {
        device = ports.addDevice ("Bench Pedal In", "Bench Pedal Out",
                                  [this] (const juce::MidiMessage&) { device->send (reply); });
    }

    std::unique_ptr<MidiPortLayer::OutputPort> openOutput()
    {
        return ports.openOutput (ports.getOutputNames().indexOf ("Bench Pedal Out"));
    }

    std::unique_ptr<MidiPortLayer::InputPort> openInput (juce::MidiInputCallback* callback)
    {
        auto input = ports.openInput (ports.getInputNames().indexOf ("Bench Pedal In"), callback);
        input->start();
        return input;
    }

    InProcessMidiPorts ports;
    juce::MidiMessage reply;
    std::shared_ptr<InProcessMidiPorts::Device> device;
};

/** The device part's role: the manager's delegate, sending to the output port. */
struct PortDelegate : CommandDelegate
{
    void sendMidi (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    std::unique_ptr<MidiPortLayer::OutputPort> output;
};

/** The direct path's receiver: wakes the sender when the echo is in. */
struct ReplyWaiter : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { arrived.signal(); }

    WaitEvent arrived;
};

constexpr int repetitions = 7;
constexpr int roundTrips = 20000;
constexpr double goal = 0.8;

// Rates of each path's runs in the order they ran, keyed by reply size.
std::map<int, std::vector<double>> managerRates, directRates;

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double rate (int64_t count, Clock::time_point start)
{
    const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return seconds > 0 ? (double)count / seconds : 0.0;
}

void throughCommandManager (benchmark::State& state)
{
    const int replySize = (int)state.range (0);
    EchoPedal pedal (replySize);
    PortDelegate delegate;
    delegate.output = pedal.openOutput();

    CommandManager manager;
    manager.addCommand (Command ("Echo", echoId, SysExMessage ({0x52, 0x00, 0x6E, 0x64, 0x10, 0xFF}, false, true),
                                 SysExMessage ({0x52, 0x00, 0x6E, 0x65, 0x10}, true, true), {}));
    manager.addListener (&delegate);
    auto input = pedal.openInput (&manager);

    int64_t done = 0;
    const auto start = Clock::now();
    for (auto _ : state)
    {
        CommandRequest request;
        request.id = echoId;
        request.timeoutMs = 2000;
        request.fixedBytes[0] = 0x01;
        benchmark::DoNotOptimize (manager.enqueueAndWait (request));
        ++done;
    }
    managerRates[replySize].push_back (rate (done, start));
    state.SetItemsProcessed (done);

    input->stop();
    manager.removeListener (&delegate);
}

void throughPortsAlone (benchmark::State& state)
{
    const int replySize = (int)state.range (0);
    EchoPedal pedal (replySize);
    auto output = pedal.openOutput();
    ReplyWaiter waiter;
    auto input = pedal.openInput (&waiter);
    const auto request = sysEx (requestBody);

    int64_t done = 0;
    const auto start = Clock::now();
    for (auto _ : state)
    {
        output->sendMessageNow (request);
        if (waiter.arrived.wait (2000))
        {
            state.SkipWithError ("the echo did not come back");
            break;
        }
        ++done;
    }
    directRates[replySize].push_back (rate (done, start));
    state.SetItemsProcessed (done);

    input->stop();
}

} // namespace

int main (int argc, char** argv)
{
    // Only the idle wait slice and default time-outs differ from the program's table; the short
    // slice lets each run's manager stop at once.
    Timing::install (Timing::fast());

    // The paths take turns: manager, ports, manager, ports, ... for each reply size.
    for (int repetition = 0; repetition < repetitions; ++repetition)
        for (const int size : {6, 200})
        {
            const auto suffix = "/" + std::to_string (size) + "/turn:" + std::to_string (repetition);
            benchmark::RegisterBenchmark (("throughCommandManager" + suffix).c_str(), throughCommandManager)
                ->Arg (size)
                ->Iterations (roundTrips)
                ->UseRealTime();
            benchmark::RegisterBenchmark (("throughPortsAlone" + suffix).c_str(), throughPortsAlone)
                ->Arg (size)
                ->Iterations (roundTrips)
                ->UseRealTime();
        }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool belowGoal = false;
    for (const auto& [size, managed] : managerRates)
    {
        const auto direct = directRates.find (size);
        if (direct == directRates.end() || direct->second.size() != managed.size())
            continue;

        std::vector<double> ratios;
        for (size_t i = 0; i < managed.size(); ++i)
            if (direct->second[i] > 0)
                ratios.push_back (managed[i] / direct->second[i]);

        const auto ratio = median (ratios);
        belowGoal = belowGoal || ratio < goal;
        std::printf ("reply of %d bytes: median of %zu turns: %.0f requests/s through the command manager, %.0f round "
                     "trips/s through the ports alone, ratio %.2f (goal %.2f%s)\n",
                     size, ratios.size(), median (managed), median (direct->second), ratio, goal,
                     ratio < goal ? ", NOT MET" : "");
    }
    return belowGoal ? 1 : 0;
}
