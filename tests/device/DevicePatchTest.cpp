/*
 * Exercises DevicePatch and its helper functions without a pedal: PatchSeams hooks supply the slot
 * count, category rules, effect lists and unit mapping that the patch methods ask for, and
 * patchWithIds builds the patches. The hooks are shared by the whole process, so the fixture
 * clears them around its tests, and the threaded test, which has no fixture, resets them itself. A
 * typical test installs hooks, writes fields such as values directly and walks a table of expected
 * answers.
 */
#include "device/DevicePatch.h"
#include "device/PatchLayout.h"
#include "device/PatchSeams.h"
#include "device/QmfEffect.h"
#include "device/QmfEffectList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** Every test starts and ends with every seam unset. */
class SeamReset : public ::testing::Test
{
protected:
    void SetUp() override { PatchSeams::resetAll(); }
    void TearDown() override { PatchSeams::resetAll(); }

    // The count is captured by value because the hook is called after this function has returned.
    static void setSlots (int count)
    {
        PatchSeams::setEffectSlotCount ([count] { return count; });
    }

    static void setRules (bool a, bool b)
    {
        PatchSeams::setCategoryRules ([a, b] { return PatchSeams::CategoryRules{a, b}; });
    }
};

using DevicePatchSlots = SeamReset;
using DevicePatchEffects = SeamReset;
using DevicePatchCategories = SeamReset;
using DevicePatchHelpers = SeamReset;
using PatchSeamDefaults = SeamReset;

// Builds a patch from one id per slot. Id 1 continues the effect before it: it adds no unit but
// makes the last unit double width, so {A, 1, B} gives two units, the first of them double width.
// A leading 1 has nothing to widen and is skipped, while id 0 still gets a unit of its own.
DevicePatch patchWithIds (std::vector<uint32_t> ids)
{
    DevicePatch p;
    p.effectIds = std::move (ids);
    // Counts slots, continuations included, so it can be larger than unitParams.size().
    p.unitCount = static_cast<uint32_t> (p.effectIds.size());

    for (size_t i = 0; i < p.effectIds.size(); ++i)
    {
        if (p.effectIds[i] == 1)
        {
            if (!p.unitParams.empty())
                p.unitParams.back().doubleWidth = true;

            continue;
        }

        PatchUnit u;
        u.effectId = p.effectIds[i];
        p.unitParams.push_back (u);
    }

    return p;
}

/** Effect descriptors of our own, in a list the test owns. Ids are unique to each test
    so that the process-wide pool cannot answer with another test's descriptor. */
struct Effects
{
    // The returned pointer is what tests compare with the results of getEffects() and
    // getModelEffects(), which hand out the list's own descriptors and not copies.
    QmfEffect* add (const std::string& fileName, uint32_t id)
    {
        auto* e = list.findOrCreate (fileName, 1);
        e->id = id;
        return e;
    }

    QmfEffectList list;
};
} // namespace

//==============================================================================
TEST_F (DevicePatchSlots, TestsFollowTheSlotCountOfThePedal)
{
    const auto patch = patchWithIds ({0x01000001, 0, 0x01000002, 1, 0, 0, 0, 0, 0, 0x01000003, 0});
    // Bits 0, 2 and 10 are set. Slot 9 shows the range check: its bit is clear, so it reads false
    // on 11 slots but true on 9, where it lies beyond the pedal. Slot 3 holds the continuation id
    // 1, which counts as occupied.
    const uint32_t mask = 0b10000000101;

    const struct
    {
        int slots;
        int slot;
        bool bit;
        bool empty;
    } cases[] = {
        // No pedal: every slot reads as set and empty.
        {0, 0, true, true},
        {0, 2, true, true},
        // 9 slots: the bits and ids up to slot 8; slots 9 and 10 are beyond the pedal.
        {9, 0, true, false},
        {9, 1, false, true},
        {9, 2, true, false},
        {9, 3, false, false},
        {9, 8, false, true},
        {9, 9, true, true},
        {9, 10, true, true},
        // 11 slots: slot 9 holds an effect and slot 10 has its bit.
        {11, 9, false, false},
        {11, 10, true, true},
        {11, 11, true, true},
        {11, -1, true, true},
    };

    for (const auto& c : cases)
    {
        // The patch stays the same throughout; only the answer of the hook changes, so both
        // methods must ask for the slot count at the time of the call.
        setSlots (c.slots);
        EXPECT_EQ (patch.testSlotBit (c.slot, mask), c.bit) << c.slots << " slots, slot " << c.slot;
        EXPECT_EQ (patch.isEmptySlot (c.slot), c.empty) << c.slots << " slots, slot " << c.slot;
    }

    // A slot beyond the id list counts as empty.
    setSlots (11);
    EXPECT_TRUE (patchWithIds ({0x01000001}).isEmptySlot (1));
}

