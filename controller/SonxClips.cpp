// Clips: runs of effects cut out of the editing patch into ".qpcd" files, the tests whether a
// clip suits the pedal and fits the editing patch, the placement rules by effect category,
// clip insertion, and the pool's test for effects missing on the pedal.
#include "controller/CommandCodes.h"
#include "controller/PatchClip.h"
#include "controller/Sonx.h"
#include "controller/SysExPayloadBuilders.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/PatchCodec.h"
#include "device/SharedConstants.h"
#include "device/Timing.h"
#include "online/ServerConnection.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace CommandCodes;

namespace
{
// With all bits set its top byte is 0xFF, which none of the category rules match, so the tests
// below compare against the whole id.
constexpr uint32_t placeholderId = 0xFFFFFFFF;
constexpr uint8_t removeUnitParam = 8;

// The category is the top byte of an id: 0x1A000010 gives 0x1A, while the ids 0 and 1 both give
// category 0.
uint32_t categoryOf (uint32_t id)
{
    return id >> 24;
}

uint8_t* bytesOf (juce::MemoryBlock& block)
{
    return static_cast<uint8_t*> (block.getData());
}
} // namespace

//==============================================================================
juce::File Sonx::writeClipFile (const juce::File& file, const PatchClip& clip)
{
    // Written beside the file and renamed over it only when whole, so a write that the disk
    // refuses leaves the clip that was there (the clipboard's rename rewrites its own file).
    const auto data = clip.toFileData();
    const bool written = replaceFileWith (file, [&data] (juce::FileOutputStream& out)
                                          { return out.write (data.getData(), data.getSize()); });

    if (!written)
        debugLog ("Could not write the clip file %s", file.getFullPathName().toRawUTF8());

    return file;
}

// A missing, unloadable or empty file returns false without a report, while an oversized or
// undecodable one is reported. The size is tested before loading, so an oversized file is never
// pulled into memory.
bool Sonx::readClipFile (const juce::File& file, PatchClip& clip)
{
    if (!file.existsAsFile())
        return false;

    const auto what = file.getFileName().toStdString();

    if (file.getSize() > PatchClip::maxFileSize)
    {
        report ("ERROR reading the clip " + what + ": the file is too large");
        return false;
    }

    juce::MemoryBlock data;

    if (!file.loadFileAsData (data) || data.getSize() == 0)
        return false;

    std::string error;

    if (!clip.fromFileData (data.getData(), data.getSize(), error))
    {
        report ("ERROR reading the clip " + what + ": " + error);
        return false;
    }

    // Without a device description the read still succeeds, but no effects are resolved here, and
    // isClipUnsupported then has no entry for these ids to judge.
    if (auto* description = getDeviceDescription())
    {
        for (auto id : clip.effectIds)
        {
            // Id 1 keeps its place in effectIds but gets no entry in effects; insertClip likewise
            // gives it no mask bit.
            if (id == 1)
                continue;

            // The description is asked first, so its own entry wins over the two substitutes. An
            // id that matches nothing is dropped, so effects can be shorter than effectIds and the
            // two must not be indexed in parallel.
            if (auto* effect = description->effects.findById (id, 0))
                clip.effects.push_back (effect);
            else if (id == placeholderId)
                clip.effects.push_back (&invalidEffect);
            else if (id == 0)
                clip.effects.push_back (&bypassEffect);
        }
    }

    return true;
}

// Copies the effects from first up to but not including end. Both are effect indices and are
// turned into unit indices, because records and ids are stored per unit. An empty File means there
// was no patch block to cut from.
juce::File Sonx::exportClip (const juce::File& destination, const std::string& name, uint8_t first, uint8_t end)
{
    auto* patch = getEditingPatch();

    if (patch == nullptr || patch->rawBlock == nullptr)
        return {};

    const auto firstUnit = effectToUnitIndex (first, false);
    const auto endUnit = effectToUnitIndex (end, false);

    PatchClip clip;
    clip.generationMask = patch->generationMask;
    clip.capabilityMask = patch->capabilityMask;
    clip.name = name;

    const auto& block = *patch->rawBlock;
    uint32_t length = 0, dataOffset = 0;
    const auto* edtb = findChunk (block, 0, tagEdtb, length, &dataOffset);

    if (edtb != nullptr && patch->unitCount != 0)
    {
        // The record size is derived from the chunk: 96 bytes for 4 units would give 24-byte
        // records, with unit 2 starting at byte 48. The unitCount test above keeps this from
        // dividing by zero.
        const uint32_t recordSize = length / patch->unitCount;

        for (uint32_t u = firstUnit; u < endUnit && u < patch->unitCount; ++u)
            clip.slotData.emplace_back (edtb + u * recordSize, recordSize);
    }

    // The ids come from the patch's own id list, position by position, so that an effect the
    // controller does not know keeps its id and its place beside its settings.
    for (uint32_t u = firstUnit; u < endUnit && u < patch->effectIds.size(); ++u)
        clip.effectIds.push_back (patch->effectIds[u]);

    return writeClipFile (destination, clip);
}

