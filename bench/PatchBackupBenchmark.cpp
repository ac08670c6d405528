// Backing up every patch of a pedal (100 patches) into the patch pool: the pool's backup group
// (each patch written as a ".qptc" file, read back, entered in the tree, the index saved),
// beside writing the same blocks as plain files into a folder in the same run. The figure
// that matters is the ratio: what reading back, the tree and the index cost on top of the bytes.

#include "library/FakeLibraryController.h"
#include "library/patches/PatchPoolStore.h"

#include "tests/support/PatchBlockBuilder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int patchCount = 100;

std::vector<DevicePatch> makePatches()
{
    std::vector<DevicePatch> patches;

    for (int i = 0; i < patchCount; ++i)
    {
        sonorix::test::PatchBlockBuilder builder;
        builder.name = "Patch " + std::to_string (i);
        builder.englishComment = "Backup benchmark patch " + std::to_string (i);
        builder.effectIds = {0x01000010, 0x02000020, 0};
        DevicePatch patch;
        parsePatchBlock (builder.build(), patch);
        patch.number = (uint32_t)i;
        patches.push_back (patch);
    }

    return patches;
}

struct Fixture
{
    ~Fixture() { base.deleteRecursively(); }

    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("patch-backup-bench", "", false);
    std::vector<DevicePatch> patches = makePatches();
    FakeLibraryController controller;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_BackupAllIntoThePool (benchmark::State& state)
{
    auto& f = fixture();
    std::vector<DevicePatch*> pointers;
    for (auto& p : f.patches)
        pointers.push_back (&p);

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto root = f.base.getChildFile ("library");
        root.deleteRecursively();
        juce::UndoManager undo (10, 1);
        PatchPoolStore store (root, f.base.getChildFile ("legacy"), f.controller, undo);
        store.open();
        state.ResumeTiming();

        juce::String name;
        benchmark::DoNotOptimize (store.addGroup (pointers, -1, true, name).wasOk());
    }

    state.SetItemsProcessed ((int64_t)state.iterations() * patchCount);
}

void BM_WriteSameBlocksAsPlainFiles (benchmark::State& state)
{
    auto& f = fixture();

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto folder = f.base.getChildFile ("plain");
        folder.deleteRecursively();
        folder.createDirectory();
        state.ResumeTiming();

        for (size_t i = 0; i < f.patches.size(); ++i)
        {
            juce::FileOutputStream out (folder.getChildFile ("p" + juce::String ((int)i) + ".qptc"));
            out.write (f.patches[i].rawBlock->getData(), f.patches[i].rawBlock->getSize());
            out.flush();
        }
    }

    state.SetItemsProcessed ((int64_t)state.iterations() * patchCount);
}
} // namespace

BENCHMARK (BM_BackupAllIntoThePool)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WriteSameBlocksAsPlainFiles)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
