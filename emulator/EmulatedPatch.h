#pragma once

#include "emulator/PedalFixture.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>

/** One "PTCF" patch block of the emulated pedal's memory, edited in place the way the pedal
    applies parameter messages to its edit buffer.

    The block is kept as the bytes the pedal stores (the host's own bytes after a write), so
    chunks the emulator does not know survive every edit. Edits touch the id list, the name
    field, the "EDTB" records and the "PRM2"/"PPRM" values only.

    Removing a unit shortens the block by that unit, and inserting one lengthens it while the
    patch holds fewer units than the pedal's slots; no other edit changes the block's size.

    A value type without a lock: the emulated pedal owns its blocks on its own thread.
*/
class EmulatedPatch
{
public:
    /** The 21 bit fields of one "EDTB" record: on flag, effect id, 19 parameter values. */
    using Record = std::array<uint32_t, 21>;

    /** The deterministic factory patch of this number for the profile: a name, comments in
        both languages, a few of the installed effects with parameter values, the knob window
        and the per-slot masks their categories call for. Every tenth patch (numbers ending in
        9) is empty. */
    static EmulatedPatch makeFactory (const PedalProfile& profile, uint32_t number);

    /** An initialised patch (what "Patch Delete" leaves): no effects, the name "Empty". */
    static EmulatedPatch makeEmpty (const PedalProfile& profile);

    EmulatedPatch() = default;
    explicit EmulatedPatch (juce::MemoryBlock block);

    /** Why the block is not one this pedal can store, or an empty text: the header, the id
        list and every chunk must lie inside the block and its length field, the unit count
        may not exceed the pedal's slots, the "EDTB" chunk must hold one record per unit, and
        the generation and capability masks must share a bit with the pedal's. */
    std::string check (const PedalProfile& profile) const;

    /** The block, cut to its length field. */
    const juce::MemoryBlock& getBlock() const noexcept { return block; }

    /** A copy whose slot masks also mark what the pedal cannot run: from the first unit on,
        each effect whose load takes the running sum above the pedal's capacity is marked as a
        process overflow (patch value 0), and each effect the pedal does not hold as missing
        (patch value 2). Bits already set stay. */
    EmulatedPatch withProcessingMarks (const PedalProfile& profile) const;

    /** The block zero-extended (or cut) to size bytes, as the pedal sends it. */
    juce::MemoryBlock toWireBlock (uint32_t size) const;

    bool operator== (const EmulatedPatch& other) const { return block == other.block; }
    bool operator!= (const EmulatedPatch& other) const { return !(block == other.block); }

    //==============================================================================
    // Readers; each answers 0 or empty when the block does not hold the field.

    uint32_t unitCount() const noexcept;
    uint32_t effectId (int slot) const noexcept;
    std::string name() const;
    Record record (int slot) const noexcept;

    /** The number of patch values the block carries: 26 ("PRM2"), 12 ("PPRM") or 0. */
    int valueCount() const noexcept;
    uint32_t value (int index) const noexcept;

    //==============================================================================
    // Edits; each returns false and leaves the block as it was when it cannot apply.

    /** Sets the on flag of the record at slot (a continuation record included). */
    bool setOn (int slot, bool on);

    /** Sets parameter p (0-based) of the record at slot. */
    bool setParam (int slot, int p, uint32_t value);

    /** Puts another effect into slot with its parameters at their defaults, switched on
        (id 0 empties the slot). A double-width effect also takes the next slot, which must be
        empty; the continuation of a double-width effect that leaves is emptied. */
    bool setEffect (int slot, const EmulatedEffect* effect);

    /** Replaces the name character at pos (0 to 9). */
    bool setNameChar (int pos, uint8_t c);

    /** Sets patch value index, cut to its width. */
    bool setValue (int index, uint32_t value);

    /** Inserts an empty unit at slot. A patch of fewer than maxUnits units grows by it (slot may
        then be the unit count: the end); a fuller one drops its last unit, which must be empty. */
    bool insertEmptyUnit (int slot, int maxUnits = 0);

    /** Removes the unit at slot (both units of a double-width effect): the patch holds one unit
        (two) fewer, and the units after it move down with their records and slot bits. */
    bool removeUnit (int slot);

    /** Moves the effect at slot from so that it starts at slot to. */
    bool moveUnit (int from, int to);

private:
    struct Layout
    {
        bool valid = false;
        uint32_t units = 0;
        uint32_t edtbOffset = 0, edtbLength = 0;
        uint32_t valuesOffset = 0;
        int values = 0; // 26, 12 or 0
    };

    Layout layout() const noexcept;
    bool writeRecord (const Layout& l, int slot, const Record& r);
    void writeEffectId (int slot, uint32_t id);
    bool permuteSlots (const std::vector<int>& order);

    /** Inserts delta empty units at slot (delta > 0) or removes -delta units from slot on. */
    bool resizeUnits (int slot, int delta);

    juce::MemoryBlock block;
};
