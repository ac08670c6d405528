// The editor page against the emulated pedal of each kind, painted off screen: its layout and
// pictures, the rebuild over the patch's own effect records (a double-width and an unknown
// effect), the processor load, the unsaved-edit indicator, the tempo controls, the modes and
// every device event with clip mode on and off, the tuner view across state changes, the name
// write through the page's runner and the clip copy offered when a clip is dragged out.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/editor/EditorTestSupport.h"

#include "app/SonxDialogComponent.h"
#include "editor/BWTunerComponent.h"
#include "editor/ClipboardFolder.h"
#include "editor/ColorTunerComponent.h"
#include "editor/EditorPageComponent.h"
#include "editor/EditorPagePictures.h"

#include "library/patches/PatchListRules.h"
#include "library/patches/SavePatchDialogComponent.h"

#include "controller/CommandCodes.h"

#include "device/QmfEffect.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace sonorix::test;

namespace
{
constexpr int waitMs = 3000;

/** Writes the picture as name.png into the build folder's screenshots (out of the source tree). */
juce::Image saveShot (const juce::Image& image, const std::string& name)
{
    const auto folder = juce::File (SONORIX_SOURCE_DIR).getChildFile ("build/test/screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (juce::String (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

/** Paints the component off screen and saves the picture. */
juce::Image pageShot (juce::Component& c, const std::string& name)
{
    return saveShot (c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f), name);
}

std::string kindOf (PedalProfile::Kind k)
{
    return k == PedalProfile::Kind::embedded ? "embedded" : "interface";
}

class EditorPageThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
protected:
    void SetUp() override
    {
        cc = std::make_unique<ConnectedController> (GetParam());
        ASSERT_TRUE (cc->connected());
        auto& s = sonx();
        s.editingPatchIndex = -1;
        s.inEditorPage = true; // the page on show: the interface kind compares the edits then

        for (auto code : {CommandCodes::patchInfoCode, CommandCodes::supportPatchCode, CommandCodes::supportQmfCode,
                          CommandCodes::fxProductInfoCode, CommandCodes::fxGlobalDataCode})
            ASSERT_NE (cc->run (ConnectedController::request (code)), nullptr) << cc->lastError;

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
                        effect->processorLoad = e.load;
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
        editPatch (0);

        runOnMessageThread (
            [&]
            {
                page = std::make_unique<EditorPageComponent>();
                page->setSize (1200, 800);
            });

        // The page was built after the pedal connected: it and its patch list hear Connected
        // now, as they do in the program, where the page is older than the connection.
        s.setState (DeviceState::Connected);
        ASSERT_TRUE (eventually ([&] { return page->patchList.getNumRows() == (int)s.getPatchesCopy().size(); }));

        // The list selects the editing patch's row and has the controller select it, which the
        // controller announces; the page's rebuild of that announcement has run when the test
        // starts.
        runOnMessageThread ([&] { page->followEditingPatch (false); });
        settle();
        runOnMessageThread ([&] { page->refreshFromDevice(); });
    }

    void TearDown() override
    {
        if (page != nullptr)
        {
            EXPECT_TRUE (page->waitUntilIdle (waitMs));
        }
        flushMessageThread();
        runOnMessageThread ([&] { page.reset(); });
        EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
        cc.reset();
        Sonx::setModuleDataParser (previousParser);
    }

    Sonx& sonx() { return cc->controller(); }
    EmulatedPedal& pedal() { return cc->pedal(); }

    /** Waits for the controller's jobs, their announcements and the page's reactions to them. */
    void settle()
    {
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
            EXPECT_TRUE (sonx().waitForDeliveries (waitMs));
            flushMessageThread();
        }
    }
    const PedalProfile& profile() { return pedal().getProfile(); }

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
    }

    /** Replaces patch 0 by a patch of the effects (id, double width) and rebuilds the page. */
    void showPatchOf (const std::vector<std::pair<uint32_t, bool>>& effects)
    {
        {
            const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
            auto& p = sonx().patches[0];
            p.unitParams.clear();
            p.effectIds.clear();
            for (int v = 0; v <= 6; ++v)
                p.values[(size_t)v] = 0;
            p.values[DevicePatch::category4Slot] = 0;
            for (const auto& [id, wide] : effects)
            {
                PatchUnit u;
                u.effectId = id;
                u.doubleWidth = wide;
                u.params.assign (19, 0);
                p.unitParams.push_back (u);
                p.effectIds.push_back (id);
                if (wide)
                    p.effectIds.push_back (1);
            }
            p.unitCount = (uint32_t)p.effectIds.size();
        }
        runOnMessageThread (
            [&]
            {
                page->patchList.patchesChanged();
                page->followEditingPatch (false);
                page->refreshFromDevice();
            });
    }

    /** An installed effect of the fixture that is double-width or not (skipping some); without a
        double-width one, a single one (whose record the test marks double-width). */
    const EmulatedEffect& effectWhere (bool wide, int skip = 0)
    {
        for (const auto& e : profile().effects)
            if (e.doubleWidth == wide && e.id != 0 && skip-- == 0)
                return e;
        if (wide)
            return effectWhere (false, 2);
        throw std::runtime_error ("no such effect in the fixture");
    }

    /** Runs fn on the message thread until it holds (or the wait ends). */
    bool eventually (const std::function<bool()>& fn)
    {
        return waitUntil (
            [&]
            {
                bool v = false;
                runOnMessageThread ([&] { v = fn(); });
                return v;
            },
            waitMs);
    }

    std::unique_ptr<ConnectedController> cc;
    std::unique_ptr<EditorPageComponent> page;
    Sonx::ModuleDataParser previousParser;
};
} // namespace