//==============================================================================
namespace
{
bool passesDeviceTest (const QmfEffect& effect, const SupportInfo& device)
{
    return Sonx::isEffectCompatible (Sonx::supportInfoOf (effect), device);
}
} // namespace

// The clip must share at least one bit with the pedal in both masks, and then each resolved effect
// must pass the device test. A clip whose mask is 0 is therefore unsupported on any pedal.
bool Sonx::isClipUnsupported (const PatchClip& clip)
{
    // The support replies rewrite these while views ask.
    SupportInfo patchSupport, qmfSupport;
    {
        // Both structures are copied under one lock, so the tests compare against a matching pair
        // and the lock is not held while the effects are walked.
        const std::lock_guard<std::mutex> guard (settingsLock);
        patchSupport = settings.patchSupport;
        qmfSupport = settings.qmfSupport;
    }

    if ((clip.generationMask & patchSupport.generationMask) == 0 ||
        (clip.capabilityMask & patchSupport.targetMask) == 0)
        return true;

    // Effects with id 0 are skipped, so empty units never make a clip unsupported, but a single
    // placeholder does.
    for (const auto* effect : clip.effects)
        if (effect != nullptr && effect->id != 0 &&
            (effect->id == placeholderId || !passesDeviceTest (*effect, qmfSupport)))
            return true;

    return false;
}

// Strict by design of the loops: each effect must be placeable in each unit of the patch, and one
// refusal rejects the clip. Each effect is tested alone against the patch as it stands.
bool Sonx::isClipCompatible (const PatchClip& clip)
{
    if (isClipUnsupported (clip))
        return false;

    // Reply handlers rewrite the editing patch while views ask: the rules read one copy.
    const auto patch = getEditingPatchCopy();

    if (!patch.has_value())
        return false;

    for (const auto* effect : clip.effects)
    {
        if (effect == nullptr)
            continue;

        // The bound of 256 keeps the cast to uint8_t from wrapping back to slot 0.
        for (uint32_t s = 0; s < patch->unitCount && s < 256; ++s)
            if (!canPlaceEffectIn (*patch, effect->id, static_cast<uint8_t> (s)))
                return false;
    }

    return true;
}

bool Sonx::canPlaceEffect (uint32_t effectId, uint8_t slot)
{
    // Reply handlers rewrite the editing patch while views ask: the rule reads a copy.
    const auto patch = getEditingPatchCopy();
    return patch.has_value() && canPlaceEffectIn (*patch, effectId, slot);
}

