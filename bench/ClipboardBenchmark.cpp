// A clipboard of 1,000 clips: reload (every clip file read and its pictures rendered) and one
// save of "Clips.db", beside the floor of each: reading the same files' bytes alone, and
// writeToStream of the same tree into memory alone.
//
// The components run on the main thread, which is the framework's message thread here.

#include "editor/ClipIndexStore.h"
#include "editor/ClipboardComponent.h"

#include "controller/PatchClip.h"

#include "device/InProcessMidiPorts.h"
#include "device/MidiPortLayer.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr int clipCount = 1000;

/** A folder of clipCount clip files of one to four effects and their index, made once. */
const juce::File& clipFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorix-clipboard-bench");
        f.deleteRecursively();
        f.createDirectory();
        ClipIndexStore store (f);
        store.load();

        for (int i = 0; i < clipCount; ++i)
        {
            PatchClip clip;
            clip.generationMask = 0x2;
            clip.capabilityMask = 0x1;
            clip.name = "Clip " + std::to_string (i);
            for (int e = 0; e <= i % 4; ++e)
            {
                clip.slotData.emplace_back (96);
                clip.effectIds.push_back (0x01000010u + (uint32_t)e);
            }
            const auto data = clip.toFileData();
            const auto name = "clip" + juce::String (i) + ".qpcd";
            f.getChildFile (name).replaceWithData (data.getData(), data.getSize());
            store.addItem (name, (int)clip.effectIds.size());
        }

        store.save();
        return f;
    }();
    return folder;
}

void installPorts()
{
    static const auto ports = []
    {
        auto made = std::make_shared<InProcessMidiPorts>();
        MidiPortLayer::setDefault (made);
        return made;
    }();
    (void)ports;
}

void BM_ClipboardReload (benchmark::State& state)
{
    installPorts();
    ClipboardComponent clipboard (clipFolder());
    clipboard.setSize (420, 600);

    for (auto _ : state)
        clipboard.reload();

    state.counters["rows"] = clipboard.getNumRows();
}
BENCHMARK (BM_ClipboardReload)->Unit (benchmark::kMillisecond);

void BM_ReadClipBytesAlone (benchmark::State& state)
{
    ClipIndexStore store (clipFolder());
    store.load();

    for (auto _ : state)
    {
        size_t total = 0;
        for (int i = 0; i < store.getNumRows(); ++i)
        {
            juce::MemoryBlock bytes;
            clipFolder().getChildFile (store.filenameOf (i)).loadFileAsData (bytes);
            total += bytes.getSize();
        }
        benchmark::DoNotOptimize (total);
    }
}
BENCHMARK (BM_ReadClipBytesAlone)->Unit (benchmark::kMillisecond);

void BM_ClipsDbSave (benchmark::State& state)
{
    ClipIndexStore store (clipFolder());
    store.load();

    for (auto _ : state)
        benchmark::DoNotOptimize (store.save());
}
BENCHMARK (BM_ClipsDbSave)->Unit (benchmark::kMicrosecond);

void BM_TreeWriteToStreamAlone (benchmark::State& state)
{
    ClipIndexStore store (clipFolder());
    store.load();

    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        store.getTree().writeToStream (out);
        benchmark::DoNotOptimize (out.getDataSize());
    }
}
BENCHMARK (BM_TreeWriteToStreamAlone)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    clipFolder().deleteRecursively();
    return 0;
}
