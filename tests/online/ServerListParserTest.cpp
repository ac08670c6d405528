/*
 * Checks how ServerListParser turns the JSON texts of a server into version records, port names,
 * catalogue models, a news tree and emulation records. The calls are static and the tests share no
 * state, so each stands alone. A parser answers in three ways: it throws on an empty text, returns
 * no value when the text or its list cannot be read, and otherwise returns a result that may be
 * empty. Model ids and effect types pass through common hexadecimal readers, which decide whether
 * an entry is kept. The last test covers the check that comes before the JSON reader and has to
 * agree with it about where strings begin and end.
 */
#include "online/ServerListParser.h"
#include "online/ServerStatus.h"

#include <gtest/gtest.h>

#include <functional>

using P = ServerListParser;

namespace
{
// A null gives a void value, which is how a property absent from the JSON reads; an empty text is
// a different case and stays a string.
juce::var idValue (const char* text)
{
    return text == nullptr ? juce::var() : juce::var (juce::String::fromUTF8 (text));
}

/** The bytes as text, kept as they are even where they are not UTF-8 (as a module file's). */
juce::String asFileText (const std::string& bytes)
{
    // Begin and end pointers hand over the range of bytes as it is, with the end taken from the
    // string's size.
    return juce::String (juce::CharPointer_UTF8 (bytes.c_str()), juce::CharPointer_UTF8 (bytes.c_str() + bytes.size()));
}
} // namespace

TEST (ServerListParser, EveryParserRefusesAnEmptyText)
{
    // The name goes into the trace, since the failing line would be the same for all six.
    const std::vector<std::pair<const char*, std::function<void()>>> parsers{
        {"apps", [] { P::parseAppVersions ({}); }}, {"models", [] { P::parseModelVersions ({}); }},
        {"ports", [] { P::parsePortNames ({}); }},  {"catalogue", [] { P::parseCatalogue ({}); }},
        {"news", [] { P::parseNews ({}); }},        {"emulation", [] { P::parseEmulatableModels ({}); }},
    };
    for (const auto& [name, parse] : parsers)
    {
        SCOPED_TRACE (name);
        // Written out in place of EXPECT_THROW, which checks the type but not which status was
        // thrown.
        try
        {
            parse();
            ADD_FAILURE() << "no exception";
        }
        catch (ServerStatus status)
        {
            EXPECT_EQ (status, ServerStatus::Error);
        }
    }
}

// Reading follows the C conversion: leading white space, a sign and a 0x prefix are accepted, and
// it stops at the first character that is no hexadecimal digit. Without any digit there is no id.
TEST (ServerListParser, ModelIdsReadLikeTheUnsignedHexadecimalConversion)
{
    struct Case
    {
        const char* text; // null: missing
        std::optional<uint32_t> id;
    };
    // "6E0010zz" stops at the z and gives 0x6E0010, a shorter number and not an error. "1FFFFFFFF"
    // needs 33 bits and loses the top one, while seventeen F digits need 68 bits, more than the
    // 64-bit conversion holds, and give no id.
    const Case cases[]{
        {"6E001000", 0x6E001000u},
        {"0x6E001000", 0x6E001000u},
        {" 6e001000", 0x6E001000u},
        {"\t0X6e001000", 0x6E001000u},
        {"6E001000 and more", 0x6E001000u},
        {"6E0010zz", 0x6E0010u},
        {"1FFFFFFFF", 0xFFFFFFFFu},          // low 32 bits
        {"-1", 0xFFFFFFFFu},                 // the conversion accepts a sign
        {"FFFFFFFFFFFFFFFFF", std::nullopt}, // does not fit
        {"g6E001000", std::nullopt},
        {"", std::nullopt},
        {"0x", 0u}, // the conversion reads the 0 and stops
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text == nullptr ? "<missing>" : c.text);
        // Both sides are optional, so a reading of 0, as for "0x", does not pass for no id.
        EXPECT_EQ (P::readModelId (idValue (c.text)), c.id);
    }
    // The number 16 becomes the text "16", which is then read as hexadecimal: 0x16, or 22.
    EXPECT_EQ (P::readModelId (juce::var (16)), 0x16u) << "a number reads as its decimal text";
}