TEST_F (DevicePatchSlots, SpansContinuationsAndTheFlaggedSlot)
{
    const uint32_t e = 0x02000010;
    // Two ids but a single unit. The span depends on the id at the index and on whether a unit
    // exists at that index, so slot 0 gives 1 although its unit is double width, and slot 1 gives
    // 0.
    const auto wide = patchWithIds ({e, 1});
    EXPECT_EQ (wide.getSlotSpan (0), 1);
    EXPECT_EQ (wide.getSlotSpan (1), 0) << "only one unit";
    EXPECT_TRUE (wide.isContinuationSlot (1));
    EXPECT_FALSE (wide.isContinuationSlot (0));
    EXPECT_FALSE (wide.isContinuationSlot (2));

    // The leading 1 adds no unit and the second 1 widens the unit before it, which leaves three
    // units. Index 0 therefore has a unit, and its id 1 yields a span of 2.
    const auto mixed = patchWithIds ({1, e, e, 1, e});
    EXPECT_EQ (mixed.getSlotSpan (0), 2) << "id 1 at an index that has a unit";
    EXPECT_EQ (mixed.getSlotSpan (1), 1);
    EXPECT_EQ (mixed.getSlotSpan (9), 0);
    EXPECT_EQ (mixed.getSlotSpan (-1), 0);

    // The lowest set bit below unitCount wins: 0b110000 with 9 units gives 4, while 0b1000 with 3
    // units gives -1, as bit 3 lies outside slots 0 to 2. No slot count hook is installed here, so
    // the pedal's size plays no part.
    const struct
    {
        uint32_t unitCount;
        uint32_t value18;
        int expected;
    } flagged[] = {
        {9, 0, -1}, {9, 0b100, 2}, {9, 0b110000, 4}, {3, 0b1000, -1}, {0, 1, -1}, {11, 1u << 10, 10},
    };

    for (const auto& f : flagged)
    {
        DevicePatch p;
        p.unitCount = f.unitCount;
        p.values[DevicePatch::category4Slot] = f.value18;
        EXPECT_EQ (p.firstFlaggedSlot(), f.expected) << f.unitCount << " / " << f.value18;
    }
}

TEST_F (DevicePatchSlots, TempoIsParameterTwoOfARhythmSlot)
{
    const uint32_t r = 0x1E000001;

    // The answer is true only if all conditions hold together: parameter 2, a slot within both the
    // pedal and the patch, its rhythm bit set, and more than two units. Units are counted without
    // continuations, so {0x01000001, 1, r} has three ids but only two units and fails. The id in
    // the slot does not matter: the 11-slot row succeeds with nothing but zeros.
    const struct
    {
        const char* what;
        int slots;
        std::vector<uint32_t> ids;
        int slot;
        uint8_t param;
        bool tempo;
    } cases[] = {
        {"rhythm slot", 9, {0x01000001, r, 0}, 1, 2, true},
        {"another parameter", 9, {0x01000001, r, 0}, 1, 3, false},
        {"only two units", 9, {0x01000001, r}, 1, 2, false},
        {"two units because of a wide effect", 9, {0x01000001, 1, r}, 2, 2, false},
        {"slot without the rhythm bit", 9, {0x01000001, r, 0}, 0, 2, false},
        {"no pedal", 0, {0x01000001, r, 0}, 1, 2, false},
        {"slot beyond the pedal", 9, std::vector<uint32_t> (11, 0), 9, 2, false},
        {"same slot on an 11-slot pedal", 11, std::vector<uint32_t> (11, 0), 9, 2, true},
        {"slot beyond the unit count", 11, std::vector<uint32_t> (5, 0), 9, 2, false},
    };

    for (const auto& c : cases)
    {
        setSlots (c.slots);
        auto p = patchWithIds (c.ids);
        // Slots 1, 2 and 9 carry the rhythm bit. Slot 9 can count only when the pedal has 11
        // slots, which the rows about it compare.
        p.values[DevicePatch::rhythmSlots] = (1u << 1) | (1u << 2) | (1u << 9);
        EXPECT_EQ (p.isTempoParam (c.slot, c.param), c.tempo) << c.what;
    }
}

