/*
 * Builds, checks and edits a patch held as one binary block: a header, a list of effect ids, and
 * tagged chunks with per-slot records and patch-wide values. Offsets are not cached: layout()
 * walks the chunks afresh and refuses inconsistent blocks, so an edit must leave lengths and
 * counts right for the next call. Changing an effect writes both the id list and the records.
 * Inserting, removing and moving also carry along the per-slot bit masks kept among the values,
 * either by permuting slots or by resizing the block.
 */
#include "emulator/EmulatedPatch.h"

#include "device/DevicePatch.h"
#include "device/PatchCodec.h"
#include "device/SharedConstants.h"

#include <algorithm>

namespace
{
constexpr uint32_t headerSize = PatchBlockLayout::effectIdsOffset;

uint32_t u32At (const juce::MemoryBlock& b, size_t offset) noexcept
{
    // Reading past the end gives 0, so callers can test the fields of a short block without
    // overrunning it.
    return offset + 4 <= b.getSize() ? readUInt32 (static_cast<const uint8_t*> (b.getData()) + offset) : 0;
}

void appendU32 (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeInt ((int)v); // little-endian
}

void appendChunk (juce::MemoryOutputStream& out, uint32_t tag, const void* data, uint32_t length)
{
    appendU32 (out, tag);
    appendU32 (out, length);
    out.write (data, length);
}

void appendText (juce::MemoryOutputStream& out, uint32_t tag, const std::string& text)
{
    // At least one zero ends the text and the length is a multiple of 4: 5 characters take 8
    // bytes, 8 take 12.
    std::vector<char> padded (((text.size() + 4) / 4) * 4, 0);
    std::copy (text.begin(), text.end(), padded.begin());
    appendChunk (out, tag, padded.data(), (uint32_t)padded.size());
}

/** Widths of the patch values of a block with this many values. */
const int* valueWidths (int values) noexcept
{
    return values == 26 ? prm2FieldWidths.data() : pprmFieldWidths.data();
}

uint32_t cut (uint32_t value, int width) noexcept
{
    // Keeps the low bits: 300 at width 8 gives 44. A shift by 32 would be undefined, hence the
    // first case.
    return width >= 32 ? value : (value & ((1u << width) - 1));
}

/** Indexes of the per-slot masks among the patch values. */
std::vector<int> slotMaskIndexes (int values)
{
    // These values hold one bit per slot and must follow the slots when they move; the 26-value
    // form has five more, at 14 to 18.
    std::vector<int> masks{0, 1, 2, 3, 4, 5, 6};

    if (values == 26)
        for (int i = 14; i <= 18; ++i)
            masks.push_back (i);

    return masks;
}

struct FactoryUnit
{
    const EmulatedEffect* effect = nullptr;
    bool on = false;
};
} // namespace

//==============================================================================
EmulatedPatch::EmulatedPatch (juce::MemoryBlock b) : block (std::move (b))
{
    // Drops the bytes after the patch when the length field is plausible, and otherwise keeps them
    // all for check() to judge. resizeUnits relies on this, as it stores the block's size as the
    // new length.
    auto length = u32At (block, PatchBlockLayout::lengthOffset);

    if (length >= headerSize && length < block.getSize())
        block.setSize (length);
}