// Answers whether the effect may take the given slot, replacing what is there. The slot masks in
// values decide for the limited categories; insertClip keeps the same masks up to date when units
// are added.
bool Sonx::canPlaceEffectIn (const DevicePatch& patchCopy, uint32_t effectId, uint8_t slot)
{
    if (effectId == placeholderId)
        return false;

    const auto* patch = &patchCopy;
    const bool embedded = getDeviceWord() == DeviceInfo::embeddedKind;

    // A slot past the end of the id list is accepted only while connected and while the list is
    // shorter than the pedal's limit: with 8 ids on a pedal that is not embedded it passes, with 9
    // it is refused.
    if (slot >= patch->effectIds.size())
    {
        const size_t slots = embedded ? 11 : 9;

        if (getState() != DeviceState::Connected || patch->effectIds.size() >= slots)
            return false;
    }

    const auto cat = categoryOf (effectId);
    // A slot past the end counts as category 0, the same as an empty one.
    const auto current = slot < patch->effectIds.size() ? categoryOf (patch->effectIds[slot]) : 0u;
    const auto& v = patch->values;
    bool ruleA = false, ruleB = false;
    {
        const std::lock_guard<std::mutex> guard (settingsLock); // a global setting's reply changes them
        ruleA = settings.categoryRuleA;
        ruleB = settings.categoryRuleB;
    }

    // Tested ahead of the same-category shortcut, so swapping one 0x1A effect for another still
    // goes through the conflict test.
    if (cat == 0x1A)
        return !patch->category1AConflict (slot, effectId);

    // A swap within a category does not raise its count, so it is allowed. For 0x0B the slot must
    // also be one that the active rules cover: the one marked in v[3], or with ruleB one marked in
    // v[4].
    if (cat == current)
    {
        if (cat != 0x0B)
            return true;

        return ruleA && (patch->testSlotBit (slot, v[3]) || (ruleB && patch->testSlotBit (slot, v[4])));
    }

    switch (cat)
    {
        // ruleA opens the first place and ruleB a second. With v[3] taken and v[4] zero, ruleA
        // alone refuses and both rules together allow.
        case 0x0B:
            return ruleA && (v[3] == 0 || (ruleB && v[4] == 0));
        case 0x1F:
            return v[5] == 0;
        case 0x1E:
            return v[6] == 0;
        default:
            break;
    }

    // On the embedded kind a patch takes one category 4 effect. Replacing that effect in its own
    // slot has already passed as a same-category swap.
    if (cat == 4 && embedded)
        return std::none_of (patch->effectIds.begin(), patch->effectIds.end(),
                             [] (uint32_t id) { return id > 1 && categoryOf (id) == 4; });

    return true;
}

// Adds up each effect's share of the capacity in percent: loads of 30 and 15 on a capacity of 150
// give 20 + 10 = 30. The sum is not clamped, so it can exceed 100.
float Sonx::getClipDspUsage (const PatchClip& clip)
{
    const float capacity = getProductInfoCopy().dspCapacity;

    // A pedal that has not reported its capacity has no load to measure against.
    if (capacity <= 0.0f)
        return 0.0f;

    float usage = 0.0f;

    for (const auto* effect : clip.effects)
        if (effect != nullptr)
            usage += effect->processorLoad / capacity * 100.0f;

    return usage;
}

// flaggedEffectIds doubles as a cache: once filled it answers at once, while an empty list is
// worked out again on each call. Changing the effects therefore requires clearing the list to get
// a fresh answer.
bool Sonx::checkPatchEffects (DevicePatch& patch)
{
    if (!patch.flaggedEffectIds.empty())
        return true;

    for (const auto* effect : patch.getModelEffects())
        if (effect != nullptr && effect->status != 0)
            patch.flaggedEffectIds.push_back (effect->id);

    return !patch.flaggedEffectIds.empty();
}

