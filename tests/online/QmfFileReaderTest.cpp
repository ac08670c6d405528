#include "online/QmfFileReader.h"

#include "QmfTestFiles.h"
#include "device/QmfEffect.h"
#include "online/ArchiveUnpacker.h"
#include "support/StandInServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using online_test::QmfFileBuilder;

namespace
{
// The second entry lacks an explanation, and the third lacks a name and has a number as its
// explanation, so missing keys and keys of the wrong type are both covered.
const std::string englishParams =
    R"({"Parameters":[{"name":"Sense","explanation":"How hard","blackback":true,"pedal":false},)"
    R"({"name":"Level","pedal":true},{"explanation":7}]})";
const std::string japaneseParams = R"({"Parameters":[{"name":"J1","explanation":"x","blackback":false,"pedal":true}]})";
// "\x8a\xb4\x93\x78" is Shift-JIS for two kanji; their UTF-8 form follows.
const std::string japaneseText = "\x8a\xb4\x93\x78";
const std::string japaneseUtf8 = "\xe6\x84\x9f\xe5\xba\xa6";

// Takes the builder's default header and picture and adds five chunks, giving the valid module
// from which the broken ones are derived.
QmfFileBuilder fullModule()
{
    QmfFileBuilder b;
    // The explicit length of 24 keeps the bytes after the null: 20 characters of text, the null
    // and "pad". The reader has to stop at the null.
    b.chunks = {QmfFileBuilder::chunk ("PRME", englishParams), QmfFileBuilder::chunk ("PRMJ", japaneseParams),
                QmfFileBuilder::chunk ("TXE1", std::string ("Evens out the level.\0pad", 24)),
                QmfFileBuilder::chunk ("TXJ1", japaneseText + std::string (1, '\0')),
                QmfFileBuilder::chunk ("INFO", QmfFileBuilder::info (0x3, 2.5f))};
    return b;
}

// Returns the message of the refusal, or an empty text when the data was accepted. An exception of
// another type is not caught and fails the test.
std::string refusal (const juce::MemoryBlock& data, QmfEffect& e, bool english)
{
    try
    {
        QmfFileReader::parse (data, e, english);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return {};
}
} // namespace

TEST (QmfFileReader, AModuleFillsEveryFieldInTheChosenLanguage)
{
    const auto data = fullModule().build();

    // The name is left unset, so the one in the header is taken. The second effect below sets a
    // name first to show the other branch.
    QmfEffect en;
    en.fileName = "COMP.QM2";
    en.expectedId = 0x01000010;
    QmfFileReader::parse (data, en, true);
    EXPECT_EQ (en.id, 0x01000010u);
    EXPECT_EQ (en.name, "Comp");
    EXPECT_EQ (en.typeName, "DYNAMICS");
    EXPECT_EQ (en.generationMask, 4u);
    EXPECT_EQ (en.targetMask, 3u);
    EXPECT_EQ (en.minVersions[0], 2);
    EXPECT_EQ (en.minVersions[1], 1);
    EXPECT_EQ (en.minRevision, 1);
    EXPECT_EQ (en.colour.red, 200);
    EXPECT_EQ (en.colour.blue, 40);
    ASSERT_NE (en.pictureData, nullptr);
    EXPECT_EQ (en.pictureSize, 30u);
    EXPECT_EQ (*en.pictureData, std::vector<uint8_t> (30, 0x42));
    EXPECT_EQ (en.description, "Evens out the level.");
    EXPECT_EQ (en.infoFlags, 3u);
    EXPECT_FLOAT_EQ (en.processorLoad, 2.5f);
    ASSERT_EQ (en.parameters.size(), 3u);
    EXPECT_EQ (en.parameters[0].name, "Sense");
    EXPECT_EQ (en.parameters[0].explanation, "How hard");
    EXPECT_TRUE (en.parameters[0].blackback);
    EXPECT_TRUE (en.parameters[1].pedal);
    EXPECT_EQ (en.parameters[1].explanation, "") << "a missing key gives an empty text";
    EXPECT_EQ (en.parameters[2].name, "");
    EXPECT_EQ (en.parameters[2].explanation, "") << "a key of another type counts as missing";
    EXPECT_EQ (en.fetchState.load(), QmfEffect::fetchNotStarted) << "the reader leaves the fetch state to its caller";

    // The same bytes read in Japanese use PRMJ and TXJ1 instead, hence one parameter where English
    // gave three.
    QmfEffect ja;
    ja.name = "Catalogue name";
    QmfFileReader::parse (data, ja, false);
    EXPECT_EQ (ja.name, "Catalogue name") << "a name already known is kept";
    EXPECT_EQ (ja.description, japaneseUtf8);
    ASSERT_EQ (ja.parameters.size(), 1u);
    EXPECT_EQ (ja.parameters[0].name, "J1");
}

TEST (QmfFileReader, AMissingLanguageChunkIsNotReplacedByTheOther)
{
    auto b = fullModule();
    b.chunks = {QmfFileBuilder::chunk ("TXJ1", japaneseText + std::string (1, '\0')),
                QmfFileBuilder::chunk ("PRMJ", japaneseParams)};
    QmfEffect e;
    // With no English text chunk, parse must leave this value as it was rather than clear it.
    e.description = "before";
    QmfFileReader::parse (b.build(), e, true);
    EXPECT_EQ (e.description, "before");
    EXPECT_TRUE (e.parameters.empty());
    EXPECT_EQ (e.processorLoad, 0.0f);

    // Chunks are found wherever they stand; a broken "Parameters" text adds nothing.
    b.chunks = {QmfFileBuilder::chunk ("INFO", QmfFileBuilder::info (9, 7.25f)),
                QmfFileBuilder::chunk ("PRME", "{\"Parameters\": [ {\"name\": }"),
                QmfFileBuilder::chunk ("TXE1", "Text without terminator")};
    // The text ends with its chunk when there is no null, and the broken PRME chunk does not stop
    // the chunks around it from being read.
    QmfEffect f;
    QmfFileReader::parse (b.build(), f, true);
    EXPECT_EQ (f.description, "Text without terminator");
    EXPECT_FLOAT_EQ (f.processorLoad, 7.25f);
    EXPECT_EQ (f.infoFlags, 9u);
    EXPECT_TRUE (f.parameters.empty());
}

TEST (QmfFileReader, BrokenFilesAreRefusedWithTheirName)
{
    const auto good = fullModule().build();
    // Holds both the path and the file name that the loop below sets on each effect.
    const std::string invalid = "Invalid QMF file: /cache/COMP_110.qm2 (COMP.QM2)";

    // An expectedId of 0 switches the id check off, so the damaged files are refused for their
    // damage alone.
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        uint32_t expectedId;
        std::string error;
    };
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    auto withChunks = [] (std::vector<std::vector<uint8_t>> chunks)
    {
        auto b = fullModule();
        b.chunks = std::move (chunks);
        return b.build();
    };
    // Only the first four bytes differ from the good module, so nothing but the tag can cause the
    // refusal.
    auto noTag = good;
    std::memcpy (noTag.getData(), "QMFX", 4);

