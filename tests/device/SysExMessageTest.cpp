/*
 * Pins down SysExMessage, a byte template in which FF marks a wildcard. A match checks kind,
 * length and fixed bytes, then stores the incoming bytes in body, where the readers pick them up;
 * a build goes the other way, filling the wildcards and returning a MIDI message. Both write to
 * the same body, so the tests mix them to show that the template size and wildcard list recorded
 * at construction decide the next step, and not what body happens to hold. System Exclusive bodies
 * leave out F0 and F7; channel templates include the status byte.
 */
#include "device/SysExMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <stdexcept>

namespace
{
using Bytes = std::vector<uint8_t>;

juce::MidiMessage sysEx (const Bytes& data)
{
    return juce::MidiMessage::createSysExMessage (data.data(), (int)data.size());
}

/** A channel message from its raw bytes (one to three). */
juce::MidiMessage shortMessage (const Bytes& raw)
{
    if (raw.size() == 3)
        return juce::MidiMessage (raw[0], raw[1], raw[2], 0.0);
    if (raw.size() == 2)
        return juce::MidiMessage (raw[0], raw[1], 0.0);
    return juce::MidiMessage (raw[0], 0.0);
}

// For System Exclusive messages the raw data includes F0 and F7, which is why expected bytes go
// through framed().
Bytes rawBytes (const juce::MidiMessage& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

Bytes framed (Bytes data)
{
    data.insert (data.begin(), 0xF0);
    data.push_back (0xF7);
    return data;
}

const Bytes dumpTemplate{0x52, 0xFF, 0x6E, 0x64, 0x12}; // variable length, any device byte
} // namespace

TEST (SysExMessage, ConstructionRecordsEveryFFAsAWildcard)
{
    const SysExMessage t ({0x52, 0xFF, 0x6E, 0x60, 0x04, 0xFF, 0xFF, 0xFF}, true, true);

    EXPECT_EQ (t.templateSize, 8u);
    EXPECT_EQ (t.wildcards, (std::vector<uint32_t>{1, 5, 6, 7}));
    // Until something matches, body is the template itself, FF bytes included.
    EXPECT_EQ (t.body, (Bytes{0x52, 0xFF, 0x6E, 0x60, 0x04, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE (t.variableLength);
    EXPECT_TRUE (t.isSysEx);

    const SysExMessage none ({0x52, 0x00, 0x6E}, false, true);
    EXPECT_TRUE (none.wildcards.empty());
}

//==============================================================================
struct MatchCase
{
    const char* what;
    Bytes templateBytes;
    bool variableLength;
    bool isSysExTemplate;
    juce::MidiMessage incoming;
    bool expectMatch;
    Bytes expectedBody; // after the attempt; the template's own bytes when it fails
};

// A failed row expects the template's own bytes back, which rules out a match that copies as it
// compares: where the byte at index 4 differs, the wildcard at index 1 has already been passed.
TEST (SysExMessage, MatchingByLengthKindAndFixedBytes)
{
    // The status byte holds the MIDI channel in its low four bits, so a fixed B0 ties the template
    // to one channel and B1 is refused.
    const Bytes channelCc{0xB0, 0x00, 0xFF};
    const Bytes fixedFive{0x52, 0x00, 0x6E, 0x00, 0xFF};

    const MatchCase cases[] = {
        {"variable length captures device byte and tail",
         dumpTemplate,
         true,
         true,
         sysEx ({0x52, 0x00, 0x6E, 0x64, 0x12, 0x01, 0x02}),
         true,
         {0x52, 0x00, 0x6E, 0x64, 0x12, 0x01, 0x02}},
        {"variable length of exactly the template's length",
         dumpTemplate,
         true,
         true,
         sysEx ({0x52, 0x03, 0x6E, 0x64, 0x12}),
         true,
         {0x52, 0x03, 0x6E, 0x64, 0x12}},
        {"variable length, incoming shorter than the template", dumpTemplate, true, true,
         sysEx ({0x52, 0x00, 0x6E, 0x64}), false, dumpTemplate},
        {"variable length, fixed byte differs", dumpTemplate, true, true, sysEx ({0x52, 0x00, 0x6E, 0x64, 0x13, 0x01}),
         false, dumpTemplate},
        {"fixed length, exact",
         fixedFive,
         false,
         true,
         sysEx ({0x52, 0x00, 0x6E, 0x00, 0x08}),
         true,
         {0x52, 0x00, 0x6E, 0x00, 0x08}},
        {"fixed length, one byte too long", fixedFive, false, true, sysEx ({0x52, 0x00, 0x6E, 0x00, 0x08, 0x00}), false,
         fixedFive},
        {"fixed length, one byte too short", fixedFive, false, true, sysEx ({0x52, 0x00, 0x6E, 0x00}), false,
         fixedFive},
        {"fixed device byte 00 refuses device 01", fixedFive, false, true, sysEx ({0x52, 0x01, 0x6E, 0x00, 0x00}),
         false, fixedFive},
        {"empty System Exclusive message", fixedFive, false, true, juce::MidiMessage(), false, fixedFive},
        {"channel template, matching controller",
         channelCc,
         false,
         false,
         shortMessage ({0xB0, 0x00, 0x05}),
         true,
         {0xB0, 0x00, 0x05}},
        {"channel template, other MIDI channel", channelCc, false, false, shortMessage ({0xB1, 0x00, 0x05}), false,
         channelCc},
        {"channel template, other controller", channelCc, false, false, shortMessage ({0xB0, 0x20, 0x05}), false,
         channelCc},
        {"channel template, two-byte message", channelCc, false, false, shortMessage ({0xC0, 0x05}), false, channelCc},
        {"program change template", {0xC0, 0xFF}, false, false, shortMessage ({0xC0, 0x11}), true, {0xC0, 0x11}},
        {"System Exclusive template never matches a short message", channelCc, false, true,
         shortMessage ({0xB0, 0x00, 0x05}), false, channelCc},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The last row's bytes would fit, and the System Exclusive flag alone refuses them. A
        // default juce::MidiMessage is an empty System Exclusive message, so that row is of the
        // right kind and fails on length.
        SysExMessage t (c.templateBytes, c.variableLength, c.isSysExTemplate);
        EXPECT_EQ (t.matches (c.incoming), c.expectMatch);
        EXPECT_EQ (t.body, c.expectedBody);
        // Stays 5 even when seven bytes were captured, since later matches and builds start from
        // it.
        EXPECT_EQ (t.templateSize, c.templateBytes.size());
    }
}

// Seven bytes are captured and the payload starts at 5, the template's length, although the first
// wildcard is at 1.
TEST (SysExMessage, VariableLengthMatchReportsPayloadAfterTheTemplate)
{
    SysExMessage t (dumpTemplate, true, true);
    ASSERT_TRUE (t.matches (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x12, 0x01, 0x02})));

    EXPECT_EQ (t.body.size(), 7u);
    EXPECT_EQ (t.byteAt (1), 0x00);
    EXPECT_EQ (t.payloadOffset(), 5u);
}

TEST (SysExMessage, FailedMatchKeepsTheLastCapture)
{
    SysExMessage t ({0xB0, 0x00, 0xFF}, false, false);
    ASSERT_TRUE (t.matches (shortMessage ({0xB0, 0x00, 0x05})));
    EXPECT_FALSE (t.matches (shortMessage ({0xB1, 0x00, 0x09})));
    EXPECT_EQ (t.byteAt (2), 0x05);

    SysExMessage dump (dumpTemplate, true, true);
    ASSERT_TRUE (dump.matches (sysEx ({0x52, 0x02, 0x6E, 0x64, 0x12, 0x0A, 0x0B, 0x0C})));
    // Differs at index 4, after the wildcard at 1 would have changed 02 to 00, so a partial
    // capture would show in body.
    EXPECT_FALSE (dump.matches (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x11, 0x01})));
    EXPECT_EQ (dump.body, (Bytes{0x52, 0x02, 0x6E, 0x64, 0x12, 0x0A, 0x0B, 0x0C}));
}

