// Costs of the effect-descriptor lookups over a catalogue-sized pool and of turning an
// embedded picture into an image.
#include "device/BmpReader.h"
#include "device/EffectSeams.h"
#include "device/QmfEffect.h"
#include "device/QmfEffectList.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace
{
// The pool size also fixes the probes below: the last entry has index 499, so they look for
// Module499.QM2 and the id 0x010001F3.
constexpr int catalogueSize = 500;

std::string moduleName (int i)
{
    return "Module" + std::to_string (i) + ".QM2";
}

/** A catalogue of 500 descriptors held by one list, as a server model record holds them. */
struct Catalogue
{
    Catalogue()
    {
        // Entry 3 becomes Module3.QM2 with 103 as its number and 0x01000003 as its id. The result
        // is dereferenced at once, so findOrCreate has to return an effect here.
        for (int i = 0; i < catalogueSize; ++i)
            list.findOrCreate (moduleName (i), 100 + (uint64_t)i, nullptr)->id = 0x01000000u + (uint32_t)i;
    }

    QmfEffectList list;
};

Catalogue& catalogue()
{
    // Filled on the first call, which each benchmark makes ahead of its timed loop, so the filling
    // is not measured.
    static Catalogue c;
    return c;
}

void findOrCreateExisting (benchmark::State& state)
{
    // Called for its effect: the 500 descriptors must exist before the loop asks for one of them
    // through a second list, which starts empty.
    auto& c = catalogue();
    QmfEffectList other;
    const auto last = moduleName (catalogueSize - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize (other.findOrCreate (last, 100 + catalogueSize - 1, nullptr));
    (void)c;
}
BENCHMARK (findOrCreateExisting);

void findByFileNameMissing (benchmark::State& state)
{
    auto& c = catalogue();
    for (auto _ : state)
        benchmark::DoNotOptimize (c.list.findByFileName ("NotListed.QM2", 0));
}
BENCHMARK (findByFileNameMissing);

void getByIdLast (benchmark::State& state)
{
    auto& c = catalogue();
    for (auto _ : state)
        benchmark::DoNotOptimize (c.list.getById (0x01000000u + catalogueSize - 1));
}
BENCHMARK (getByIdLast);

/** A 30 x 24 picture, the size of a usual embedded one, written as a 24-bit BMP. */
std::vector<uint8_t> picture()
{
    const int w = 30, h = 24;
    // BMP rows are padded to a multiple of four bytes: 30 pixels take 90 bytes, rounded up to 92,
    // so the file has 54 + 92 * 24 = 2262 bytes.
    const size_t row = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> f (54 + row * h, 0);
    // BMP numbers are little-endian: 2262, or 0x8D6, is stored as D6 08 00 00.
    auto put32 = [&] (size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            f[at + (size_t)i] = (uint8_t)(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32 (2, (uint32_t)f.size());
    put32 (10, 54);
    put32 (14, 40);
    put32 (18, w);
    put32 (22, h);
    f[26] = 1;
    f[28] = 24;
    for (size_t i = 54; i < f.size(); ++i)
        f[i] = (uint8_t)(i * 7);
    return f;
}

void decodeBmp (benchmark::State& state)
{
    const auto f = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize (BmpReader::decode (f.data(), f.size()));
}
BENCHMARK (decodeBmp);

void makeImageFromBmp (benchmark::State& state)
{
    const auto data = std::make_shared<const std::vector<uint8_t>> (picture());
    setQmfGenerationMaskSource ([] { return 0x1u; });
    for (auto _ : state)
    {
        // A new effect in each pass keeps an image made by an earlier one from being reused.
        QmfEffect e;
        e.pictureData = data;
        e.pictureSize = data->size();
        benchmark::DoNotOptimize (e.getImage());
    }
    // The source outlives this function unless it is cleared, and would then affect later
    // benchmarks.
    setQmfGenerationMaskSource ({});
}
BENCHMARK (makeImageFromBmp);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
