/*
 * Checks the table of MIDI message templates and a few shared constants against values written out
 * by hand. The template tests go from the whole table (counts, headers, no duplicates) down to
 * single rows, then run sample messages through the matching. Lookups return references into one
 * shared table, while a match leaves the received bytes in the object that ran it, so tests that
 * match or fill a template first take a copy. The last two tests cover bit widths, settings keys
 * and a colour, and do not touch the table.
 */
#include "device/MessageTemplates.h"
#include "device/SharedConstants.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <stdexcept>

namespace
{
using Bytes = std::vector<uint8_t>;

// JUCE puts F0 in front of the data and F7 behind it, so the byte lists in these tests leave both
// out and position 0 is the first byte after F0.
juce::MidiMessage sysEx (const Bytes& data)
{
    return juce::MidiMessage::createSysExMessage (data.data(), (int)data.size());
}

/** Indexes of the templates whose copies match the message, in table order. */
std::vector<size_t> matchingTemplates (const juce::MidiMessage& message)
{
    std::vector<size_t> found;

    for (size_t i = 0; i < MessageTemplates::count; ++i)
    {
        // A new copy for each index: matching keeps the message's bytes in the object, and the
        // table entry must stay as it was.
        SysExMessage copy = MessageTemplates::get (i);

        if (copy.matches (message))
            found.push_back (i);
    }

    return found;
}
} // namespace

TEST (MessageTemplates, TableHoldsTheCountedKinds)
{
    const auto& all = MessageTemplates::all();
    // The two kinds counted below add up to this size: 89 + 5 = 94, so the valid indexes run from
    // 0 to 93.
    ASSERT_EQ (all.size(), 94u);

    int sysExCount = 0, channelCount = 0, variableCount = 0;

    for (const auto& t : all)
    {
        (t.isSysEx ? sysExCount : channelCount)++;
        // Counted across both kinds, so the 21 is a share of the 94 rows and does not add to them.
        variableCount += t.variableLength ? 1 : 0;
        EXPECT_EQ (t.body.size(), t.templateSize);
    }

    EXPECT_EQ (sysExCount, 89);
    EXPECT_EQ (channelCount, 5);
    EXPECT_EQ (variableCount, 21);
}

