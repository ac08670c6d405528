// The editor's views against the emulated pedal of each kind: the pedals show the fixture's
// parameter names and values, a knob turn carries the effect index and the pedal ends up
// holding the value, and pictures of the pedals, the strip and the clipboard while connected.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/editor/EditorTestSupport.h"

#include "editor/ClipboardComponent.h"
#include "editor/EffectOverviewComponent.h"
#include "editor/EffectPedalComponent.h"
#include "editor/KnobSetup.h"

#include "controller/CommandCodes.h"

#include "device/QmfEffect.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
constexpr int waitMs = 3000;

class EditorPedalThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());
        auto& s = sonx();
        s.editingPatchIndex = -1;
        s.inEditorPage = false;

        for (auto code : {CommandCodes::patchInfoCode, CommandCodes::supportPatchCode, CommandCodes::supportQmfCode,
                          CommandCodes::fxProductInfoCode})
            ASSERT_NE (cc->run (ConnectedController::request (code)), nullptr) << cc->lastError;

        // The emulated pedal's module files are stand-ins: read their id and take the name
        // from the fixture, as the module reader would from a real file.
        const auto& effects = profile().effects;
        previousParser = Sonx::setModuleDataParser (
            [effects, support = s.settings.qmfSupport] (juce::MemoryBlock& data, QmfEffect* effect)
            {
                const auto* p = static_cast<const uint8_t*> (data.getData());
                if (data.getSize() < 24 || std::string ((const char*)p, 4) != "QMFF")
                    throw std::runtime_error ("Invalid QMF file");
                effect->id = (uint32_t)p[4] | ((uint32_t)p[5] << 8) | ((uint32_t)p[6] << 16) | ((uint32_t)p[7] << 24);
                for (const auto& e : effects)
                    if (e.id == effect->id)
                        effect->name = e.typeName;
                effect->generationMask = support.generationMask;
                effect->targetMask = support.targetMask;
                effect->minVersions = {};
                effect->minRevision = 0;
                effect->fetchState = QmfEffect::fetchSucceeded;
            });

        ASSERT_NO_THROW (s.getFxParamInfo());
        ASSERT_NE (cc->run (ConnectedController::request (CommandCodes::fxParamInfoCode)), nullptr) << cc->lastError;
        ASSERT_NO_THROW (s.loadAllPatches());
        ASSERT_FALSE (s.patches.empty());
    }

    void TearDown() override
    {
        EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
        EXPECT_EQ (pedal().getProtocolErrors(), std::vector<std::string>{});
        cc.reset();
        Sonx::setModuleDataParser (previousParser);
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }
    const PedalProfile& profile() { return pedal().getProfile(); }

    /** Edits the patch: the pedal and the controller agree on it, and its texts are read. */
    void editPatch (uint32_t number)
    {
        pedal().withState (
            [number] (PedalResponder& r)
            {
                r.editBuffer = r.patches.at (number);
                r.selectedPatch = number;
                return 0;
            });
        sonx().editingPatchIndex = (int32_t)number;
        sonx().storeUneditedPatch();
        sonx().refreshDisplayParams (255, false);
    }

    /** The first patch with an effect after the first effect (so effect and unit indexes may
        differ after a double-width one). */
    uint32_t patchWithEffects()
    {
        for (const auto& p : sonx().patches)
            if (p.unitParams.size() >= 3)
                return p.number;
        return 0;
    }

    std::unique_ptr<ConnectedController> cc;
    Sonx::ModuleDataParser previousParser;
};

std::string kindOf (PedalProfile::Kind k)
{
    return k == PedalProfile::Kind::embedded ? "embedded" : "interface";
}
} // namespace