//==============================================================================
TEST_F (DevicePatchEffects, EffectsComeFromTheControllersList)
{
    Effects known;
    auto* a = known.add ("DevicePatchEffectsA.QM2", 0x01700001);
    auto* b = known.add ("DevicePatchEffectsB.QM2", 0x01700002);
    QmfEffect bypass;

    // Six ids, but at most four effects come out: the continuation 1 and the unlisted 0x01700099
    // are dropped, and each 0 turns into the bypass descriptor once one is installed.
    const auto patch = patchWithIds ({0, a->id, 1, 0x01700099, b->id, 0});

    // Nothing known: no effects at all.
    EXPECT_TRUE (patch.getEffects().empty());

    PatchSeams::setEffectList ([&known] { return &known.list; });
    EXPECT_EQ (patch.getEffects(), (std::vector<QmfEffect*>{a, b}))
        << "without the built-in descriptor, empty slots are left out";

    PatchSeams::setBypassEffect ([&bypass] { return &bypass; });
    EXPECT_EQ (patch.getEffects(), (std::vector<QmfEffect*>{&bypass, a, b, &bypass}));

    // A listed module whose id is not yet known (0) is not an empty slot's effect.
    auto* unread = known.add ("DevicePatchEffectsUnread.QM2", 0);
    EXPECT_EQ (patch.getEffects().front(), &bypass);
    EXPECT_NE (unread, nullptr);
}

TEST_F (DevicePatchEffects, ModelEffectsComeFromTheDeviceDescription)
{
    Effects model;
    auto* a = model.add ("DevicePatchModelA.QM2", 0x01710001);
    auto* a2 = model.add ("DevicePatchModelA2.QM2", 0x01710001); // same id, second in the list
    auto* b = model.add ("DevicePatchModelB.QM2", 0x01710002);
    // Its id equals that of an empty slot. The patch below has two such slots, and neither may
    // resolve to this descriptor.
    model.add ("DevicePatchModelZero.QM2", 0);

    // Never handed to a hook; it merely supplies an id that the model list does not contain, so c
    // must drop out of the result.
    Effects controller;
    auto* c = controller.add ("DevicePatchModelC.QM2", 0x01710003); // known to the pedal only

    const auto patch = patchWithIds ({b->id, 1, 0, a->id, c->id, 0});
    EXPECT_TRUE (patch.getModelEffects().empty()) << "no device description";

    PatchSeams::setDeviceDescriptionEffects ([&model] { return &model.list; });
    // The result follows the patch, not the list, so b comes before a. The shared id 0x01710001 is
    // answered by the first of its two descriptors.
    EXPECT_EQ (patch.getModelEffects(), (std::vector<QmfEffect*>{b, a}));
    EXPECT_NE (a2, a);

    // A hook that returns null must give the same empty result as no hook at all.
    PatchSeams::setDeviceDescriptionEffects ([] { return nullptr; });
    EXPECT_TRUE (patch.getModelEffects().empty());
}

//==============================================================================
TEST_F (DevicePatchCategories, Category0BRules)
{
    Effects known;
    auto* dyn = known.add ("DevicePatchCat0B.QM2", 0x0B720001);
    auto* other = known.add ("DevicePatchCatOther.QM2", 0x01720001);
    PatchSeams::setEffectList ([&known] { return &known.list; });
    setSlots (9);

    // The top byte of the id sets the category: 0x0B for slots 0 and 2, 0x01 for slot 1. The empty
    // slots come last, so leaving them out of the effects does not shift the first three indexes.
    auto patch = patchWithIds ({dyn->id, other->id, dyn->id, 0, 0, 0, 0, 0, 0});
    // In both masks bit n stands for slot n.
    patch.values[DevicePatch::category0BFirst] = 0b001;  // slot 0 active as the first instance
    patch.values[DevicePatch::category0BSecond] = 0b000; // no second instance

    // Rule A admits the category at all, and rule B adds a second instance but has no effect
    // without rule A. Slot 2 stays inactive in all of its rows because its bit is in neither mask.
    const struct
    {
        bool ruleA, ruleB;
        int slot;
        bool inactive;
    } cases[] = {
        {false, false, 0, true},                           // category 0x0B disabled: every such effect is inactive
        {false, true, 2, true},   {true, false, 0, false}, // active first instance
        {true, false, 2, true},                            // neither the first instance nor a second one allowed
        {true, true, 2, true},                             // a second instance allowed, but this is not it either
        {true, true, 1, false},                            // not category 0x0B
        {true, true, 3, false},                            // empty slot
        {false, false, 9, false},                          // beyond the pedal
    };

    for (const auto& c : cases)
    {
        setRules (c.ruleA, c.ruleB);
        EXPECT_EQ (patch.isCategory0BInactive (c.slot), c.inactive)
            << "rules " << c.ruleA << c.ruleB << ", slot " << c.slot;
    }

    // Without rule A there is no room at all. With rule A alone, a non-zero first mask fills the
    // category. With both rules it is full only when both masks are non-zero: first 1 with second
    // 4 is full, first 0 with second 4 is not.
    const struct
    {
        bool ruleA, ruleB;
        uint32_t first, second;
        bool full;
    } fullness[] = {
        {false, false, 0, 0, true}, {true, false, 0, 0, false}, {true, false, 1, 0, true},
        {true, true, 1, 0, false},  {true, true, 1, 4, true},   {true, true, 0, 4, false},
    };

    for (const auto& f : fullness)
    {
        setRules (f.ruleA, f.ruleB);
        patch.values[DevicePatch::category0BFirst] = f.first;
        patch.values[DevicePatch::category0BSecond] = f.second;
        EXPECT_EQ (patch.isCategory0BFull(), f.full) << f.ruleA << f.ruleB << " " << f.first << " " << f.second;
    }
}

