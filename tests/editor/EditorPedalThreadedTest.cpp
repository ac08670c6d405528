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
#include "support/PatchBlockBuilder.h"

#include "device/PatchLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace sonorix::test;

namespace
{
constexpr int waitMs = 3000;

/** One pedal per unit of patch in row, as the page lays them out: a wide effect (its next slot
    holds the continuation id 1) as two halves. perEffect, when given, hears each effect's index
    and whether it is wide. Message thread. */
std::vector<std::unique_ptr<EffectPedalComponent>> pedalsOf (const DevicePatch& patch, juce::Component& row,
                                                             const std::function<void (size_t, bool)>& perEffect = {})
{
    std::vector<std::unique_ptr<EffectPedalComponent>> pedals;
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

        if (perEffect)
            perEffect (e, wide);
    }
    return pedals;
}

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
                          CommandCodes::fxProductInfoCode, CommandCodes::fxGlobalDataCode})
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
                    {
                        effect->name = e.typeName;
                        effect->typeName =
                            "GROUP " + juce::String::toHexString ((int)e.category()).toUpperCase().toStdString();
                        effect->infoFlags = e.infoFlags;
                    }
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

    /** The installed effect with this type name (0 when the pedal has none). */
    uint32_t idOf (const std::string& typeName)
    {
        for (const auto& e : profile().effects)
            if (e.typeName == typeName)
                return e.id;
        ADD_FAILURE() << "the fixture's " << kindOf() << " pedal has no " << typeName;
        return 0;
    }

    std::string kindOf() { return GetParam() == PedalProfile::Kind::embedded ? "embedded" : "interface"; }

    /** Stores a patch of these unit ids (a double-width effect followed by 1) with the looper
        and rhythm bits the pedal gives them, reads it into the controller and edits it. */
    void stage (uint32_t number, const std::vector<uint32_t>& ids)
    {
        PatchBlockBuilder builder;
        builder.generationMask = profile().patchGenerationMask;
        builder.capabilityMask = profile().patchCapabilityMask;
        builder.name = "Paths";
        builder.effectIds = ids;
        std::vector<PatchBlockBuilder::Record> records;
        for (size_t u = 0; u < ids.size(); ++u)
        {
            PatchBlockBuilder::Record r;
            r.on = ids[u] > 1;
            r.effectId = ids[u];
            if (const auto* e = profile().findEffect (ids[u]))
                for (size_t p = 0; p < e->paramMax.size(); ++p)
                    r.params[p] = (uint32_t)(e->paramMax[p] * (p % 4 + 1) / 5);
            records.push_back (r);
            const auto category = ids[u] >> 24;
            if (ids[u] > 1 && category == 0x1F)
                builder.values[DevicePatch::looperSlots] |= 1u << u;
            if (ids[u] > 1 && category == 0x1E)
                builder.values[DevicePatch::rhythmSlots] |= 1u << u;
            if (ids[u] > 1 && category == 0x0B)
                builder.values[builder.values[DevicePatch::category0BFirst] == 0 ? DevicePatch::category0BFirst
                                                                                 : DevicePatch::category0BSecond] |=
                    1u << u;
        }
        builder.records = records;
        const auto block = builder.build();

        const auto refused = pedal().withState (
            [&] (PedalResponder& r)
            {
                EmulatedPatch patch (block);
                r.patches.at (number) = patch;
                return patch.check (r.getProfile());
            });
        ASSERT_EQ (refused, "");

        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx().patchLayout, number, &bank, &row, &column);
        ASSERT_NE (
            cc->run (ConnectedController::withFixed (
                CommandCodes::patchLoadCode, {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7), (uint8_t)(row & 0x7F),
                                              (uint8_t)(row >> 7), (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)})),
            nullptr)
            << cc->lastError;
        ASSERT_EQ (sonx().getPatchesCopy().at (number).effectIds, ids);
        editPatch (number);
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    }

    /** The view of every unit of the editing patch, read as a pedal reads it. */
    std::vector<EffectView> views()
    {
        std::vector<EffectView> out;
        const auto units = sonx().getEditingPatchCopy()->effectIds.size();
        for (size_t u = 0; u < units; ++u)
        {
            EffectView v;
            EXPECT_TRUE (sonx().GetEffect (v, (uint8_t)u)) << "unit " << u;
            out.push_back (v);
        }
        return out;
    }

    /** Pedals of every unit of the editing patch side by side, as the page lays them out. */
    juce::Image pedalRow (const std::string& name, int width = 180)
    {
        juce::Image image;
        runOnMessageThread (
            [&]
            {
                const auto patch = *sonx().getEditingPatchCopy();
                juce::Component row;
                const auto pedals = pedalsOf (patch, row);
                const int height = (int)(260.0 * width / 240);
                row.setSize ((int)pedals.size() * width, height);
                for (size_t i = 0; i < pedals.size(); ++i)
                    pedals[i]->setBounds ((int)i * width, 0, width, height);
                image = snapshot (row, name);
            });
        return image;
    }

    std::unique_ptr<ConnectedController> cc;
    Sonx::ModuleDataParser previousParser;
};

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
    const auto kind = kindOf();

    runOnMessageThread (
        [&]
        {
            auto& patch = *sonx().getEditingPatch();
            juce::Component row;
            EffectOverviewComponent strip;
            strip.setSize (700, 64);

            const auto pedals = pedalsOf (
                patch, row,
                [&] (size_t e, bool wide)
                {
                    auto* fx = sonx().effectList.getById (patch.unitParams[e].effectId);
                    const auto picture = fx != nullptr && fx->getImage() != nullptr ? *fx->getImage() : juce::Image();
                    strip.addTile ((uint32_t)e + 1, picture, wide, false, false, patch.unitParams[e].effectId == 0);
                });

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

TEST_P (EditorPedalThreaded, EveryDrawingPathThroughTheController)
{
    const bool embedded = GetParam() == PedalProfile::Kind::embedded;
    const uint32_t looper = idOf ("Looper"), rhythm = idOf ("Rhythm"), eq = idOf ("GraphicEQ"), ab = idOf ("ABSelect"),
                   output = idOf ("Output"), notes = idOf (embedded ? "Delay" : "TapeEcho"),
                   styled = idOf (embedded ? "Pitch" : "Fuzz"), hall = idOf ("BigHall");
    const uint32_t unknown = 0x0A0000AA; // an id the pedal does not hold
    ASSERT_EQ (profile().findEffect (unknown), nullptr);

    std::vector<uint32_t> ids{looper, rhythm, eq, ab, 1, output, notes, styled, unknown};
    if (embedded)
        ids.insert (ids.end(), {hall, 0});
    ASSERT_EQ (ids.size(), (size_t)profile().effectSlots);
    stage (7, ids);

    auto v = views();
    ASSERT_EQ (v.size(), ids.size());

    // Looper, play display, faders, A/B halves, the large-name output, the missing effect.
    EXPECT_NE (v[0].flags & EffectView::looper, 0u);
    EXPECT_NE (v[1].flags & EffectView::playDisplay, 0u);
    EXPECT_TRUE (v[1].on);
    EXPECT_NE (v[2].flags & EffectView::faderStyle, 0u);
    EXPECT_EQ (v[2].knobs.at (0).name, "100Hz");
    EXPECT_EQ (v[2].knobs.at (0).text, std::to_string (v[2].knobs.at (0).value) + "dB") << "a formatted value";
    EXPECT_NE (v[3].flags & EffectView::abEffect, 0u);
    EXPECT_NE (v[4].flags & EffectView::abEffect, 0u);
    EXPECT_EQ (v[3].name, "ABSelect");
    EXPECT_EQ (v[3].knobs.at (0).name, "A Gain");
    EXPECT_EQ (v[4].knobs.at (0).name, "B Gain") << "the right half shows the parameters from the fifth on";
    EXPECT_EQ (v[1].secondName, "GROUP 1E");
    EXPECT_NE (v[5].flags & EffectView::placeholderEffect, 0u);
    EXPECT_NE (v[8].flags & EffectView::missingEffect, 0u);
    if (embedded)
    {
        EXPECT_NE (v[10].flags & EffectView::emptySlot, 0u);
    }

    // Note codes: a multiplier, dotted and triplet values; the styled names.
    const auto& n = v[6].knobs;
    if (embedded)
    {
        EXPECT_EQ (n.at (0).noteCode, 0x19u);
        EXPECT_EQ (n.at (0).multiplier, 2u);
        EXPECT_EQ (n.at (3).noteCode, 0x182Eu);
        EXPECT_EQ (v[9].knobs.at (2).noteCode, 0x1933u) << "the triplet";
    }
    else
    {
        EXPECT_EQ (n.at (0).noteCode, 0x1933u);
        EXPECT_EQ (n.at (1).noteCode, 0x1A2Eu);
    }
    for (const auto& styled : {v[3], v[7]})
    {
        EXPECT_TRUE (styled.knobs.at (0).largeText) << styled.name;
        EXPECT_TRUE (styled.knobs.at (1).inverted) << styled.name;
        EXPECT_TRUE (styled.knobs.at (2).pedalMark) << styled.name;
        EXPECT_FALSE (styled.knobs.at (3).largeText || styled.knobs.at (3).inverted || styled.knobs.at (3).pedalMark);
    }

    // Of two category-0x0B effects only the first runs when the pedal's rules allow one.
    if (embedded)
    {
        EXPECT_EQ (v[5].flags & EffectView::category0BInactive, 0u);
        EXPECT_NE (v[7].flags & EffectView::category0BInactive, 0u);
    }

    // No knob of a known effect falls back to a made-up name.
    for (size_t u = 0; u < v.size(); ++u)
        for (const auto& k : v[u].knobs)
            EXPECT_EQ (k.name.rfind ("Knob ", 0), std::string::npos) << "unit " << u;

    const auto image = pedalRow ("connected-" + kindOf() + "-paths");
    EXPECT_EQ (image.getWidth(), (int)ids.size() * 180);

    // Each looper state the pedal's display names, as the pedal shows it.
    const std::vector<std::pair<std::string, uint32_t>> states{{"REC", 3},    {"PLAY", 4},     {"ODUB", 5},
                                                               {"FINISH", 6}, {"FADE OUT", 7}, {"STOP", 8}};
    for (const auto& [text, state] : states)
    {
        pedal().withState (
            [text = text] (PedalResponder& r)
            {
                r.looperTexts[0] = text;
                return 0;
            });
        sonx().refreshDisplayParams (255, false);
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        EffectView looperView;
        ASSERT_TRUE (sonx().GetEffect (looperView, 0));
        EXPECT_EQ (looperView.displayState, state) << text;
        EXPECT_EQ (looperView.on, state > 1 && state != 8) << text;

        runOnMessageThread (
            [&, text = text]
            {
                EffectPedalComponent p (0, 0, 0);
                p.setSize (240, 260);
                snapshot (p,
                          "connected-" + kindOf() + "-looper-" + juce::String (text).replace (" ", "").toStdString());
            });
    }
}

TEST_P (EditorPedalThreaded, EffectsBeyondThePedalsCapacityOverflow)
{
    // The heavy effect in every unit: the units from the one that takes the load past the
    // pedal's capacity on cannot be processed.
    const uint32_t hall = idOf ("BigHall");
    const auto* effect = profile().findEffect (hall);
    ASSERT_NE (effect, nullptr);
    std::vector<uint32_t> ids ((size_t)profile().effectSlots, hall);
    stage (7, ids);

    const auto v = views();
    float load = 0.0f;
    int overflowing = 0;
    for (size_t u = 0; u < v.size(); ++u)
    {
        load += effect->load;
        const bool over = load > profile().dspCapacity;
        EXPECT_EQ ((v[u].flags & EffectView::overflowFirst) != 0, over) << "unit " << u;
        overflowing += over ? 1 : 0;
    }
    EXPECT_GT (overflowing, 0);
    pedalRow ("connected-" + kindOf() + "-overflow", 120);
}

TEST_P (EditorPedalThreaded, StripPicturesFollowTheModuleGeneration)
{
    // Below generation index 2 (of the module-support record) a tile's picture is a mask in
    // the cable colour; from 2 up it keeps its own colours.
    const auto generation = highestSetBit (sonx().getSettingsCopy().qmfSupport.generationMask);
    ASSERT_EQ (generation >= 2, GetParam() == PedalProfile::Kind::embedded);
    const juce::Colour own (200, 40, 40), cable (40, 47, 57);

    runOnMessageThread (
        [&]
        {
            juce::Image picture (juce::Image::ARGB, 60, 80, true);
            juce::Graphics (picture).fillAll (own);
            EffectOverviewComponent strip;
            strip.setSize (500, 64);
            for (uint32_t slot = 1; slot <= 3; ++slot)
                strip.addTile (slot, picture, false, false, slot == 2, false);

            const auto now = juce::Time::getCurrentTime();
            auto event = [&] (int x, bool down)
            {
                return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {(float)x, 30.0f},
                                         down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                              : juce::ModifierKeys(),
                                         juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &strip, &strip, now,
                                         {(float)x, 30.0f}, now, 1, false);
            };
            const int first = strip.getModel().leftOf (0), second = strip.getModel().leftOf (1);

            for (int mode = 0; mode <= 3; ++mode)
            {
                strip.setMode (mode);
                // Add mode points at the boundary after the first tile, delete mode at the second
                // tile, clip mode selects the first tile by a click.
                if (mode == 1)
                    strip.mouseMove (event (second, false));
                if (mode == 2)
                    strip.mouseMove (event (second + 10, false));
                if (mode == 3)
                {
                    strip.mouseMove (event (first + 10, false));
                    strip.mouseDown (event (first + 10, true));
                    strip.mouseUp (event (first + 10, false));
                }
                const auto image = snapshot (strip, "connected-" + kindOf() + "-strip-mode-" + std::to_string (mode));
                if (mode == 0)
                {
                    EXPECT_EQ (countPixels (image, own, 6) > 200, generation >= 2);
                    EXPECT_EQ (countPixels (image, own, 6) == 0, generation < 2);
                    EXPECT_GT (countPixels (image, cable, 6), 200);
                }
            }
        });
}

TEST_P (EditorPedalThreaded, ClipboardRowsOfClipsFromThePedal)
{
    const bool embedded = GetParam() == PedalProfile::Kind::embedded;
    std::vector<uint32_t> ids{
        idOf ("Looper"), idOf ("GraphicEQ"), idOf ("ABSelect"), 1, 0x0A0000AA, idOf (embedded ? "Delay" : "TapeEcho")};
    ids.resize ((size_t)profile().effectSlots, 0);
    stage (7, ids);

    const auto folder = juce::File::createTempFile ("clips").getChildFile ("Clipboard");
    ASSERT_TRUE (folder.createDirectory());
    const auto a = sonx().exportClip (folder.getChildFile ("a.qpcd"), "Looper EQ", 0, 2);
    const auto b = sonx().exportClip (folder.getChildFile ("b.qpcd"), "Missing", 2, 5);
    ASSERT_TRUE (a.existsAsFile() && b.existsAsFile());

    runOnMessageThread (
        [&]
        {
            ClipboardComponent clipboard (folder);
            clipboard.setSize (410, 35 + 3 * ClipboardComponent::rowHeight);
            clipboard.addClip (a);
            clipboard.addClip (b);
            ASSERT_EQ (clipboard.getNumRows(), 2);
            EXPECT_EQ (clipboard.getRowHeight(), 67);

            // A click on the second row's name: the row gets the orange frame.
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {60, 20},
                                          juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                          juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &clipboard, &clipboard,
                                          now, {60, 20}, now, 1, false);
            clipboard.cellClicked (1, 2, click);
            EXPECT_EQ (clipboard.getSelectedName(), "Missing");
            clipboard.selectRow (1); // the list selects the row that the click was on

            const auto image = snapshot (clipboard, "connected-" + kindOf() + "-clipboard");
            const juce::Colour orange (246, 171, 109);
            const auto rowArea = [] (int row) { return juce::Rectangle<int> (0, 35 + row * 67, 410, 67); };
            EXPECT_EQ (countPixels (image, orange, 6, rowArea (0)), 0);
            EXPECT_GT (countPixels (image, orange, 6, rowArea (1)), 400) << "the selected row's frame";
        });
    folder.getParentDirectory().deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Kinds, EditorPedalThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface),
                          [] (const testing::TestParamInfo<PedalProfile::Kind>& info)
                          { return info.param == PedalProfile::Kind::embedded ? "Embedded" : "Interface"; });