TEST_P (EditorPageThreaded, LayoutAtThreeWidthsAndThePedalRow)
{
    const auto a = effectWhere (false).id;
    showPatchOf (std::vector<std::pair<uint32_t, bool>> (9, {a, false}));

    runOnMessageThread (
        [&]
        {
            struct Row
            {
                int width, add, strip, tuner;
            };
            for (const auto& r : {Row{1200, 27, 424, 1136}, Row{1140, -3, 394, 1106}, Row{1600, 227, 624, 1336}})
            {
                page->setSize (r.width, 800);
                EXPECT_EQ (page->addButton.getX(), r.add) << r.width;
                EXPECT_EQ (page->overview.getX(), r.strip) << r.width;
                EXPECT_EQ (page->tunerButton.getX(), r.tuner) << r.width;
                EXPECT_EQ (page->patchList.getY(), 400);
                EXPECT_EQ (page->clipboard.getWidth(), 430);
                EXPECT_EQ (page->clipboard.getRight(), r.width);
                EXPECT_EQ (page->pedalViewport.getBounds(), juce::Rectangle<int> (0, 120, r.width, 280));
            }

            page->setSize (1200, 800);
            ASSERT_EQ (page->getPedals().size(), 9u);
            EXPECT_EQ (page->getPedals()[0]->getBounds(), juce::Rectangle<int> (9, 0, 117, 128));
            EXPECT_EQ (page->getPedals()[8]->getX(), 9 + 8 * 133);

            page->fullSizeButton.setToggleState (true, juce::dontSendNotification);
            page->buttonClicked (&page->fullSizeButton);
            EXPECT_EQ (page->pedalArea.getWidth(), 2212);
            EXPECT_EQ (page->getPedals()[0]->getBounds(), juce::Rectangle<int> (11, 0, 229, 251));
            page->fullSizeButton.setToggleState (false, juce::dontSendNotification);
            page->resized();
        });

    showPatchOf ({{a, false}, {a, false}});
    runOnMessageThread (
        [&]
        {
            ASSERT_EQ (page->getPedals().size(), 2u);
            EXPECT_EQ (page->getPedals()[0]->getBounds(), juce::Rectangle<int> (348, 0, 244, 268));
            EXPECT_EQ (page->getPedals()[1]->getX(), 608);
        });
}

TEST_P (EditorPageThreaded, PicturesOfTheHeaderAndPedals)
{
    const auto kind = kindOf (GetParam());
    sonx().refreshDisplayParams (255, false);
    runOnMessageThread (
        [&]
        {
            page->displayParamsChanged (nullptr);
            const auto image = pageShot (*page, "page-" + kind);
            const juce::Colour bg (26, 30, 36);
            EXPECT_EQ (image.getPixelAt (3, 3), bg);
            EXPECT_EQ (image.getPixelAt (165, 60), bg) << "left of the panel";

            // The panel: light on the interface kind, dark on the embedded one.
            const auto panel = image.getPixelAt (600, 24);
            EXPECT_NE (panel, bg);
            if (GetParam() == PedalProfile::Kind::interface)
                EXPECT_GT (panel.getBrightness(), 0.5f) << panel.toDisplayString (false);
            else
                EXPECT_LT (panel.getBrightness(), 0.5f) << panel.toDisplayString (false);

            for (auto* b : {&page->addButton, &page->saveButton, &page->tunerButton})
            {
                EXPECT_EQ (b->findColour (SonxImageButton::textColourId), juce::Colour (223, 248, 254));
                EXPECT_EQ (b->findColour (SonxImageButton::textDownColourId), juce::Colour (247, 170, 103));
            }

            // The modes as the buttons switch them.
            for (auto* b : {&page->addButton, &page->deleteButton, &page->clipButton})
            {
                page->buttonClicked (b);
                pageShot (*page, "page-" + kind + "-mode" + std::to_string (page->overview.getMode()));
            }
            page->buttonClicked (&page->clipButton);
            EXPECT_EQ (page->overview.getMode(), 0);
        });

    const auto a = effectWhere (false).id, b = effectWhere (false, 1).id, w = effectWhere (true).id;
    showPatchOf ({{a, false}, {w, true}, {0x0700FFF0, false}, {b, false}, {0, false}});
    runOnMessageThread ([&] { pageShot (*page, "page-" + kind + "-wide-and-missing"); });
}

