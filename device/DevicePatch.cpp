/*
 * Answers questions about one patch record: which slots are empty, wide or flagged, which effects
 * fill them, and whether another effect may go in. The slot tests combine the record's own lists
 * and bit masks with the slot count, category rules and effect list that PatchSeams supplies at
 * each call. effectIds has one entry per slot while getEffects drops the continuation ids, so
 * effectInSlot translates a slot before it looks into that list. The free functions at the end
 * renumber a patch list and convert a generation mask and a tuner position.
 */
#include "device/DevicePatch.h"

#include "device/PatchCodec.h"
#include "device/PatchSeams.h"
#include "device/QmfEffect.h"
#include "device/QmfEffectList.h"
#include "device/ShiftJis.h"

#include <cmath>
#include <limits>

namespace
{
constexpr uint32_t category0B = 0x0B;
constexpr uint32_t category1A = 0x1A;

uint32_t categoryOf (uint32_t effectId) noexcept
{
    return effectId >> 24;
}

bool bitOf (uint32_t mask, int slot) noexcept
{
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined; such slots read as clear.
    return slot >= 0 && slot < 32 && ((mask >> slot) & 1u) != 0;
}

/** The effect now in a slot: the element of getEffects at the slot's effect index. */
const QmfEffect* effectInSlot (const DevicePatch& patch, int slot)
{
    const auto index = PatchSeams::unitToEffectIndex (static_cast<uint8_t> (slot));
    const auto effects = patch.getEffects();
    return index < effects.size() ? effects[index] : nullptr;
}

/** The four groups of category-0x1A effects that share a resource, by the low byte of the
    effect id; group g is tied to patch value 14 + g. */
constexpr uint8_t sharedResourceGroups[4][4] = {
    {0x10, 0x12, 0x13, 0x15},
    {0x11, 0x12, 0x14, 0x15},
    {0x10, 0x12, 0x16, 0x18},
    {0x11, 0x12, 0x17, 0x18},
};

bool inGroup (uint32_t effectId, int group) noexcept
{
    if (categoryOf (effectId) != category1A)
        return false;

    for (auto low : sharedResourceGroups[group])
        if ((effectId & 0xFFu) == low)
            return true;

    return false;
}
} // namespace

//==============================================================================
void DevicePatch::storeNameAndComment()
{
    // A block that ends before the effect ids is left untouched, the comment included.
    if (rawBlock == nullptr || rawBlock->getSize() < PatchBlockLayout::effectIdsOffset)
        return;

    stringToField (name, static_cast<uint8_t*> (rawBlock->getData()) + PatchBlockLayout::nameOffset,
                   static_cast<int> (PatchBlockLayout::nameLength));

    if (PatchSeams::isEnglish())
        replaceChunkText (*rawBlock, tagTxe1, comment);
    else
        replaceChunkText (*rawBlock, tagTxj1, convertShiftJis (comment, false));
}

//==============================================================================
bool DevicePatch::testSlotBit (int slot, uint32_t mask) const
{
    if (slot < 0 || slot >= PatchSeams::effectSlotCount())
        return true;

    return bitOf (mask, slot);
}

bool DevicePatch::isEmptySlot (int slot) const
{
    if (slot < 0 || slot >= PatchSeams::effectSlotCount() || static_cast<size_t> (slot) >= effectIds.size())
        return true;

    return effectIds[static_cast<size_t> (slot)] == 0;
}

bool DevicePatch::isContinuationSlot (int slot) const
{
    return slot >= 0 && static_cast<size_t> (slot) < effectIds.size() && effectIds[static_cast<size_t> (slot)] == 1;
}

int DevicePatch::getSlotSpan (int index) const
{
    if (index < 0 || static_cast<size_t> (index) >= unitParams.size())
        return 0;

    if (static_cast<size_t> (index) < effectIds.size() && effectIds[static_cast<size_t> (index)] == 1)
        return 2;

    return unitParams[static_cast<size_t> (index)].doubleWidth ? 1 : 0;
}

int DevicePatch::firstFlaggedSlot() const
{
    for (uint32_t slot = 0; slot < unitCount && slot < 32; ++slot)
        if (bitOf (values[category4Slot], static_cast<int> (slot)))
            return static_cast<int> (slot);

    return -1;
}

bool DevicePatch::isTempoParam (int slot, uint8_t parameter) const
{
    return parameter == 2 && slot >= 0 && slot < PatchSeams::effectSlotCount() && unitParams.size() >= 3 &&
           static_cast<uint32_t> (slot) < unitCount && bitOf (values[rhythmSlots], slot);
}