// Effect types are 32-bit patterns: "80000000" keeps its top bit and "-1" sets all of them. As
// with model ids, a text without digits or one too long gives no value.
TEST (ServerListParser, EffectTypesReadLikeTheSignedHexadecimalConversion)
{
    struct Case
    {
        const char* text;
        std::optional<uint32_t> type;
    };
    const Case cases[]{
        {"01000010", 0x01000010u}, {"80000000", 0x80000000u}, {"0x0B000010", 0x0B000010u},         {"-1", 0xFFFFFFFFu},
        {"g1", std::nullopt},      {"", std::nullopt},        {"FFFFFFFFFFFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (P::readEffectType (idValue (c.text)), c.type);
    }
}

// Entries are neither merged nor dropped: the second "Velmora" and the blank entry stay in their
// places. Choosing among them is left to the reader of the records.
TEST (ServerListParser, AppVersionsKeepEveryEntryInOrder)
{
    const auto records = P::parseAppVersions (R"({"apps": [
        {"appName": "Velmora", "appVersionWin": "1.0.1", "appVersionMac": "1.0.2"},
        {"appName": "Velmora", "appVersionMac": 3},
        {}
    ]})");
    ASSERT_TRUE (records);
    ASSERT_EQ (records->size(), 3u);
    EXPECT_EQ ((*records)[0].appName, "Velmora");
    EXPECT_EQ ((*records)[0].appVersionWin, "1.0.1");
    EXPECT_EQ ((*records)[0].appVersionMac, "1.0.2");
    // A JSON number is taken as its text, so 3 reads as "3".
    EXPECT_EQ ((*records)[1].appVersionMac, "3");
    EXPECT_EQ ((*records)[1].appVersionWin, "");
    // An entry without properties still makes a record, with empty texts.
    EXPECT_EQ ((*records)[2].appName, "");

    // These texts are not empty, so they give no value and do not throw, whether the JSON is
    // broken, the list is absent or it has the wrong kind.
    for (const char* text : {R"({"apps": {}})", R"({"apps": "x"})", "{}", "[]", "not json", R"({"apps": [)"})
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (P::parseAppVersions (text));
    }
    // An empty list was read successfully: there is a value, and it holds no records.
    EXPECT_EQ (P::parseAppVersions (R"({"apps": []})")->size(), 0u);
}

// Six entries give three records. The "zz" and the one without an id are unreadable, and "
// 0x6e001000" repeats the first id, because ids are compared as numbers and not by their spelling.
TEST (ServerListParser, ModelVersionsSkipUnreadableIdsAndKeepTheFirstOfAnId)
{
    const auto records = P::parseModelVersions (R"({"models": [
        {"modelId": "6E001000", "modelVersion": "2.10", "update": true},
        {"modelId": "zz", "modelVersion": "9.99", "update": true},
        {"modelId": " 0x6e001000", "modelVersion": "3.00", "update": false},
        {"modelId": "6E001300", "modelVersion": "1.20", "update": 1},
        {"modelId": "6E000E00", "update": "no"},
        {"modelVersion": "1.00"}
    ]})");
    ASSERT_TRUE (records);
    ASSERT_EQ (records->size(), 3u);
    EXPECT_EQ ((*records)[0].modelId, 0x6E001000u);
    EXPECT_EQ ((*records)[0].modelVersion, "2.10");
    EXPECT_TRUE ((*records)[0].update);
    EXPECT_EQ ((*records)[1].modelId, 0x6E001300u);
    // The number 1 counts as true and, below, the text "no" as false, so the flag need not be a
    // JSON boolean.
    EXPECT_TRUE ((*records)[1].update);
    EXPECT_EQ ((*records)[2].modelId, 0x6E000E00u);
    // An absent version reads as empty text and does not cost the record its place.
    EXPECT_EQ ((*records)[2].modelVersion, "");
    EXPECT_FALSE ((*records)[2].update);

    EXPECT_FALSE (P::parseModelVersions (R"({"models": {"modelId": "6E001000"}})"));
}

