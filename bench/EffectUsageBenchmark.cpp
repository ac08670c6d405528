// Cost of recounting effect use over the pedal's patches (done after every change of the
// patches or effects, on the thread that changed them): a catalogue-sized model description,
// the pedal's installed effects and a full patch memory.
#include "controller/Sonx.h"

#include "online/ServerConnection.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// Times countFxUsage on controller state filled in by hand, without connecting a pedal.
// description() registers the model's effects once per process, and prepare() then replaces the
// installed list and the patches before each timed loop, so runs of different sizes do not mix.
// The model text and the patches both take their ids from effectId(), which is what makes the
// patches refer to described effects.
constexpr uint32_t modelId = DeviceInfo::embeddedKind;
constexpr int describedEffects = 300;
constexpr int installedEffects = 60;
constexpr uint32_t slotsPerPatch = 11;

uint32_t effectId (int i)
{
    // Index 31 gives 0x0200002F: 1 + 31 % 30 in the top byte and 0x10 + 31 below it. The low part
    // alone already differs for every index.
    return ((uint32_t)(1 + i % 30) << 24) | (uint32_t)(0x10 + i);
}

/** The server's record of the model with its effects, processed once. */
ServerModelRecord& description()
{
    static ServerModelRecord* record = []
    {
        std::string text = R"({"models": [{"modelId": "6E001300", "modelName": "Bench", "effects": [)";

        for (int i = 0; i < describedEffects; ++i)
        {
            char type[16];
            std::snprintf (type, sizeof (type), "%08X", effectId (i));
            text += std::string (i == 0 ? "" : ",") + R"({"fileName": "FX)" + std::to_string (i) +
                    R"(.QM2", "version": "1.00", "type": ")" + type + "\"}";
        }

        text += "]}]}";
        auto& server = ServerConnection::getInstance();
        server.processServerInfo (juce::String (text), false);

        auto* found = server.findModel (modelId);
        // The expected id is taken as the actual one, so no module data is needed to set it.
        for (auto* effect : found->effects.copyEffects())
            effect->id = effect->expectedId;
        return found;
    }();
    return *record;
}

void prepare (Sonx& sonx, int patchCount)
{
    auto& model = description();
    sonx.deviceInfo.deviceWord = modelId;
    sonx.effectList = QmfEffectList();

    const auto effects = model.effects.copyEffects();
    for (int i = 0; i < installedEffects; ++i)
        sonx.effectList.findByFileName (effects[(size_t)i]->fileName, 0);

    sonx.patches.assign ((size_t)patchCount, DevicePatch());

    for (int p = 0; p < patchCount; ++p)
    {
        auto& patch = sonx.patches[(size_t)p];
        patch.number = (uint32_t)p;
        patch.unitCount = slotsPerPatch;

        // Slots 3 and 7 get id 0, so 9 of the 11 hold an effect. Patch 1 begins with the effects
        // of index 7, 20 and 33, then 0.
        for (uint32_t s = 0; s < slotsPerPatch; ++s)
            patch.effectIds.push_back (s % 4 == 3 ? 0 : effectId ((p * 7 + (int)s * 13) % describedEffects));
    }
}

void recount (benchmark::State& state)
{
    auto& sonx = Sonx::getInstance();
    prepare (sonx, (int)state.range (0));

    for (auto _ : state)
        sonx.countFxUsage (state.range (1) != 0);

    // An item is one patch, which makes the reported rate patches per second.
    state.SetItemsProcessed (state.iterations() * state.range (0));
    state.SetLabel (std::to_string (state.range (0)) + " patches, compatibility " +
                    (state.range (1) != 0 ? "tested" : "not tested"));
}
} // namespace

BENCHMARK (recount)->Args ({100, 0})->Args ({100, 1})->Args ({500, 0})->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