TEST_P (EditorPageThreaded, RebuildWalksThePatchsOwnRecords)
{
    const auto& a = effectWhere (false);
    const auto& b = effectWhere (false, 1);
    const auto& w = effectWhere (true);

    showPatchOf ({{a.id, false}, {w.id, true}, {b.id, false}});
    runOnMessageThread (
        [&]
        {
            const auto& m = page->overview.getModel();
            ASSERT_EQ (m.getNumTiles(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ (m.getTile (i).slot, (uint32_t)i + 1);
            EXPECT_TRUE (m.getTile (1).has (OverviewStripModel::doubleWidthFlag));
            EXPECT_FALSE (m.getTile (2).has (OverviewStripModel::doubleWidthFlag));

            const auto& pedals = page->getPedals();
            ASSERT_EQ (pedals.size(), 4u);
            const uint32_t effects[] = {0, 1, 1, 2};
            const int halves[] = {0, 1, 2, 0};
            for (size_t i = 0; i < 4; ++i)
            {
                EXPECT_EQ (pedals[i]->getUnitIndex(), (uint32_t)i);
                EXPECT_EQ (pedals[i]->getEffectIndex(), effects[i]);
                EXPECT_EQ ((int)pedals[i]->getHalf(), halves[i]);
            }
        });

    // An effect the program does not know keeps its place: the next one keeps its unit and
    // picture, and the unknown one shows as missing and counts no load.
    constexpr uint32_t unknown = 0x0700FFF0;
    showPatchOf ({{a.id, false}, {unknown, false}, {b.id, false}});
    runOnMessageThread (
        [&]
        {
            const auto& m = page->overview.getModel();
            ASSERT_EQ (m.getNumTiles(), 3);
            EXPECT_TRUE (m.getTile (1).has (OverviewStripModel::notProcessedFlag));
            EXPECT_FALSE (m.getTile (1).image.isValid());
            EXPECT_FALSE (m.getTile (2).has (OverviewStripModel::notProcessedFlag));
            auto* fx = sonx().effectList.getById (b.id);
            ASSERT_NE (fx, nullptr);
            if (auto picture = fx->getImage())
            {
                EXPECT_EQ (m.getTile (2).image.getBounds(), picture->getBounds());
            }

            ASSERT_EQ (page->getPedals().size(), 3u);
            EXPECT_EQ (page->getPedals()[2]->getUnitIndex(), 2u);
            EXPECT_EQ (page->getPedals()[2]->getEffectIndex(), 2u);

            const float capacity = sonx().productInfo.dspCapacity;
            ASSERT_GT (capacity, 0.0f);
            ASSERT_TRUE (page->getDspLoad().has_value());
            EXPECT_FLOAT_EQ (*page->getDspLoad(), (a.load + b.load) / capacity);
        });
}

TEST_P (EditorPageThreaded, AnEmptyAmpSlotShowsItsPicture)
{
    const auto a = effectWhere (false).id;
    showPatchOf ({{a, false}, {0, false}, {0, false}});
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[0].values[DevicePatch::category4Slot] = 1u << 1; // unit 1 is the amp slot
    }
    runOnMessageThread (
        [&]
        {
            page->refreshFromDevice();
            const auto& m = page->overview.getModel();
            ASSERT_EQ (m.getNumTiles(), 3);
            // The strip keeps the picture at half size.
            EXPECT_EQ (m.getTile (1).image.getBounds(), juce::Rectangle<int> (0, 0, 34, 48));
            EXPECT_TRUE (m.getTile (1).has (OverviewStripModel::emptyFlag));
            const auto amp = page->emptyAmpSlotPicture();
            ASSERT_TRUE (amp.isValid());
            EXPECT_EQ (amp.getBounds(), juce::Rectangle<int> (0, 0, 68, 96));
            saveShot (amp, "empty-amp-slot");
            EXPECT_FALSE (m.getTile (2).image.isValid()) << "an empty unit outside the amp slot has no picture";

            // White rim, inner panel RGB 74, 86, 96, rendered once and reused.
            EXPECT_GT (amp.getPixelAt (34, 0).getBrightness(), 0.9f);
            EXPECT_EQ (countPixels (amp, juce::Colour (74, 86, 96), 2, {4, 4, 10, 10}), 100);
            EXPECT_TRUE (page->emptyAmpSlotPicture() == amp);
        });
}

TEST_P (EditorPageThreaded, ZeroCapacityShowsAnUnknownLoad)
{
    const auto a = effectWhere (false).id;
    const auto capacity = sonx().productInfo.dspCapacity;
    sonx().productInfo.dspCapacity = 0;
    showPatchOf ({{a, false}, {a, false}});

    runOnMessageThread (
        [&]
        {
            EXPECT_FALSE (page->getDspLoad().has_value());
            EXPECT_EQ (page->processorLabel.getText(), "Processor --");
            const auto image = page->createComponentSnapshot (page->getLocalBounds());
            const auto x0 = page->processorLabel.getRight() + 8;
            const juce::Rectangle<int> bar (x0, 75, 82, 7);
            EXPECT_EQ (countPixels (image, juce::Colour (33, 145, 175), 2, bar), 0);
            EXPECT_EQ (countPixels (image, juce::Colour (30, 97, 134), 2, bar), 82 * 7);
        });

    sonx().productInfo.dspCapacity = capacity;
    showPatchOf ({{a, false}, {a, false}});
    runOnMessageThread (
        [&]
        {
            ASSERT_TRUE (page->getDspLoad().has_value());
            EXPECT_TRUE (page->processorLabel.getText().endsWith ("%"));
        });
}

TEST_P (EditorPageThreaded, ModifiedIndicatorFollowsTheEditingPatch)
{
    const auto save = EditorPagePictures::button (EditorPagePictures::Button::save);
    auto setLevel = [&] (uint32_t v)
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[0].values[DevicePatch::patchLevel] = v;
    };
    const auto original = sonx().patches[0].values[DevicePatch::patchLevel];

    setLevel (original + 1);
    runOnMessageThread (
        [&]
        {
            page->updateModifiedIndicator();
            EXPECT_EQ (page->saveButton.findColour (SonxImageButton::textColourId), juce::Colour (247, 170, 103));
            EXPECT_TRUE (page->saveButton.getCurrentImage() == save.down);
        });

    setLevel (original);
    runOnMessageThread (
        [&]
        {
            page->timerCallback();
            EXPECT_EQ (page->saveButton.findColour (SonxImageButton::textColourId), juce::Colour (223, 248, 254));
            EXPECT_TRUE (page->saveButton.getCurrentImage() == save.normal);
        });
}

