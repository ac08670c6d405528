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

#include "bench/LinkBench.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <utility>

namespace
{
using namespace CommandCodes;

/** The controller connected to the embedded emulated pedal for the whole run. */
LinkBench::EmbeddedConnection& connection()
{
    static LinkBench::EmbeddedConnection c ({CommandCodes::identityCode});
    return c;
}

juce::MemoryBlock fileOf (size_t n)
{
    juce::MemoryBlock block (n, false);
    auto* p = static_cast<uint8_t*> (block.getData());

    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)(i * 131 + (i >> 8));

    return block;
}

/** Times one transfer per iteration and reports the last (LinkBench::timeExchanges). */
template <typename Transfer>
void timeTransfers (benchmark::State& state, LinkBench::EmbeddedConnection& c, const LinkModel& link, size_t size,
                    Transfer&& transfer)
{
    LinkBench::Run last;

    if (!LinkBench::timeExchanges (state, *c.pedal, last, std::forward<Transfer> (transfer)))
        return;

    state.counters["kB/s"] = last.seconds > 0 ? (double)size / 1024.0 / last.seconds : 0;
    state.counters["chunks"] = (double)((size + 759) / 760);
    LinkBench::reportWireBound (state, link, last);
}

void writeFile (benchmark::State& state)
{
    auto& c = connection();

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
    auto& c = connection();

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

int main (int argc, char** argv)
{
    return LinkBench::runBesideMessageLoop (argc, argv);
}
