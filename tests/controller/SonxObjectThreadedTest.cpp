// The controller object: the one instance, its state announcements, its disconnection, its
// built-in descriptors and the facts it answers for the patch record and effect pictures.
#include "tests/controller/ControllerTestSupport.h"

#include "support/RecordingDelegate.h"

#include "device/EffectSeams.h"
#include "device/MessageTemplates.h"
#include "device/PatchSeams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
using Bytes = std::vector<uint8_t>;

PatchUnit unit (uint32_t effectId, bool doubleWidth = false)
{
    PatchUnit u;
    u.effectId = effectId;
    u.doubleWidth = doubleWidth;
    return u;
}

/** Makes a hand-built patch the controller's editing patch for the scope. */
class EditingPatchScope
{
public:
    EditingPatchScope (Sonx& controller, DevicePatch patch) : sonx (controller)
    {
        // The patch goes in before the index points at it. Whatever list the controller held is
        // replaced and is not restored afterwards.
        sonx.patches = {std::move (patch)};
        sonx.editingPatchIndex = 0;
    }

    ~EditingPatchScope()
    {
        // The index is reset first, so it never points into a list that is already empty.
        sonx.editingPatchIndex = -1;
        sonx.patches.clear();
    }

private:
    // Held by reference, so the controller must outlive the scope.
    Sonx& sonx;
};

TEST (SonxObjectThreaded, EveryThreadGetsTheOneInstance)
{
    controllerPorts();
    std::atomic<bool> go{false};
    std::vector<Sonx*> seen (8, nullptr);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back (
            [&, i]
            {
                // The threads spin until all of them have been created, so that their calls to
                // getInstance fall as close together as possible.
                while (!go)
                    std::this_thread::yield();
                // Each thread writes only its own element, and the vector is not resized
                // meanwhile, so no lock is needed. The index is captured by value because the loop
                // variable moves on.
                seen[i] = &Sonx::getInstance();
            });

    go = true;
    // The results may be read only after every thread has been joined.
    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, seen.front());
}

TEST (SonxObjectThreaded, EveryStateChangeIsAnnounced)
{
    auto& sonx = testController();
    RecordingDelegate listener;
    Registration registration (sonx, listener);

    const DeviceState states[] = {DeviceState::Loading, DeviceState::Error, DeviceState::Offline};

    for (auto s : states)
        sonx.setState (s);

    EXPECT_EQ (sonx.getState(), DeviceState::Offline);
    // The wait lets late announcements arrive, and the exact count after it would reveal an extra
    // one.
    EXPECT_TRUE (listener.waitFor ("deviceStateChanged", 3));
    EXPECT_EQ (listener.count ("deviceStateChanged"), 3);
    EXPECT_EQ (listener.count ("reservedEvent"), 0);

    // A listener registers once.
    EXPECT_FALSE (sonx.addListener (&listener));
}

TEST (SonxObjectThreaded, BuiltInDescriptorsStandForEmptyAndUnknownEffects)
{
    auto& sonx = testController();
    EXPECT_EQ (sonx.bypassEffect.name, "Bypass");
    EXPECT_EQ (sonx.bypassEffect.id, 0u);
    EXPECT_EQ (sonx.invalidEffect.name, "Invalid");
    EXPECT_EQ (sonx.invalidEffect.id, 0xFFFFFFFFu);

    DevicePatch patch;
    patch.effectIds = {0};
    const auto effects = patch.getEffects();
    ASSERT_EQ (effects.size(), 1u);
    // The addresses are compared, not the contents: effect id 0 must lead to the controller's own
    // bypass descriptor and not to a copy of it.
    EXPECT_EQ (effects[0], &sonx.bypassEffect);
}

TEST (SonxObjectThreaded, AnswersThePatchRecordsQuestionsAboutThePedal)
{
    {
        // The inner block ends this connection before the slot count is asked for again, which
        // must then be 0.
        ConnectedController cc (PedalProfile::Kind::embedded);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        EXPECT_EQ (PatchSeams::effectSlotCount(), 11);
        EXPECT_EQ (PatchSeams::effectList(), &sonx.effectList);
        EXPECT_EQ (PatchSeams::bypassEffect(), &sonx.bypassEffect);

        // The two rules get opposite values, so an answer that swapped them would fail.
        sonx.settings.categoryRuleA = true;
        sonx.settings.categoryRuleB = false;
        EXPECT_TRUE (PatchSeams::categoryRules().categoryRuleA);
        EXPECT_FALSE (PatchSeams::categoryRules().categoryRuleB);
        // The settings belong to the one controller that later tests use too, so the rule is put
        // back by hand.
        sonx.settings.categoryRuleA = false;

        sonx.settings.qmfSupport.generationMask = 0x6;
        EXPECT_EQ (currentQmfGenerationMask(), 0x6u);
    }

    EXPECT_EQ (PatchSeams::effectSlotCount(), 0) << "no slots without a connected pedal";

    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());
    EXPECT_EQ (PatchSeams::effectSlotCount(), 9);
}