// Derives the content from number by arithmetic, so the same profile and number give the same
// patch. Numbers ending in 9 give one without effects.
EmulatedPatch EmulatedPatch::makeFactory (const PedalProfile& profile, uint32_t number)
{
    const auto slots = (uint32_t)profile.effectSlots;
    std::vector<FactoryUnit> units (slots);
    std::vector<uint32_t> ids (slots, 0);
    auto& effects = profile.effects;

    if (number % 10 != 9 && !effects.empty())
    {
        // One to four effects, with a lower limit on small pedals: with 6 slots, number 7 wants 1
        // + 7 % 4 = 4.
        auto wanted = 1 + number % std::min<uint32_t> (4, std::max<uint32_t> (1, slots - 1));
        uint32_t slot = 0;

        for (uint32_t j = 0; j < wanted && slot < slots; ++j)
        {
            // With number 7 and 20 effects the picks are 1, 6, 11 and 16. A pick already placed is
            // skipped without a replacement, so fewer than wanted may end up in the patch.
            auto& e = effects[(number * 3 + j * 5) % effects.size()];

            if (std::any_of (ids.begin(), ids.end(), [&] (uint32_t id) { return id == e.id; }))
                continue;

            if (e.doubleWidth && slot + 1 >= slots)
                break;

            units[slot] = {&e, (number + slot) % 3 != 0};
            ids[slot] = e.id;

            if (e.doubleWidth)
            {
                // Id 1 marks the second half of a double-width effect throughout this code; its
                // unit still points at the effect.
                ids[slot + 1] = 1;
                units[slot + 1] = {&e, (number + slot + 1) % 3 != 0};
                ++slot;
            }

            ++slot;
        }
    }

    juce::MemoryOutputStream out;
    // The fields must be written in the order of the PatchBlockLayout offsets, because layout()
    // and check() read them back by offset.
    appendU32 (out, tagPtcf);
    appendU32 (out, 0); // length, patched below
    appendU32 (out, profile.patchGenerationMask);
    appendU32 (out, slots);
    out.writeInt64 ((juce::int64)profile.patchCapabilityMask);
    out.writeShort (0);

    char name[PatchBlockLayout::nameLength];
    stringToField (number % 10 == 9 ? std::string ("Empty") : "Patch " + std::to_string (number), name,
                   (int)PatchBlockLayout::nameLength);
    out.write (name, sizeof (name));

    for (auto id : ids)
        appendU32 (out, id);

    auto comment = "Emulated patch " + std::to_string (number);
    appendText (out, tagTxe1, comment);
    appendText (out, tagTxj1, comment);

    std::vector<uint8_t> edtb (PatchBlockLayout::edtbRecordSize * slots, 0);

    for (uint32_t s = 0; s < slots; ++s)
    {
        Record r{};

        if (auto* e = units[s].effect)
        {
            r[0] = units[s].on ? 1 : 0;
            r[1] = ids[s];

            // The remainder keeps a value within 0 to its maximum: number 7, slot 0, parameter 1
            // gives 60 for a maximum of 100. A second half keeps zero parameters.
            for (int p = 0; p < e->paramCount() && ids[s] != 1; ++p)
                r[(size_t)p + 2] = cut ((number * 7 + s * 3 + (uint32_t)p * 11) % (e->paramMax[(size_t)p] + 1),
                                        edtbFieldWidths[(size_t)p + 2]);
        }

        packBitFields (edtb.data() + s * PatchBlockLayout::edtbRecordSize, r.data(), (int)r.size(),
                       edtbFieldWidths.data());
    }

    appendChunk (out, tagEdtb, edtb.data(), (uint32_t)edtb.size());

    // A highest generation bit of 0 selects the short form of 12 values, a higher one the form of
    // 26.
    const int values = highestSetBit (profile.patchGenerationMask) == 0 ? 12 : 26;
    std::array<uint32_t, 26> v{};
    v[DevicePatch::patchLevel] = 100;

    for (int i = 0; i < 5 && DevicePatch::windowFirstSlot + i < values; ++i)
        v[(size_t)DevicePatch::windowFirstSlot + (size_t)i] = (uint32_t)i;

    bool first0B = true;

    for (uint32_t s = 0; s < slots; ++s)
    {
        if (units[s].effect == nullptr || ids[s] == 1)
            continue;

        switch (units[s].effect->category())
        {
            case 0x1F:
                v[DevicePatch::looperSlots] |= 1u << s;
                break;
            case 0x1E:
                v[DevicePatch::rhythmSlots] |= 1u << s;
                break;
            case 0x0B:
                // The first slot of this category goes to one mask; later ones share the other.
                v[first0B ? DevicePatch::category0BFirst : DevicePatch::category0BSecond] |= 1u << s;
                first0B = false;
                break;
            case 0x04:
                if (values == 26)
                    v[DevicePatch::category4Slot] |= 1u << s;
                break;
            default:
                break;
        }
    }

    std::vector<uint8_t> packed (values == 26 ? PatchBlockLayout::prm2DataSize : PatchBlockLayout::pprmDataSize, 0);
    packBitFields (packed.data(), v.data(), values, valueWidths (values));
    appendChunk (out, values == 26 ? tagPrm2 : tagPprm, packed.data(), (uint32_t)packed.size());

    auto result = out.getMemoryBlock();
    // The size is known only now. Left at 0, the length would make layout() refuse the block.
    writeUInt32 ((uint32_t)result.getSize(), static_cast<uint8_t*> (result.getData()) + PatchBlockLayout::lengthOffset);
    return EmulatedPatch (std::move (result));
}