// The array is the whole text here, with no object around it; an object holding a list gives no
// value.
TEST (ServerListParser, PortNamesAreTheTextsOfTheArray)
{
    struct Case
    {
        const char* text;
        std::optional<std::vector<std::string>> names;
    };
    const Case cases[]{
        {R"(["A", "B"])", std::vector<std::string>{"A", "B"}},
        {"[]", std::vector<std::string>{}},
        {R"(["", "A", 3, "B"])", std::vector<std::string>{"A", "3", "B"}}, // an empty text matches every port
        {R"({"names": ["A"]})", std::nullopt},
        {R"("A")", std::nullopt},
        {"A, B", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Comparing optionals keeps the empty array, which has a value without names, apart from a
        // text that could not be read.
        EXPECT_EQ (P::parsePortNames (c.text), c.names);
    }
}

TEST (ServerListParser, CatalogueModelsCarryTheirEffects)
{
    const auto models = P::parseCatalogue (R"({"qmf_url": "x", "models": [
        {"modelId": "6E001300", "modelName": "Vireo", "jpegImage": "http://h/v.jpg", "editor": true, "patch": false,
         "effects": [
            {"fileName": "COMP.QM2", "typename": "Comp", "version": "1.10", "type": "01000010"},
            {"fileName": "DRIVE.QM2", "typename": "", "version": "1.2.3", "type": "zz"},
            {"fileName": "", "typename": "NoFile", "version": "1.00", "type": "01"},
            {"fileName": "../../evil.QM2", "version": "1.00"},
            {"fileName": "a\\b.QM2", "version": "1.00"}
         ]},
        {"modelId": "oops", "modelName": "Skipped"},
        {"modelId": "6E001000", "modelName": "UXA-3", "effects": {}},
        {"modelId": "6E001300", "modelName": "Duplicate"}
    ]})");
    ASSERT_TRUE (models);
    // Four entries give three models, since "oops" is no id.
    ASSERT_EQ (models->size(), 3u);

    const auto& vireo = (*models)[0];
    EXPECT_EQ (vireo.modelId, 0x6E001300u);
    EXPECT_EQ (vireo.modelName, "Vireo");
    EXPECT_EQ (vireo.jpegImage, "http://h/v.jpg");
    EXPECT_TRUE (vireo.editor);
    EXPECT_FALSE (vireo.patch);
    // Five effects give two. One has no file name, and the names with a slash or a backslash are
    // dropped, so what remains is a plain name without a path.
    ASSERT_EQ (vireo.effects.size(), 2u);
    EXPECT_EQ (vireo.effects[0].fileName, "COMP.QM2");
    EXPECT_EQ (vireo.effects[0].typeName, "Comp");
    EXPECT_EQ (vireo.effects[0].versionText, "1.10");
    // Two parts make 1 * 100 + 10 = 110; the three parts of "1.2.3" below make 1 * 10000 + 2 * 100
    // + 3 = 10203.
    EXPECT_EQ (vireo.effects[0].version, 110u);
    EXPECT_EQ (vireo.effects[0].expectedId, 0x01000010u);
    EXPECT_EQ (vireo.effects[1].typeName, "");
    EXPECT_EQ (vireo.effects[1].version, 10203u);
    // An unreadable type leaves the expected id unset but keeps the effect, unlike a model, which
    // is dropped when its id cannot be read.
    EXPECT_FALSE (vireo.effects[1].expectedId);

    EXPECT_EQ ((*models)[1].modelName, "UXA-3");
    // Effects that are not an array count as none; the model itself stays.
    EXPECT_TRUE ((*models)[1].effects.empty());
    EXPECT_EQ ((*models)[2].modelName, "Duplicate") << "duplicates are left to the connection";

    EXPECT_FALSE (P::parseCatalogue (R"({"models": "none"})"));
}

