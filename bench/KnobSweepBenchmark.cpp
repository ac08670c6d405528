// A knob dragged through 1,000 values within one second (one Sonx::effectParamEdit per
// millisecond), against the emulated pedal under the realistic link profile.
//
// Figures: the time from the last edit until the pedal holds the last value ("settle_ms"),
// beside one round trip of the same edit made alone ("oneEdit_ms": from the edit to the pedal
// holding it, with nothing queued); the parameter messages one edit really sends
// ("messagesPerEdit", counted on that lone edit: the embedded kind moves its screen window
// first, so two); the edits that reached the pedal beside what the link can carry in that
// second ("editsSent", "linkCapacity"); and the deepest the request ring got during the drag
// ("deepestRing", measured by the command manager). The run fails when the last value does not
// arrive, when the ring filled up (an edit was dropped) or when the pedal found a protocol
// error.
//
// Arg 0: 0 = embedded kind, 1 = interface kind.

#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "emulator/EmulatedPedal.h"
#include "emulator/PedalFixture.h"

#include "device/InProcessMidiPorts.h"
#include "device/MessageTemplates.h"
#include "device/MidiPortLayer.h"
#include "device/PatchLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using T = MessageTemplates;

constexpr int editCount = 1000;
bool failed = false; // a run missed what it must hold: the program ends with a failure
constexpr auto sweep =
    std::chrono::microseconds (1000000); // fine-grained: sweep * i / editCount must not round to whole seconds

std::shared_ptr<InProcessMidiPorts> ports()
{
    static const auto set = []
    {
        auto made = std::make_shared<InProcessMidiPorts>();
        MidiPortLayer::setDefault (made);
        return made;
    }();
    return set;
}

bool run (Sonx& sonx, CommandRequest request)
{
    try
    {
        sonx.executeCommand (request);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

CommandRequest requestFor (uint64_t code)
{
    CommandRequest request;
    request.id = code;
    return request;
}

/** Connects the controller to the pedal and makes the pedal's patch `number` the editing
    patch on both sides. False when the pedal does not answer. */
bool connect (Sonx& sonx, EmulatedPedal& pedal, uint32_t number)
{
    sonx.getMidiManager().addListener (&sonx.getCommandManager());
    sonx.QorvDevice::connect (nullptr);
    sonx.setState (DeviceState::Connected);

    auto identity = requestFor (CommandCodes::identityCode);
    identity.fixedBytes[0] = 0;

    for (auto request :
         {identity, requestFor (CommandCodes::patchInfoCode), requestFor (CommandCodes::supportPatchCode),
          requestFor (CommandCodes::supportQmfCode), requestFor (CommandCodes::fxProductInfoCode)})
        if (!run (sonx, request))
            return false;

    sonx.productInfo.knobWindowSize = pedal.getProfile().knobWindowSize;
    sonx.patches.clear();

    for (uint32_t n = 0; n <= number; ++n)
    {
        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx.patchLayout, n, &bank, &row, &column);
        auto load = requestFor (CommandCodes::patchLoadCode);
        load.fixedBytes = {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7),     (uint8_t)(row & 0x7F),
                           (uint8_t)(row >> 7),    (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)};

        if (!run (sonx, load))
            return false;
    }

    pedal.withState (
        [number] (PedalResponder& r)
        {
            r.editBuffer = r.patches.at (number);
            r.selectedPatch = number;
            return 0;
        });
    sonx.editingPatchIndex = (int32_t)number;
    return sonx.getEditingPatch() != nullptr;
}

