/*
 * Recognises MIDI messages by a byte template with open positions, reads values from the captured
 * bytes and builds outgoing messages from the same template. Matching and building share one
 * buffer, body: a successful match writes the incoming bytes into it, the readers take them from
 * there through the caller's cursor, and a build cuts it back to the template's length and may
 * refill the open positions. A captured reply must therefore be read before the same object builds
 * a message.
 */
#include "device/SysExMessage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

SysExMessage::SysExMessage (const std::vector<uint8_t>& bytes, bool isVariableLength, bool isSysExTemplate)
    : body (bytes), templateSize (bytes.size()), variableLength (isVariableLength), isSysEx (isSysExTemplate)
{
    // Scanning upwards keeps the positions ascending, which the comparisons rely on when they step
    // through this list once alongside the bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == 0xFF)
            wildcards.push_back ((uint32_t)i);
}

SysExMessage::~SysExMessage() = default;

bool SysExMessage::operator== (const SysExMessage& other) const
{
    if (templateSize != other.templateSize || wildcards != other.wildcards)
        return false;

    auto nextWildcard = wildcards.begin();

    for (size_t i = 0; i < templateSize; ++i)
    {
        if (nextWildcard != wildcards.end() && *nextWildcard == i)
        {
            ++nextWildcard;
            continue;
        }

        if (body[i] != other.body[i])
            return false;
    }

    return true;
}

//==============================================================================
bool SysExMessage::matches (const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const auto rawSize = (size_t)std::max (0, message.getRawDataSize());

    if (raw == nullptr || rawSize == 0)
        return false;

    if (raw[0] == 0xF0)
    {
        // Leaves out the first and last byte: F0 10 20 F7 has size 4 and gives count 2, starting
        // at raw + 1.
        const size_t count = rawSize >= 2 ? rawSize - 2 : 0;

        if (variableLength ? templateSize > count : templateSize != count)
            return false;

        return matchAndCapture (raw + 1, count);
    }

    if (isSysEx || templateSize > rawSize)
        return false;

    return matchAndCapture (raw, rawSize);
}

bool SysExMessage::matchAndCapture (const uint8_t* data, size_t count)
{
    if (count < templateSize || (data == nullptr && templateSize > 0))
        return false;

    auto nextWildcard = wildcards.begin();

    for (size_t i = 0; i < templateSize; ++i)
    {
        if (nextWildcard != wildcards.end() && *nextWildcard == i)
        {
            ++nextWildcard;
            continue;
        }

        if (body[i] != data[i])
            return false;
    }

    // Captures only after every fixed byte agreed, so a failed match leaves an earlier capture
    // intact.
    for (auto position : wildcards)
        body[position] = data[position];

    if (variableLength)
    {
        // Also drops a longer tail from an earlier match; count is at least templateSize here, so
        // the template's own bytes remain.
        body.resize (count);
        std::copy (data + templateSize, data + count, body.begin() + (std::ptrdiff_t)templateSize);
    }

    return true;
}

uint32_t SysExMessage::payloadOffset() const
{
    if (variableLength)
        return (uint32_t)templateSize;

    return wildcards.empty() ? 0 : wildcards.front();
}

//==============================================================================
void SysExMessage::resetToTemplateLength()
{
    body.resize (templateSize);
}

juce::MidiMessage SysExMessage::buildFromBody()
{
    if (isSysEx)
        return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());

    // An empty template returns before body[0] is read.
    switch (templateSize)
    {
        case 0:
            return {};
        case 2:
            return juce::MidiMessage (body[0], body[1], 0.0);
        case 3:
            return juce::MidiMessage (body[0], body[1], body[2], 0.0);
        default:
            return juce::MidiMessage (body[0], 0.0);
    }
}

juce::MidiMessage SysExMessage::toMidiMessage()
{
    resetToTemplateLength();
    return buildFromBody();
}

juce::MidiMessage SysExMessage::toMidiMessage (const std::string& text)
{
    resetToTemplateLength();

    for (size_t i = 0; i < wildcards.size(); ++i)
        body[wildcards[i]] = i < text.size() ? (uint8_t)text[i] : 0;

    return buildFromBody();
}

juce::MidiMessage SysExMessage::toMidiMessage (const std::vector<uint8_t>& payload)
{
    resetToTemplateLength();

    for (size_t i = 0; i < wildcards.size(); ++i)
        body[wildcards[i]] = i < payload.size() ? payload[i] : 0;

    // With 2 wildcards and a payload of 5 bytes, bytes 0 and 1 fill the wildcards and bytes 2 to 4
    // follow the template.
    if (variableLength && payload.size() > wildcards.size())
        body.insert (body.end(), payload.begin() + (std::ptrdiff_t)wildcards.size(), payload.end());

    return buildFromBody();
}

