// The import of eight impulse responses of 81,920 bytes each into consecutive user slots
// through the controller, against the embedded emulated pedal: every file's WAV check, then per
// file "Start IR Load", the transfer of "SOURCE.WAV", "Analyze IR" and "FFS Flush".
//
// Reported beside the measured time:
//   wireBound_ms    the emulator's least time for the same exchange (all its bytes at the link
//                   rate plus one processing delay per message sent to the pedal)
//   time/bound      how close the import comes to what the link allows
//
// Arg 0: 0 = instant link, 1 = the realistic link (about 1 ms per message and 100 kB/s).

#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "library/SonxLibraryController.h"
#include "library/ir/IRImport.h"

#include "bench/LinkBench.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
constexpr int fileCount = 8;
constexpr size_t fileBytes = 81920;

/** The controller connected to the embedded emulated pedal for the whole run. */
LinkBench::EmbeddedConnection& connection()
{
    static LinkBench::EmbeddedConnection c ({});
    return c;
}

/** A RIFF/WAVE file of exactly n bytes in the temporary folder. */
juce::File wavFile (int index, size_t n)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int)(n - 8));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)(n - 44));
    for (size_t i = 44; i < n; ++i)
        out.writeByte ((char)(i * 131 + (size_t)index));

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ir-import-bench")
                          .getChildFile ("IR " + juce::String (index + 1) + ".wav");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

void importEightFiles (benchmark::State& state)
{
    auto& c = connection();

    if (!c.ready)
        return state.SkipWithError ("the emulated pedal could not be connected");

    const auto link = state.range (0) == 0 ? LinkModel::instant() : LinkModel::realistic();
    c.pedal->setLinkModel (link);

    IRImportJob job;
    job.firstSlot = c.pedal->getProfile().factoryIrCount;
    for (int i = 0; i < fileCount; ++i)
        job.files.push_back (wavFile (i, fileBytes));

    SonxLibraryController controller (Sonx::getInstance());
    LinkBench::Run last;

    const bool timed = LinkBench::timeExchanges (state, *c.pedal, last,
                                                 [&]() -> const char*
                                                 {
                                                     if (!IRImport::check (job.files).empty())
                                                         return "a file failed the WAV check";

                                                     const auto outcome = IRImport::run (job, controller, {});

                                                     if (outcome.failed || outcome.loaded != fileCount)
                                                         return "the pedal did not take every file";

                                                     return nullptr;
                                                 });

    if (timed)
        LinkBench::reportWireBound (state, link, last);
}

BENCHMARK (importEightFiles)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    return LinkBench::runBesideMessageLoop (argc, argv);
}