EmulatedPatch EmulatedPatch::makeEmpty (const PedalProfile& profile)
{
    return makeFactory (profile, 9);
}

//==============================================================================
EmulatedPatch::Layout EmulatedPatch::layout() const noexcept
{
    // valid stays false until the end, so callers must test it before using the other fields,
    // which may already be filled on an early return.
    Layout l;
    auto size = block.getSize();

    if (size < headerSize || u32At (block, 0) != tagPtcf)
        return l;

    auto length = u32At (block, PatchBlockLayout::lengthOffset);
    l.units = u32At (block, PatchBlockLayout::unitCountOffset);

    if (length > size || l.units > 64 || length < headerSize + 4 * l.units)
        return l;

    uint32_t pos = headerSize + 4 * l.units;

    while (pos + 8 <= length)
    {
        auto tag = u32At (block, pos);
        auto chunkLength = u32At (block, pos + 4);

        // Compared by subtraction, since pos + 8 + chunkLength could wrap for a huge length; the
        // loop condition keeps the difference from going below 0.
        if (chunkLength > length - pos - 8)
            return l; // runs past the block

        // The first chunk of a kind wins, and whichever value form comes first fixes the value
        // count. Unknown tags and value chunks that are too short are stepped over.
        if (tag == tagEdtb && l.edtbOffset == 0)
        {
            l.edtbOffset = pos + 8;
            l.edtbLength = chunkLength;
        }
        else if (tag == tagPrm2 && l.values == 0 && chunkLength >= PatchBlockLayout::prm2DataSize)
        {
            l.valuesOffset = pos + 8;
            l.values = 26;
        }
        else if (tag == tagPprm && l.values == 0 && chunkLength >= PatchBlockLayout::pprmDataSize)
        {
            l.valuesOffset = pos + 8;
            l.values = 12;
        }

        pos += 8 + chunkLength;
    }

    // Each unit needs its record. A block without a record chunk is still valid here, but check()
    // and the slot edits refuse it.
    if (l.edtbOffset != 0 && l.edtbLength < PatchBlockLayout::edtbRecordSize * l.units)
        return l;

    l.valid = true;
    return l;
}

// Tests from the header inwards and returns the first failure as text, or an empty string when the
// block is accepted. The unit count is compared before layout() runs so that too many units get
// their own message.
std::string EmulatedPatch::check (const PedalProfile& profile) const
{
    auto size = block.getSize();

    if (size < headerSize || u32At (block, 0) != tagPtcf)
        return "the block does not start with a \"PTCF\" header";

    auto length = u32At (block, PatchBlockLayout::lengthOffset);
    auto units = u32At (block, PatchBlockLayout::unitCountOffset);

    if (length > size)
        return "the length field " + std::to_string (length) + " exceeds the " + std::to_string (size) + " bytes sent";

    if (units > (uint32_t)profile.effectSlots)
        return "unit count " + std::to_string (units) + " exceeds the pedal's " + std::to_string (profile.effectSlots) +
               " slots";

    auto l = layout();

    if (!l.valid)
        return "the id list or a chunk runs past the block's length";

    if (l.edtbOffset == 0)
        return "the block has no \"EDTB\" chunk";

    if ((u32At (block, PatchBlockLayout::generationMaskOffset) & profile.patchSupport.generationMask) == 0)
        return "the block's generation mask shares no bit with the pedal's";

    uint64_t capability = 0;
    std::memcpy (&capability, static_cast<const uint8_t*> (block.getData()) + PatchBlockLayout::capabilityMaskOffset,
                 8);

    if ((juce::ByteOrder::swapIfBigEndian (capability) & profile.patchSupport.targetMask) == 0)
        return "the block's capability mask shares no bit with the pedal's target mask";

    return {};
}

