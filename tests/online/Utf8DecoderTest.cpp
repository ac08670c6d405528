// Server lists are UTF-8: a damaged byte costs one replacement character, never the rest of
// the list.
#include "online/Utf8Decoder.h"

#include "OnlineTestSupport.h"

#include <gtest/gtest.h>

using namespace online_test;
using sonorix::test::StandInServer;

namespace
{
const std::string model2 = "\xE3\x83\xA2\xE3\x83\x87\xE3\x83\xAB\xEF\xBC\x92"; // "モデル２"
const std::string fffd = "\xEF\xBF\xBD";

/** A list of two records with Japanese names and one byte between them that no UTF-8 text
    holds. */
std::string damagedList()
{
    // The stray 0x95 stands outside every quoted string, and the space after it ends the hex
    // escape. Both names are intact, so a decoder that gave up at the bad byte would lose the
    // second one.
    return "{\"models\": [{\"name\": \"" + model2 + "\"}, \x95 {\"name\": \"" + model2 + "\"}]}";
}

TEST (Utf8Decoder, OnlyTheInvalidPartsAreReplaced)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The number of replacements follows from how far a sequence was valid. E3 83 before "A" is a
    // good beginning cut short, so both bytes cost one character. In E0 80 80 the first 80 may not
    // follow E0, so E0 and each 80 are replaced singly, giving three. Literals are split where the
    // next letter would be read as another hex digit.
    const Case cases[]{
        {"ascii", "{\"a\": 1}", "{\"a\": 1}"},
        {"two, three and four bytes", "\xC3\xA9" + model2 + "\xF0\x9F\x8E\xB8",
         "\xC3\xA9" + model2 + "\xF0\x9F\x8E\xB8"},
        {"a stray byte among Japanese", model2 + "\x95" + model2, model2 + fffd + model2},
        {"a lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"a sequence cut short by ascii",
         "\xE3\x83"
         "A",
         fffd + "A"},
        {"a sequence cut short by the end", "A\xE3\x83", "A" + fffd},
        {"a sequence cut short by another lead", "\xE3\xE3\x83\xA2", fffd + "\xE3\x83\xA2"},
        {"an overlong form", "\xC0\x80", fffd + fffd},
        {"an overlong three-byte form", "\xE0\x80\x80", fffd + fffd + fffd},
        {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"bytes no text holds", "\xF5\xFE\xC1", fffd + fffd + fffd},
        {"the byte-order mark is dropped", "\xEF\xBB\xBF" + model2, model2},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (Utf8Decoder::decode (c.bytes.data(), c.bytes.size()).toStdString(), c.text);
    }

    // The explicit length of 6 is needed because the text contains zero bytes: built from the
    // pointer alone, the string would end after "A". It stands outside the table, whose strings
    // are made without a length.
    const std::string utf16 ("\xFF\xFE"
                             "A\0B\0",
                             6);
    EXPECT_EQ (Utf8Decoder::decode (utf16.data(), utf16.size()), "AB");
}

TEST (Utf8Decoder, ADamagedListKeepsItsOtherJapaneseTextsDownloadedOrCached)
{
    const auto bytes = damagedList();
    const auto expected = "{\"models\": [{\"name\": \"" + model2 + "\"}, " + fffd + " {\"name\": \"" + model2 + "\"}]}";

    StandInServer server;
    ASSERT_TRUE (server.running());
    // The raw bytes are written so that no text conversion repairs the damage before the server
    // sends it.
    ASSERT_TRUE (server.archiveFile ("EmulatableModel.lst").replaceWithData (bytes.data(), bytes.size()));
    ServerConnection c (server.root());
    EXPECT_EQ (c.fetchText (c.getArchiveFolder(), "EmulatableModel.lst").toStdString(), expected);

    // A cached copy holds the text and its zero byte.
    const auto cached = Cache::GetFile ("EmulatableModel.lst", Cache::AppData);
    ASSERT_TRUE (cached.getParentDirectory().createDirectory());
    // c_str() has a zero right behind the last character, so one byte more than size() may be
    // read. The expected text has no such zero, so loading must not return it as a character.
    ASSERT_TRUE (cached.replaceWithData (bytes.c_str(), bytes.size() + 1));
    EXPECT_EQ (Cache::Load ("EmulatableModel.lst", Cache::AppData).toStdString(), expected);
    removeCaches();
}
} // namespace