    // The header takes 0x88 bytes, so 0x87 is one short, and 0x88 + 29 lacks the last of 30
    // picture bytes. The first INFO claims 21 bytes but has 20. The second has 16, which ends just
    // where the load should begin. The description claims 103 bytes and holds 3. The last file is
    // intact, and its message names no path.
    const Case cases[]{
        {"empty", juce::MemoryBlock(), 0, invalid},
        {"no tag", noTag, 0, invalid},
        {"header cut short", truncated (0x87), 0, invalid},
        {"picture cut short", truncated (0x88 + 29), 0, invalid},
        {"INFO longer than the file", withChunks ({QmfFileBuilder::chunk ("INFO", QmfFileBuilder::info (1, 1.0f), 1)}),
         0, invalid},
        {"INFO too short for the load", withChunks ({QmfFileBuilder::chunk ("INFO", std::string (16, '\0'))}), 0,
         invalid},
        {"description longer than the file", withChunks ({QmfFileBuilder::chunk ("TXE1", "abc", 100)}), 0, invalid},
        {"another id than announced", good, 0x01000011, "Invalid QMF effect ID of COMP.QM2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        QmfEffect e;
        e.fileName = "COMP.QM2";
        e.filePath = "/cache/COMP_110.qm2";
        e.expectedId = c.expectedId;
        EXPECT_EQ (refusal (c.data, e, true), c.error);
    }

    // The announced id 0 accepts any id.
    QmfEffect any;
    EXPECT_EQ (refusal (good, any, true), "");
}

TEST (QmfFileReader, ReadsTheStandInServersModules)
{
    sonorix::test::StandInServer server;
    ASSERT_TRUE (server.running());
    const auto pedals = juce::JSON::parse (juce::File (juce::String (SONORIX_SOURCE_DIR) + "/fixture/pedals.json"));
    const auto* effects = pedals["models"][0]["effects"].getArray();
    // These two checks keep the loop from passing without having read a single module.
    ASSERT_NE (effects, nullptr);
    ASSERT_FALSE (effects->isEmpty());

    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qmf-cross-check");
    ASSERT_TRUE (out.createDirectory());
    for (const auto& effect : *effects)
    {
        const auto fileName = effect["fileName"].toString().toStdString();
        SCOPED_TRACE (fileName);
        // Cuts at the last dot: "COMP.QM2" would give "COMP", then the archive "COMP.zip" and the
        // target "COMP_1.qm2".
        const auto base = fileName.substr (0, fileName.rfind ('.'));
        const auto target = out.getChildFile (juce::String (base) + "_1.qm2").getFullPathName().toStdString();
        const auto files =
            ArchiveUnpacker::unpack (server.archiveFile ("QMFF6/" + base + ".zip"), base + ".zip", target);
        ASSERT_EQ (files.size(), 1);

        juce::MemoryBlock data;
        ASSERT_TRUE (files[0].loadFileAsData (data));
        QmfEffect e;
        e.fileName = fileName;
        // The fixture writes ids as hexadecimal text, so they cannot be read as plain numbers.
        e.expectedId = (uint32_t)effect["id"].toString().getHexValue64();
        QmfFileReader::parse (data, e, true);
        // The module's name corresponds to the fixture's typeName, not to the effect's own
        // typeName field.
        EXPECT_EQ (e.name, effect["typeName"].toString().toStdString());
        EXPECT_FLOAT_EQ (e.processorLoad, (float)(double)effect["load"]);
        EXPECT_EQ (e.parameters.size(), (size_t)(int)effect["paramCount"]);
        EXPECT_FALSE (e.description.empty());
        ASSERT_NE (e.pictureData, nullptr);
        EXPECT_EQ (std::string ((const char*)e.pictureData->data(), 2), "BM");
        EXPECT_EQ (e.generationMask, (bool)effect["svg"] ? 4u : 2u);

        // No expectedId is set, so the id is not checked again; this pass compares the two
        // languages of one module.
        QmfEffect ja;
        ja.fileName = fileName;
        QmfFileReader::parse (data, ja, false);
        EXPECT_EQ (ja.parameters.size(), e.parameters.size());
        EXPECT_FALSE (ja.description.empty());
    }
    out.deleteRecursively();
}