// Each model becomes a node whose children are its update and patch lists, in a fixed order of
// types and properties. Lists that are present but empty and lists that are absent lead to
// different trees, which the second and third models show.
TEST (ServerListParser, NewsListsBecomeTheNewsTree)
{
    const auto tree = P::parseNews (juce::String::fromUTF8 (R"({"models": [
        {"modelId": "0x6E001000", "modelName": "UXA-3",
         "LatestUpdate": [{"date": "2024.03.02", "url": "http://h/latest"}, {"date": "ignored"}],
         "CreatorPatches": [{"name": "Pack A", "url": "http://h/a"}, {"name": "Pack B", "url": "http://h/b"}],
         "FactoryPatches": [{"name": "Set \u30d5", "url": "http://h/f"}]},
        {"modelId": "6E001300", "modelName": "Vireo", "LatestUpdate": [], "CreatorPatches": []},
        {"modelName": "No id"}
    ]})"));
    ASSERT_TRUE (tree);
    EXPECT_EQ (tree->getType().toString(), "root");
    EXPECT_EQ (tree->getProperty ("name").toString(), "root");
    ASSERT_EQ (tree->getNumChildren(), 3);

    const auto uxa = tree->getChild (0);
    EXPECT_EQ (uxa.getType().toString(), "ModelTree");
    ASSERT_EQ (uxa.getNumProperties(), 3);
    EXPECT_EQ (uxa.getPropertyName (0).toString(), "modelid");
    EXPECT_EQ (uxa.getPropertyName (1).toString(), "name");
    EXPECT_EQ (uxa.getPropertyName (2).toString(), "defaultUrl");
    // The id is stored as an int, which holds 0x6E001000 because it lies below 0x80000000.
    EXPECT_TRUE (uxa.getProperty ("modelid").isInt());
    EXPECT_EQ ((int)uxa.getProperty ("modelid"), 0x6E001000);
    // Taken from the first LatestUpdate entry, the same address that its UpdateDate child carries.
    EXPECT_EQ (uxa.getProperty ("defaultUrl").toString(), "http://h/latest");
    ASSERT_EQ (uxa.getNumChildren(), 3);
    EXPECT_EQ (uxa.getChild (0).getType().toString(), "LatestUpdate");
    EXPECT_EQ (uxa.getChild (0).getProperty ("name").toString(), "LATEST UPDATE");
    // Two entries were given, but just the first becomes a child.
    ASSERT_EQ (uxa.getChild (0).getNumChildren(), 1);
    EXPECT_EQ (uxa.getChild (0).getChild (0).getType().toString(), "UpdateDate");
    EXPECT_EQ (uxa.getChild (0).getChild (0).getProperty ("name").toString(), "2024.03.02");
    EXPECT_EQ (uxa.getChild (0).getChild (0).getProperty ("url").toString(), "http://h/latest");
    EXPECT_EQ (uxa.getChild (1).getType().toString(), "CreatorPatchesTree");
    EXPECT_EQ (uxa.getChild (1).getProperty ("name").toString(), "CREATOR PATCHES");
    ASSERT_EQ (uxa.getChild (1).getNumChildren(), 2);
    EXPECT_EQ (uxa.getChild (1).getChild (1).getType().toString(), "Patch");
    EXPECT_EQ (uxa.getChild (1).getChild (1).getProperty ("name").toString(), "Pack B");
    EXPECT_EQ (uxa.getChild (1).getChild (1).getProperty ("url").toString(), "http://h/b");
    // Factory and creator patches share this node type, so the name is what tells them apart.
    EXPECT_EQ (uxa.getChild (2).getType().toString(), "CreatorPatchesTree");
    EXPECT_EQ (uxa.getChild (2).getProperty ("name").toString(), "QORV FACTORY PATCHES");
    EXPECT_EQ (uxa.getChild (2).getChild (0).getProperty ("name").toString(),
               juce::String::fromUTF8 ("Set \xe3\x83\x95"));

    const auto vireo = tree->getChild (1);
    EXPECT_EQ ((int)vireo.getProperty ("modelid"), 0x6E001300);
    EXPECT_EQ (vireo.getProperty ("defaultUrl").toString(), "");
    // The list is present but empty, so the property exists with empty text. The third model has
    // no such list and lacks the property altogether.
    EXPECT_TRUE (vireo.hasProperty ("defaultUrl"));
    ASSERT_EQ (vireo.getNumChildren(), 2);
    // An empty update list still gets one child with blank texts, whereas the empty patch list
    // below gets none.
    EXPECT_EQ (vireo.getChild (0).getChild (0).getProperty ("name").toString(), "");
    EXPECT_EQ (vireo.getChild (0).getChild (0).getProperty ("url").toString(), "");
    EXPECT_EQ (vireo.getChild (1).getNumChildren(), 0);

    const auto noId = tree->getChild (2);
    // News keeps a model without a readable id and stores 0, where the version, catalogue and
    // emulation lists drop it.
    EXPECT_EQ ((int)noId.getProperty ("modelid"), 0);
    EXPECT_FALSE (noId.hasProperty ("defaultUrl"));
    EXPECT_EQ (noId.getNumChildren(), 0);

    EXPECT_FALSE (P::parseNews ("{}"));
    const auto empty = P::emptyNewsTree();
    EXPECT_EQ (empty.getType().toString(), "root");
    EXPECT_EQ (empty.getNumChildren(), 0);
    // An empty list gives a tree without children, while a text without the list gives no tree at
    // all.
    EXPECT_EQ (P::parseNews (R"({"models": []})")->getNumChildren(), 0);
}

