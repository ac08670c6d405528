// Message-thread cost of one effect-list change in the effect views (snapshot of the model's
// descriptors, the pool's flag update, the list's rows and their sort) with the model's list
// padded to 1,000 descriptors, beside the plain copy of that list's pointers.
#include "library/effects/EffectListRows.h"
#include "library/effects/EffectPoolModel.h"
#include "library/effects/EffectRecord.h"

#include "device/QmfEffectList.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int modelSize = 1000;

/** A model list of 1,000 fetched descriptors in 20 categories, with a pool tree built from it. */
struct PaddedModel
{
    PaddedModel()
    {
        for (int i = 0; i < modelSize; ++i)
        {
            auto* e = list.findOrCreate ("EffectViewsBench" + std::to_string (i) + ".QM2", 100);
            e->id = (uint32_t)(((i % 20) + 1) << 24) + (uint32_t)i;
            e->name = "Effect " + std::to_string (i);
            e->typeName = "Group " + std::to_string (i % 20);
            e->description = "A module of the padded model.";
            e->status = (uint32_t)(i % 4);
            e->processorLoad = (float)(i % 50);
            e->fetchState = QmfEffect::fetchSucceeded;
        }

        const auto records = EffectRecord::snapshotOf (list, nullptr);
        pool.rebuild (&records, 0x6E001300);
    }

    QmfEffectList list;
    EffectPoolModel pool;
};

PaddedModel& model()
{
    static PaddedModel m;
    return m;
}

void copyModelList (benchmark::State& state)
{
    auto& m = model();

    for (auto _ : state)
        benchmark::DoNotOptimize (m.list.copyEffects());
}
BENCHMARK (copyModelList);

void effectListChangedWork (benchmark::State& state)
{
    auto& m = model();

    for (auto _ : state)
    {
        const auto records = EffectRecord::snapshotOf (m.list, nullptr);
        m.pool.effectListChanged (&records);
        auto rows = EffectListRows::build (records);
        EffectListRows::sort (rows, EffectListRows::categoryColumn, true);
        benchmark::DoNotOptimize (rows.data());
    }
}
BENCHMARK (effectListChangedWork)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