TEST (SonxObjectThreaded, UnitsAndEffectRecordsOfTheEditingPatch)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();

    // No editing patch: both mappings answer their argument.
    EXPECT_EQ (sonx.unitToEffectIndex (4), 4);
    EXPECT_EQ (sonx.effectToUnitIndex (4, false), 4);

    // Records: a normal effect, a category-4 double-width one (units 1 and 2), two normal ones.
    DevicePatch patch;
    // Four records fill five units because the second is double width: 1 + 2 + 1 + 1.
    patch.unitCount = 5;
    patch.unitParams = {unit (0x01000010), unit (0x04000030, true), unit (0x03000010), unit (0x06000010)};
    EditingPatchScope scope (sonx, patch);

    // Units 1 and 2 both belong to record 1, so the units after them map to one less than their
    // own number: 3 to 2 and 4 to 3. Units from 5 up lie outside the patch and come back
    // unchanged.
    const std::pair<uint8_t, uint8_t> unitToEffect[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {200, 200}};
    for (auto [u, e] : unitToEffect)
    {
        EXPECT_EQ (sonx.unitToEffectIndex (u), e) << "unit " << (int)u;
        EXPECT_EQ (PatchSeams::unitToEffectIndex (u), e) << "unit " << (int)u;
    }

    // The answer is the sum of the widths before the effect: effect 2 starts at 1 + 2 = 3 and
    // effect 3 at 4. An index past the last record stops at the total, so 4 and 9 both give 5.
    const std::pair<uint8_t, uint8_t> effectToUnit[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {9, 5}};
    for (auto [e, u] : effectToUnit)
        EXPECT_EQ (sonx.effectToUnitIndex (e, false), u) << "effect " << (int)e;

    // The embedded kind's rule: the category-4 effect takes one place fewer.
    EXPECT_EQ (sonx.effectToUnitIndex (2, true), 1);
    // With true, the category-4 record adds nothing to the sum, which becomes 1 + 0 + 1 + 1 = 3
    // where false gives 5.
    EXPECT_EQ (sonx.effectToUnitIndex (4, true), 3);
}

TEST (SonxObjectThreaded, DisconnectLeavesThePedalInItsNormalModeAndForgetsIt)
{
    struct Case
    {
        bool inEditorPage;
        std::vector<Bytes> expectedLast; // the messages that end the connection
    };

    // Outside the editor page a 0x53 message must come before the closing 0x51. On the page only
    // the 0x51 is checked, as the last message sent.
    const Case cases[] = {
        {false, {{0x52, 0x00, 0x6E, 0x53}, {0x52, 0x00, 0x6E, 0x51}}},
        {true, {{0x52, 0x00, 0x6E, 0x51}}},
    };

    for (const auto& c : cases)
    {
        ConnectedController cc (PedalProfile::Kind::embedded);
        ASSERT_TRUE (cc.connected());
        auto& sonx = cc.controller();
        RecordingDelegate listener;
        Registration registration (sonx, listener);

        ASSERT_NE (cc.run (ConnectedController::request (0xF00006)), nullptr) << cc.lastError;
        // Patches, a selection and a stored unedited patch give the disconnection something to
        // clear.
        sonx.patches.resize (3);
        sonx.editingPatchIndex = 1;
        sonx.storeUneditedPatch();
        sonx.inEditorPage = c.inEditorPage;

        // Requests still queued go out before the ports close.
        for (int i = 0; i < 3; ++i)
        {
            auto request = ConnectedController::request (0x57);
            // The three requests are identical. Without this flag they could be merged, and the
            // count of 3 below would not hold.
            request.noCoalesce = true;
            sonx.queueCommand (request);
        }

        cc.pedal().setTranscriptEnabled (true);
        cc.disconnect();
        // Every case and later test works on the same controller, so the flag must not stay set.
        sonx.inEditorPage = false;

        EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);
        EXPECT_FALSE (sonx.getMidiManager().isOpen());
        EXPECT_EQ (sonx.deviceInfo.deviceWord, 0u);
        EXPECT_EQ (sonx.deviceInfo.firmwareVersion, "");
        EXPECT_EQ (sonx.deviceInfo.presetVersion, "");
        EXPECT_EQ (sonx.deviceInfo.panelVersion, "");
        EXPECT_TRUE (sonx.patches.empty());
        EXPECT_EQ (sonx.editingPatchIndex.load(), -1); // the next pedal starts without a selection
        EXPECT_TRUE (sonx.effectList.effects.empty());
        EXPECT_TRUE (listener.waitFor ("deviceStateChanged", 1));

        ASSERT_TRUE (cc.pedal().waitUntilIdle (2000));
        EXPECT_EQ (cc.pedal().countReceived (T::enableAudio), 3);
        auto sent = transcriptBodies (cc.pedal(), true);
        // Stepping back from the end by more elements than there are would leave the vector, so a
        // transcript that is too short has to end the test here.
        ASSERT_GE (sent.size(), c.expectedLast.size());
        EXPECT_EQ (std::vector<Bytes> (sent.end() - (long)c.expectedLast.size(), sent.end()), c.expectedLast)
            << "in editor page: " << c.inEditorPage;

        // Once disconnected, disconnecting again sends nothing.
        cc.pedal().clearTranscript();
        sonx.disconnect();
        EXPECT_TRUE (transcriptBodies (cc.pedal(), true).empty());
        EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
    }
}
} // namespace