TEST_P (EditorPageThreaded, TapAndTypedTempo)
{
    int64_t now = 10000;
    runOnMessageThread (
        [&]
        {
            page->setTapClock ([&] { return now; });
            page->buttonClicked (&page->tapButton); // measured from 0: refused
            now += 500;
            page->buttonClicked (&page->tapButton);
            EXPECT_EQ (page->bpmLabel.getText(), "120 BPM");
        });

    // The pedal echoes every tempo it takes, and an echo of an older tempo may come in after a
    // newer one was typed: a refused text shows the stored tempo, so each row starts once the
    // pedal has taken the last tempo sent and echoed it back.
    auto settledAt = [&] (int tempo)
    {
        const auto pedalTempo = [&] { return pedal().withState ([] (PedalResponder& r) { return r.globals[2]; }); };
        EXPECT_TRUE (waitUntil ([&] { return pedalTempo() == (uint32_t)tempo; }, waitMs)) << tempo;
        EXPECT_TRUE (pedal().waitUntilIdle (waitMs));
        EXPECT_TRUE (waitUntil ([&] { return sonx().getSettingsCopy().tempo == tempo; }, waitMs)) << tempo;
        EXPECT_TRUE (sonx().waitForReplyFollowUps (waitMs));
        flushMessageThread();
    };
    settledAt (120);

    struct Row
    {
        const char* typed;
        const char* shown;
        int sent;
    };
    for (const auto& r : {Row{"130", "130 BPM", 130}, Row{"130.6", "131 BPM", 130}, Row{"300", "130 BPM", 130}})
    {
        // The label shows the typed tempo at once (the pedal's echo later shows what it took).
        runOnMessageThread (
            [&]
            {
                page->bpmLabel.setText (r.typed, juce::sendNotificationSync);
                EXPECT_EQ (page->bpmLabel.getText(), juce::String (r.shown)) << r.typed;
            });
        settledAt (r.sent);
    }
}

TEST_P (EditorPageThreaded, ModeButtonsAndEveryDeviceEventWithClipModeOnAndOff)
{
    runOnMessageThread (
        [&]
        {
            page->buttonClicked (&page->addButton);
            EXPECT_TRUE (page->addButton.getToggleState());
            page->buttonClicked (&page->addButton);
            EXPECT_EQ (page->getModes().get(), EditorModes::none);
            EXPECT_EQ (page->overview.getMode(), 0);

            page->buttonClicked (&page->addButton);
            page->buttonClicked (&page->deleteButton);
            EXPECT_FALSE (page->addButton.getToggleState());
            EXPECT_TRUE (page->deleteButton.getToggleState());
            EXPECT_EQ (page->overview.getMode(), 2);

            // A press on the page's background ends the mode through a posted click.
            page->endActiveMode();
        });
    ASSERT_TRUE (eventually ([&] { return page->getModes().get() == EditorModes::none; }));

    // With an unedited patch no question is asked and clip mode starts.
    for (int code = 1; code <= 16; ++code)
        for (bool clipOn : {false, true})
        {
            runOnMessageThread (
                [&]
                {
                    if (clipOn != page->clipButton.getToggleState())
                        page->buttonClicked (&page->clipButton);
                    ASSERT_EQ (page->clipButton.getToggleState(), clipOn);
                    page->deviceEvent (code);
                    const bool stays = clipOn && code == 9;
                    EXPECT_EQ (page->clipButton.getToggleState(), stays) << code << " " << clipOn;
                    EXPECT_EQ (page->overview.getMode(), stays ? 3 : 0) << code << " " << clipOn;
                    if (stays)
                        page->buttonClicked (&page->clipButton);
                });
            flushMessageThread();
        }

    // The pedal chose a patch by itself: the list follows the editing patch (an unedited one,
    // so nothing is asked first).
    runOnMessageThread (
        [&]
        {
            page->patchList.deselectAllRows();
            page->deviceEvent (7);
            EXPECT_EQ (page->patchList.getSelectedRow(), 0);
        });
    settle();

    // The reactions that read the controller.
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[0].values[DevicePatch::patchLevel] = 77;
        sonx().patches[0].name = "EVENT8";
    }
    {
        const std::lock_guard<std::mutex> guard (sonx().settingsLock);
        sonx().settings.tempo = 133;
    }
    runOnMessageThread (
        [&]
        {
            page->deviceEvent (2);
            EXPECT_EQ ((int)page->levelKnob.getValue(), 77);
            page->deviceEvent (4);
            EXPECT_EQ (page->bpmLabel.getText(), "133 BPM");
            page->deviceEvent (8);
            EXPECT_EQ (page->patchNameLabel.getText(), "EVENT8");
            page->deviceEvent (11);
            EXPECT_FALSE (page->getPedals().empty());
        });
}

