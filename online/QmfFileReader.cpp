/*
 * Decodes an effect-module file held in memory into a QmfEffect, throwing when its sizes or id do
 * not add up. parse first proves that the fixed header is present, then reads the parameter JSON
 * and the header fields, and uses the picture length to find where the tagged chunks begin. Fields
 * are written as they are decoded, so an effect whose parse threw may be partly filled.
 */
#include "online/QmfFileReader.h"

#include "device/PatchCodec.h"
#include "device/QmfEffect.h"
#include "device/ShiftJis.h"
#include "online/ServerListParser.h"

#include <cstring>
#include <stdexcept>

namespace
{
constexpr uint32_t tagQmff = makeChunkTag ("QMFF");
constexpr uint32_t tagInfo = makeChunkTag ("INFO");
constexpr uint32_t tagPrme = makeChunkTag ("PRME");
constexpr uint32_t tagPrmj = makeChunkTag ("PRMJ");
// Position of the load within the "INFO" data; its four bytes end at 20, the smallest length parse
// accepts.
constexpr uint32_t infoLoadOffset = 16;

/** The bytes up to the first zero byte, at most max. */
std::string fixedText (const uint8_t* p, size_t max)
{
    size_t n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return std::string ((const char*)p, n);
}

/** The first position >= start where the tag's four bytes stand, or -1. */
int64_t findTag (const juce::MemoryBlock& data, size_t start, uint32_t tag) noexcept
{
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    const auto size = data.getSize();
    // Adding to p instead of subtracting from size keeps data shorter than four bytes from
    // wrapping around; the loop then does not run.
    for (size_t p = start; p + 4 <= size; ++p)
        if (readUInt32 (bytes + p) == tag)
            return (int64_t)p;
    return -1;
}

/** The chunk's data (and its length) when the tag is present from start on; throws the
    invalid-file error when the tag is there but no occurrence of it holds a whole chunk. */
const uint8_t* chunkOrRefuse (const juce::MemoryBlock& data, size_t start, uint32_t tag, uint32_t& length,
                              const std::string& invalid)
{
    // Separates an absent chunk, which is allowed and gives null, from one that is present but
    // broken, which throws. findChunk's null alone would not tell the two apart.
    if (findTag (data, start, tag) < 0)
        return nullptr;
    if (auto* chunk = findChunk (data, (int)start, tag, length))
        return chunk;
    throw std::runtime_error (invalid);
}

void readParameters (const juce::MemoryBlock& data, uint32_t tag, QmfEffect& e)
{
    const auto text = extractJsonAfterTag (data, tag);
    if (text.isEmpty())
        return;
    const auto json = ServerListParser::parseJson (text);
    // Null when the JSON has no "Parameters" array; the effect then simply gets no parameters.
    auto* list = json.getProperty ("Parameters", {}).getArray();
    if (list == nullptr)
        return;
    for (const auto& item : *list)
    {
        // An entry that is not an object still adds a blank parameter, so later entries keep their
        // position in the list. Fields of the wrong type likewise fall back to empty or false.
        QmfEffectParameter p;
        if (item.isObject())
        {
            const auto name = item.getProperty ("name", {});
            const auto explanation = item.getProperty ("explanation", {});
            p.name = name.isString() ? name.toString().toStdString() : std::string();
            p.explanation = explanation.isString() ? explanation.toString().toStdString() : std::string();
            const auto blackback = item.getProperty ("blackback", {});
            const auto pedal = item.getProperty ("pedal", {});
            p.blackback = blackback.isBool() && (bool)blackback;
            p.pedal = pedal.isBool() && (bool)pedal;
        }
        e.parameters.push_back (std::move (p));
    }
}
} // namespace

void QmfFileReader::parse (const juce::MemoryBlock& data, QmfEffect& e, bool english)
{
    const auto invalid = "Invalid QMF file: " + e.filePath + " (" + e.fileName + ")";
    const auto size = data.getSize();
    const auto* bytes = static_cast<const uint8_t*> (data.getData());

    // The tag belongs at offset 0; the header is read at its fixed offsets in any case.
    if (size < (size_t)headerSize || findTag (data, 0, tagQmff) < 0)
        throw std::runtime_error (invalid);

    // Appends to the list, so parsing twice into the same effect would repeat its parameters.
    readParameters (data, english ? tagPrme : tagPrmj, e);

    e.generationMask = readUInt32 (bytes + 0x0C);
    e.targetMask = readUInt64 (bytes + 0x10);
    std::memcpy (e.minVersions.data(), bytes + 0x18, e.minVersions.size());
    e.minRevision = bytes[0x58];
    e.id = readUInt32 (bytes + 0x60);

    // An expected id of 0 means none was announced, and any id is accepted.
    if (e.expectedId != 0 && e.expectedId != e.id)
        throw std::runtime_error ("Invalid QMF effect ID of " + e.fileName);

    if (e.name.empty())
        e.name = fixedText (bytes + 0x64, 11);
    // Both names are 11-byte fields that need no terminator: 0x64 + 11 is 0x6F, and 0x6F + 11 is
    // 0x7A, where the colour starts.
    e.typeName = fixedText (bytes + 0x6F, 11);
    e.colour.red = bytes[0x7A];
    e.colour.green = bytes[0x7B];
    e.colour.blue = bytes[0x7C];

    const uint64_t pictureSize = readUInt32 (bytes + 0x84);
    // The subtraction cannot wrap because size was checked against headerSize above. A 236-byte
    // file leaves 100 bytes after the header, so a picture length of 101 is refused.
    if (pictureSize > size - (size_t)headerSize)
        throw std::runtime_error (invalid);
    e.pictureData = std::make_shared<const std::vector<uint8_t>> (bytes + headerSize, bytes + headerSize + pictureSize);
    e.pictureSize = pictureSize;

    // Searching from behind the picture keeps picture bytes that happen to spell a tag from being
    // taken for a chunk.
    const size_t chunksStart = (size_t)headerSize + (size_t)pictureSize;
    uint32_t length = 0;
    // The text ends at its first zero byte or at the chunk's length, whichever comes first.
    if (auto* text = chunkOrRefuse (data, chunksStart, english ? tagTxe1 : tagTxj1, length, invalid))
        e.description = convertShiftJis (fixedText (text, length), true);

    if (auto* info = chunkOrRefuse (data, chunksStart, tagInfo, length, invalid))
    {
        if (length < infoLoadOffset + 4)
            throw std::runtime_error (invalid);
        e.infoFlags = readUInt32 (info);
        const auto loadBits = readUInt32 (info + infoLoadOffset);
        float load;
        // Copies the bit pattern into the float, since converting the integer would change the
        // value: 0x3F800000 becomes 1.0.
        std::memcpy (&load, &loadBits, sizeof (load));
        e.processorLoad = load;
    }
}