// One entry is dropped for its unreadable id and the repeated id is kept, so three entries give
// two records.
TEST (ServerListParser, EmulatableModelsKeepDuplicatesAndAreAvailable)
{
    const auto records = P::parseEmulatableModels (R"({"models": [
        {"modelId": "6E000E00", "modelName": "R17", "jpegImage": "http://h/R17.jpg",
         "identityInfo": "http://h/R17_identity.qsp", "allPatch": "http://h/R17_AllPatch.bin"},
        {"modelId": "x"},
        {"modelId": "6E000E00", "modelName": "R17 again"}
    ]})");
    ASSERT_TRUE (records);
    ASSERT_EQ (records->size(), 2u);
    EXPECT_EQ ((*records)[0].modelId, 0x6E000E00u);
    EXPECT_EQ ((*records)[0].modelName, "R17");
    EXPECT_EQ ((*records)[0].jpegImage, "http://h/R17.jpg");
    EXPECT_EQ ((*records)[0].identityInfo, "http://h/R17_identity.qsp");
    EXPECT_EQ ((*records)[0].allPatch, "http://h/R17_AllPatch.bin");
    // The text has no such property: the parser sets it for each record it makes.
    EXPECT_TRUE ((*records)[0].available);
    EXPECT_EQ ((*records)[1].modelName, "R17 again");
    EXPECT_FALSE (P::parseEmulatableModels ("[]"));
}