TEST_P (EditorPageThreaded, StripClicksEndTheModeAndSendTheEdit)
{
    const int target = profile().globalUnit();
    pedal().setTranscriptEnabled (true);
    auto sent = [&] (int param, int value)
    {
        int n = 0;
        for (const auto& b : transcriptBodies (pedal(), true))
            if (b.size() >= 9 && b[3] == 0x64 && b[6] == target && b[7] == param && (value < 0 || b[8] == value))
                ++n;
        return n;
    };

    // Delete mode, a click beside the tiles: the mode ends and nothing is sent.
    runOnMessageThread (
        [&]
        {
            page->buttonClicked (&page->deleteButton);
            page->effectSlotClicked (0);
            EXPECT_EQ (page->getModes().get(), EditorModes::none);
            EXPECT_FALSE (page->deleteButton.getToggleState());
        });
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
    EXPECT_EQ (sent (8, -1), 0);

    // On the third tile: its effect (unit 2 in a patch of single units) is removed.
    runOnMessageThread (
        [&]
        {
            page->buttonClicked (&page->deleteButton);
            page->effectSlotClicked (3);
            EXPECT_EQ (page->overview.getMode(), 0);
        });
    EXPECT_TRUE (waitUntil ([&] { return sent (8, 2) == 1; }, waitMs));
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));

    // Add mode, before the first tile: an empty unit is inserted at 0.
    runOnMessageThread (
        [&]
        {
            page->buttonClicked (&page->addButton);
            page->effectSlotClicked (0);
            EXPECT_FALSE (page->addButton.getToggleState());
        });
    EXPECT_TRUE (waitUntil ([&] { return sent (7, 0) == 1; }, waitMs));
    ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));
}

TEST_P (EditorPageThreaded, LabelEditorsStartAndRestrictAsThePedalNeeds)
{
    runOnMessageThread (
        [&]
        {
            juce::TextEditor tempo;
            tempo.setText ("120 BPM");
            page->editorShown (&page->bpmLabel, tempo);
            EXPECT_EQ (tempo.getText(), "120");
            EXPECT_EQ (tempo.getHighlightedText(), "120");

            juce::TextEditor name;
            page->editorShown (&page->patchNameLabel, name);
            name.insertTextAtCaret ("Ab*/cdefghijkl");
            EXPECT_EQ (name.getText(), "Abcdefghij");
        });
}

TEST_P (EditorPageThreaded, TunerViewAcrossButtonsAndStates)
{
    auto pedalInTuner = [&] { return pedal().withState ([] (PedalResponder& r) { return r.tunerOn; }); };

    // "TUNER" asks the pedal; its notice brings the view in place of the strip.
    runOnMessageThread (
        [&]
        {
            page->buttonClicked (&page->addButton);
            page->buttonClicked (&page->tunerButton);
        });
    ASSERT_TRUE (waitUntil (pedalInTuner, waitMs));
    ASSERT_TRUE (eventually ([&] { return page->getTuner() != nullptr; }));
    runOnMessageThread (
        [&]
        {
            EXPECT_FALSE (page->overview.isVisible());
            EXPECT_TRUE (page->tunerButton.getToggleState());
            EXPECT_EQ (page->getModes().get(), EditorModes::none);
            EXPECT_EQ (page->overview.getMode(), 0);
            EXPECT_EQ (page->getTuner()->getBounds(), juce::Rectangle<int> (433, 36, 477, 52));

            // The colour view with the pedal's colour-tuner flag (the embedded kind's), else the
            // monochrome one.
            const bool colour = sonx().getTunerSettings().colourTuner;
            EXPECT_EQ (colour, GetParam() == PedalProfile::Kind::embedded);
            EXPECT_EQ (dynamic_cast<ColorTunerComponent*> (page->getTuner()) != nullptr, colour);
            EXPECT_EQ (dynamic_cast<BWTunerComponent*> (page->getTuner()) != nullptr, !colour);
        });

    // The pedal's own readings repaint the view.
    auto repaints = [&] { return static_cast<TunerComponent*> (page->getTuner())->getReadingRepaints(); };
    int before = 0;
    runOnMessageThread ([&] { before = repaints(); });
    EXPECT_TRUE (eventually ([&] { return repaints() >= before + 3; }));
    runOnMessageThread (
        [&]
        {
            pageShot (*page, "page-" + kindOf (GetParam()) + "-tuner");

            // Any button asks the pedal to leave its tuner and changes nothing else.
            page->buttonClicked (&page->addButton);
            EXPECT_FALSE (page->addButton.getToggleState());
            EXPECT_EQ (page->overview.getMode(), 0);
        });
    EXPECT_TRUE (waitUntil ([&] { return !pedalInTuner(); }, waitMs));
    EXPECT_TRUE (eventually ([&] { return page->getTuner() == nullptr && page->overview.isVisible(); }));

    // The states while the view is shown.
    sonx().setTunerMode (0);
    ASSERT_TRUE (eventually ([&] { return page->getTuner() != nullptr; }));

    sonx().setState (DeviceState::Loading);
    EXPECT_TRUE (eventually ([&] { return !page->addButton.isVisible(); }));
    runOnMessageThread (
        [&]
        {
            EXPECT_NE (page->getTuner(), nullptr);
            EXPECT_FALSE (page->patchList.isVisible());
        });

    sonx().setState (DeviceState::Connected);
    EXPECT_TRUE (eventually ([&] { return page->addButton.isVisible(); }));
    runOnMessageThread (
        [&]
        {
            EXPECT_NE (page->getTuner(), nullptr);
            EXPECT_FALSE (page->overview.isVisible()) << "the tuner view stands in for the strip";
        });

    sonx().setState (DeviceState::Disconnected);
    EXPECT_TRUE (eventually ([&] { return page->getTuner() == nullptr; }));
    runOnMessageThread (
        [&]
        {
            EXPECT_FALSE (page->tunerButton.getToggleState());
            EXPECT_FALSE (page->overview.isVisible());
            EXPECT_FALSE (page->levelKnob.isVisible());
        });
    sonx().setState (DeviceState::Connected);
    EXPECT_TRUE (eventually ([&] { return page->addButton.isVisible(); }));
    sonx().setTunerMode (1);
    EXPECT_TRUE (waitUntil ([&] { return !pedalInTuner(); }, waitMs));
}