void knobSweep (benchmark::State& state)
{
    const auto kind = state.range (0) == 0 ? PedalProfile::Kind::embedded : PedalProfile::Kind::interface;
    const auto& profile = PedalFixture::getDefault().profile (kind);
    ports();
    auto& sonx = Sonx::getInstance();
    auto pedal = std::make_unique<EmulatedPedal> (profile, ports());

    // Patch 0 starts with an effect; its first parameter is the knob.
    if (!connect (sonx, *pedal, 0) || sonx.getEditingPatch()->unitParams.empty())
    {
        failed = true;
        state.SkipWithError ("the emulated pedal did not answer");
        return;
    }

    const auto* effect = profile.findEffect (sonx.getEditingPatch()->unitParams[0].effectId);

    if (effect == nullptr || effect->paramMax.empty())
    {
        failed = true;
        state.SkipWithError ("the first effect has no parameter");
        return;
    }

    const uint32_t maximum = effect->paramMax[0];
    pedal->setLinkModel (LinkModel::realistic());

    const int editTemplate = sonx.generationIndex() != 0 ? T::paramMessage2 : T::paramMessage;
    auto holds = [&pedal] (uint32_t v)
    { return pedal->withState ([] (PedalResponder& r) { return r.editBuffer.record (0)[2]; }) == v; };

    // Waits until the pedal holds the value and nothing is queued; the time it took, or -1.
    auto settle = [&] (uint32_t v, Clock::time_point since) -> double
    {
        const auto deadline = Clock::now() + std::chrono::seconds (10);
        while (Clock::now() < deadline)
        {
            if (holds (v) && sonx.getCommandManager().isQueueEmpty())
                return std::chrono::duration<double, std::milli> (Clock::now() - since).count();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        return -1.0;
    };

    // One edit alone: its round trip and the messages it sends.
    double oneEditMs = 0, messagesPerEdit = 0;
    {
        const int before = pedal->countReceived (editTemplate);
        const auto held = pedal->withState ([] (PedalResponder& r) { return r.editBuffer.record (0)[2]; });
        const uint32_t alone = (held + maximum / 2 + 1) % (maximum + 1);
        const auto start = Clock::now();
        sonx.effectParamEdit (0, 0, alone);
        oneEditMs = settle (alone, start);
        messagesPerEdit = (double)(pedal->countReceived (editTemplate) - before);
    }

    if (oneEditMs < 0 || messagesPerEdit < 1)
    {
        failed = true;
        state.SkipWithError ("a lone edit did not reach the pedal");
        return;
    }

    double settleMs = 0, editsSent = 0;
    int deepest = 0;
    bool lastArrived = true;

    for (auto _ : state)
    {
        pedal->resetTraffic();
        sonx.getCommandManager().resetDeepestQueue();
        const int receivedBefore = pedal->countReceived (editTemplate);
        const auto start = Clock::now();
        uint32_t value = 0;

        for (int i = 0; i < editCount; ++i)
        {
            std::this_thread::sleep_until (start + sweep * i / editCount);
            value = (uint32_t)(i * 7 + 1) % (maximum + 1);
            sonx.effectParamEdit (0, 0, value);
        }

        const auto last = Clock::now();
        const auto took = settle (value, last);
        lastArrived = lastArrived && took >= 0;
        settleMs = took;
        editsSent = (double)(pedal->countReceived (editTemplate) - receivedBefore) / messagesPerEdit;
        deepest = std::max (deepest, sonx.getCommandManager().getDeepestQueue());
    }

    // What the link carries in one second: edits of messagesPerEdit parameter messages (15 bytes
    // with F0 and F7), each message also taking one processing delay.
    const double perEditUs = messagesPerEdit * (double)LinkModel::realistic().wireTimeBoundUs (15, 1);
    state.counters["settle_ms"] = settleMs;
    state.counters["oneEdit_ms"] = oneEditMs;
    state.counters["messagesPerEdit"] = messagesPerEdit;
    state.counters["editsSent"] = editsSent;
    state.counters["linkCapacity"] = 1.0e6 / perEditUs;
    state.counters["deepestRing"] = (double)deepest;

    failed = failed || !lastArrived || deepest >= CommandManager::ringSize - 1 || !pedal->getProtocolErrors().empty();

    if (!lastArrived)
        state.SkipWithError ("the last value did not reach the pedal");
    else if (deepest >= CommandManager::ringSize - 1)
        state.SkipWithError ("the request ring filled up: edits were dropped");
    else if (!pedal->getProtocolErrors().empty())
        state.SkipWithError (pedal->getProtocolErrors().front().c_str());

    sonx.disconnect();
    pedal.reset();
}
} // namespace

BENCHMARK (knobSweep)->Arg (0)->Arg (1)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
