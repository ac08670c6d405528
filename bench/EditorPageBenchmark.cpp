// The editor page's message-thread cost for a patch of 11 units: one rebuild (refreshFromDevice:
// the strip's tiles, 11 pedals reading their views, the header) followed by one paint of the
// whole page, beside one paint of the page with no patch selected (header and empty rows).
//
// The controller is connected to the emulated pedal of the embedded kind through the in-process
// ports; the page runs on the main thread, which is the framework's message thread here.

#include "editor/EditorPageComponent.h"

#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortLayer.h"
#include "emulator/EmulatedPedal.h"
#include "emulator/PedalFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
// Builds one connected controller and emulated pedal, then times painting the editor page against
// them. The port set made here becomes the default MIDI layer on the first call and is shared
// afterwards, so controller and pedal meet on the same ports. connected() runs the whole setup
// once, on first use, and leaves its outcome in ready, which both benchmarks test before they make
// a page. Setup ends by rewriting patch 0 in the controller's memory, and main takes the
// connection down while JUCE is still running.
std::shared_ptr<InProcessMidiPorts> ports()
{
    static const auto made = []
    {
        auto set = std::make_shared<InProcessMidiPorts>();
        MidiPortLayer::setDefault (set);
        return set;
    }();
    return made;
}

/** The connected controller with the pedal's patches and effects, and patch 0 made a patch of
    11 single units of the pedal's effects. */
struct Connected
{
    Connected()
    {
        // The default port layer has to be in place before the controller connects.
        ports();
        const auto profile = PedalFixture::getDefault().profile (PedalProfile::Kind::embedded);
        pedal = std::make_unique<EmulatedPedal> (profile, ports());

        auto& sonx = Sonx::getInstance();
        sonx.getMidiManager().addListener (&sonx.getCommandManager());
        sonx.QorvDevice::connect (nullptr);
        sonx.setState (DeviceState::Connected);

        const auto effects = profile.effects;
        // The parser is kept beyond this constructor, so it holds copies of the effects and the
        // support masks. The size is tested first, which keeps the reads of the tag and the id
        // within the block.
        Sonx::setModuleDataParser (
            [effects, support = profile.qmfSupport] (juce::MemoryBlock& data, QmfEffect* effect)
            {
                const auto* p = static_cast<const uint8_t*> (data.getData());
                if (data.getSize() < 24 || std::string ((const char*)p, 4) != "QMFF")
                    throw std::runtime_error ("Invalid QMF file");
                // The id is stored low byte first: bytes 01 00 00 02 give 0x02000001.
                effect->id = (uint32_t)p[4] | ((uint32_t)p[5] << 8) | ((uint32_t)p[6] << 16) | ((uint32_t)p[7] << 24);
                // An id that the profile does not list leaves name and load as they were, yet the
                // effect is still marked as fetched.
                for (const auto& e : effects)
                    if (e.id == effect->id)
                    {
                        effect->name = e.typeName;
                        effect->processorLoad = e.load;
                    }
                effect->generationMask = support.generationMask;
                effect->targetMask = support.targetMask;
                effect->fetchState = QmfEffect::fetchSucceeded;
            });

        try
        {
            for (auto code :
                 {CommandCodes::identityCode, CommandCodes::patchInfoCode, CommandCodes::supportPatchCode,
                  CommandCodes::supportQmfCode, CommandCodes::fxProductInfoCode, CommandCodes::fxGlobalDataCode})
            {
                CommandRequest request;
                request.id = code;
                sonx.executeCommand (request);
            }
            sonx.getFxParamInfo();
            sonx.loadAllPatches();
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "the emulated pedal did not connect: %s\n", e.what());
            // ready stays false here, so the benchmarks report an error instead of timing a page
            // without its patch.
            return;
        }

        std::vector<uint32_t> ids;
        for (const auto& e : effects)
            if (!e.doubleWidth && e.id != 0)
                ids.push_back (e.id);

        const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);
        if (sonx.patches.empty() || ids.empty())
            return;

        auto& p = sonx.patches[0];
        p.unitParams.clear();
        p.effectIds.clear();
        // Ids repeat when there are fewer than 11: with 4 of them, unit 5 takes ids[1]. unitParams
        // and effectIds grow together and must match unitCount.
        for (size_t u = 0; u < 11; ++u)
        {
            PatchUnit unit;
            unit.effectId = ids[u % ids.size()];
            unit.params.assign (19, 0);
            p.unitParams.push_back (unit);
            p.effectIds.push_back (unit.effectId);
        }
        p.unitCount = 11;
        sonx.editingPatchIndex = 0;
        ready = true;
    }

    std::unique_ptr<EmulatedPedal> pedal;
    bool ready = false;
};

Connected& connected()
{
    static Connected c;
    return c;
}

std::unique_ptr<EditorPageComponent> makePage()
{
    auto page = std::make_unique<EditorPageComponent>();
    page->setSize (1200, 800);
    return page;
}

void BM_RebuildAndPaintElevenUnits (benchmark::State& state)
{
    if (!connected().ready)
    {
        state.SkipWithError ("no connected pedal");
        return;
    }

    // Page and image are made outside the loop so that their cost is not timed.
    auto page = makePage();
    page->followEditingPatch (false);
    juce::Image image (juce::Image::ARGB, 1200, 800, true);

    for (auto _ : state)
    {
        page->refreshFromDevice();
        juce::Graphics g (image);
        page->paintEntireComponent (g, false);
    }

    state.counters["pedals"] = (double)page->getPedals().size();
}
BENCHMARK (BM_RebuildAndPaintElevenUnits)->Unit (benchmark::kMillisecond);

void BM_PaintWithoutPatch (benchmark::State& state)
{
    if (!connected().ready)
    {
        state.SkipWithError ("no connected pedal");
        return;
    }

    auto page = makePage();
    page->clearPatchSelection();
    // One refresh before the loop brings the page to its state without a patch, leaving just the
    // paint to be timed.
    page->refreshFromDevice();
    juce::Image image (juce::Image::ARGB, 1200, 800, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        page->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_PaintWithoutPatch)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The controller disconnects while the pedal still exists. The pedal is then released by hand,
    // because its static owner is destroyed after main has returned, when the JUCE initialiser is
    // already gone.
    Sonx::getInstance().disconnect();
    connected().pedal.reset();
    return 0;
}