TEST_P (EditorPageThreaded, QuickEntryAndExitShowTheViewExactlyWhileTheControllerSaysSo)
{
    for (int round = 0; round < 5; ++round)
    {
        sonx().setTunerMode (0);
        sonx().setTunerMode (1);
        ASSERT_TRUE (pedal().waitUntilIdle (waitMs));
        ASSERT_TRUE (sonx().waitForReplyFollowUps (waitMs));

        // Whatever order the two notices reach the page in, it ends as the controller's record.
        EXPECT_TRUE (eventually (
            [&]
            {
                const bool active = sonx().isTunerActive();
                return (page->getTuner() != nullptr) == active && page->overview.isVisible() == !active &&
                       page->tunerButton.getToggleState() == active;
            }))
            << round;
    }
    sonx().setTunerMode (1);
}

TEST_P (EditorPageThreaded, NameEditRunsOffTheMessageThreadWithTheButtonsDisabled)
{
    runOnMessageThread (
        [&]
        {
            page->patchNameLabel.setText ("Renamed", juce::sendNotificationSync);
            EXPECT_TRUE (page->isBusy());
            EXPECT_FALSE (page->addButton.isEnabled());
            EXPECT_FALSE (page->saveButton.isEnabled());
        });
    ASSERT_TRUE (page->waitUntilIdle (waitMs * 4));
    EXPECT_TRUE (eventually ([&] { return !page->isBusy(); }));
    runOnMessageThread ([&] { EXPECT_TRUE (page->addButton.isEnabled()); });
    // The pedal reports the name back padded to its ten characters.
    EXPECT_EQ (juce::String (sonx().getPatchesCopy()[0].name).trimEnd(), "Renamed");
}

TEST_P (EditorPageThreaded, ASelectedRunIsSavedFirstOffTheMessageThreadThenWrittenAsTheNextClip)
{
    {
        const std::lock_guard<std::mutex> guard (sonx().settingsLock);
        sonx().settings.autoSave = true;
    }
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[0].values[DevicePatch::patchLevel] += 1;
    }
    pedal().setTranscriptEnabled (true);
    getClipboardFolder().createDirectory();

    int rowsBefore = 0;
    int64_t before = 0;
    runOnMessageThread (
        [&]
        {
            rowsBefore = page->clipboard.getNumRows();
            before = juce::Time::currentTimeMillis();
            page->buttonClicked (&page->clipButton);
            page->clipRangeSelected (0, 1);
            EXPECT_EQ (page->getModes().get(), EditorModes::none);
            EXPECT_TRUE (page->isBusy()) << "the save waits for the pedal off the message thread";
            EXPECT_FALSE (page->clipButton.isEnabled());
            EXPECT_EQ (page->clipboard.getNumRows(), rowsBefore);
        });

    ASSERT_TRUE (page->waitUntilIdle (waitMs * 4));
    ASSERT_TRUE (eventually ([&] { return !page->isBusy(); }));
    int saves = 0;
    for (const auto& b : transcriptBodies (pedal(), true))
        if (b.size() >= 5 && b[3] == 0x64 && b[4] == 0x0D)
            ++saves;
    EXPECT_EQ (saves, 1);

    runOnMessageThread (
        [&]
        {
            EXPECT_TRUE (page->clipButton.isEnabled());
            ASSERT_EQ (page->clipboard.getNumRows(), rowsBefore + 1);
            const auto name = page->clipboard.getTree().getChild (rowsBefore).getProperty ("filename").toString();
            const auto prefix = "Clip " + juce::String (rowsBefore + 1) + "_";
            EXPECT_TRUE (name.startsWith (prefix)) << name;
            EXPECT_TRUE (name.endsWith (".qpcd")) << name;
            const auto millis =
                name.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf (".", false, false);
            EXPECT_GE (millis.getLargeIntValue(), before);
            EXPECT_TRUE (getClipboardFolder().getChildFile (name).existsAsFile());
        });
}