// The texts are checked before the reader sees them, for nesting depth and for long runs of
// digits. A refused text gives a void value from parseJson and no value from the list parsers.
TEST (ServerListParser, TextsTheJsonReaderCannotTakeSafelyAreRefused)
{
    // The reader calls itself for each nested array, so this many levels could exhaust the stack
    // if the text were passed on.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    EXPECT_TRUE (P::parseJson (deep).isVoid());
    EXPECT_FALSE (P::parsePortNames (deep));
    // Depth counts below a property as well, not just at the start of the text.
    EXPECT_FALSE (P::parseCatalogue ("{\"models\":" + deep + "}"));

    // Brackets inside strings do not count, nor do escaped quotes end a string.
    const auto inString = "{\"models\": [{\"modelId\": \"6E001000\", \"modelName\": \"\\\"" +
                          juce::String::repeatedString ("[{", 100) + "\"}]}";
    const auto models = P::parseCatalogue (inString);
    ASSERT_TRUE (models);
    ASSERT_EQ (models->size(), 1u);
    // One escaped quote and a hundred times two brackets: 1 + 200 characters, none of them counted
    // as nesting.
    EXPECT_EQ (models->front().modelName.size(), 201u);

    // Exactly maxJsonDepth levels are still accepted, so the limit is inclusive.
    const auto atLimit =
        juce::String::repeatedString ("[", P::maxJsonDepth) + juce::String::repeatedString ("]", P::maxJsonDepth);
    EXPECT_TRUE (P::parseJson (atLimit).isArray());

    // The reader's integers overflow beyond 18 digits; digits in strings are only text.
    EXPECT_FALSE (P::parsePortNames ("[1234567890123456789]"));
    // Neither the sign nor the fraction helps: the twenty digits before the point are already too
    // many.
    EXPECT_FALSE (P::parsePortNames ("[-12345678901234567890.5]"));
    // Eighteen digits are the longest run accepted, and they come back unchanged as text.
    EXPECT_EQ (P::parsePortNames ("[123456789012345678]"), (std::vector<std::string>{"123456789012345678"}));
    EXPECT_EQ (P::parsePortNames (R"(["12345678901234567890123"])"),
               (std::vector<std::string>{"12345678901234567890123"}));

    // Malformed text from a file: the reader decodes a stray 0xB3 as the digit 3, so a run of
    // them is a run of digits too (found by the module-file fuzzer).
    const std::string stray = "[" + std::string (20, '\xB3') + "]";
    const juce::String strayText (juce::CharPointer_UTF8 (stray.c_str()), stray.size());
    // Twenty such bytes make twenty digits, beyond the limit of eighteen, although the text holds
    // no ordinary digit.
    EXPECT_TRUE (P::parseJson (strayText).isVoid());

    // The reader takes single quotes for strings too: a double quote inside one opens nothing,
    // so the digits after it are a number.
    EXPECT_TRUE (P::parseJson ("['\"', 33333333333333333333]").isVoid());
    // The counterpart: the double quote inside single quotes is plain text, and the long run in
    // the second string is no number, so both names come through.
    EXPECT_EQ (P::parsePortNames ("['a\"b', '12345678901234567890123']"),
               (std::vector<std::string>{"a\"b", "12345678901234567890123"}));

    // Malformed text, with its bytes kept as a file's text keeps them: the reader's skipping of white space takes the
    // byte after a stray lead byte (0xCC) as its continuation, so there it would skip the quote that follows; a stray
    // 0xA7 reads as a single quote (both found by the module-file fuzzer).
    for (const std::string malformed : {"[\"a\"\xCC\", 33333333333333333333]", "[\xA7\"\xA7, 33333333333333333333]"})
    {
        SCOPED_TRACE (malformed);
        // In both texts the reader sees the run of threes as a number outside any string. A check
        // that paired the quotes differently would take it for string content and let it through.
        EXPECT_TRUE (P::parseJson (asFileText (malformed)).isVoid());
    }
    const std::string strayButWhole = "[\"a\xCC\", \"b\"]";
    // The stray byte does not lead to refusal by itself. Inside the string it reads as its low
    // five bits, 0xCC giving 0x0C, and the quote after it still closes the string.
    EXPECT_EQ (P::parsePortNames (asFileText (strayButWhole)), (std::vector<std::string>{"a\x0C", "b"}));
}