// body shrinks from nine bytes to six; a capture that merely overwrote would leave 02 03 04 behind
// the new 07.
TEST (SysExMessage, ShorterMatchDropsTheEarlierTail)
{
    SysExMessage t (dumpTemplate, true, true);
    ASSERT_TRUE (t.matches (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x12, 0x01, 0x02, 0x03, 0x04})));
    ASSERT_TRUE (t.matches (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x12, 0x07})));
    EXPECT_EQ (t.body, (Bytes{0x52, 0x00, 0x6E, 0x64, 0x12, 0x07}));
}

// The two bytes agree with the template as far as they go, so the length has to be checked before
// the bytes. That check also keeps the null pointer from being read.
TEST (SysExMessage, MatchAndCaptureRefusesTooFewBytes)
{
    SysExMessage t ({0x52, 0xFF, 0x6E}, false, true);
    const uint8_t data[] = {0x52, 0x01};
    EXPECT_FALSE (t.matchAndCapture (data, 2));
    EXPECT_FALSE (t.matchAndCapture (nullptr, 0));
    EXPECT_EQ (t.body, (Bytes{0x52, 0xFF, 0x6E}));
}

// With variable length the offset is the template's length; with fixed length it is the first
// wildcard, or 0 when there is none. The third row gives 1 because its device byte is a wildcard
// too.
TEST (SysExMessage, PayloadOffset)
{
    struct Case
    {
        Bytes bytes;
        bool variableLength;
        uint32_t expected;
    } cases[] = {
        {{0x52, 0xFF, 0x6E, 0x64, 0x12}, true, 5},
        {{0x52, 0x00, 0x6E, 0x60, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, 5},
        {{0x52, 0xFF, 0x6E, 0x58, 0x01, 0xFF}, false, 1},
        {{0x52, 0x00, 0x6E, 0x52}, false, 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ (SysExMessage (c.bytes, c.variableLength, true).payloadOffset(), c.expected);
}

//==============================================================================
TEST (SysExMessage, BuildFromTextFillsWildcardsInOrderThenZero)
{
    // Four wildcards and two letters: A and B go in at 5 and 6, and the two left over become 00,
    // since FF is not a valid data byte inside a System Exclusive message.
    SysExMessage t ({0x52, 0x00, 0x6E, 0x64, 0x18, 0xFF, 0xFF, 0xFF, 0xFF}, false, true);
    EXPECT_EQ (rawBytes (t.toMidiMessage (std::string ("AB"))),
               framed ({0x52, 0x00, 0x6E, 0x64, 0x18, 'A', 'B', 0x00, 0x00}));

    // Bytes of the text beyond the wildcards are ignored.
    EXPECT_EQ (rawBytes (t.toMidiMessage (std::string ("ABCDEFG"))),
               framed ({0x52, 0x00, 0x6E, 0x64, 0x18, 'A', 'B', 'C', 'D'}));
}

TEST (SysExMessage, BuildFromPayloadAppendsTheRestOnlyForVariableLength)
{
    SysExMessage fixed ({0x52, 0x00, 0x6E, 0x64, 0x22, 0xFF}, false, true);
    EXPECT_EQ (rawBytes (fixed.toMidiMessage (Bytes{0x08, 0x09, 0x0A})), framed ({0x52, 0x00, 0x6E, 0x64, 0x22, 0x08}));
    EXPECT_EQ (rawBytes (fixed.toMidiMessage (Bytes{})), framed ({0x52, 0x00, 0x6E, 0x64, 0x22, 0x00}));

    // The payload's 01 fills the wildcard at 5, the fixed 00 at 6 stays, and 41 42 go on the end.
    // The fixed-length template above drops what it has no wildcard for.
    SysExMessage variable ({0x52, 0x00, 0x6E, 0x60, 0x20, 0xFF, 0x00}, true, true);
    EXPECT_EQ (rawBytes (variable.toMidiMessage (Bytes{0x01, 0x41, 0x42})),
               framed ({0x52, 0x00, 0x6E, 0x60, 0x20, 0x01, 0x00, 0x41, 0x42}));
}

TEST (SysExMessage, EveryBuildStartsFromTheTemplateLength)
{
    SysExMessage t ({0x52, 0x00, 0x6E, 0x60, 0x23}, true, true);

    // A build leaves its result in body, so the next one has to cut body back to templateSize
    // first. 300 bytes give 5 + 300 = 305, and the following 10 give 15, not 315.
    const Bytes big (300, 0x11);
    auto message = t.toMidiMessage (big);
    ASSERT_TRUE (message.isSysEx());
    EXPECT_EQ (message.getSysExDataSize(), 305);

    EXPECT_EQ (t.toMidiMessage (Bytes (10, 0x22)).getSysExDataSize(), 15);
    EXPECT_EQ (t.body.size(), 15u);

    const Bytes header{0x52, 0x00, 0x6E, 0x60, 0x23};
    // Text is not appended even with variable length: it fills wildcards, and this template has
    // none.
    EXPECT_EQ (rawBytes (t.toMidiMessage (std::string ("text"))), framed (header));

    t.toMidiMessage (Bytes (10, 0x22));
    const std::array<uint8_t, 10> fixed{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ (rawBytes (t.toMidiMessage (fixed.data())), framed (header));

    // A capture's tail is dropped too.
    ASSERT_TRUE (t.matches (sysEx ({0x52, 0x00, 0x6E, 0x60, 0x23, 0x05, 0x06})));
    EXPECT_EQ (rawBytes (t.toMidiMessage()), framed (header));
}

TEST (SysExMessage, BuildFromFixedBytesFillsTheFirstTenWildcards)
{
    Bytes bytes{0x52, 0x00, 0x6E, 0x60};
    // Thirteen wildcards against ten bytes, so the last three become 00. The pointer carries no
    // length, so the caller has to supply ten readable bytes or null, and null gives zeros
    // throughout.
    bytes.insert (bytes.end(), 13, 0xFF);
    SysExMessage t (bytes, false, true);

    const std::array<uint8_t, 10> fixed{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ (rawBytes (t.toMidiMessage (fixed.data())),
               framed ({0x52, 0x00, 0x6E, 0x60, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0}));

    EXPECT_EQ (rawBytes (t.toMidiMessage ((const uint8_t*)nullptr)),
               framed ({0x52, 0x00, 0x6E, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Templates of three and two bytes come out as plain channel messages, without F0 and F7 around
// them.
TEST (SysExMessage, ChannelTemplatesBuildShortMessages)
{
    SysExMessage bank ({0xB0, 0x20, 0xFF}, false, false);
    const auto cc = bank.toMidiMessage (Bytes{0x03});
    EXPECT_EQ (rawBytes (cc), (Bytes{0xB0, 0x20, 0x03}));
    EXPECT_TRUE (cc.isController());
    EXPECT_EQ (cc.getTimeStamp(), 0.0);

    SysExMessage program ({0xC0, 0xFF}, false, false);
    const auto pc = program.toMidiMessage (Bytes{0x07});
    EXPECT_EQ (rawBytes (pc), (Bytes{0xC0, 0x07}));
    EXPECT_TRUE (pc.isProgramChange());
}

// The 00 bytes are fixed values and not free slots; without an FF in the template, the three kinds
// of argument are ignored.
TEST (SysExMessage, TemplateWithoutWildcardsAlwaysBuildsItsOwnBytes)
{
    const Bytes bytes{0x52, 0x00, 0x6E, 0x58, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SysExMessage t (bytes, false, true);
    const std::array<uint8_t, 10> fixed{9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

    EXPECT_EQ (rawBytes (t.toMidiMessage (Bytes{1, 2, 3})), framed (bytes));
    EXPECT_EQ (rawBytes (t.toMidiMessage (std::string ("xyz"))), framed (bytes));
    EXPECT_EQ (rawBytes (t.toMidiMessage (fixed.data())), framed (bytes));
}

//==============================================================================
TEST (SysExMessage, ReadersDecodeTheirFormats)
{
    // The readers take pos by reference and move it past what they read, so the checks run in
    // order through one message.
    SysExMessage m ({0x52, 0x00, 0x6E, 0x64, 0x12}, true, true);
    ASSERT_TRUE (m.matches (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x12,                               // 0..4
                                    0x7F, 0x7F, 0x7F, 0x7F, 0x0F,                               // 5..9   UINT32_L7 max
                                    0x7F, 0x7F,                                                 // 10..11 UINT16_L7 max
                                    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01, // 12..21
                                    0x00, 0x00, 0x01, 0x02,                                     // 22..25 uint32 258
                                    0x41, 0x42, 0x00, 0x43,                                     // 26..29 string "AB"
                                    0x45, 0x46, 0x47})));                                       // 30..32 string w/o NUL

    uint32_t pos = 5;
    // Groups come lowest first: four times 7 bits and the low 4 of the fifth make 32.
    EXPECT_EQ (m.getUInt32L7 (pos), 0xFFFFFFFFu);
    EXPECT_EQ (pos, 10u);
    // Two groups carry 14 bits, so the largest value is 16383 and not 65535.
    EXPECT_EQ (m.getUInt16L7 (pos), 16383);
    EXPECT_EQ (pos, 12u);
    EXPECT_EQ (m.getUInt64L7 (pos), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ (pos, 22u);
    // Plain bytes, highest first: 1 * 256 + 2 = 258.
    EXPECT_EQ (m.getUInt32 (pos), 258u);
    EXPECT_EQ (pos, 26u);
    // The text ends at the 00, but pos moves by the four bytes asked for and skips the 43 behind
    // it.
    EXPECT_EQ (m.getString (pos, 4), "AB");
    EXPECT_EQ (pos, 30u);
    EXPECT_EQ (m.getString (pos, 3), "EFG");
    EXPECT_EQ (pos, 33u);

    pos = 26;
    uint8_t copy[3]{};
    m.getData (pos, 3, copy);
    EXPECT_EQ (pos, 29u);
    EXPECT_EQ (Bytes (copy, copy + 3), (Bytes{0x41, 0x42, 0x00}));

    pos = 0;
    EXPECT_EQ (m.getByte (pos), 0x52);
    EXPECT_EQ (m.get7Bit (pos), 0x00);
    EXPECT_EQ (pos, 2u);
    pos = 5;
    EXPECT_EQ (m.getByte (pos), 0x7F);
    EXPECT_EQ (m.byteAt (24), 0x01);
}

TEST (SysExMessage, L7ReadersKeepOnlyTheDefinedBits)
{
    // High bits of every group are ignored; the fifth group of a u32 counts with its low 4 bits,
    // the tenth of a u64 with its lowest bit.
    SysExMessage m ({0x52, 0x00, 0x6E, 0x64, 0x15}, true, true);
    ASSERT_TRUE (m.matches (sysEx ({0x52, 0x00, 0x6E, 0x64, 0x15, 0x01, 0x00, 0x00, 0x00, 0x7F, 0x01,
                                    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E})));

    uint32_t pos = 5;
    // The first group gives 1; the fifth, 7F, is cut to 0F and shifted up by 28 bits.
    EXPECT_EQ (m.getUInt32L7 (pos), 0xF0000001u);
    pos = 10;
    // 1 + (1 << 7) = 129, which is 0x81.
    EXPECT_EQ (m.getUInt16L7 (pos), 0x81);
    pos = 11;
    // The tenth group, 7E, has its lowest bit clear and adds nothing.
    EXPECT_EQ (m.getUInt64L7 (pos), 1u);
}

// The position in each text is where the read would have ended, start plus size: 5 + 5 = 10 in the
// first row. In 32 bits 0xFFFFFFFF + 2 would wrap round to 1 and pass the check, so the sum has to
// be wider.
TEST (SysExMessage, GuardedReadersThrowPastTheEndAndKeepTheCursor)
{
    SysExMessage m ({0x52, 0x00, 0x6E, 0x64, 0x15, 0xFF, 0xFF, 0xFF}, false, true);
    uint8_t sink[16]{};

    struct Case
    {
        const char* expectedText;
        uint32_t start;
        std::function<void (uint32_t&)> read;
    } cases[] = {
        {"ERROR: Fetching UINT32_L7 from message at pos: 10, data size: 8", 5,
         [&] (uint32_t& p) { m.getUInt32L7 (p); }},
        {"ERROR: Fetching UINT16_L7 from message at pos: 9, data size: 8", 7, [&] (uint32_t& p) { m.getUInt16L7 (p); }},
        {"ERROR: Fetching UINT64_L7 from message at pos: 10, data size: 8", 0,
         [&] (uint32_t& p) { m.getUInt64L7 (p); }},
        {"ERROR: Fetching uint32_t from message at pos: 9, data size: 8", 5, [&] (uint32_t& p) { m.getUInt32 (p); }},
        {"ERROR: Fetching STRING from message at pos: 12, data size: 8", 2, [&] (uint32_t& p) { m.getString (p, 10); }},
        {"ERROR: Fetching DATA from message at pos: 9, data size: 8", 0, [&] (uint32_t& p) { m.getData (p, 9, sink); }},
        // The end of the read is computed without wrapping round.
        {"ERROR: Fetching DATA from message at pos: 4294967297, data size: 8", 0xFFFFFFFFu,
         [&] (uint32_t& p) { m.getData (p, 2, sink); }},
        {"ERROR: Fetching UINT32_L7 from message at pos: 4294967299, data size: 8", 0xFFFFFFFEu,
         [&] (uint32_t& p) { m.getUInt32L7 (p); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedText);
        uint32_t pos = c.start;

        try
        {
            c.read (pos);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), c.expectedText);
        }

        // A throw must leave pos alone, so a caller can try another reader at the same place.
        EXPECT_EQ (pos, c.start);
    }

    // A read that ends exactly at the end is allowed.
    uint32_t pos = 4;
    EXPECT_NO_THROW (m.getUInt32 (pos));
    EXPECT_EQ (pos, 8u);
}

// Past the end these give 0 and still move pos, so a caller cannot tell a missing byte from a real
// 00 and has to compare pos with the size itself.
TEST (SysExMessage, UnguardedReadersNeverReadPastTheEnd)
{
    const SysExMessage m ({0x52, 0x00, 0x6E}, false, true);
    uint32_t pos = 3;
    EXPECT_EQ (m.getByte (pos), 0);
    EXPECT_EQ (m.get7Bit (pos), 0);
    EXPECT_EQ (pos, 5u);
    EXPECT_EQ (m.byteAt (3), 0);
    // The largest index there is: a check that added 1 to it first would wrap to 0 and let it
    // through.
    EXPECT_EQ (m.byteAt (std::numeric_limits<size_t>::max()), 0);
}

// The index is signed, so -1 can be passed. The 0 for a missing wildcard looks the same as a
// wildcard at position 0.
TEST (SysExMessage, WildcardPositionOutsideTheListIsZero)
{
    const SysExMessage m ({0x52, 0xFF, 0x6E, 0x64, 0x02, 0xFF, 0xFF, 0xFF}, false, true);
    EXPECT_EQ (m.wildcardPosition (0), 1u);
    EXPECT_EQ (m.wildcardPosition (3), 7u);
    EXPECT_EQ (m.wildcardPosition (4), 0u);
    EXPECT_EQ (m.wildcardPosition (-1), 0u);
}

//==============================================================================
TEST (SysExMessage, EqualityIsTemplateIdentity)
{
    // After the matches the bodies end in 05 and 7F. Equality has to take the wildcard positions
    // from the recorded list, as body no longer shows where they were.
    SysExMessage a ({0xB0, 0x00, 0xFF}, false, false);
    SysExMessage b ({0xB0, 0x00, 0xFF}, false, false);
    ASSERT_TRUE (a.matches (shortMessage ({0xB0, 0x00, 0x05})));
    ASSERT_TRUE (b.matches (shortMessage ({0xB0, 0x00, 0x7F})));
    EXPECT_TRUE (a == b) << "captured bytes are ignored";

    SysExMessage tail (dumpTemplate, true, true);
    ASSERT_TRUE (tail.matches (sysEx ({0x52, 0x01, 0x6E, 0x64, 0x12, 0x01, 0x02})));
    EXPECT_TRUE (tail == SysExMessage (dumpTemplate, true, true)) << "the tail is ignored";

    // The third row has equal lengths and one wildcard on each side, at 3 and at 1, so comparing
    // counts would not be enough.
    struct Case
    {
        Bytes left, right;
        bool equal;
    } cases[] = {
        {{0x52, 0xFF, 0x6E, 0x43}, {0x52, 0xFF, 0x6E, 0x43}, true},
        {{0x52, 0xFF, 0x6E, 0x43}, {0x52, 0x00, 0x6E, 0x43}, false},
        {{0x52, 0x00, 0x6E, 0xFF}, {0x52, 0xFF, 0x6E, 0x00}, false}, // the wildcard moved
        {{0x52, 0x00, 0x6E, 0x64, 0x03}, {0x52, 0x00, 0x6E, 0x64, 0x20}, false},
        {{0x52, 0x00, 0x6E}, {0x52, 0x00, 0x6E, 0x00}, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (SysExMessage (c.left, false, true) == SysExMessage (c.right, false, true), c.equal);
}

TEST (SysExMessage, CopiesCarryTheCaptureAndAreIndependent)
{
    SysExMessage original (dumpTemplate, true, true);
    ASSERT_TRUE (original.matches (sysEx ({0x52, 0x04, 0x6E, 0x64, 0x12, 0x09})));

    SysExMessage copy (original);
    EXPECT_EQ (copy.body, original.body);
    EXPECT_EQ (copy.wildcards, original.wildcards);
    EXPECT_EQ (copy.templateSize, original.templateSize);

    // The shorter match cuts the copy's body to five bytes; shared storage would have taken the 09
    // from the original as well.
    ASSERT_TRUE (copy.matches (sysEx ({0x52, 0x05, 0x6E, 0x64, 0x12})));
    EXPECT_EQ (original.body, (Bytes{0x52, 0x04, 0x6E, 0x64, 0x12, 0x09}));

    // Starts out as a two-byte channel template, so the assignment has to replace the flags as
    // well as the bytes.
    SysExMessage assigned ({0xC0, 0xFF}, false, false);
    assigned = original;
    EXPECT_EQ (assigned.body, original.body);
    EXPECT_TRUE (assigned.variableLength);
    EXPECT_TRUE (assigned.isSysEx);
}
