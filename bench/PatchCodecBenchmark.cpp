// Throughput of the patch codec and of the 7-bit packing with its checksum.
//
// Decode: patch blocks per second (items/s) for an 11-slot and a 9-slot patch, English
// and Japanese (the latter converts its comment from Shift-JIS).
// Packing: MB/s of pack + CRC over the sizes the pedal sees (a 760-byte file chunk, a
// patch block, a 64 KiB effect module); the checksum alone beside zlib's crc32 over the
// same bytes (zlib's value is the complement of ours; it is the outside reference only).

#include "tests/support/PatchBlockBuilder.h"

#include "device/Crc32.h"
#include "device/DevicePatch.h"
#include "device/PatchCodec.h"
#include "device/PatchSeams.h"
#include "device/SysExPacking.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace
{
using sonorix::test::PatchBlockBuilder;

// Builds the same block for the same arguments. slots must be at least 6, because index 5 is
// overwritten below.
juce::MemoryBlock patchBlock (int slots, bool japanese)
{
    PatchBlockBuilder b;
    b.generationMask = slots == 11 ? 2 : 1;
    b.name = "Bench Lead";
    b.englishComment = std::string ("A comment of some length, as users write them.");

    // Escaped bytes keep the Shift-JIS text independent of the encoding this source is saved in.
    if (japanese)
        b.japaneseComment = std::string ("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x70\x83\x62\x83\x60\x82\xc5\x82\xb7");

    // Every fourth slot gets id 0: indices 3 and 7, with 9 slots as with 11. The others get
    // distinct ids, such as 0x01000014 at index 4.
    for (int i = 0; i < slots; ++i)
        b.effectIds.push_back (i % 4 == 3 ? 0u : 0x01000010u + static_cast<uint32_t> (i));

    b.effectIds[5] = 1; // one double-width effect

    for (size_t i = 0; i < b.values.size(); ++i)
        b.values[i] = static_cast<uint32_t> (i * 3);

    return b.build();
}

// The fixed seed gives the same bytes for the same n in every run, so packing, unpacking and both
// checksums work on equal data.
std::vector<uint8_t> randomBytes (size_t n)
{
    std::mt19937 random (1);
    std::vector<uint8_t> b (n);

    for (auto& x : b)
        x = static_cast<uint8_t> (random());

    return b;
}

// The language hook is shared state: it is set before any parsing and reset at the end, so that
// the next benchmark doesn't inherit it.
void decodePatch (benchmark::State& state)
{
    const int slots = static_cast<int> (state.range (0));
    const bool japanese = state.range (1) != 0;
    PatchSeams::setIsEnglish ([japanese] { return !japanese; });
    const auto block = patchBlock (slots, japanese);

    for (auto _ : state)
    {
        // A new patch per iteration keeps earlier results out of the parse; its construction and
        // destruction are timed as well.
        DevicePatch patch;
        benchmark::DoNotOptimize (parsePatchBlock (block, patch));
        benchmark::DoNotOptimize (patch.unitParams.data());
    }

    state.SetItemsProcessed (state.iterations());
    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (block.getSize()));
    PatchSeams::resetAll();
}

// Parses once, untimed, to fill the patch; the loop then stores the same unchanged name and
// comment again and again into that one patch.
void storeNameAndComment (benchmark::State& state)
{
    const auto block = patchBlock (11, false);
    DevicePatch patch;
    parsePatchBlock (block, patch);

    for (auto _ : state)
    {
        patch.storeNameAndComment();
        benchmark::DoNotOptimize (patch.rawBlock->getData());
    }

    state.SetItemsProcessed (state.iterations());
}

void packAndChecksum (benchmark::State& state)
{
    const auto data = randomBytes (static_cast<size_t> (state.range (0)));
    juce::MemoryBlock packed;
    uint32_t crc = 0;

    for (auto _ : state)
    {
        encodeSysExPayload (data.data(), static_cast<uint32_t> (data.size()), packed, crc);
        benchmark::DoNotOptimize (crc);
        benchmark::DoNotOptimize (packed.getData());
    }

    // Counts the bytes before packing, not the longer packed output, so the rate compares directly
    // with unpack and the checksums.
    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (data.size()));
}

// Packs once, untimed, into a buffer of exactly the size packedSysEx7BitSize gives; only the way
// back is timed.
void unpack (benchmark::State& state)
{
    const auto data = randomBytes (static_cast<size_t> (state.range (0)));
    std::vector<uint8_t> packed (packedSysEx7BitSize (static_cast<uint32_t> (data.size())));
    packSysEx7Bit (packed.data(), data.data(), static_cast<uint32_t> (data.size()));
    std::vector<uint8_t> out (data.size());

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (unpackSysEx7Bit (out.data(), packed.data(), static_cast<uint32_t> (packed.size())));
        // The line above keeps only the return value alive; this one makes the compiler assume the
        // bytes written to out are read.
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (data.size()));
}

void checksum (benchmark::State& state)
{
    const auto data = randomBytes (static_cast<size_t> (state.range (0)));

    for (auto _ : state)
        benchmark::DoNotOptimize (crc32NoFinalXor (data.data(), static_cast<uint32_t> (data.size())));

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (data.size()));
}

void zlibChecksum (benchmark::State& state)
{
    const auto data = randomBytes (static_cast<size_t> (state.range (0)));

    // 0 is zlib's starting value for a new checksum, so each iteration starts afresh instead of
    // continuing the last one.
    for (auto _ : state)
        benchmark::DoNotOptimize (::crc32 (0, data.data(), static_cast<uInt> (data.size())));

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (data.size()));
}

// Shared by four benchmarks so that their rows line up by size, in bytes; each size reaches them
// as state.range (0).
void chunkSizes (benchmark::internal::Benchmark* b)
{
    for (int size : {760, 1200, 65536})
        b->Arg (size);
}
} // namespace

// Each pair is slots, then the language flag, read as range (0) and range (1). Japanese is
// measured with 11 slots only, so its counterpart is {11, 0}.
BENCHMARK (decodePatch)->ArgNames ({"slots", "japanese"})->Args ({11, 0})->Args ({9, 0})->Args ({11, 1});
BENCHMARK (storeNameAndComment);
BENCHMARK (packAndChecksum)->Apply (chunkSizes);
BENCHMARK (unpack)->Apply (chunkSizes);
BENCHMARK (checksum)->Apply (chunkSizes);
BENCHMARK (zlibChecksum)->Apply (chunkSizes);

BENCHMARK_MAIN();