TEST_F (DevicePatchCategories, Category0BInactiveFollowsBothInstanceMasks)
{
    Effects known;
    auto* dyn = known.add ("DevicePatchCat0BMasks.QM2", 0x0B730001);
    PatchSeams::setEffectList ([&known] { return &known.list; });
    setSlots (11);
    setRules (true, true);

    auto patch = patchWithIds ({dyn->id, dyn->id, dyn->id});

    // With both rules on, a slot is active if either mask holds its bit. With first 0b001, slot 1
    // is inactive while the second mask is 0 and becomes active when that mask is 0b010.
    const struct
    {
        uint32_t first, second;
        int slot;
        bool inactive;
    } cases[] = {
        {0b001, 0b000, 0, false}, {0b001, 0b000, 1, true}, {0b001, 0b010, 1, false},
        {0b000, 0b100, 2, false}, {0b000, 0b000, 2, true},
    };

    for (const auto& c : cases)
    {
        patch.values[DevicePatch::category0BFirst] = c.first;
        patch.values[DevicePatch::category0BSecond] = c.second;
        EXPECT_EQ (patch.isCategory0BInactive (c.slot), c.inactive) << c.first << " " << c.second << " slot " << c.slot;
    }

    // The slot's effect is found through the controller's unit-to-effect mapping.
    PatchSeams::setUnitToEffectIndex ([] (uint8_t) { return uint8_t (7); });
    EXPECT_FALSE (patch.isCategory0BInactive (2)) << "index beyond the effects: no effect";
}

TEST_F (DevicePatchCategories, Category1ASharedResources)
{
    Effects known;
    auto* low13 = known.add ("DevicePatch1A13.QM2", 0x1A000013);
    auto* low10 = known.add ("DevicePatch1A10.QM2", 0x1A000010);
    auto* low17 = known.add ("DevicePatch1A17.QM2", 0x1A000017);
    QmfEffect bypass;
    PatchSeams::setEffectList ([&known] { return &known.list; });
    // With a bypass descriptor installed, getEffects() has one entry for each of the three slots.
    // Without it the empty slot 1 would be left out, and low17 would move from index 2 to index 1.
    PatchSeams::setBypassEffect ([&bypass] { return &bypass; });

    const auto patch0 = patchWithIds ({low13->id, 0, low17->id});

    // A conflict needs a new id of category 0x1A whose low byte belongs to a group in use, unless
    // the effect being replaced belongs to that group too. Low byte 0x10 is in groups 1 and 3 but
    // 0x13 only in group 1, so putting 0x10 over 0x13 is fine with group 1 in use and a conflict
    // with group 3 in use.
    const struct
    {
        const char* what;
        std::array<uint32_t, 4> groups; // values 14 .. 17
        int slot;
        uint32_t newId;
        bool conflict;
    } cases[] = {
        {"same group over an effect of that group", {1, 0, 0, 0}, 0, low10->id, false},
        {"group in use, over an empty slot", {1, 0, 0, 0}, 1, low10->id, true},
        {"group 3 in use, over an effect of group 1 only", {0, 0, 1, 0}, 0, low10->id, true},
        {"no group in use", {0, 0, 0, 0}, 1, 0x1A000012, false},
        {"0x12 is in every group", {0, 0, 0, 1}, 1, 0x1A000012, true},
        {"another category with a listed low byte", {1, 1, 1, 1}, 1, 0x0B000010, false},
        {"a low byte in no group", {1, 1, 1, 1}, 1, 0x1A000019, false},
        {"group 4 over its own member", {0, 0, 0, 1}, 2, 0x1A000011, false},
    };

    for (const auto& c : cases)
    {
        // A copy for each row, so the group values of one row cannot reach the next.
        auto patch = patch0;

        for (int g = 0; g < 4; ++g)
            patch.values[static_cast<size_t> (DevicePatch::sharedResource1A + g)] = c.groups[static_cast<size_t> (g)];

        EXPECT_EQ (patch.category1AConflict (c.slot, c.newId), c.conflict) << c.what;
    }
}