TEST (MessageTemplates, SpelledOutRows)
{
    // One template written out in full. 0xFF stands where a byte is left open: replyCode ends in
    // 0xFF and further down matches a message ending in 0x0A. MIDI data bytes stop at 0x7F, so the
    // marker cannot be mistaken for received data.
    struct Row
    {
        size_t index;
        Bytes bytes;
        bool variableLength;
        bool isSysEx;
    } rows[] = {
        {MessageTemplates::replyCode, {0x52, 0x00, 0x6E, 0x00, 0xFF}, false, true},
        {MessageTemplates::identityRequest, {0x7E, 0xFF, 0x06, 0x01}, false, true},
        {MessageTemplates::identityReply,
         {0x7E, 0x00, 0x06, 0x02, 0x52, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         false,
         true},
        {MessageTemplates::fsDataReply, {0x52, 0xFF, 0x6E, 0x60, 0x04, 0xFF, 0xFF, 0xFF}, true, true},
        {MessageTemplates::editPatchDump, {0x52, 0xFF, 0x6E, 0x64, 0x12}, true, true},
        {MessageTemplates::displayParamRequest, {0x52, 0xFF, 0x6E, 0x64, 0x02, 0xFF, 0xFF, 0xFF}, false, true},
        {MessageTemplates::patchData, {0x52, 0x00, 0x6E, 0x45}, true, true},
        {MessageTemplates::bankSelectMsb, {0xB0, 0x00, 0xFF}, false, false},
        {MessageTemplates::bankSelectLsb, {0xB0, 0x20, 0xFF}, false, false},
        {MessageTemplates::programChange, {0xC0, 0xFF}, false, false},
        {MessageTemplates::tunerDataLsb, {0xB0, 0x62, 0xFF}, false, false},
        {MessageTemplates::tunerDataMsb, {0xB0, 0x63, 0xFF}, false, false},
        {MessageTemplates::bareHeader, {0x52, 0x00, 0x6E}, false, true},
        {MessageTemplates::updaterDone, {0x52, 0x00, 0x6E, 0x64, 0x2F}, false, true},
    };

    for (const auto& row : rows)
    {
        // Adds the table index to each failure in this pass, since the expectations themselves do
        // not tell which row they checked.
        SCOPED_TRACE (row.index);
        const auto& t = MessageTemplates::get (row.index);
        EXPECT_EQ (t.body, row.bytes);
        EXPECT_EQ (t.variableLength, row.variableLength);
        EXPECT_EQ (t.isSysEx, row.isSysEx);
    }
}

TEST (MessageTemplates, EveryPedalMessageHasTheManufacturerHeader)
{
    for (size_t i = 0; i < MessageTemplates::count; ++i)
    {
        SCOPED_TRACE (i);
        const auto& t = MessageTemplates::get (i);

        if (!t.isSysEx)
        {
            // Channel messages on MIDI channel 1, value open.
            EXPECT_TRUE (t.body[0] == 0xB0 || t.body[0] == 0xC0);
            // The open value is the last byte and the only wildcard: position 2 in a controller
            // message such as B0 00 FF, position 1 in the program change C0 FF.
            EXPECT_EQ (t.body.back(), 0xFF);
            EXPECT_EQ (t.wildcards.size(), 1u);
            continue;
        }

        // The identity messages are universal SysEx and start with 0x7E. The header test below
        // would fail on them, so they leave the loop here.
        if (i == MessageTemplates::identityRequest || i == MessageTemplates::identityReply)
        {
            EXPECT_EQ (t.body[0], 0x7E);
            continue;
        }

        // Asserted because the next lines read up to position 2. The limit is tight: bareHeader
        // has exactly three bytes.
        ASSERT_GE (t.templateSize, 3u);
        EXPECT_EQ (t.body[0], 0x52);
        // The device byte is either fixed at 00 or open. This decides whether a message from
        // device 01 can match: patchInfoReply accepts it, patchData does not.
        EXPECT_TRUE (t.body[1] == 0x00 || t.body[1] == 0xFF);
        EXPECT_EQ (t.body[2], 0x6E);
    }
}

// Compares each pair once by starting j behind i. Two rows may share their bytes as long as the
// length rule or the message kind differs.
TEST (MessageTemplates, NoTwoTemplatesAreAlike)
{
    const auto& all = MessageTemplates::all();

    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE (all[i].body == all[j].body && all[i].variableLength == all[j].variableLength &&
                          all[i].isSysEx == all[j].isSysEx)
                << i << " and " << j;

    // The two parameter messages differ in their command byte alone.
    const auto& first = MessageTemplates::get (MessageTemplates::paramMessage);
    const auto& second = MessageTemplates::get (MessageTemplates::paramMessage2);
    // Must hold before the loop, which uses one index to read both bodies.
    ASSERT_EQ (first.templateSize, second.templateSize);
    std::vector<size_t> differing;

    for (size_t k = 0; k < first.templateSize; ++k)
        if (first.body[k] != second.body[k])
            differing.push_back (k);

    EXPECT_EQ (differing, (std::vector<size_t>{4}));
    EXPECT_EQ (first.body[4], 0x03);
    EXPECT_EQ (second.body[4], 0x20);
    EXPECT_FALSE (first == second);
}

TEST (MessageTemplates, IncomingMessagesMatchTheRightTemplates)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        // Lists each template that should match, so an extra match fails as well as a missing one.
        // For 52 00 6E 45 10 20, patchData fits because its four bytes agree and its length is
        // variable, while bareHeader agrees in three bytes but has a fixed length and stays out.
        std::vector<size_t> expected;
        // The position counts from the first byte of the template body. In a channel message that
        // is the status byte, so the value of B0 00 05 is at position 2. Empty where nothing
        // matches or the template has no open byte to read back.
        std::optional<std::pair<size_t, uint8_t>> captured; // position and byte in the (single) match
    } cases[] = {
        {"patch data from device 01 (device byte fixed at 00)",
         sysEx ({0x52, 0x01, 0x6E, 0x45, 0x10, 0x20}),
         {},
         std::nullopt},
        {"patch data from device 00",
         sysEx ({0x52, 0x00, 0x6E, 0x45, 0x10, 0x20}),
         {MessageTemplates::patchData},
         std::nullopt},
        {"patch info reply from device 01 (any device byte)",
         sysEx ({0x52, 0x01, 0x6E, 0x43, 0x00}),
         {MessageTemplates::patchInfoReply},
         std::make_pair (size_t{1}, uint8_t{0x01})},
        {"identity reply from device 7F",
         sysEx ({0x7E, 0x7F, 0x06, 0x02, 0x52, 0x6E, 0, 0x13, 0, 1, 2, 3, 4}),
         {},
         std::nullopt},
        {"identity reply from device 00",
         sysEx ({0x7E, 0x00, 0x06, 0x02, 0x52, 0x6E, 0, 0x13, 0, 1, 2, 3, 4}),
         {MessageTemplates::identityReply},
         std::make_pair (size_t{5}, uint8_t{0x6E})},
        {"bank select on MIDI channel 2", juce::MidiMessage (0xB1, 0x00, 0x05, 0.0), {}, std::nullopt},
        {"bank select on MIDI channel 1",
         juce::MidiMessage (0xB0, 0x00, 0x05, 0.0),
         {MessageTemplates::bankSelectMsb},
         std::make_pair (size_t{2}, uint8_t{0x05})},
        {"tuner reading",
         juce::MidiMessage (0xB0, 0x63, 0x40, 0.0),
         {MessageTemplates::tunerDataMsb},
         std::make_pair (size_t{2}, uint8_t{0x40})},
        {"reply code",
         sysEx ({0x52, 0x00, 0x6E, 0x00, 0x0A}),
         {MessageTemplates::replyCode},
         std::make_pair (size_t{4}, uint8_t{0x0A})},
        {"the bare header is in the table", sysEx ({0x52, 0x00, 0x6E}), {MessageTemplates::bareHeader}, std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (matchingTemplates (c.message), c.expected);

        if (c.captured && c.expected.size() == 1)
        {
            SysExMessage copy = MessageTemplates::get (c.expected.front());
            // The copies made in matchingTemplates are gone, so the match runs again here to fill
            // the copy that byteAt reads.
            ASSERT_TRUE (copy.matches (c.message));
            EXPECT_EQ (copy.byteAt (c.captured->first), c.captured->second);
        }
    }
}

