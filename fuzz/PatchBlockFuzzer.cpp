// Feeds arbitrary bytes to the patch block decoder and the chunk primitives, as a patch
// dump from the pedal or a dropped ".qptc" file would. Besides the sanitizers' checks, a
// decoded block must keep its promises: the raw block is cut to its length field, and
// storing the unchanged name and comment gives a block that decodes to the same texts.

#include "device/DevicePatch.h"
#include "device/PatchCodec.h"
#include "device/PatchSeams.h"
#include "device/SysExPacking.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
void check (bool condition)
{
    if (!condition)
        __builtin_trap();
}

void decode (const juce::MemoryBlock& block, bool english)
{
    PatchSeams::setIsEnglish ([english] { return english; });

    DevicePatch patch;
    if (!parsePatchBlock (block, patch))
        return;

    check (patch.rawBlock != nullptr);
    check (patch.rawBlock->getSize() == readUInt32 (static_cast<const uint8_t*> (block.getData()) + 4));
    check (patch.rawBlock->getSize() <= block.getSize());
    check (patch.effectIds.size() == patch.unitCount);
    check (patch.unitParams.size() <= patch.unitCount);
    check (patch.name.size() <= 10);

    const auto name = patch.name;
    const auto comment = patch.comment;
    const auto copy = patch;
    patch.storeNameAndComment();

    DevicePatch reread;
    check (parsePatchBlock (*copy.rawBlock, reread));

    if (english)
    {
        // The name field ends at its first zero byte either way; the text stores as it was.
        check (reread.name == name);
        check (reread.comment == comment);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);

    decode (block, true);
    decode (block, false);

    // The same bytes as the pedal's packed form of a block.
    std::vector<uint8_t> unpacked (unpackedSysEx7BitSize (static_cast<uint32_t> (size)) + 1);
    const auto n = unpackSysEx7Bit (unpacked.data(), data, static_cast<uint32_t> (size));
    check (n == unpackedSysEx7BitSize (static_cast<uint32_t> (size)));
    decode (juce::MemoryBlock (unpacked.data(), n), true);

    // The chunk primitives that the effect-module reader uses on outside files.
    uint32_t length = 0, offset = 0;
    if (const auto* chunk = findChunk (block, size > 0 ? data[0] : 0, tagTxe1, length, &offset))
        check (chunk == static_cast<const uint8_t*> (block.getData()) + offset &&
               offset + static_cast<uint64_t> (length) <= size);

    int tagOffset = 0;
    if (findLastTag (block, tagEdtb, &tagOffset) != nullptr)
        check (tagOffset >= 4 && static_cast<size_t> (tagOffset) <= size);

    extractJsonAfterTag (block, makeChunkTag ("PRME"));

    juce::MemoryBlock edited (block);
    replaceChunkText (edited, tagTxj1, "text");

    PatchSeams::resetAll();
    return 0;
}