bool DevicePatch::isCategory0BInactive (int slot) const
{
    if (slot < 0 || slot >= PatchSeams::effectSlotCount())
        return false;

    const auto* effect = effectInSlot (*this, slot);

    if (effect == nullptr || categoryOf (effect->id) != category0B)
        return false;

    const auto rules = PatchSeams::categoryRules();

    // Without rule A every category-0x0B effect counts as inactive, and isCategory0BFull matches
    // this by reporting no room.
    if (!rules.categoryRuleA)
        return true;

    // Slot 3 is active when the first mask is 0x08, as 0x08 >> 3 is 1. The second mask counts only
    // under rule B.
    return !bitOf (values[category0BFirst], slot) && (!rules.categoryRuleB || !bitOf (values[category0BSecond], slot));
}

bool DevicePatch::isCategory0BFull() const
{
    const auto rules = PatchSeams::categoryRules();

    if (!rules.categoryRuleA)
        return true;

    if (values[category0BFirst] == 0)
        return false;

    return !rules.categoryRuleB || values[category0BSecond] != 0;
}

bool DevicePatch::category1AConflict (int slot, uint32_t newEffectId) const
{
    const auto* current = effectInSlot (*this, slot);

    for (int group = 0; group < 4; ++group)
    {
        const bool currentInGroup = current != nullptr && inGroup (current->id, group);

        // Groups the present occupant already belongs to are excused. Low byte 0x10 lies in groups
        // 0 and 2: over an effect with low byte 0x11 it clashes when value 14 or 16 is non-zero,
        // over one with 0x12, which is in all four groups, it does not.
        if (inGroup (newEffectId, group) && !currentInGroup &&
            values[static_cast<size_t> (sharedResource1A + group)] != 0)
            return true;
    }

    return false;
}

//==============================================================================
std::vector<QmfEffect*> DevicePatch::getEffects() const
{
    std::vector<QmfEffect*> effects;
    auto* list = PatchSeams::effectList();
    auto* bypass = PatchSeams::bypassEffect();

    for (auto id : effectIds)
    {
        if (id == 1)
            continue;

        // An empty slot is always the built-in descriptor, never a listed module whose id
        // is still unset (0 until its file is read).
        auto* effect = id == 0 ? bypass : (list != nullptr ? list->findById (id, 0) : nullptr);

        if (effect != nullptr)
            effects.push_back (effect);
    }

    return effects;
}

std::vector<QmfEffect*> DevicePatch::getModelEffects() const
{
    std::vector<QmfEffect*> effects;
    auto* list = PatchSeams::deviceDescriptionEffects();

    if (list == nullptr)
        return effects;

    for (auto id : effectIds)
    {
        if (id == 0 || id == 1)
            continue;

        if (auto* effect = list->getById (id))
            effects.push_back (effect);
    }

    return effects;
}

//==============================================================================
void renumberPatches (std::vector<DevicePatch>& patches)
{
    for (size_t i = 0; i < patches.size(); ++i)
    {
        // The comparison needs the old number, so it comes before the assignment. A second call on
        // an unchanged list clears the flags that the first one set.
        patches[i].moved = patches[i].number != i;
        patches[i].number = static_cast<uint32_t> (i);
    }
}

int highestSetBit (uint32_t mask) noexcept
{
    int index = 0;

    // Counts the shifts until nothing is left: 0x14 passes 0x0A, 0x05, 0x02 and 0x01, which makes
    // 4.
    while ((mask >>= 1) != 0)
        ++index;

    return index;
}

float getTunerDeviation (bool colourTuner, uint8_t position) noexcept
{
    const int p = position;

    // NaN compares unequal even to itself, so a caller has to test for it with std::isnan.
    if (!colourTuner || p == 0 || p >= 127)
        return std::numeric_limits<float>::quiet_NaN();

    // Whole steps below pitch: 1 gives -50 and 50 gives -1.
    if (p <= 50)
        return static_cast<float> (p - 51);

    // Steps of 0.1: 51 gives -0.9 and 59 gives -0.1.
    if (p <= 59)
        return static_cast<float> (p - 50) * 0.1f - 1.0f;

    // Handled apart so that the in-tune result is exactly zero and does not depend on float
    // rounding.
    if (p == 64)
        return 0.0f;

    // Steps of 0.02 on both sides of pitch: 60 gives -0.08, 65 gives 0.02 and 68 gives 0.08.
    if (p <= 68)
        return static_cast<float> (p - 59) * 0.02f - 0.1f;

    // Steps of 0.1 again: 69 gives 0.1 and 77 gives 0.9.
    if (p <= 77)
        return static_cast<float> (p - 69) * 0.1f + 0.1f;

    // Whole steps above pitch: 78 gives 1 and 126 gives 49.
    return static_cast<float> (p - 77);
}