TEST_P (EditorPageThreaded, AClipDraggedOutTwiceLandsInTempAsPlainFiles)
{
    runOnMessageThread (
        [&]
        {
            const auto folder = getClipboardFolder();
            folder.createDirectory();
            const auto file = folder.getChildFile ("drag-source.qpcd");
            ASSERT_NE (sonx().exportClip (file, "X", 0, 1), juce::File());
            page->clipboard.addClip (file);
            const int row = page->clipboard.getNumRows() - 1;
            juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                &page->clipboard, &page->clipboard, juce::Time::getCurrentTime(), {},
                                juce::Time::getCurrentTime(), 1, false);
            page->clipboard.cellClicked (row, ClipboardComponent::nameColumn, e);
            ASSERT_EQ (page->clipboard.getSelectedName(), "X");

            const auto temp = folder.getChildFile ("Temp");
            temp.deleteRecursively();
            juce::StringArray files;
            bool canMove = false;
            juce::DragAndDropTarget::SourceDetails details ({}, nullptr, {});

            // Without a selected clip there is no file to offer (the page's new clipboard has no
            // row clicked yet).
            {
                EditorPageComponent fresh;
                EXPECT_FALSE (fresh.shouldDropFilesWhenDraggedExternally (details, files, canMove));
                EXPECT_TRUE (files.isEmpty());
                EXPECT_FALSE (canMove);
            }
            ASSERT_TRUE (page->shouldDropFilesWhenDraggedExternally (details, files, canMove));
            ASSERT_TRUE (page->shouldDropFilesWhenDraggedExternally (details, files, canMove));
            EXPECT_TRUE (canMove);
            ASSERT_EQ (files.size(), 2);
            EXPECT_EQ (juce::File (files[0]), temp.getChildFile ("X.qpcd"));
            EXPECT_EQ (juce::File (files[1]).getParentDirectory(), temp);
            EXPECT_NE (files[1], files[0]);
            EXPECT_EQ (juce::File (files[1]).getSize(), file.getSize());
        });
}

TEST_P (EditorPageThreaded, ThePatchListShowsThePedalsPatchesAndChoosesTheEditingPatch)
{
    const auto patches = sonx().getPatchesCopy();
    const int perRow = sonx().getPatchesPerRow();
    ASSERT_GT (perRow, 0);

    runOnMessageThread (
        [&]
        {
            auto& list = page->patchList;
            EXPECT_TRUE (list.isEditorMode());
            EXPECT_EQ (list.getNumRows(), (int)patches.size());
            EXPECT_EQ (list.getSelectedRow(), 0) << "the editing patch's row";
            EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 400, 1200 - 434, 400));

            // Rows in their colour groups, the editing patch's row framed, under the list's
            // header (35) in rows of 56.
            const auto image = pageShot (*page, "page-" + kindOf (GetParam()) + "-patch-list");
            const juce::Colour frame (246, 171, 109);
            for (int row = 0; row < 6 && row < (int)patches.size(); ++row)
            {
                const int y = 400 + 35 + 56 * row;
                EXPECT_EQ (image.getPixelAt (20, y + 30), PatchListRules::rowColour (row, perRow)) << row;
                EXPECT_EQ (image.getPixelAt (0, y + 30) == frame, row == 0) << row;
            }
            EXPECT_EQ (page->patchNumberLabel.getText(), juce::String (sonx().getPatchNumberLabel (0)));

            // The user's choice of another row makes it the editing patch; the page follows.
            list.selectRow (1);
        });

    EXPECT_TRUE (waitUntil ([&] { return sonx().editingPatchIndex.load() == 1; }, waitMs));
    settle();
    // A choice is no edit: the pedal's report of each half's state after it (patch 1 opens with
    // a double-width effect) leaves the patch as it was stored.
    EXPECT_FALSE (sonx().isEditingPatchModified());
    if (GetParam() == PedalProfile::Kind::embedded)
    {
        // Once it was reported, a later report of the other state is an edit.
        const auto chosen = sonx().getPatchesCopy()[1];
        const auto half = std::find (chosen.effectIds.begin(), chosen.effectIds.end(), 1u);
        ASSERT_NE (half, chosen.effectIds.end()) << "patch 1 has no double-width effect";
        const auto unit = (int)(half - chosen.effectIds.begin());
        const bool on = chosen.unitParams[sonx().unitToEffectIndex ((uint8_t)unit)].secondOn;
        pedal().withState ([&] (PedalResponder& r) { return r.editBuffer.setOn (unit, !on) ? 0 : 1; });
        sonx().refreshDisplayParams (255, false);
        EXPECT_TRUE (sonx().isEditingPatchModified());
        settle();
    }
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (page->patchNumberLabel.getText(), juce::String (sonx().getPatchNumberLabel (1)));
            EXPECT_EQ (page->patchNameLabel.getText(), juce::String::fromUTF8 (patches[1].name.c_str()));
            // Neither a drag of rows nor a drop: the list is the page's chooser only.
            EXPECT_TRUE (page->patchList.getDragSourceDescription ({}).isVoid());
            EXPECT_FALSE (page->patchList.isInterestedInFileDrag ({"/tmp/a.qptc"}));
        });
}

TEST_P (EditorPageThreaded, ThePageShowsTheEditingPatchWhenItsAnnouncementOvertakesTheFollow)
{
    const auto patches = sonx().getPatchesCopy();
    const auto name = juce::String::fromUTF8 (patches[0].name.c_str());

    // Leaving the page clears the list's choice; on the way back the pedal announces the editing
    // patch before the page switch has finished, so that rebuild finds no row chosen.
    runOnMessageThread ([&] { page->clearPatchSelection(); });
    settle();
    runOnMessageThread (
        [&]
        {
            page->editingPatchChanged();
            EXPECT_EQ (page->patchNameLabel.getText(), "---");

            // The page switch then ends with the follow, for both the entry (true) and a
            // connection while the page is on show (false): the page is drawn at once.
            page->followEditingPatch (true);
            EXPECT_EQ (page->patchList.getSelectedRow(), 0);
            EXPECT_EQ (page->patchNameLabel.getText(), name);
            EXPECT_FALSE (page->getPedals().empty());
        });
    settle();
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (page->patchNameLabel.getText(), name);
            EXPECT_EQ (page->patchNumberLabel.getText(), juce::String (sonx().getPatchNumberLabel (0)));

            page->clearPatchSelection();
            page->editingPatchChanged();
            page->followEditingPatch (false);
            EXPECT_EQ (page->patchNameLabel.getText(), name);
        });
    settle();
}