TEST_P (EditorPedalThreaded, PedalsShowTheFixtureNamesAndATurnReachesThePedal)
{
    editPatch (patchWithEffects());
    const auto& patch = *sonx().getEditingPatch();

    // The last effect of the patch that the fixture knows: its unit index is at least its
    // effect index.
    uint8_t effect = 0;
    const EmulatedEffect* fixtureEffect = nullptr;
    for (size_t e = patch.unitParams.size(); e-- > 0 && fixtureEffect == nullptr;)
        if ((fixtureEffect = profile().findEffect (patch.unitParams[e].effectId)) != nullptr)
            effect = (uint8_t)e;
    ASSERT_NE (fixtureEffect, nullptr);
    const auto unit = sonx().effectToUnitIndex (effect, false);
    ASSERT_FALSE (fixtureEffect->paramNames.empty());

    std::unique_ptr<EffectPedalComponent> view;
    runOnMessageThread (
        [&]
        {
            view = std::make_unique<EffectPedalComponent> (effect, unit, fixtureEffect->doubleWidth ? 1 : 0);
            view->setSize (240, 260);
            EXPECT_EQ (view->getView().knobs.at (0).name, fixtureEffect->paramNames[0]);
            EXPECT_EQ (view->getView().name, fixtureEffect->typeName);
        });

    // Turn knob 0 to a value the pedal does not hold yet.
    const auto& k = view->getView().knobs.at (0);
    const uint32_t maximum = KnobSetup::maximumOf (k);
    ASSERT_EQ (maximum, fixtureEffect->paramMax[k.paramNumber]);
    const uint32_t target = (k.value + maximum / 2) % (maximum + 1);
    pedal().setTranscriptEnabled (true);

    runOnMessageThread ([&] { view->getKnob (0).setValue ((double)target / maximum, juce::sendNotificationSync); });

    ASSERT_TRUE (waitUntil (
        [&]
        {
            return pedal().withState ([&] (PedalResponder& r)
                                      { return r.editBuffer.record (unit)[2 + k.paramNumber]; }) == target;
        },
        waitMs))
        << "the pedal holds the value at unit " << (int)unit;

    // The value message named the unit the effect index resolves to.
    bool sawUnit = false;
    for (const auto& b : transcriptBodies (pedal(), true))
        if (b.size() == 13 && b[3] == 0x64 && (b[4] == 0x03 || b[4] == 0x20) && b[7] == k.paramNumber + 2)
            sawUnit = sawUnit || b[6] == unit;
    EXPECT_TRUE (sawUnit);

    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    runOnMessageThread ([&] { view.reset(); });
}

TEST_P (EditorPedalThreaded, PicturesWhileConnected)
{
    editPatch (patchWithEffects());
    const auto kind = kindOf (GetParam());

    runOnMessageThread (
        [&]
        {
            auto& patch = *sonx().getEditingPatch();
            juce::Component row;
            std::vector<std::unique_ptr<EffectPedalComponent>> pedals;
            EffectOverviewComponent strip;
            strip.setSize (700, 64);

            uint32_t unit = 0;
            for (size_t e = 0; e < patch.unitParams.size() && unit < patch.effectIds.size(); ++e)
            {
                const bool wide = unit + 1 < patch.effectIds.size() && patch.effectIds[unit + 1] == 1;
                for (int h = 0; h < (wide ? 2 : 1); ++h)
                {
                    pedals.push_back (std::make_unique<EffectPedalComponent> ((uint32_t)e, unit, wide ? 1 + h : 0));
                    row.addAndMakeVisible (*pedals.back());
                    ++unit;
                }

                auto* fx = sonx().effectList.getById (patch.unitParams[e].effectId);
                const auto picture = fx != nullptr && fx->getImage() != nullptr ? *fx->getImage() : juce::Image();
                strip.addTile ((uint32_t)e + 1, picture, wide, false, false, patch.unitParams[e].effectId == 0);
            }

            const int width = 200;
            row.setSize ((int)pedals.size() * width, 217);
            for (size_t i = 0; i < pedals.size(); ++i)
                pedals[i]->setBounds ((int)i * width, 0, width, 217);
            pedals.front()->highlighted = true;

            const auto image = snapshot (row, "connected-" + kind + "-pedals");
            EXPECT_EQ (image.getWidth(), (int)pedals.size() * width);
            snapshot (strip, "connected-" + kind + "-strip");
        });
}

INSTANTIATE_TEST_SUITE_P (Kinds, EditorPedalThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface),
                          [] (const testing::TestParamInfo<PedalProfile::Kind>& info)
                          { return info.param == PedalProfile::Kind::embedded ? "Embedded" : "Interface"; });