EmulatedPatch EmulatedPatch::withProcessingMarks (const PedalProfile& profile) const
{
    auto marked = *this;
    const auto units = (int)unitCount();

    if (valueCount() == 0)
        return marked;

    float load = 0.0f;
    uint32_t overflow = 0, missing = 0;

    // Adds up the loads in slot order, switched-off effects included, and marks each slot whose
    // running sum is past the capacity: loads 60, 50 and 10 at capacity 100 mark slots 1 and 2.
    // The bound of 32 is the width of a mask.
    for (int s = 0; s < units && s < 32; ++s)
    {
        const auto id = effectId (s);

        if (id == 0 || id == 1)
            continue;

        if (const auto* e = profile.findEffect (id))
        {
            load += e->load;

            if (load > (float)profile.dspCapacity)
                overflow |= 1u << s;
        }
        else
        {
            missing |= 1u << s;
        }
    }

    // Added to the marks already there; none are cleared.
    if (overflow != 0)
        marked.setValue (DevicePatch::overflowFirstKind, value (DevicePatch::overflowFirstKind) | overflow);

    if (missing != 0)
        marked.setValue (DevicePatch::missingEffect, value (DevicePatch::missingEffect) | missing);

    return marked;
}

juce::MemoryBlock EmulatedPatch::toWireBlock (uint32_t size) const
{
    // Zero-filled, so a shorter patch is padded and the constructor can trim it again by its
    // length field; a longer one is cut.
    juce::MemoryBlock wire (size, true);
    wire.copyFrom (block.getData(), 0, std::min<size_t> (size, block.getSize()));
    return wire;
}

//==============================================================================
uint32_t EmulatedPatch::unitCount() const noexcept
{
    auto l = layout();
    return l.valid ? l.units : 0;
}

uint32_t EmulatedPatch::effectId (int slot) const noexcept
{
    auto l = layout();
    // 0 means an empty slot, but also a slot out of range or a block that layout() refuses.
    return l.valid && slot >= 0 && (uint32_t)slot < l.units ? u32At (block, headerSize + 4 * (uint32_t)slot) : 0;
}

std::string EmulatedPatch::name() const
{
    if (block.getSize() < headerSize)
        return {};

    return bytesToString (static_cast<const uint8_t*> (block.getData()) + PatchBlockLayout::nameOffset,
                          (int)PatchBlockLayout::nameLength);
}

EmulatedPatch::Record EmulatedPatch::record (int slot) const noexcept
{
    Record r{};
    auto l = layout();

    if (l.valid && l.edtbOffset != 0 && slot >= 0 && (uint32_t)slot < l.units)
        unpackBitFields (static_cast<const uint8_t*> (block.getData()) + l.edtbOffset +
                             (uint32_t)slot * PatchBlockLayout::edtbRecordSize,
                         r.data(), (int)r.size(), edtbFieldWidths.data());

    return r;
}

int EmulatedPatch::valueCount() const noexcept
{
    auto l = layout();
    return l.valid ? l.values : 0;
}

uint32_t EmulatedPatch::value (int index) const noexcept
{
    auto l = layout();

    if (!l.valid || index < 0 || index >= l.values)
        return 0;

    std::array<uint32_t, 26> v{};
    unpackBitFields (static_cast<const uint8_t*> (block.getData()) + l.valuesOffset, v.data(), l.values,
                     valueWidths (l.values));
    return v[(size_t)index];
}

