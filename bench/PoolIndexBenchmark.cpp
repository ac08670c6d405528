// Opening and saving the patch pool's index for a pool of 10,000 patches in 200 groups. Open
// is the checked read of "PatchPool.db" into the tree (the store's deserialize); save is the
// atomic write of the tree (temporary file, then rename). Each is measured beside the plain
// disk work of the same number of bytes in the same run: reading the file whole for open,
// writing it whole for save. The summary prints the medians and their ratios, the figures
// that matter: what the checking and the tree cost on top of the bytes.

#include "library/PoolIndexFile.h"

#include <benchmark/benchmark.h>

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr int groupCount = 200, patchesPerGroup = 50;

juce::ValueTree makePool()
{
    auto root = PoolIndexFile::makeEmptyTree();
    root.setProperty ("GroupCount", groupCount + 1, nullptr);

    for (int g = 0; g < groupCount; ++g)
    {
        juce::ValueTree group ("PatchGroup");
        group.setProperty ("name", "New Patch Group " + juce::String (g + 1), nullptr);
        if (g % 10 == 0)
            group.setProperty ("isBackup", 1, nullptr);

        for (int p = 0; p < patchesPerGroup; ++p)
        {
            juce::ValueTree patch ("Patch");
            const auto name = "Patch " + juce::String (g * patchesPerGroup + p);
            patch.setProperty ("name", name, nullptr);
            patch.setProperty ("filename", name + "-" + juce::String (1766800000000LL + g * 1000 + p) + ".qptc",
                               nullptr);
            group.appendChild (patch, nullptr);
        }

        root.appendChild (group, nullptr);
    }

    return root;
}

struct Fixture
{
    Fixture()
    {
        folder.createDirectory();
        index = folder.getChildFile ("PatchPool.db");
        PoolIndexFile (index).save (tree);
        index.loadFileAsData (bytes);
    }

    ~Fixture() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("pool-index-bench", "", false);
    juce::File index;
    juce::ValueTree tree = makePool();
    juce::MemoryBlock bytes;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void openIndex()
{
    juce::ValueTree tree;
    PoolIndexFile file (fixture().index);
    file.open (tree);
    benchmark::DoNotOptimize (tree.getNumChildren());
}

void readBytes()
{
    juce::MemoryBlock block;
    fixture().index.loadFileAsData (block);
    benchmark::DoNotOptimize (block.getSize());
}

void saveIndex()
{
    PoolIndexFile (fixture().index).save (fixture().tree);
}

void writeBytes()
{
    const auto& f = fixture();
    juce::FileOutputStream out (f.folder.getChildFile ("plain.bin"));
    out.setPosition (0);
    out.truncate();
    out.write (f.bytes.getData(), f.bytes.getSize());
    out.flush();
}

void BM_FrameworkReadOnly (benchmark::State& state)
{
    const auto& bytes = fixture().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).getNumChildren());
}

void BM_CheckOnly (benchmark::State& state)
{
    const auto& bytes = fixture().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize (PoolIndexFile::isWellFormed (bytes.getData(), bytes.getSize()));
}

void BM_OpenIndex (benchmark::State& state)
{
    for (auto _ : state)
        openIndex();
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)fixture().bytes.getSize());
}

void BM_ReadSameBytes (benchmark::State& state)
{
    for (auto _ : state)
        readBytes();
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)fixture().bytes.getSize());
}

void BM_SaveIndex (benchmark::State& state)
{
    for (auto _ : state)
        saveIndex();
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)fixture().bytes.getSize());
}

void BM_WriteSameBytes (benchmark::State& state)
{
    for (auto _ : state)
        writeBytes();
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)fixture().bytes.getSize());
}

BENCHMARK (BM_OpenIndex)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FrameworkReadOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CheckOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadSameBytes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveIndex)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WriteSameBytes)->Unit (benchmark::kMillisecond);

double millisecondsOf (void (*fn)())
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Interleaved rounds, so that the disk and the machine's load treat all four alike.
    std::vector<double> open, read, save, write;
    for (int round = 0; round < 31; ++round)
    {
        open.push_back (millisecondsOf (openIndex));
        read.push_back (millisecondsOf (readBytes));
        save.push_back (millisecondsOf (saveIndex));
        write.push_back (millisecondsOf (writeBytes));
    }

    const double o = median (open), r = median (read), s = median (save), w = median (write);
    std::printf ("\nIndex of %d patches in %d groups, %zu bytes; medians of 31 interleaved rounds\n",
                 groupCount * patchesPerGroup, groupCount, fixture().bytes.getSize());
    std::printf ("open %.3f ms, read of the same bytes %.3f ms: ratio %.1f\n", o, r, o / r);
    std::printf ("save %.3f ms, write of the same bytes %.3f ms: ratio %.1f\n", s, w, s / w);
    benchmark::Shutdown();
    return 0;
}