//==============================================================================
TEST_F (DevicePatchHelpers, PatchNumbers)
{
    PatchLayout layout;
    layout.patchesPerBank = 100;
    layout.patchesPerRow = 10;

    uint32_t bank = 0, row = 0, column = 0;
    // With 100 patches per bank, 257 is bank 2 with 57 left over; with 10 per row, that is row 5
    // and column 7.
    ASSERT_TRUE (splitPatchNumber (layout, 257, &bank, &row, &column));
    EXPECT_EQ (bank, 2u);
    EXPECT_EQ (row, 5u);
    EXPECT_EQ (column, 7u);
    EXPECT_EQ (joinPatchNumber (layout, bank, row, column), 257u);
    // Null outputs are allowed and skipped. 99 is in bank 0, row 9.
    EXPECT_TRUE (splitPatchNumber (layout, 99, nullptr, &row, nullptr));
    EXPECT_EQ (row, 9u);

    // A zero in either size would mean dividing by zero, so the split must refuse and leave its
    // outputs alone. The sum of 126 is three times the 42 put in beforehand.
    for (auto [perBank, perRow] : {std::pair<uint16_t, uint16_t>{0, 10}, {100, 0}, {0, 0}})
    {
        layout.patchesPerBank = perBank;
        layout.patchesPerRow = perRow;
        bank = row = column = 42;
        EXPECT_FALSE (splitPatchNumber (layout, 257, &bank, &row, &column));
        EXPECT_EQ (bank + row + column, 126u) << "outs untouched";
    }

    // Numbers are assigned by position: 0, 2, 1 become 0, 1, 2. Only the two patches whose number
    // changed are marked as moved.
    std::vector<DevicePatch> patches (3);
    patches[0].number = 0;
    patches[1].number = 2;
    patches[2].number = 1;
    renumberPatches (patches);
    EXPECT_EQ (patches[0].number, 0u);
    EXPECT_EQ (patches[1].number, 1u);
    EXPECT_EQ (patches[2].number, 2u);
    EXPECT_FALSE (patches[0].moved);
    EXPECT_TRUE (patches[1].moved);
    EXPECT_TRUE (patches[2].moved);
}

TEST_F (DevicePatchHelpers, GenerationIndexAndTuner)
{
    // Mask 0 has no set bit and still answers 0, just as mask 1 does, so a caller that must tell
    // them apart has to test the mask itself.
    const std::pair<uint32_t, int> bits[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {0x7F, 6}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};

    for (auto [mask, index] : bits)
        EXPECT_EQ (highestSetBit (mask), index) << mask;

    // Position 64 is in tune, and the steps grow away from it. The values fit 0.02 per position
    // from 60 to 68, 0.1 out to 51 and 77, and 1.0 beyond that: 68 gives 4 * 0.02 = 0.08, 69 gives
    // 0.1, and 126 gives 126 - 77 = 49.
    const std::pair<uint8_t, float> tuner[] = {
        {1, -50.0f}, {50, -1.0f}, {51, -0.9f}, {59, -0.1f}, {60, -0.08f}, {63, -0.02f}, {64, 0.0f},
        {65, 0.02f}, {68, 0.08f}, {69, 0.1f},  {77, 0.9f},  {78, 1.0f},   {126, 49.0f},
    };

    for (auto [position, deviation] : tuner)
        EXPECT_NEAR (getTunerDeviation (true, position), deviation, 1e-6f) << int (position);

    // Positions outside 1 to 126 have no deviation and answer NaN. NaN is unequal even to itself,
    // so isnan is needed in place of a comparison.
    for (uint8_t position : {uint8_t (0), uint8_t (127), uint8_t (200)})
        EXPECT_TRUE (std::isnan (getTunerDeviation (true, position))) << int (position);

    // Without the flag even the centre position gives no deviation.
    EXPECT_TRUE (std::isnan (getTunerDeviation (false, 64)));
}