juce::MidiMessage SysExMessage::toMidiMessage (const uint8_t* fixedBytes)
{
    constexpr size_t fixedCount = 10;
    resetToTemplateLength();

    for (size_t i = 0; i < wildcards.size(); ++i)
        body[wildcards[i]] = (fixedBytes != nullptr && i < fixedCount) ? fixedBytes[i] : 0;

    return buildFromBody();
}

//==============================================================================
void SysExMessage::checkRead (uint32_t pos, uint32_t width, const char* what) const
{
    // Summed in 64 bits because a 32-bit sum could wrap: position 0xFFFFFFFF plus width 4 would
    // become 3 and pass the check.
    const uint64_t end = (uint64_t)pos + width;

    if (end > body.size())
        throw std::runtime_error (std::string ("ERROR: Fetching ") + what + " from message at pos: " +
                                  std::to_string (end) + ", data size: " + std::to_string (body.size()));
}

void SysExMessage::getData (uint32_t& pos, uint32_t n, void* dest) const
{
    checkRead (pos, n, "DATA");

    // A read of 0 bytes never touches dest, which may then be null.
    if (n > 0)
        std::memcpy (dest, body.data() + pos, n);

    pos += n;
}

std::string SysExMessage::getString (uint32_t& pos, uint32_t n) const
{
    checkRead (pos, n, "STRING");

    const auto* first = body.data() + pos;
    // The field width, not the text length, moves the cursor: an 8-byte field holding "AB" and
    // zeros gives "AB" and advances by 8.
    const auto* last = std::find (first, first + n, (uint8_t)0);
    std::string text (first, last);
    pos += n;
    return text;
}

uint32_t SysExMessage::getUInt32 (uint32_t& pos) const
{
    checkRead (pos, 4, "uint32_t");

    uint32_t value = 0;

    // Bytes 00 00 01 02 give 258.
    for (uint32_t i = 0; i < 4; ++i)
        value = (value << 8) | body[pos + i];

    pos += 4;
    return value;
}

uint64_t SysExMessage::getUInt64L7 (uint32_t& pos) const
{
    checkRead (pos, 10, "UINT64_L7");

    uint64_t value = 0;

    // Nine groups of 7 bits fill bits 0 to 62, which leaves just bit 63 for the tenth byte.
    for (uint32_t i = 0; i < 9; ++i)
        value |= (uint64_t)(body[pos + i] & 0x7F) << (7 * i);

    value |= (uint64_t)(body[pos + 9] & 0x01) << 63;
    pos += 10;
    return value;
}

uint32_t SysExMessage::getUInt32L7 (uint32_t& pos) const
{
    checkRead (pos, 5, "UINT32_L7");

    uint32_t value = 0;

    for (uint32_t i = 0; i < 4; ++i)
        value |= (uint32_t)(body[pos + i] & 0x7F) << (7 * i);

    // The shift pushes all but the low 4 bits out of the 32-bit value: 0x1F gives 0xF0000000. The
    // first four groups end at bit 27, so the addition cannot carry.
    value += (uint32_t)body[pos + 4] << 28;
    pos += 5;
    return value;
}

uint16_t SysExMessage::getUInt16L7 (uint32_t& pos) const
{
    checkRead (pos, 2, "UINT16_L7");

    // Bytes 05 02 give 5 + 2 * 128 = 261.
    const auto value = (uint16_t)((body[pos] & 0x7F) | ((body[pos + 1] & 0x7F) << 7));
    pos += 2;
    return value;
}

uint8_t SysExMessage::get7Bit (uint32_t& pos) const
{
    return (uint8_t)(getByte (pos) & 0x7F);
}

uint8_t SysExMessage::getByte (uint32_t& pos) const
{
    const auto value = byteAt (pos);
    ++pos;
    return value;
}

uint8_t SysExMessage::byteAt (size_t index) const
{
    return index < body.size() ? body[index] : 0;
}

uint32_t SysExMessage::wildcardPosition (int i) const
{
    // 0 is also a real position, so the result alone does not tell a missing wildcard from one at
    // the first byte.
    if (i < 0 || (size_t)i >= wildcards.size())
        return 0;

    return wildcards[(size_t)i];
}