TEST (MessageTemplates, TableEntriesStayUnchangedWhenCopiesAreUsed)
{
    // Plain auto makes a real copy of the bytes. A reference would compare the table entry with
    // itself and could not fail.
    const auto before = MessageTemplates::get (MessageTemplates::patchInfoReply).body;
    SysExMessage copy = MessageTemplates::get (MessageTemplates::patchInfoReply);
    ASSERT_TRUE (copy.matches (sysEx ({0x52, 0x01, 0x6E, 0x43, 0x11, 0x22})));
    copy.toMidiMessage (Bytes{0x05});

    EXPECT_EQ (MessageTemplates::get (MessageTemplates::patchInfoReply).body, before);
    // Same address, so get() hands out the table entry itself. That is why callers must copy
    // before they match or fill a template.
    EXPECT_EQ (&MessageTemplates::get (3), &MessageTemplates::all()[3]);
}

TEST (MessageTemplates, EmulationModelSendHasNoWildcard)
{
    // With no open position there is nothing to fill in, so the three overloads (byte list, bare
    // pointer, string) must ignore their argument and build the same message.
    SysExMessage t = MessageTemplates::get (MessageTemplates::emulationModelSend);
    EXPECT_TRUE (t.wildcards.empty());

    const std::array<uint8_t, 10> fixed{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto a = t.toMidiMessage (Bytes{0x11, 0x22, 0x33});
    const auto b = t.toMidiMessage (fixed.data());
    const auto c = t.toMidiMessage (std::string ("model"));

    // This size leaves out F0 and F7, so the raw messages compared below are 20 bytes long.
    ASSERT_EQ (a.getSysExDataSize(), 18);
    for (const auto& m : {b, c})
        EXPECT_EQ (Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()),
                   Bytes (a.getRawData(), a.getRawData() + a.getRawDataSize()));
}

TEST (MessageTemplates, IndexOutsideTheTableIsRefused)
{
    // 93 is the last index of 94 rows, so this pair pins the limit from both sides.
    EXPECT_NO_THROW (MessageTemplates::get (93));
    EXPECT_THROW (MessageTemplates::get (94), std::out_of_range);
}

//==============================================================================
TEST (SharedConstants, FieldWidthTablesCoverTheirChunks)
{
    EXPECT_EQ (pprmFieldWidths.size(), 12u);
    EXPECT_EQ (prm2FieldWidths.size(), 26u);
    EXPECT_EQ (edtbFieldWidths.size(), 21u);

    // The widths are in bits. The 256 bits fill 32 bytes exactly, while 86 bits end inside a byte,
    // after 10 bytes and 6 bits.
    EXPECT_EQ (std::accumulate (pprmFieldWidths.begin(), pprmFieldWidths.end(), 0), 86);
    EXPECT_EQ (std::accumulate (prm2FieldWidths.begin(), prm2FieldWidths.end(), 0), 256);
    const auto edtbBits = std::accumulate (edtbFieldWidths.begin(), edtbFieldWidths.end(), 0);
    EXPECT_EQ (edtbBits, 189);
    // 24 bytes hold 192 bits, so the 189 used leave 3 bits over.
    EXPECT_LE (edtbBits, 24 * 8) << "an effect-unit record is 24 bytes";

    // Every field fits the 32-bit values the codec decodes into.
    for (int w : pprmFieldWidths)
        EXPECT_TRUE (w > 0 && w <= 32);
    for (int w : prm2FieldWidths)
        EXPECT_TRUE (w > 0 && w <= 32);
    for (int w : edtbFieldWidths)
        EXPECT_TRUE (w > 0 && w <= 32);

    // Single entries are pinned because a sum stays the same when two widths are swapped.
    EXPECT_EQ (prm2FieldWidths[19], 22);
    EXPECT_EQ (edtbFieldWidths[1], 29);
}

TEST (SharedConstants, SettingsKeysAndPedalColour)
{
    EXPECT_EQ (SettingsKeys::language, juce::String ("language"));
    EXPECT_EQ (SettingsKeys::notifyNewFirmware, juce::String ("notifyNewFirmware"));
    EXPECT_EQ (SettingsKeys::notifyNewApp, juce::String ("notifyNewApp"));

    // Together these are the opaque colour 0xffd8f7ff in JUCE's alpha, red, green, blue order.
    EXPECT_EQ (pedalAccentColour.getRed(), 216);
    EXPECT_EQ (pedalAccentColour.getGreen(), 247);
    EXPECT_EQ (pedalAccentColour.getBlue(), 255);
    EXPECT_EQ (pedalAccentColour.getAlpha(), 255);
}