//==============================================================================
bool EmulatedPatch::writeRecord (const Layout& l, int slot, const Record& r)
{
    if (!l.valid || l.edtbOffset == 0 || slot < 0 || (uint32_t)slot >= l.units)
        return false;

    auto* at =
        static_cast<uint8_t*> (block.getData()) + l.edtbOffset + (uint32_t)slot * PatchBlockLayout::edtbRecordSize;
    Record cutRecord;

    // Leaves each value within its field's width before packing, so an oversized one loses its
    // high bits.
    for (size_t i = 0; i < r.size(); ++i)
        cutRecord[i] = cut (r[i], edtbFieldWidths[i]);

    // The record's 189 bits are rewritten whole; its last three bits are not the codec's and stay.
    auto keep = (uint8_t)(at[PatchBlockLayout::edtbRecordSize - 1] & 0xE0);
    std::fill (at, at + PatchBlockLayout::edtbRecordSize, (uint8_t)0);
    packBitFields (at, cutRecord.data(), (int)cutRecord.size(), edtbFieldWidths.data());
    at[PatchBlockLayout::edtbRecordSize - 1] |= keep;
    return true;
}

void EmulatedPatch::writeEffectId (int slot, uint32_t id)
{
    writeUInt32 (id, static_cast<uint8_t*> (block.getData()) + headerSize + 4 * (uint32_t)slot);
}

bool EmulatedPatch::setOn (int slot, bool on)
{
    // For a slot out of range this is all zeros, and writeRecord then refuses the slot.
    auto r = record (slot);
    r[0] = on ? 1 : 0;
    return writeRecord (layout(), slot, r);
}

bool EmulatedPatch::setParam (int slot, int p, uint32_t value)
{
    if (p < 0 || p >= 19)
        return false;

    auto r = record (slot);
    // Fields 0 and 1 are the on flag and the id, so parameters 0 to 18 lie at 2 to 20.
    r[(size_t)p + 2] = value;
    return writeRecord (layout(), slot, r);
}

// Puts an effect in a slot, switched on and with its parameters at 0, or empties the slot for
// null. The id list and the records are written in pairs so that they agree, and no sizes change,
// so one layout serves all the writes.
bool EmulatedPatch::setEffect (int slot, const EmulatedEffect* effect)
{
    auto l = layout();

    if (!l.valid || l.edtbOffset == 0 || slot < 0 || (uint32_t)slot >= l.units)
        return false;

    const auto units = (int)l.units;
    const bool wasWide = slot + 1 < units && effectId (slot + 1) == 1;
    const bool wide = effect != nullptr && effect->doubleWidth;

    if (effectId (slot) == 1)
        return false; // the second half of a double-width effect is not a slot of its own

    // A wide effect needs an empty right neighbour, unless the old effect was wide too and its
    // second half is reused.
    if (wide && !wasWide && (slot + 1 >= units || effectId (slot + 1) != 0))
        return false;

    Record r{};

    if (effect != nullptr)
    {
        r[0] = 1;
        r[1] = effect->id;
    }

    writeRecord (l, slot, r);
    writeEffectId (slot, effect != nullptr ? effect->id : 0);

    if (wide)
    {
        Record second{};
        second[0] = 1;
        second[1] = 1;
        writeRecord (l, slot + 1, second);
        writeEffectId (slot + 1, 1);
    }
    else if (wasWide)
    {
        // A narrow effect or none replaces a wide one. Without this a lone id 1 would stay behind,
        // which setEffect and removeUnit refuse to touch.
        writeRecord (l, slot + 1, Record{});
        writeEffectId (slot + 1, 0);
    }

    return true;
}

bool EmulatedPatch::setNameChar (int pos, uint8_t c)
{
    if (block.getSize() < headerSize || pos < 0 || pos >= (int)PatchBlockLayout::nameLength)
        return false;

    static_cast<uint8_t*> (block.getData())[PatchBlockLayout::nameOffset + (uint32_t)pos] = c;
    return true;
}

