/*
 * Checks how replies are decoded into a number, an ok flag and a text, for the one-byte general
 * code and the five-byte file system code. The tests build System Exclusive data, let a copy of a
 * table template capture it, and hand that copy to BasicRespondence or FsRespondence. A reply that
 * does not match its template is reported separately, since the parser would then be reading the
 * template's own bytes.
 */
#include "device/BasicRespondence.h"
#include "device/FsRespondence.h"
#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using Bytes = std::vector<uint8_t>;

/** A copy of a table template after it matched the given System Exclusive data. */
SysExMessage matched (size_t templateIndex, const Bytes& data)
{
    // Taken by value, so the capture goes into this copy and the shared table keeps its template.
    SysExMessage reply = MessageTemplates::get (templateIndex);
    const auto message = juce::MidiMessage::createSysExMessage (data.data(), (int)data.size());

    // ADD_FAILURE and not an ASSERT, which cannot be used in a function that returns a value.
    if (!reply.matches (message))
        ADD_FAILURE() << "reply does not match template " << templateIndex;

    return reply;
}

/** The five 7-bit groups of a 32-bit value, least significant first. */
Bytes groups (int32_t code)
{
    // Shifting the unsigned value brings in zeros, and four bits are left for the last group. For
    // -6, which is 0xFFFFFFFA, the result is 7A 7F 7F 7F 0F.
    const auto v = (uint32_t)code;
    return {(uint8_t)(v & 0x7F), (uint8_t)((v >> 7) & 0x7F), (uint8_t)((v >> 14) & 0x7F), (uint8_t)((v >> 21) & 0x7F),
            (uint8_t)((v >> 28) & 0x0F)};
}

SysExMessage fsReply (const Bytes& codeBytes)
{
    Bytes data{0x52, 0x00, 0x6E, 0x60, 0x03};
    data.insert (data.end(), codeBytes.begin(), codeBytes.end());
    return matched (MessageTemplates::fsResult, data);
}
} // namespace

// Codes 17 and 0x7F have no text of their own: code() still gives the number received, and isOk()
// is false.
TEST (RespondenceParser, GeneralReplyCodes)
{
    struct Case
    {
        uint8_t code;
        bool ok;
        const char* text;
    } cases[] = {
        {0, true, "Correctly processed"},
        {1, false, "Error: Erasing flash -- defect of flash (not mounted, etc.)"},
        {8, false, "Error: CRC32 isn't correct"},
        {13, false, "Error: Not PC MODE"},
        {16, false, "Error: No Empty Patch"},
        {17, false, "Unknown response code!"},
        {0x7F, false, "Unknown response code!"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int)c.code);
        const BasicRespondence parser (matched (MessageTemplates::replyCode, {0x52, 0x00, 0x6E, 0x00, c.code}));
        EXPECT_EQ (parser.code(), c.code);
        EXPECT_EQ (parser.isOk(), c.ok);
        EXPECT_EQ (parser.message(), c.text);
    }
}

// A positive code fails like the negative ones; of these rows just 0 is ok. The -1 row is written
// out by hand and does not depend on groups().
TEST (RespondenceParser, FileSystemReplyCodesAreSigned)
{
    struct Case
    {
        Bytes codeBytes;
        int code;
        bool ok;
        const char* text;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 0, true, "Correctly processed"},
        {{0x7F, 0x7F, 0x7F, 0x7F, 0x0F}, -1, false, "Error: Status"},
        {groups (-6), -6, false, "Error: File not found"},
        {groups (-8), -8, false, "Error: End of file"},
        {groups (-100), -100, false, "Error: CRC"},
        {groups (-101), -101, false, "Error: Too large size"},
        {groups (-9), -9, false, "Unknown response code!"},
        {groups (1), 1, false, "Unknown response code!"},
        // The low group alone is 0: the code is the whole 32-bit value, not its first byte.
        {{0x00, 0x01, 0x00, 0x00, 0x00}, 128, false, "Unknown response code!"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const FsRespondence parser (fsReply (c.codeBytes));
        EXPECT_EQ (parser.code(), c.code);
        EXPECT_EQ (parser.isOk(), c.ok);
        EXPECT_EQ (parser.message(), c.text);
    }
}

TEST (RespondenceParser, FileSystemReplyTooShortForItsCode)
{
    // A reply whose first open byte leaves fewer than five bytes to read.
    SysExMessage shortReply ({0x52, 0x00, 0x6E, 0x60, 0x03, 0xFF, 0xFF}, false, true);
    const Bytes data{0x52, 0x00, 0x6E, 0x60, 0x03, 0x00, 0x00};
    ASSERT_TRUE (shortReply.matches (juce::MidiMessage::createSysExMessage (data.data(), (int)data.size())));

    const FsRespondence parser (shortReply);
    // With two bytes captured where five are needed, isOk() lets the read error out, while
    // message() falls back to the text for an unknown code.
    EXPECT_THROW (parser.isOk(), std::runtime_error);
    EXPECT_EQ (parser.message(), "Unknown response code!");
}

TEST (RespondenceParser, ParserKeepsItsOwnCopyOfTheReply)
{
    SysExMessage reply = matched (MessageTemplates::replyCode, {0x52, 0x00, 0x6E, 0x00, 0x05});
    const BasicRespondence parser (reply);

    // Changes the code captured in reply from 5 to 0. A parser that had kept a reference would now
    // report success.
    ASSERT_TRUE (reply.matches (juce::MidiMessage::createSysExMessage (Bytes{0x52, 0x00, 0x6E, 0x00, 0x00}.data(), 5)));
    EXPECT_EQ (parser.code(), 5);
    EXPECT_EQ (parser.message(), "Error: Timeout");
}
