// Message-thread time of one effect-list change in the effect page's components (the pool's
// flags and info panel, the list's rows, their sort and the repaint requests) with the model's
// list and the pedal's list padded to 1,000 descriptors, beside the copy of that list's pointers.
#include "library/effects/EffectListComponent.h"
#include "library/effects/EffectPoolComponent.h"

#include "controller/Sonx.h"
#include "device/EffectSeams.h"
#include "online/ServerConnection.h"
#include "online/ServerModelRecord.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int modelSize = 1000;
constexpr uint32_t modelWord = 0x7C0000B1;

/** The controller connected to nothing, with a model record of 1,000 fetched modules that the
    pedal's list also holds, and the pool and list over them. */
struct PaddedPage
{
    PaddedPage()
    {
        auto& online = ServerConnection::getInstance();
        setEffectFetcher ([] (QmfEffect&) { return false; }); // nothing leaves the machine

        juce::String effects;

        for (int i = 0; i < modelSize; ++i)
            effects << (i == 0 ? "" : ",") << R"({"fileName": "PAGEBENCH)" << i << R"(.QM2", "typename": "Effect )" << i
                    << R"(", "version": "1.00"})";

        online.processServerInfo (
            R"({"models": [{"modelId": "7C0000B1", "modelName": "Bench", "effects": [)" + effects + "]}]})", false);

        auto& sonx = Sonx::getInstance();
        sonx.deviceInfo.deviceWord = modelWord;
        auto* description = sonx.getDeviceDescription();

        if (description == nullptr)
            return;

        int i = 0;

        for (auto* e : description->effects.copyEffects())
        {
            e->id = (uint32_t)(((i % 20) + 1) << 24) + (uint32_t)i;
            e->typeName = "Group " + std::to_string (i % 20);
            e->description = "A module of the padded model.";
            e->status = (uint32_t)(i % 4);
            e->processorLoad = (float)(i % 50);
            sonx.effectList.effects.push_back (e);
            ++i;
        }

        pool = std::make_unique<EffectPoolComponent>();
        pool->setBounds (0, 0, 300, 800);
        pool->rebuildTree();
        list = std::make_unique<EffectListComponent> (pool.get());
        list->setBounds (0, 0, 900, 800);
        list->rebuildRows();
    }

    std::unique_ptr<EffectPoolComponent> pool;
    std::unique_ptr<EffectListComponent> list;
};

PaddedPage& page()
{
    static PaddedPage p;
    return p;
}

void copyPaddedModelList (benchmark::State& state)
{
    auto* description = Sonx::getInstance().getDeviceDescription();

    for (auto _ : state)
        benchmark::DoNotOptimize (description->effects.copyEffects());
}

void effectListChangedOnTheMessageThread (benchmark::State& state)
{
    auto& p = page();

    for (auto _ : state)
    {
        p.pool->effectListChanged();
        p.list->effectListChanged();
        p.list->sortOrderChanged (1, true); // what the header's re-sort runs next
    }

    state.counters["rows"] = (double)p.list->getRows().size();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    page();

    if (Sonx::getInstance().getDeviceDescription() == nullptr)
        return 1;

    benchmark::RegisterBenchmark ("copyPaddedModelList", copyPaddedModelList);
    benchmark::RegisterBenchmark ("effectListChangedOnTheMessageThread", effectListChangedOnTheMessageThread)
        ->Unit (benchmark::kMicrosecond);
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    page().list.reset();
    page().pool.reset();
    Sonx::getInstance().effectList.effects.clear();
    return 0;
}