bool EmulatedPatch::setValue (int index, uint32_t newValue)
{
    auto l = layout();

    if (!l.valid || index < 0 || index >= l.values)
        return false;

    auto* at = static_cast<uint8_t*> (block.getData()) + l.valuesOffset;
    auto* widths = valueWidths (l.values);
    std::array<uint32_t, 26> v{};
    unpackBitFields (at, v.data(), l.values, widths);
    // The other values are unpacked and packed again unchanged, as neighbouring fields can share a
    // byte.
    v[(size_t)index] = cut (newValue, widths[index]);

    const auto bytes = l.values == 26 ? PatchBlockLayout::prm2DataSize : PatchBlockLayout::pprmDataSize;
    // "PPRM" holds 86 bits in 11 bytes: the top two bits of its last byte are not values and stay.
    auto keep = l.values == 12 ? (uint8_t)(at[bytes - 1] & 0xC0) : (uint8_t)0;
    std::fill (at, at + bytes, (uint8_t)0);
    packBitFields (at, v.data(), l.values, widths);
    at[bytes - 1] |= keep;
    return true;
}

// order[s] names the old slot that moves to s; a negative entry leaves s empty. Entries must be
// below the unit count, which is not checked here. An old slot that is not named disappears
// together with its mask bits.
bool EmulatedPatch::permuteSlots (const std::vector<int>& order)
{
    auto l = layout();

    if (!l.valid || l.edtbOffset == 0 || order.size() != l.units)
        return false;

    std::vector<uint32_t> ids;
    std::vector<Record> records;

    for (int s = 0; s < (int)l.units; ++s)
    {
        // Ids and records are copied out first, because the writes below overwrite slots that
        // later ones still need.
        ids.push_back (effectId (s));
        records.push_back (record (s));
    }

    std::vector<uint32_t> masks;
    auto maskIndexes = slotMaskIndexes (l.values);

    if (l.values > 0)
        for (auto i : maskIndexes)
            masks.push_back (value (i));

    for (int s = 0; s < (int)l.units; ++s)
    {
        auto from = order[(size_t)s];
        writeEffectId (s, from < 0 ? 0 : ids[(size_t)from]);
        writeRecord (l, s, from < 0 ? Record{} : records[(size_t)from]);
    }

    if (l.values > 0)
        for (size_t m = 0; m < maskIndexes.size(); ++m)
        {
            uint32_t moved = 0;

            // With the order 1, 0, 2 a mask of 1 (slot 0) becomes 2 (slot 1).
            for (int s = 0; s < (int)l.units; ++s)
                if (order[(size_t)s] >= 0 && ((masks[m] >> order[(size_t)s]) & 1) != 0)
                    moved |= 1u << s;

            setValue (maskIndexes[m], moved);
        }

    return true;
}

// Moves the effects from slot on one place to the right. Below the limit the unit count grows; at
// the limit the last slot must be empty and falls off, so with 4 units and slot 1 the order is 0,
// -1, 1, 2.
bool EmulatedPatch::insertEmptyUnit (int slot, int maxUnits)
{
    const auto units = (int)unitCount();

    // Below the pedal's slots the patch grows by the new unit.
    if (units < maxUnits)
    {
        // slot may equal units, which appends. Id 1 is refused because the new unit would split a
        // double-width effect.
        if (slot < 0 || slot > units || effectId (slot) == 1)
            return false;

        return resizeUnits (slot, 1);
    }

    if (slot < 0 || slot >= units || effectId (units - 1) != 0 || effectId (slot) == 1)
        return false;

    std::vector<int> order;

    for (int s = 0; s < units; ++s)
        order.push_back (s < slot ? s : (s == slot ? -1 : s - 1));

    return permuteSlots (order);
}

bool EmulatedPatch::removeUnit (int slot)
{
    const auto units = (int)unitCount();

    if (slot < 0 || slot >= units || effectId (slot) == 1)
        return false;

    // A double-width effect goes together with its second half, so no lone id 1 remains.
    const int span = (slot + 1 < units && effectId (slot + 1) == 1) ? 2 : 1;
    return resizeUnits (slot, -span);
}