namespace
{
/** The page in a real window on the X display, for its modal question. */
class ShellProgramEditorPage : public EditorPageThreaded
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        EditorPageThreaded::SetUp();
        runOnMessageThread (
            [&]
            {
                page->setBounds (40, 40, 1200, 800);
                page->addToDesktop (0);
                page->setVisible (true);
            });
    }

    /** The modal "Save Changes" dialog on show, when there is one. */
    SavePatchDialogComponent* question()
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        auto* window = dynamic_cast<juce::DialogWindow*> (modal);
        return window != nullptr ? dynamic_cast<SavePatchDialogComponent*> (window->getContentComponent()) : nullptr;
    }
};
} // namespace

TEST_P (ShellProgramEditorPage, ClipModeAsksToSaveAnEditedPatchFirst)
{
    {
        const std::lock_guard<std::mutex> guard (sonx().settingsLock);
        sonx().settings.autoSave = false;
    }
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[0].values[DevicePatch::patchLevel] += 1;
    }
    pedal().setTranscriptEnabled (true);

    // Declined: no save, clip mode stays off.
    runOnMessageThread ([&] { page->buttonClicked (&page->clipButton); });
    ASSERT_TRUE (eventually ([&] { return question() != nullptr; }));
    runOnMessageThread (
        [&]
        {
            auto* q = question();
            ASSERT_NE (q, nullptr);
            auto* window = q->findParentComponentOfClass<juce::DialogWindow>();
            EXPECT_EQ (window->getName(), "Save Changes");
            EXPECT_EQ (q->getWidth(), 352);
            EXPECT_EQ (q->getHeight(), 124);
            EXPECT_EQ (q->getSourceSlot(), 0) << "the edited patch's slot";
            EXPECT_EQ (q->getTargetSlot(), 0);
            EXPECT_FALSE (page->clipButton.getToggleState());
            q->getCancelButton().triggerClick();
        });
    ASSERT_TRUE (eventually ([&] { return question() == nullptr; }));
    flushMessageThread();
    runOnMessageThread ([&] { EXPECT_FALSE (page->clipButton.getToggleState()); });

    auto saves = [&]
    {
        int n = 0;
        for (const auto& b : transcriptBodies (pedal(), true))
            if (b.size() >= 5 && b[3] == 0x64 && b[4] == 0x0D)
                ++n;
        return n;
    };
    EXPECT_EQ (saves(), 0);

    // Accepted: the patch is saved into the slot the dialog shows (its own) off the message
    // thread, then clip mode starts.
    runOnMessageThread ([&] { page->buttonClicked (&page->clipButton); });
    ASSERT_TRUE (eventually ([&] { return question() != nullptr; }));
    runOnMessageThread ([&] { question()->getOkButton().triggerClick(); });
    ASSERT_TRUE (eventually ([&] { return page->clipButton.getToggleState(); }));
    EXPECT_EQ (saves(), 1);
    runOnMessageThread ([&] { EXPECT_EQ (page->overview.getMode(), 3); });
}

TEST_P (ShellProgramEditorPage, ChoosingAnotherPatchAsksToSaveTheEditsAndCancelDropsThem)
{
    {
        const std::lock_guard<std::mutex> guard (sonx().settingsLock);
        sonx().settings.autoSave = false;
    }
    const auto original = sonx().getPatchesCopy()[0].values[DevicePatch::patchLevel];
    {
        const std::lock_guard<std::mutex> guard (sonx().editingPatchMutex);
        sonx().patches[0].values[DevicePatch::patchLevel] = original + 1;
    }
    ASSERT_TRUE (sonx().isEditingPatchModified());
    pedal().setTranscriptEnabled (true);

    // The choice runs the dialog's modal loop: posted, so that the test can answer it.
    juce::MessageManager::callAsync ([&] { page->patchList.selectRow (2); });
    ASSERT_TRUE (eventually ([&] { return question() != nullptr; }));
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (question()->getSourceSlot(), 0) << "the slot of the patch being left";
            question()->getCancelButton().triggerClick();
        });

    // Cancel: the edits are dropped, nothing is saved, and the chosen patch is edited.
    EXPECT_TRUE (waitUntil ([&] { return sonx().editingPatchIndex.load() == 2; }, waitMs));
    settle();
    EXPECT_EQ (sonx().getPatchesCopy()[0].values[DevicePatch::patchLevel], original);
    for (const auto& b : transcriptBodies (pedal(), true))
        EXPECT_FALSE (b.size() >= 5 && b[3] == 0x64 && b[4] == 0x0D) << "a save was sent";
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (page->patchList.getSelectedRow(), 2);
            EXPECT_EQ (page->patchNumberLabel.getText(), juce::String (sonx().getPatchNumberLabel (2)));
        });
}

INSTANTIATE_TEST_SUITE_P (ShellProgramKinds, ShellProgramEditorPage,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface),
                          [] (const auto& info) { return kindOf (info.param); });

INSTANTIATE_TEST_SUITE_P (Kinds, EditorPageThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface),
                          [] (const auto& info) { return kindOf (info.param); });