TEST_F (DevicePatchHelpers, CopiesShareTheRawBlock)
{
    DevicePatch a;
    a.name = "A";
    a.rawBlock = std::make_shared<juce::MemoryBlock> (8, true);
    // Copy construction and assignment both share the block, so the byte written through a below
    // is seen through c. Code that changes one patch's block changes it for every copy.
    DevicePatch b (a);
    DevicePatch c;
    c = a;

    EXPECT_EQ (b.rawBlock, a.rawBlock);
    EXPECT_EQ (c.rawBlock, a.rawBlock);
    static_cast<uint8_t*> (a.rawBlock->getData())[0] = 0x5A;
    EXPECT_EQ (static_cast<const uint8_t*> (c.rawBlock->getData())[0], 0x5A);

    const DevicePatch fresh;
    EXPECT_EQ (fresh.rawBlock, nullptr);
    EXPECT_EQ (fresh.values, (std::array<uint32_t, 26>{}));
}

//==============================================================================
TEST_F (PatchSeamDefaults, UnsetHooksAnswerNothingKnown)
{
    // These answers decide what patches do with no controller: a slot count of 0 puts every slot
    // beyond the pedal, and unit indexes pass through unchanged.
    EXPECT_TRUE (PatchSeams::isEnglish());
    EXPECT_EQ (PatchSeams::effectSlotCount(), 0);
    EXPECT_EQ (PatchSeams::unitToEffectIndex (5), 5);
    EXPECT_FALSE (PatchSeams::categoryRules().categoryRuleA);
    EXPECT_FALSE (PatchSeams::categoryRules().categoryRuleB);
    EXPECT_EQ (PatchSeams::effectList(), nullptr);
    EXPECT_EQ (PatchSeams::bypassEffect(), nullptr);
    EXPECT_EQ (PatchSeams::deviceDescriptionEffects(), nullptr);

    // Installing one hook leaves the others as they were; resetting unsets them all.
    PatchSeams::setIsEnglish ([] { return false; });
    PatchSeams::setEffectSlotCount ([] { return 11; });
    // Replacing a hook that is already set must not disturb the slot count installed in between.
    PatchSeams::setIsEnglish ([] { return false; });
    EXPECT_FALSE (PatchSeams::isEnglish());
    EXPECT_EQ (PatchSeams::effectSlotCount(), 11);
    PatchSeams::resetAll();
    EXPECT_TRUE (PatchSeams::isEnglish());
    EXPECT_EQ (PatchSeams::effectSlotCount(), 0);
}

TEST (PatchSeamsThreaded, ReadersGetWholeAnswersWhileHooksAreReplaced)
{
    // The controller installs its hooks while the MIDI input thread and the message thread
    // may already read patches.
    PatchSeams::resetAll();
    std::atomic<bool> stop{false};
    std::atomic<int> wrongAnswers{0};

    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back (
            [&]
            {
                DevicePatch patch;
                patch.effectIds.assign (11, 0);

                while (!stop.load())
                {
                    const int slots = PatchSeams::effectSlotCount();

                    // 0 is the answer until the first hook is in place, and afterwards only 9 or
                    // 11 is ever installed. Another number would mean that a reader caught a hook
                    // half replaced.
                    if (slots != 0 && slots != 9 && slots != 11)
                        ++wrongAnswers;

                    // The results are ignored; these calls only add readers that run while the
                    // hooks are being swapped.
                    patch.testSlotBit (10, 0);
                    PatchSeams::isEnglish();
                }
            });
    }

    for (int i = 0; i < 2000; ++i)
    {
        const int slots = i % 2 == 0 ? 9 : 11;
        // Captured by value, because a reader may still be calling this hook after the loop has
        // gone on to the next round.
        PatchSeams::setEffectSlotCount ([slots] { return slots; });
        PatchSeams::setIsEnglish ([i] { return i % 3 != 0; });
    }

    // The readers run until they see this flag, and they must be joined before the count is final
    // and the hooks are reset.
    stop = true;

    for (auto& t : readers)
        t.join();

    EXPECT_EQ (wrongAnswers.load(), 0);
    PatchSeams::resetAll();
}
