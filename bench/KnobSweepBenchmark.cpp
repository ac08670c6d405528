// A knob dragged through 1,000 values within one second (one Sonx::effectParamEdit per
// millisecond), against the emulated pedal under the realistic link profile.
//
// Figures: the time from the last edit until the pedal holds the last value ("settle_ms"), the
// parameter messages that reached the pedal beside what the link can carry in that second
// ("messages", "linkCapacity"), and the most edits that were queued but not yet taken by the
// pedal at any edit ("maxBacklog", an upper bound on the request ring's depth: edits that the
// queue completes unsent count as waiting until the pedal has caught up). The last value must
// always arrive, and the backlog must stay bounded.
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
constexpr auto sweep = std::chrono::microseconds (1000000); // fine-grained: sweep * i / editCount must not round to whole seconds

std::shared_ptr<InProcessMidiPorts> ports()
{
    static const auto set = [] {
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

    for (auto request : { identity, requestFor (CommandCodes::patchInfoCode), requestFor (CommandCodes::supportPatchCode),
                           requestFor (CommandCodes::supportQmfCode), requestFor (CommandCodes::fxProductInfoCode) })
        if (! run (sonx, request))
            return false;

    sonx.productInfo.knobWindowSize = pedal.getProfile().knobWindowSize;
    sonx.patches.clear();

    for (uint32_t n = 0; n <= number; ++n)
    {
        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx.patchLayout, n, &bank, &row, &column);
        auto load = requestFor (CommandCodes::patchLoadCode);
        load.fixedBytes = { (uint8_t) (bank & 0x7F), (uint8_t) (bank >> 7), (uint8_t) (row & 0x7F),
                            (uint8_t) (row >> 7),    (uint8_t) (column & 0x7F), (uint8_t) (column >> 7) };

        if (! run (sonx, load))
            return false;
    }

    pedal.withState ([number] (PedalResponder& r) {
        r.editBuffer = r.patches.at (number);
        r.selectedPatch = number;
        return 0;
    });
    sonx.editingPatchIndex = (int32_t) number;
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
    if (! connect (sonx, *pedal, 0) || sonx.getEditingPatch()->unitParams.empty())
    {
        state.SkipWithError ("the emulated pedal did not answer");
        return;
    }

    const auto* effect = profile.findEffect (sonx.getEditingPatch()->unitParams[0].effectId);

    if (effect == nullptr || effect->paramMax.empty())
    {
        state.SkipWithError ("the first effect has no parameter");
        return;
    }

    const uint32_t maximum = effect->paramMax[0];
    pedal->setLinkModel (LinkModel::realistic());

    const int editTemplate = sonx.generationIndex() != 0 ? T::paramMessage2 : T::paramMessage;
    double settleMs = 0, messages = 0, maxBacklog = 0;
    bool lastArrived = true;

    for (auto _ : state)
    {
        pedal->resetTraffic();
        const int receivedBefore = pedal->countReceived (editTemplate);
        const auto start = Clock::now();
        int backlog = 0;
        uint32_t value = 0;

        for (int i = 0; i < editCount; ++i)
        {
            std::this_thread::sleep_until (start + sweep * i / editCount);
            value = (uint32_t) (i * 7 + 1) % (maximum + 1);
            sonx.effectParamEdit (0, 0, value);
            backlog = std::max (backlog, i + 1 - (pedal->countReceived (editTemplate) - receivedBefore));
        }

        const auto last = Clock::now();
        const auto deadline = last + std::chrono::seconds (10);
        bool arrived = false;

        while (Clock::now() < deadline)
        {
            const auto held = pedal->withState ([] (PedalResponder& r) { return r.editBuffer.record (0)[2]; });

            if (held == value && sonx.getCommandManager().isQueueEmpty())
            {
                arrived = true;
                break;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        lastArrived = lastArrived && arrived;
        settleMs = std::chrono::duration<double, std::milli> (Clock::now() - last).count();
        messages = (double) pedal->getTraffic().messagesToPedal;
        maxBacklog = std::max (maxBacklog, (double) backlog);
    }

    // What the link carries in one second: parameter messages (15 bytes with F0 and F7), each
    // also taking one processing delay.
    const double perMessageUs = (double) LinkModel::realistic().wireTimeBoundUs (15, 1);
    state.counters["settle_ms"] = settleMs;
    state.counters["messages"] = messages;
    state.counters["linkCapacity"] = 1.0e6 / perMessageUs;
    state.counters["maxBacklog"] = maxBacklog;

    if (! lastArrived)
        state.SkipWithError ("the last value did not reach the pedal");
    else if (! pedal->getProtocolErrors().empty())
        state.SkipWithError (pedal->getProtocolErrors().front().c_str());

    sonx.disconnect();
    pedal.reset();
}
} // namespace

BENCHMARK (knobSweep)->Arg (0)->Arg (1)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