//==============================================================================
bool Sonx::insertClip (const PatchClip& clip, uint8_t position)
{
    auto* patch = getEditingPatch();

    if (patch == nullptr || clip.slotData.empty())
        return false;

    if (patch->rawBlock == nullptr)
    {
        report ("ERROR inserting the clip " + clip.name + ": the editing patch has no block");
        return false;
    }

    // The clip must be whole before anything is sent: one record per id, all of the size of
    // the patch's own records.
    const size_t recordSize = clip.slotData.front().getSize();
    const bool even = std::all_of (clip.slotData.begin(), clip.slotData.end(),
                                   [recordSize] (const juce::MemoryBlock& b) { return b.getSize() == recordSize; });

    if (!even || recordSize != PatchBlockLayout::edtbRecordSize || clip.slotData.size() != clip.effectIds.size())
    {
        report ("ERROR inserting the clip " + clip.name + ": its slot data does not match its effects");
        return false;
    }

    const auto blockCount = clip.slotData.size();
    const auto idCount = clip.effectIds.size();
    const auto effectCount = patch->unitParams.size();
    // The cast wraps 255 to 0, so that position inserts ahead of the first effect. Otherwise the
    // widths up to and including position are summed: a double and a single effect with position 1
    // give unit 3.
    const auto counted = std::min<size_t> (static_cast<uint8_t> (position + 1), effectCount);
    uint8_t insertUnit = 0;

    for (size_t i = 0; i < counted; ++i)
        insertUnit = static_cast<uint8_t> (insertUnit + (patch->unitParams[i].doubleWidth ? 2 : 1));

    // Signed, because room to spare makes it negative. The revision field serves as the unit limit
    // here: 8 units plus 3 ids against 9 leaves 2 to remove.
    const int excess =
        static_cast<int> (patch->unitCount + idCount) - static_cast<int> (settings.patchSupport.revision);

    if (excess > 0)
    {
        std::vector<uint32_t> empty;

        for (uint32_t u = 0; u < patch->effectIds.size(); ++u)
            if (patch->effectIds[u] == 0)
                empty.push_back (u);

        // Refused before any command is sent, so a clip that cannot fit leaves the pedal's patch
        // untouched.
        if (static_cast<int> (empty.size()) < excess)
            return false;

        const bool embedded = deviceInfo.deviceWord == DeviceInfo::embeddedKind;

        for (int i = 0; i < excess; ++i)
        {
            // Removal runs from the highest index down, so the indices still waiting stay valid:
            // with units 2, 5 and 7 empty and an excess of 2, unit 7 goes first and then 5.
            const uint32_t removed = empty[empty.size() - 1 - static_cast<size_t> (i)];

            CommandRequest request;
            request.id = paramVariant (paramChangeCode);
            fillParameterBytes (request, static_cast<uint8_t> (embedded ? 100 : 10), removeUnitParam, removed);

            // The listeners must not see the patches that the pedal reports in between.
            struct Muted
            {
                // Held by reference, so leaving the scope raises the same flag again, even when
                // the command throws.
                std::atomic<bool>& flag;
                explicit Muted (std::atomic<bool>& f) : flag (f) { flag.exchange (false); }
                ~Muted() { flag = true; }
            };

            {
                // The pedal's answer is taken on threads of their own: they end before the
                // listeners hear again.
                const Muted muted (enabled);
                executeCommand (request);
                waitForReplyFollowUps (Timing::get().defaultCommandTimeoutMs);
            }

            // A unit removed ahead of the insertion point pulls it down by one: from unit 6,
            // removing 7 leaves it at 6 and removing 5 moves it to 5.
            if (removed < insertUnit)
                --insertUnit;
        }

        // Fetched again because the pedal's replies can change the editing patch during the
        // removals.
        patch = getEditingPatch();

        if (patch == nullptr || patch->rawBlock == nullptr)
            return false;
    }

    bool inserted = false;
    // Lowered while the patch is being edited, and afterwards set back to its earlier value rather
    // than simply to true.
    const auto consistent = editingPatchConsistent.exchange (false);
    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex);

        // A fresh block: the unedited copy shares the old one and must keep it.
        juce::MemoryBlock block (*patch->rawBlock);
        uint32_t length = 0, dataOffset = 0;

        // An insertUnit equal to unitCount is valid and appends at the end. The length test keeps
        // the insertion inside the chunk.
        if (findChunk (block, 0, tagEdtb, length, &dataOffset) != nullptr && insertUnit <= patch->unitCount &&
            static_cast<size_t> (insertUnit) * recordSize <= length)
        {
            juce::MemoryBlock records;

            for (const auto& b : clip.slotData)
                records.append (b.getData(), b.getSize());

            const auto added = static_cast<uint32_t> (blockCount * recordSize);
            // The records go in first, while dataOffset still fits the block. The chunk's length
            // sits in the 4 bytes before its data and grows by the records alone; the block's
            // length also grows by 4 bytes per id.
            block.insert (records.getData(), records.getSize(), dataOffset + insertUnit * recordSize);
            writeUInt32 (readUInt32 (bytesOf (block) + dataOffset - 4) + added, bytesOf (block) + dataOffset - 4);
            writeUInt32 (readUInt32 (bytesOf (block) + PatchBlockLayout::lengthOffset) + added +
                             static_cast<uint32_t> (4 * idCount),
                         bytesOf (block) + PatchBlockLayout::lengthOffset);
            bytesOf (block)[PatchBlockLayout::unitCountOffset] =
                static_cast<uint8_t> (bytesOf (block)[PatchBlockLayout::unitCountOffset] + idCount);

            std::vector<uint8_t> ids (4 * idCount);

            for (size_t j = 0; j < idCount; ++j)
                writeUInt32 (clip.effectIds[j], ids.data() + 4 * j);

            // Ids take 4 bytes each, so inserting at unit 2 starts 8 bytes into the id list.
            block.insert (ids.data(), ids.size(), PatchBlockLayout::effectIdsOffset + 4 * insertUnit);

            // The per-unit masks make room, then the new ids take their bits.
            auto values = patch->values;
            const bool secondGeneration = highestSetBit (patch->generationMask) != 0;
            // Shifting a 32-bit value by 32 or more is undefined in C++, so this case gets a full
            // mask, and the lambda below guards its own shift likewise.
            const uint32_t below = insertUnit >= 32 ? 0xFFFFFFFFu : ((1u << insertUnit) - 1);
            auto shift = [&] (size_t i)
            {
                const uint32_t high = values[i] & ~below;
                // Bits below the insertion point stay and the others move up by the number of new
                // units. With insertUnit 2 and 3 ids, 0b0110 becomes 0b100010.
                values[i] = (values[i] & below) | (idCount >= 32 ? 0 : (high << idCount));
            };

            for (size_t i = 0; i <= 6; ++i)
                shift (i);

            if (secondGeneration)
                for (size_t i = 14; i <= 18; ++i)
                    shift (i);

            for (size_t j = 0; j < idCount; ++j)
            {
                const auto id = clip.effectIds[j];
                const auto at = insertUnit + j;

                // The masks have 32 bits, so a unit beyond them cannot be marked.
                if (id == 1 || at >= 32)
                    continue;

                const uint32_t bit = 1u << at;
                const auto cat = categoryOf (id);

                if (cat == 0x1F)
                    values[5] |= bit;
                else if (cat == 0x1E)
                    values[6] |= bit;
                else if (cat == 0x0B)
                {
                    // The first 0x0B effect takes values[3] and further ones collect in values[4],
                    // the pair that canPlaceEffectIn reads.
                    if (values[3] == 0)
                        values[3] = bit;
                    else
                        values[4] |= bit;
                }

                if (!secondGeneration)
                    continue;

                // Assigned rather than or-ed, so only the last category 4 effect inserted stays
                // marked.
                if (cat == 4)
                    values[18] = bit;

                if (cat == 0x1A)
                {
                    // One id can belong to several lists: 0x1A000012 sets its bit in all four
                    // masks, 0x1A000010 only in 14 and 16.
                    auto any = [id] (std::initializer_list<uint32_t> list)
                    { return std::find (list.begin(), list.end(), id) != list.end(); };

                    if (any ({0x1A000010, 0x1A000012, 0x1A000013, 0x1A000015}))
                        values[14] |= bit;
                    if (any ({0x1A000011, 0x1A000012, 0x1A000014, 0x1A000015}))
                        values[15] |= bit;
                    if (any ({0x1A000010, 0x1A000012, 0x1A000016, 0x1A000018}))
                        values[16] |= bit;
                    if (any ({0x1A000011, 0x1A000012, 0x1A000017, 0x1A000018}))
                        values[17] |= bit;
                }
            }

            const auto tag = secondGeneration ? tagPrm2 : tagPprm;
            const int count = secondGeneration ? (int)prm2FieldWidths.size() : (int)pprmFieldWidths.size();
            const int* widths = secondGeneration ? prm2FieldWidths.data() : pprmFieldWidths.data();
            uint32_t valuesLength = 0, valuesOffset = 0;

            // Searched for afresh, because the insertions above have moved the chunks.
            if (findChunk (block, 0, tag, valuesLength, &valuesOffset) != nullptr)
            {
                int bits = 0;

                for (int i = 0; i < count; ++i)
                    bits += widths[i];

                // The bit count is rounded up to whole bytes, so 13 bits take 2. The 3 extra bytes
                // are slack in the buffer and are not copied into the block.
                std::vector<uint8_t> packed (static_cast<size_t> ((bits + 7) / 8 + 3), 0);
                packBitFields (packed.data(), values.data(), count, widths);
                std::memcpy (bytesOf (block) + valuesOffset, packed.data(),
                             std::min<size_t> (valuesLength, static_cast<size_t> ((bits + 7) / 8)));
            }

            // The patch takes on the new ids, records and masks by decoding the edited block; the
            // values changed above were only a copy.
            inserted = parsePatchBlock (block, *patch);

            if (!inserted)
                report ("ERROR inserting the clip " + clip.name + ": the edited patch does not decode");
        }
        else
        {
            report ("ERROR inserting the clip " + clip.name + ": the editing patch has no unit records");
        }
    }
    editingPatchConsistent = consistent;

    if (!inserted)
        return false;

    // Called after the lock is released and the consistency flag is back, and only when the edited
    // block decoded.
    SelectEditingPatch (patch, true);
    return true;
}
