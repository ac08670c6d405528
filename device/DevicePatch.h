#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QmfEffect;

/** One effect of a patch: one record of the block's "EDTB" chunk (a double-width effect
    is one unit for two slots). */
struct PatchUnit
{
    bool on = false;              // switched on; always false for an empty unit and for category 0x1E
    bool secondOn = false;        // on flag of the second slot of a double-width effect (not in the block)
    bool doubleWidth = false;     // the effect takes this slot and the next (whose id is 1)
    uint32_t effectId = 0;        // 0 = empty; top byte = category
    std::vector<uint32_t> params; // the record's 19 parameter values, in order
};

/** The program's record of one patch of the pedal: the fields of its "PTCF" block
    (device/PatchCodec.h) and the block itself.

    Copies share rawBlock: a write into it (storeNameAndComment) is seen by every copy;
    decoding a new block into a record replaces only that record's pointer.

    No lock of its own: the owner decides which thread uses a record (the controller guards
    its editing patch). The slot tests read the connected pedal's facts through
    device/PatchSeams.h and take no lock themselves.
*/
class DevicePatch
{
public:
    /** The number of patch values ("PRM2" fills all, "PPRM" the first 12). */
    static constexpr int valueCount = 26;

    /** The meanings of patch values that the program reads. 0 to 6 and 14 to 18 are per-slot
        masks (bit s = slot s); 8 to 12 are the window of slots that the pedal's own controls
        show; 13, 19 and 25 are carried without meaning. */
    enum ValueIndex
    {
        overflowFirstKind = 0,  // slots that cannot be processed: "PROCESS OVERFLOW CHANGE EFFECT"
        overflowSecondKind = 1, // same display
        missingEffect = 2,      // "MISSING EFFECT\nNOT FOUND"
        category0BFirst = 3,    // active first instance of a category-0x0B effect
        category0BSecond = 4,   // active second instance
        looperSlots = 5,        // category 0x1F
        rhythmSlots = 6,        // category 0x1E; its parameter 2 is the tempo
        patchLevel = 7,
        windowFirstSlot = 8,   // 8 .. 12: first slot of the knob window, plus 1 .. 4
        sharedResource1A = 14, // 14 .. 17: the four shared resources of category-0x1A effects
        category4Slot = 18,    // the slot of the category-4 effect
        patchChangeFirst = 20, // 20 .. 24: the settings of the patch-change types 57 .. 61
    };

    DevicePatch() = default;

    //==============================================================================
    /** Writes name and comment into the raw block: the name's first 10 bytes (raw, zero
        padded) into the name field; the comment into the "TXE1" chunk when the interface is
        English, else converted to Shift-JIS into the "TXJ1" chunk (the other language's
        chunk does not change). Every copy sharing the block sees the change. Nothing
        without a raw block; the comment is not stored when the block lacks that chunk. */
    void storeNameAndComment();

    //==============================================================================
    // Slot tests. The slot count is the connected pedal's (PatchSeams::effectSlotCount):
    // 11 or 9, and 0 while no pedal is connected.

    /** True when slot is at or beyond the slot count; else bit slot of mask. */
    bool testSlotBit (int slot, uint32_t mask) const;

    /** True when slot is at or beyond the slot count, beyond the id list, or its id is 0. */
    bool isEmptySlot (int slot) const;

    /** True when slot lies in the id list and its id is 1 (second half of a wide effect). */
    bool isContinuationSlot (int slot) const;

    /** 0 when index is not below the number of units; 2 when the id at index is 1; else the
        double-width flag (0 or 1) of unit index. The one index serves both lists. */
    int getSlotSpan (int index) const;

    /** The lowest slot below unitCount whose bit is set in value 18; -1 when none. */
    int firstFlaggedSlot() const;

    /** True only for parameter 2 of a rhythm slot (value 6) below the slot count and below
        unitCount, in a patch of at least three units. */
    bool isTempoParam (int slot, uint8_t parameter) const;

    /** Whether the category-0x0B effect in slot is inactive under the category rules
        (shown as "PROCESS OVERFLOW CHANGE EFFECT", left out of the processor load). False
        beyond the slot count and for effects of other categories. */
    bool isCategory0BInactive (int slot) const;

    /** Whether no further category-0x0B effect may be placed under the category rules. */
    bool isCategory0BFull() const;

    /** Whether putting newEffectId into slot clashes with a shared resource of category
        0x1A in use by another effect (values 14 to 17). */
    bool category1AConflict (int slot, uint32_t newEffectId) const;

    //==============================================================================
    /** One descriptor per effect in slot order, from the controller's effect list (any
        version); continuation ids are skipped, an empty slot gives the built-in "Bypass"
        descriptor, an unknown id is left out. Empty while the controller answers nothing.
        Takes the effect pool's lock; may add a pool hit to the controller's list. */
    std::vector<QmfEffect*> getEffects() const;

    /** Per effect id in slot order, the first descriptor with that id in the device
        description's effect list; empty slots, continuations and ids the list lacks are
        left out. Empty without a device description. */
    std::vector<QmfEffect*> getModelEffects() const;

    //==============================================================================
    uint32_t number = 0;                    // the patch's slot in the pedal's patch list
    bool moved = false;                     // the number changed (renumberPatches); the patch must be written
    uint32_t unitCount = 0;                 // slots described by the block
    std::string name;                       // at most 10 bytes in the block, raw
    std::string comment;                    // UTF-8
    std::vector<uint32_t> flaggedEffectIds; // filled by the controller, never by the decoder
    uint8_t unsupported = 0;                // 1: the pedal cannot hold it (set by the usage recount)
    std::vector<uint32_t> effectIds;        // per slot: 0 empty, 1 continuation, else an id
    std::vector<PatchUnit> unitParams;      // per effect
    std::array<uint32_t, valueCount> values{};
    uint64_t capabilityMask = 0;
    uint32_t generationMask = 0;
    uint8_t unitCountByte = 0;
    std::shared_ptr<juce::MemoryBlock> rawBlock; // the "PTCF" block, cut to its length field
};

/** For each position i of the list: moved = (number != i), then number = i. */
void renumberPatches (std::vector<DevicePatch>& patches);

/** The index 31 .. 1 of the highest set bit; 0 for 0 and 1. Turns a generation mask into
    a generation index. */
int highestSetBit (uint32_t mask) noexcept;

/** The colour tuner's deviation from pitch for the position byte of a tuner reading (64 is
    in tune): -50 .. 49 in coarse and fine steps. NaN while the colour tuner is off and at
    positions 0 and 127. */
float getTunerDeviation (bool colourTuner, uint8_t position) noexcept;
