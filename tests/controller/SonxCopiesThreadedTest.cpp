// The copies that views read (settings, patch list, editing patch) against the reply handlers
// that rewrite them on the MIDI input thread.
#include "tests/controller/PedalSession.h"

#include "support/MessageThread.h"

#include "controller/PatchClip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace sonorix::test;

namespace
{
constexpr uint64_t songlistRequestCode = 0xF00018, irInfoCode = 0xF0001A, patchInfoCode = 0x44,
                   productInfoCode = 0x6411;
} // namespace

TEST (SonxCopiesThreaded, ReadersGetWholeCopiesWhileRepliesRewriteTheOriginals)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    // The expected list length comes from the profile of the emulated pedal, so the check in the
    // reader holds for whatever number of slots that pedal has.
    const auto irSlotCount = (size_t)s.profile().irSlotCount;

    std::atomic<bool> stop{false};
    std::atomic<int> copies{0}, torn{0};
    std::thread reader (
        [&]
        {
            while (!stop)
            {
                const auto settings = s.sonx().getSettingsCopy();
                // A list is read whole or not at all: never a half-filled one.
                if (!settings.irSlots.empty() && settings.irSlots.size() != irSlotCount)
                    ++torn;
                if (!settings.songList.empty() && settings.songList.size() != 3)
                    ++torn;
                const auto patches = s.sonx().getPatchesCopy();
                const auto editing = s.sonx().getEditingPatchCopy();
                (void)patches;
                (void)editing;
                // Counted after all three copies are taken, so a count above zero means at least
                // one full pass of the reader.
                ++copies;
            }
        });

    for (int i = 0; i < 20; ++i)
    {
        // This request is answered with three songs, the first at index 3. The reader accepts an
        // empty list or exactly three entries, because its first pass may come before the first
        // answer.
        ASSERT_NE (s.cc.run (ConnectedController::withFixed (songlistRequestCode, {3, 0, 3, 0})), nullptr)
            << s.cc.lastError;
        ASSERT_NE (s.cc.run (ConnectedController::request (irInfoCode)), nullptr) << s.cc.lastError;
    }
    // The rounds above can end before the reader has finished a pass. Without this wait a torn
    // count of zero could mean that nothing was read at all.
    ASSERT_TRUE (waitUntil ([&] { return copies.load() > 0; }));
    stop = true;
    // The reader holds references to the locals of this test, so it has to end before they go out
    // of scope, and before its counters are judged.
    reader.join();
    EXPECT_EQ (torn.load(), 0);

    const auto settings = s.sonx().getSettingsCopy();
    EXPECT_EQ (settings.irSlots.size(), irSlotCount);
    EXPECT_EQ (settings.songList.size(), 3u);
    EXPECT_EQ (settings.songList.front().index, 3);

    // The editing patch's copy is the entry of the list that is being edited.
    const auto editing = s.sonx().getEditingPatchCopy();
    const auto index = s.sonx().editingPatchIndex.load();
    const auto patches = s.sonx().getPatchesCopy();
    // The sign is tested before the cast: -1 turned into size_t would be a huge number. An index
    // outside the list has to give an empty copy.
    if (index >= 0 && (size_t)index < patches.size())
    {
        ASSERT_TRUE (editing.has_value());
        EXPECT_EQ (editing->number, patches[(size_t)index].number);
        EXPECT_EQ (editing->name, patches[(size_t)index].name);
    }
    else
    {
        EXPECT_FALSE (editing.has_value());
    }
}

TEST (SonxCopiesThreaded, LabelsTunerAndPlacementRulesReadCopiesWhileRepliesRewriteThem)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    auto& sonx = s.sonx();
    ASSERT_NE (s.cc.run (ConnectedController::request (patchInfoCode)), nullptr) << s.cc.lastError;
    ASSERT_NE (s.cc.run (ConnectedController::request (productInfoCode)), nullptr) << s.cc.lastError;
    ASSERT_NO_THROW (sonx.loadAllPatches());
    ASSERT_GT (sonx.getPatchesCopy().size(), 2u);
    // Entry 1 becomes the edited patch so that loadPatch (1) below rewrites the very entry the
    // reader's questions may depend on, while loadPatch (2) rewrites a neighbour.
    sonx.editingPatchIndex = 1;

    PatchClip clip;
    // All mask bits are set and the one effect is the controller's own bypass effect, so the clip
    // needs nothing from the effect list.
    clip.generationMask = ~0u;
    clip.capabilityMask = ~uint64_t{0};
    clip.effects = {&sonx.bypassEffect};

    // The pedal answers every round with the same values: any other answer is a torn read.
    const auto label = sonx.getPatchNumberLabel (5);
    // These reference answers are taken before the reader starts, while no other thread of the
    // test is asking or rewriting.
    const auto tuner = sonx.getTunerSettings().instrumentIndex;
    const auto placeable = sonx.canPlaceEffect (sonx.bypassEffect.id, 0);
    const auto compatible = sonx.isClipCompatible (clip);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader (
        [&]
        {
            while (!stop)
            {
                // For patch 5 the summary is expected to equal the bare label here, so one
                // reference text serves both calls.
                if (sonx.getPatchNumberLabel (5) != label || sonx.getPatchSummary (5) != label)
                    ++torn;
                if (sonx.getTunerSettings().instrumentIndex != tuner)
                    ++torn;
                if (sonx.canPlaceEffect (sonx.bypassEffect.id, 0) != placeable)
                    ++torn;
                if (sonx.isClipCompatible (clip) != compatible)
                    ++torn;
                (void)sonx.getClipDspUsage (clip);
                ++reads;
            }
        });

    // The handshake's replies again: the numbering, the product values and patch reads, the
    // edited one among them.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_NE (s.cc.run (ConnectedController::request (patchInfoCode)), nullptr) << s.cc.lastError;
        ASSERT_NE (s.cc.run (ConnectedController::request (productInfoCode)), nullptr) << s.cc.lastError;
        ASSERT_NO_THROW (sonx.loadPatch (1));
        ASSERT_NO_THROW (sonx.loadPatch (2));
    }
    ASSERT_TRUE (waitUntil ([&] { return reads.load() > 0; }));
    stop = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    // The index was set by hand above, so it is taken back by hand once no reader is left.
    sonx.editingPatchIndex = -1;
}