// A positive delta inserts that many zero units before slot, a negative one removes that many from
// slot on. The masks are read first, then the bytes moved, then the lengths and the count
// rewritten. Only then are the masks stored, because setValue calls layout(), which must find a
// consistent block.
bool EmulatedPatch::resizeUnits (int slot, int delta)
{
    auto l = layout();

    if (!l.valid || l.edtbOffset == 0 || delta == 0 || slot < 0 || slot > (int)l.units ||
        (delta < 0 && slot - delta > (int)l.units))
        return false;

    const auto maskIndexes = slotMaskIndexes (l.values);
    std::vector<uint32_t> masks;

    if (l.values > 0)
        for (auto i : maskIndexes)
        {
            // Bits below the slot stay; the bits above it move with their units.
            const auto m = value (i);
            // In binary, inserting one unit at slot 2 turns 1101 into 11001, and removing one at
            // slot 1 turns 1101 into 111. The tests against 32 avoid undefined shifts.
            const uint32_t below = slot >= 32 ? 0xFFFFFFFFu : ((1u << slot) - 1);
            const uint32_t above = delta > 0 ? (slot >= 32 ? 0 : (m & ~below) << delta)
                                             : (slot - delta >= 32 ? 0 : m >> (slot - delta) << slot);
            masks.push_back ((m & below) | above);
        }

    const auto recordSize = (uint32_t)PatchBlockLayout::edtbRecordSize;
    const auto count = (uint32_t)std::abs (delta);
    const auto recordsAt = l.edtbOffset + (uint32_t)slot * recordSize;
    const auto idsAt = headerSize + 4 * (uint32_t)slot;

    // The records lie after the id list: edit them first so that the id offsets still hold.
    if (delta > 0)
    {
        const std::vector<uint8_t> records (count * recordSize, 0), ids (4 * count, 0);
        block.insert (records.data(), records.size(), recordsAt);
        block.insert (ids.data(), ids.size(), idsAt);
    }
    else
    {
        block.removeSection (recordsAt, count * recordSize);
        block.removeSection (idsAt, 4 * count);
    }

    // Taken after the edits, which may have moved the buffer.
    auto* b = static_cast<uint8_t*> (block.getData());
    // The length sits 4 bytes before the chunk's data and moves with the id list: one new unit
    // puts it 4 further on. The records lie behind it and do not shift it.
    const auto edtbLengthAt = l.edtbOffset - 4 + (delta > 0 ? 4 * count : 0) - (delta < 0 ? 4 * count : 0);
    const auto recordBytes = count * recordSize;
    writeUInt32 (delta > 0 ? l.edtbLength + recordBytes : l.edtbLength - recordBytes, b + edtbLengthAt);
    writeUInt32 ((uint32_t)block.getSize(), b + PatchBlockLayout::lengthOffset);
    writeUInt32 ((uint32_t)((int)l.units + delta), b + PatchBlockLayout::unitCountOffset);

    // setValue finds the values at their new place by itself; l.valuesOffset is out of date by
    // now.
    for (size_t m = 0; m < masks.size(); ++m)
        setValue (maskIndexes[m], masks[m]);

    return true;
}

// to is counted among the slots left once the effect is taken out: with 4 units, moving 0 to 2
// gives the order 1, 2, 0, 3.
bool EmulatedPatch::moveUnit (int from, int to)
{
    const auto units = (int)unitCount();

    if (from < 0 || from >= units || to < 0 || to >= units || effectId (from) == 1)
        return false;

    const int span = (from + 1 < units && effectId (from + 1) == 1) ? 2 : 1;

    // The slots in order without the moving effect, then the effect put back at `to`.
    std::vector<int> rest;

    for (int s = 0; s < units; ++s)
        if (s < from || s >= from + span)
            rest.push_back (s);

    // A double-width effect leaves two slots fewer, so an existing slot can still be too high a
    // target: with 4 units and a wide effect at 0, 3 is refused.
    if (to > (int)rest.size())
        return false;

    // A double-width effect may not be put between the halves of another one.
    if (to < (int)rest.size() && to > 0 && effectId (rest[(size_t)to]) == 1)
        return false;

    std::vector<int> order (rest.begin(), rest.begin() + to);

    for (int k = 0; k < span; ++k)
        order.push_back (from + k);

    order.insert (order.end(), rest.begin() + to, rest.end());
    return permuteSlots (order);
}
