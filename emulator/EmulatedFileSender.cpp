/*
 * Plays the sending half of a file transfer as a state machine that moves only when the other side
 * speaks. offer stores the file and announces it; the request and each chunk's acknowledgement are
 * answered with a fixed acknowledgement, and the result message that follows fetches the next
 * chunk. Once all bytes are out, that result fetches the open message instead, and the answer to
 * it ends the transfer. Wrong input is added to the caller's error list.
 */
#include "emulator/EmulatedFileSender.h"

#include "device/SysExPacking.h"

namespace
{
using Bytes = std::vector<uint8_t>;

constexpr uint8_t handleByte = 9; // the pedal's handle of the file it sends

// Writes five bytes, lowest 7 bits first, the last one holding the top four bits: 760 becomes 78
// 05 00 00 00 in hex. All stay below 0x80, as SysEx data must.
void u32L7 (Bytes& out, uint32_t v)
{
    for (int shift = 0; shift < 28; shift += 7)
        out.push_back ((uint8_t)((v >> shift) & 0x7F));

    out.push_back ((uint8_t)(v >> 28));
}

/** Five 7-bit groups from pos, least significant first; false when the body is too short. */
bool readU32L7 (const Bytes& body, size_t pos, uint32_t& value)
{
    // value is left alone on failure, so callers start it at 0.
    if (body.size() < pos + 5)
        return false;

    value = 0;

    for (int i = 0; i < 5; ++i)
        value |= (uint32_t)(body[pos + (size_t)i] & 0x7F) << (7 * i);

    return true;
}

juce::MidiMessage sysEx (const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());
}

juce::MidiMessage acknowledgement()
{
    return sysEx ({0x52, 0x00, 0x6E, 0x60, 0x05, 0x00});
}

// Bodies start 52 00 6E 60 <code>; the program's data follows from byte 5.
constexpr size_t dataStart = 5;
} // namespace

juce::MidiMessage EmulatedFileSender::offer (const std::string& name, const juce::MemoryBlock& data, uint32_t value)
{
    fileName = name;
    content = juce::MemoryBlock (data); // (copy-assigning an empty block hands memcpy a null pointer)
    sentBytes = 0;
    chunksSent = 0;
    stage = Stage::offered;

    Bytes b{0x52, 0x00, 0x6E, 0x60, 0x20};
    u32L7 (b, value);
    u32L7 (b, (uint32_t)data.getSize());

    // Twelve bytes in any case: a shorter name is padded with zeros, a longer one is cut.
    for (size_t i = 0; i < 12; ++i)
        b.push_back (i < name.size() ? (uint8_t)(name[i] & 0x7F) : (uint8_t)0);

    return sysEx (b);
}

void EmulatedFileSender::reset()
{
    stage = Stage::idle;
    content.reset();
}

juce::MidiMessage EmulatedFileSender::chunkMessage()
{
    // A file of 1600 bytes goes out as 760, 760 and 80.
    const auto length = std::min<uint32_t> (chunkSize, (uint32_t)content.getSize() - sentBytes);
    Bytes b{0x52, 0x00, 0x6E, 0x60, 0x23};
    u32L7 (b, handleByte);
    u32L7 (b, length);

    juce::MemoryBlock packed;
    uint32_t crc = 0;
    encodeSysExPayload (static_cast<const uint8_t*> (content.getData()) + sentBytes, length, packed, crc);
    const auto* p = static_cast<const uint8_t*> (packed.getData());
    b.insert (b.end(), p, p + packed.getSize());

    // Counted on sending, not on acknowledgement, so a chunk is not sent again.
    sentBytes += length;
    lastChunkLength = length;
    ++chunksSent;
    return sysEx (b);
}

std::vector<juce::MidiMessage> EmulatedFileSender::handleDataBlock (const Bytes& body, std::vector<std::string>& errors)
{
    if (stage == Stage::idle || body.size() <= dataStart)
        return {};

    const auto kind = body[dataStart];

    if (stage == Stage::offered && kind == 0x20)
    {
        // 0x20, 0 and 4 as 14-bit values, the local size, 0.
        uint32_t size = 0;

        // The body is 20 bytes: the kind at 5, the two 14-bit values at 6 and 8, the size at 10
        // and a last number at 15. The transfer goes on even after a malformed request.
        if (body.size() != dataStart + 1 + 2 + 2 + 5 + 5 || body[dataStart + 1] != 0 || body[dataStart + 3] != 4 ||
            !readU32L7 (body, dataStart + 5, size))
            errors.push_back ("Rewrite Effects: malformed request");

        announcedLocalSizes.push_back (size);
        stage = Stage::sending;
        return {acknowledgement()};
    }

    if (stage == Stage::acknowledge && kind == 0x23)
    {
        uint32_t length = 0;

        // Length 0 is accepted as well as the full length of the last chunk.
        if (!readU32L7 (body, dataStart + 5, length))
            errors.push_back ("Rewrite Effects: malformed acknowledgement");
        else if (length != 0 && length != lastChunkLength)
            errors.push_back ("Rewrite Effects: acknowledged " + std::to_string (length) + " of " +
                              std::to_string (lastChunkLength) + " bytes");

        acknowledgedLengths.push_back (length);
        stage = Stage::sending;

        // With a limit of 2, the second chunk's acknowledgement is recorded but gets no answer.
        if (silentAfterChunks >= 0 && chunksSent >= silentAfterChunks)
            return {};

        return {acknowledgement()};
    }

    errors.push_back ("Rewrite Effects: unexpected data message");
    return {};
}

std::vector<juce::MidiMessage> EmulatedFileSender::handleResult (const Bytes& body, std::vector<std::string>& errors)
{
    if (stage == Stage::sending)
    {
        // An empty file skips the chunks and goes straight to the open message.
        if (sentBytes < content.getSize())
        {
            stage = Stage::acknowledge;
            return {chunkMessage()};
        }

        stage = Stage::asking;
        return {sysEx ({0x52, 0x00, 0x6E, 0x60, 0x21, handleByte, 0, 0, 0, 0})};
    }

    if (stage == Stage::asking)
    {
        uint32_t outcome = 0;

        if (!readU32L7 (body, dataStart, outcome))
            errors.push_back ("Rewrite Effects: malformed answer");

        outcomes.push_back (outcome);
        reset();
        return {};
    }

    // A result with nothing under way is ignored; while a request or a chunk's acknowledgement is
    // awaited it is an error.
    if (stage != Stage::idle)
        errors.push_back ("Rewrite Effects: unexpected result message");

    return {};
}
