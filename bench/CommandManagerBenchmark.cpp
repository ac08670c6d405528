// Round trips per second through the command manager, against a pedal stand-in that echoes
// every request on the in-process MIDI ports, beside the same messages passed straight through
// the port layer (send, wait for the echo) without the manager. The ratio of the two rates is
// printed at the end: what the ring, the worker's hand-over and the reply dispatch cost.
//
// Arg: data bytes of the reply (a short reply code, and a reply of a size like a parameter
// description).

#include "device/CommandManager.h"
#include "device/InProcessMidiPorts.h"
#include "device/Timing.h"
#include "device/WaitEvent.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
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

// Rates of each path's last measured run, keyed by reply size.
std::map<int, double> managerRates, directRates;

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
    managerRates[replySize] = rate (done, start);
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
    directRates[replySize] = rate (done, start);
    state.SetItemsProcessed (done);

    input->stop();
}

BENCHMARK (throughCommandManager)->Arg (6)->Arg (200)->UseRealTime();
BENCHMARK (throughPortsAlone)->Arg (6)->Arg (200)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    // Only the idle wait slice and default time-outs differ from the program's table; the short
    // slice lets each run's manager stop at once.
    Timing::install (Timing::fast());

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& [size, managed] : managerRates)
    {
        const auto direct = directRates.find (size);
        if (direct == directRates.end() || direct->second <= 0)
            continue;
        std::printf ("reply of %d bytes: %.0f requests/s through the command manager, %.0f round trips/s through "
                     "the ports alone, ratio %.2f\n",
                     size, managed, direct->second, managed / direct->second);
    }
    return 0;
}
