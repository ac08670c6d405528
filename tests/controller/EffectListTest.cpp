// The pedal's effect-list file: its reader and the editor that the effect-list writes use to
// find and change entries, on small files built in the test.
#include "tests/controller/EffectListFixture.h"

#include "tests/controller/PedalSession.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "controller/EffectListEditor.h"
#include "controller/EffectListEntry.h"

#include "emulator/PedalFault.h"

#include "device/AppUtils.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace sonorix::test;

namespace
{
// Takes the characters without the closing NUL, so ">>>" gives three bytes, one short of the
// four-byte block tag.
juce::MemoryBlock blockOfText (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Appends to a copy, so the first block stays as it was and can still serve for comparison.
juce::MemoryBlock joined (const juce::MemoryBlock& a, const std::string& tail)
{
    juce::MemoryBlock out (a);
    out.append (tail.data(), tail.size());
    return out;
}

TEST (EffectListFile, ReaderFindsEveryEntryWithANonZeroIdInFileOrder)
{
    const ListBlock drives{0x01, {{0x01000010, "DRIVE.QM2"}, {0x01000020, "FUZZ.QM2", "1.10", false}}};
    const ListBlock delays{0x0B, {{0x0B000010, "ECHO.QM2", "2.00", true, true}}};
    const ListBlock empty{0x05, {}};
    // An entry with id 0 stands for no module, and the reader has to leave it out even though it
    // has a name.
    const ListBlock onlyZero{0x07, {{0, "NONE.QM2"}}};

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        std::vector<uint32_t> ids;
    };

    // The inputs go from too short for a tag to files with stray bytes around the blocks. In the
    // "HEADER>>" case the two brackets are followed by zero bytes, which is not the full tag of
    // three brackets and a NUL, so reading has to start at the real tag further on.
    const Case cases[] = {
        {"no bytes", {}, {}},
        {"three bytes", blockOfText (">>>"), {}},
        {"no block tag", blockOfText (std::string (200, 'x')), {}},
        {"an entry of id 0 only", listFile ({onlyZero}), {}},
        {"two blocks", listFile ({drives, delays}), {0x01000010, 0x01000020, 0x0B000010}},
        {"an empty block first", listFile ({empty, delays}), {0x0B000010}},
        {"bytes before the first block", listFile ({delays}, "HEADER>>"), {0x0B000010}},
        // The block end is followed by bytes that would make an entry with a non-zero id.
        {"bytes after the last block end", joined (listFile ({empty}), std::string (30, '\x01')), {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (idsOf (parseEffectListBlock (c.file)), c.ids) << c.what;
}

TEST (EffectListFile, ReaderTakesNothingFromAnEntryCutShortByTheEndOfTheFile)
{
    // The file has a 48-byte block head, two entries of 26 bytes and a 4-byte end, 104 bytes in
    // all. Cutting 14 leaves 90, so the second entry, which starts at 74, keeps 16 bytes and ends
    // before its id at offset 19.
    const auto whole = listFile ({{0x01, {{0x01000010, "DRIVE.QM2"}, {0x01000020, "FUZZ.QM2"}}}});

    // Cut inside the second entry (its id bytes are gone): only the first lies inside the file.
    juce::MemoryBlock cut (whole.getData(), whole.getSize() - 4 - 10);
    EXPECT_EQ (idsOf (parseEffectListBlock (cut)), (std::vector<uint32_t>{0x01000010}));
}

TEST (EffectListFile, EntryFieldsRoundTripAndTextsEndAtTheirFirstNul)
{
    // The name fills its 13 bytes and the version its 4, leaving no room for a NUL, so reading
    // must stop at the end of the field. The two flags have opposite values, so a mix-up between
    // them would show.
    const ListEntry full{0x1A0000FF, "ABCDEFGHIJKLM", "9.99", false, true, {1, 2, 3}};
    const auto entries = parseEffectListBlock (listFile ({{0x1A, {full, {0x1A000001, "A.QM2", "1"}}}}));
    ASSERT_EQ (entries.size(), 2u);

    EXPECT_EQ (entries[0].getFileName(), "ABCDEFGHIJKLM");
    EXPECT_EQ (entries[0].getVersionText(), "9.99");
    EXPECT_EQ (entries[0].active, 0);
    EXPECT_EQ (entries[0].favorite, 1);
    EXPECT_EQ (entries[0].reserved, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ (entries[1].getFileName(), "A.QM2");
    EXPECT_EQ (entries[1].getVersionText(), "1");

    // A name longer than the field is cut to its 13 bytes.
    EXPECT_EQ (EffectListEntry::make ("ABCDEFGHIJKLMNOP.QM2", "12345", false, 1, {}).getFileName(), "ABCDEFGHIJKLM");
    // The version field holds four characters, so the fifth is dropped.
    EXPECT_EQ (EffectListEntry::make ("A.QM2", "12345", false, 1, {}).getVersionText(), "1234");
}

TEST (EffectListFile, NewEntryGoesBehindTheLastLaterEntryWithALowerIdAndNeverBeforeTheFirstComparedOne)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> block;
        uint32_t id;
        bool alreadyListed;
        size_t index; // entry index the new one takes
    };

    // The search starts with the first entry as the place and does not ask whether that entry's id
    // is lower. Each later entry with a lower id moves the place behind it. For 0x10, 0x18, 0x30,
    // 0x19 and the new 0x20, 0x18 moves it to index 2, 0x30 changes nothing and 0x19 moves it to
    // index 4.
    const Case cases[] = {
        {"behind 0x18", {0x0B000010, 0x0B000018, 0x0B000030}, 0x0B000020, false, 2},
        {"first compared is not the first", {0x0B000010, 0x0B000030}, 0x0B000020, false, 0},
        {"behind the last lower one, not the first higher one",
         {0x0B000010, 0x0B000018, 0x0B000030, 0x0B000019},
         0x0B000020,
         false,
         4},
        {"id 0 entries do not count", {0x0B000010, 0, 0x0B000030}, 0x0B000020, false, 0},
        {"listed first", {0x0B000020, 0x0B000030}, 0x0B000020, true, 0},
        {"listed later", {0x0B000010, 0x0B000030, 0x0B000020}, 0x0B000020, true, 0},
    };

    for (const auto& c : cases)
    {
        ListBlock block{0x0B, {}};
        for (auto id : c.block)
            block.entries.push_back ({id, "E.QM2"});

        auto file = listFile ({block});
        EffectListEditor editor (file);
        const auto first = editor.findFirstEntry (0x0B);
        ASSERT_TRUE (first.has_value()) << c.what;

        const auto insertion = editor.findInsertion (*first, c.id);
        EXPECT_EQ (insertion.alreadyListed, c.alreadyListed) << c.what;

        // For an id that is already listed, the index in the table is only a filler, so the
        // position is not compared.
        if (!c.alreadyListed)
        {
            // Positions are byte offsets into the file, not indexes: index 2 lies two entries of
            // 26 bytes, or 52 bytes, behind the first one.
            EXPECT_EQ (insertion.position, *first + c.index * EffectListEntry::size) << c.what;
        }
    }
}

TEST (EffectListFile, SearchesKeepToTheCategoryAndNeverTakeTheBlockEndForAnEntry)
{
    // The same id stands in two blocks under different names: DRIVE.QM2 in category 0x01 and
    // ODD.QM2 in 0x0B. The name found tells which block a search looked in.
    auto file = listFile (
        {{0x01, {}}, {0x01, {{0x01000010, "DRIVE.QM2"}}}, {0x0B, {{0x0B000010, "ECHO.QM2"}, {0x01000010, "ODD.QM2"}}}});
    EffectListEditor editor (file);

    // The first block of the category is empty: its end is not an entry.
    const auto first = editor.findFirstEntry (0x01);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (editor.entryAt (*first).getFileName(), "DRIVE.QM2");

    // By id within a category, or anywhere.
    const auto inDelays = editor.findEntry (0x01000010, 0x0Bu);
    ASSERT_TRUE (inDelays.has_value());
    EXPECT_EQ (editor.entryAt (*inDelays).getFileName(), "ODD.QM2");

    // Without a category the first match in file order wins, which is the entry in the 0x01 block.
    const auto anywhere = editor.findEntry (0x01000010, std::nullopt);
    ASSERT_TRUE (anywhere.has_value());
    EXPECT_EQ (*anywhere, *first);

    // An id that exists only in another category gives no result, and neither does a category
    // without a block.
    EXPECT_FALSE (editor.findEntry (0x0B000010, 0x01u).has_value());
    EXPECT_FALSE (editor.findFirstEntry (0x1A).has_value());
}

TEST (EffectListFile, NewBlockFollowsTheLastBlockEndWithAPlaceholderOfTheId)
{
    const auto before = listFile ({{0x01, {{0x01000010, "DRIVE.QM2"}}}}, "HEAD");
    // The bytes behind the last block end show that the new block is put in right after that end
    // and pushes the rest back, instead of going to the end of the file.
    auto file = joined (before, "TAIL");
    EffectListEditor editor (file);

    const auto placeholder = editor.appendBlock (0x1A000044);
    ASSERT_TRUE (placeholder.has_value());
    ASSERT_EQ (file.getSize(), before.getSize() + 4 + EffectListEditor::newBlockSize);

    // Fetched after appendBlock, because growing the memory block may move its bytes and leave an
    // earlier pointer invalid.
    const auto* b = static_cast<const uint8_t*> (file.getData());
    const size_t at = before.getSize(); // right after the old block end

    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ (b[at + i], 0) << i;

    EXPECT_EQ (std::string ((const char*)b + at + 22, 4), std::string (">>>\0", 4));
    // The category is the id's top byte, stored as a little-endian u32: 0x1A000044 gives 1A 00 00
    // 00 from offset 26. The zeros checked next are the other three bytes of that number and the
    // 18 bytes of filling behind it.
    EXPECT_EQ (b[at + 26], 0x1A);

    for (size_t i = 27; i < 48; ++i)
        EXPECT_EQ (b[at + i], 0) << i;

    EXPECT_EQ (*placeholder, at + 48);
    const auto entry = editor.entryAt (*placeholder);
    EXPECT_TRUE (entry.isPlaceholder());
    // Inside an entry the id starts at byte 19 with its highest byte first, the reverse of the
    // byte order used for the category.
    const uint8_t idBytes[] = {b[at + 48 + 19], b[at + 48 + 20], b[at + 48 + 21], b[at + 48 + 22]};
    EXPECT_EQ (std::vector<uint8_t> (idBytes, idBytes + 4), (std::vector<uint8_t>{0x1A, 0x00, 0x00, 0x44}));
    EXPECT_EQ (std::string ((const char*)b + at + 48 + 26, 4), std::string ("<<<\0", 4));
    EXPECT_EQ (std::string ((const char*)b + file.getSize() - 4, 4), "TAIL");

    // Without any block end there is nowhere to put it.
    auto bare = blockOfText ("no blocks here");
    EffectListEditor none (bare);
    // A refused append must also leave the data alone, so the text keeps its 14 bytes.
    EXPECT_FALSE (none.appendBlock (0x1A000044).has_value());
    EXPECT_EQ (bare.getSize(), 14u);
}

//==============================================================================
// The pedal's effect list through the controller, end to end against the emulated pedal.

using T = MessageTemplates;
constexpr const char* listName = pedalListName;

/** Reads the stand-in module files the emulated pedal holds ("QMFF", the id, the name) and
    makes every module fit the connected pedal, as the module reader would from a real file. */
class ModuleReaderForTests
{
public:
    // Replaces the parser that all Sonx objects share and keeps the old one for the destructor, so
    // the change ends with the test. The lambda holds its own copy of the support info because it
    // runs long after this constructor has returned.
    explicit ModuleReaderForTests (const SupportInfo& pedal)
    {
        previous = Sonx::setModuleDataParser (
            [pedal] (juce::MemoryBlock& data, QmfEffect* effect)
            {
                const auto* p = static_cast<const uint8_t*> (data.getData());

                // The size is tested first, so neither the tag nor the id bytes are read from a
                // block that is too short.
                if (data.getSize() < 24 || std::string ((const char*)p, 4) != "QMFF")
                    throw std::runtime_error ("Invalid QMF file");

                // Module files hold the id with its lowest byte first: 10 00 00 01 becomes
                // 0x01000010. Entries of the list file use the opposite order.
                effect->id = (uint32_t)p[4] | ((uint32_t)p[5] << 8) | ((uint32_t)p[6] << 16) | ((uint32_t)p[7] << 24);
                makeFit (*effect, pedal);
                effect->fetchState = QmfEffect::fetchSucceeded;
            });
    }

    ~ModuleReaderForTests() { Sonx::setModuleDataParser (std::move (previous)); }

    // Static, so catalogueEffect can prepare descriptors without a reader object.
    static void makeFit (QmfEffect& effect, const SupportInfo& pedal)
    {
        effect.generationMask = pedal.generationMask;
        effect.targetMask = pedal.targetMask;
        effect.minVersions = {};
        effect.minRevision = 0;
    }

private:
    Sonx::ModuleDataParser previous;
};

/** Changes every entry of the pedal's list file in place. */
void editPedalList (PedalSession& s, const std::function<void (EffectListEntry&)>& edit)
{
    s.pedal().withState (
        [&] (PedalResponder& r)
        {
            // Works on a copy and stores it back as a whole at the end. The list file has to
            // exist, since the result is dereferenced at once.
            auto file = *r.fileSystem.getFile (listName);
            EffectListEditor editor (file);

            // The entries are parsed once before the first change, and each one is then found
            // again by its id. Entries with id 0 are not visited, because the reader leaves them
            // out.
            for (const auto& e : parseEffectListBlock (file))
            {
                if (auto at = editor.findEntry (e.id, std::nullopt))
                {
                    auto entry = editor.entryAt (*at);
                    edit (entry);
                    editor.setEntry (*at, entry);
                }
            }

            r.fileSystem.putFile (listName, file);
        });
}

juce::File writeLocal (const std::string& name, const juce::MemoryBlock& data)
{
    const auto file = juce::File (TestEnvironment::home()).getChildFile ("modules").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

/** A descriptor as the server's catalogue would list it, with a local module file. */
QmfEffect* catalogueEffect (QmfEffectList& catalogue, const SupportInfo& pedal, const std::string& fileName,
                            uint32_t id, const std::string& versionText, const juce::MemoryBlock& module)
{
    auto* effect = catalogue.findOrCreate (fileName, versionToNumber (juce::String (versionText)));
    effect->id = id;
    effect->versionText = versionText;
    // The version is part of the local name, as in DRIVE.QM2_1.30, so two versions of one module
    // do not overwrite each other's file.
    effect->filePath = writeLocal (fileName + "_" + versionText, module).getFullPathName().toStdString();
    ModuleReaderForTests::makeFit (*effect, pedal);
    effect->fetchState = QmfEffect::fetchSucceeded;
    return effect;
}

/** Keeps what effectsUpdated reported. */
class UpdatesDelegate : public SonorixDeviceDelegate
{
public:
    // Each call is kept as a report of its own, even one without updates, so a test can tell an
    // empty report from no report. The lock allows the call to come from another thread than the
    // one that reads.
    void effectsUpdated (const std::vector<EffectUpdateInfo>& updates) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        reports.push_back (updates);
    }

    // Returns a copy made under the lock, so the caller can look through it while further reports
    // arrive.
    std::vector<std::vector<EffectUpdateInfo>> taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return reports;
    }

    std::mutex lock;
    std::vector<std::vector<EffectUpdateInfo>> reports;
};

struct ListSession : PedalSession
{
    // The base class is built first, so the session exists when supported() asks the pedal for the
    // info the reader needs. The effect list is not read here, because several tests change the
    // list or the catalogue before the first read.
    ListSession() : reader (supported()) {}

    const SupportInfo& supported()
    {
        EXPECT_TRUE (readSupport());
        return sonx().settings.qmfSupport;
    }

    ModuleReaderForTests reader;
};

TEST (EffectListThreaded, ReadingTheListKeepsKnownModulesAndReadsBackTheOthers)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    const auto& pedal = s.sonx().settings.qmfSupport;

    // The catalogue knows the compressor in the pedal's version; the pedal marks the delay
    // deleted and the chorus as a favourite.
    QmfEffectList catalogue;
    const auto* comp = s.profile().findEffect (0x01000010);
    ASSERT_NE (comp, nullptr);
    auto* known = catalogueEffect (catalogue, pedal, comp->fileName, comp->id, comp->version, patternBlock (50));
    // A deliberately wrong text: after the read it has to be the version that the pedal's entry
    // names.
    known->versionText = "old text";

    editPedalList (s,
                   [] (EffectListEntry& e)
                   {
                       if (e.id == 0x08000010)
                           e.active = 0;
                       if (e.id == 0x06000010)
                           e.favorite = 1;
                   });

    // The edits above have to come first, since this call is what carries the pedal's flags over
    // into the descriptors.
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    EXPECT_TRUE (s.sonx().settings.allEffectsResolved);
    EXPECT_EQ (s.sonx().effectListFile, *s.pedalFile (listName));

    for (const auto& e : s.profile().effects)
    {
        auto* effect = s.sonx().effectList.getById (e.id);
        ASSERT_NE (effect, nullptr) << e.fileName;
        // Being marked as deleted does not exclude a module from the read: the delay has to pass
        // the same checks of its local copy below as the active ones.
        EXPECT_EQ (effect->status, e.id == 0x08000010 ? QmfEffect::statusDeleted : QmfEffect::statusOnDevice)
            << e.fileName;
        EXPECT_EQ (effect->favorite, e.id == 0x06000010) << e.fileName;

        if (e.id == comp->id)
        {
            // The controller has to use the catalogue's own descriptor. Its local file holds 50
            // pattern bytes and not the pedal's module, so the comparison of contents further down
            // is skipped for it.
            EXPECT_EQ (effect, known);
            EXPECT_EQ (effect->versionText, comp->version);
            continue;
        }

        // Read back from the pedal and kept locally, byte for byte.
        ASSERT_FALSE (effect->filePath.empty()) << e.fileName;
        juce::MemoryBlock local;
        ASSERT_TRUE (juce::File (effect->filePath).loadFileAsData (local)) << effect->filePath;
        EXPECT_EQ (local, *s.pedalFile (e.fileName)) << e.fileName;
        EXPECT_EQ (effect->version, versionToNumber (juce::String (e.version))) << e.fileName;
    }
}

TEST (EffectListThreaded, ModulesThatCannotBeReadBackAreDroppedAndMarkTheListUnresolved)
{
    // A plain PedalSession, because this test puts in a parser of its own that refuses every
    // module.
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_TRUE (s.readSupport());

    const auto previous = Sonx::setModuleDataParser ([] (juce::MemoryBlock&, QmfEffect*)
                                                     { throw std::runtime_error ("Invalid QMF file"); });
    // Modules that cannot be parsed must not make the whole read fail. They only clear
    // allEffectsResolved and stay out of the effect list.
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    Sonx::setModuleDataParser (previous);

    EXPECT_FALSE (s.sonx().settings.allEffectsResolved);

    for (const auto& e : s.profile().effects)
        EXPECT_EQ (s.sonx().effectList.getById (e.id), nullptr) << e.fileName;
}

TEST (EffectListThreaded, ModulesReadBackUnderANameThatLeavesItsFolderStayInTheModuleFolder)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());

    // The pedal lists a module whose name climbs out of any folder it is put in.
    const std::string name = "../EVIL.QM2";
    const uint32_t id = 0x0C000099;
    // 64 zero bytes with the tag and two id bytes are enough for the test parser, which wants at
    // least 24. Bytes 4 to 7 become 99 00 00 0C, which reads as 0x0C000099.
    juce::MemoryBlock module (64, true);
    auto* m = static_cast<uint8_t*> (module.getData());
    std::copy_n ("QMFF", 4, m);
    m[4] = 0x99;
    m[7] = 0x0C;
    s.putPedalFile (name, module);
    s.pedal().withState (
        [&] (PedalResponder& r)
        {
            auto file = *r.fileSystem.getFile (listName);
            EffectListEditor editor (file);
            const auto at = editor.appendBlock (id);
            ASSERT_TRUE (at.has_value());
            // appendBlock leaves a placeholder that already has the right size, so the real entry
            // can simply take its place.
            editor.replaceEntry (*at, toEntry ({id, name, "1.00"}));
            r.fileSystem.putFile (listName, file);
        });

    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    auto* effect = s.sonx().effectList.getById (id);
    ASSERT_NE (effect, nullptr);

    const auto folder = juce::File (ServerConnection::getPath (Cache::AppData));
    const juce::File kept (effect->filePath);
    EXPECT_EQ (kept.getParentDirectory(), folder);
    // The folder part of the listed name is dropped, the version 1.00 appears as 100 and the
    // ending is in lower case.
    EXPECT_EQ (kept.getFileName(), "EVIL_100.qm2");
    // This is where the file would have landed had "../" been followed from the module folder.
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("EVIL_100.qm2").exists());
}

TEST (EffectListThreaded, AnOutdatedModuleIsUpgradedWhileTheStateSaysSoAndTheUpgradeIsReported)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    UpdatesDelegate updates;
    Registration registration (s.sonx(), updates);

    const auto* drive = s.profile().findEffect (0x03000010);
    const auto* hall = s.profile().findEffect (0x09000010);
    ASSERT_TRUE (drive != nullptr && hall != nullptr);
    // The test relies on the pedal holding an older version than the 1.30 offered below, so a
    // changed profile stops it here.
    ASSERT_EQ (drive->version, "1.20");

    // Newer versions of the drive (installed) and of the hall (deleted on the pedal).
    QmfEffectList catalogue;
    // Both catalogue entries share these 1531 bytes. The hall's file differing from them
    // afterwards shows that the deleted module was not upgraded.
    const auto newModule = patternBlock (2 * 760 + 11, 77);
    catalogueEffect (catalogue, s.sonx().settings.qmfSupport, drive->fileName, drive->id, "1.30", newModule);
    catalogueEffect (catalogue, s.sonx().settings.qmfSupport, hall->fileName, hall->id, "2.00", newModule);
    editPedalList (s,
                   [] (EffectListEntry& e)
                   {
                       if (e.id == 0x09000010)
                           e.active = 0;
                       // Recognisable values in the entry's last bytes show whether the upgrade
                       // edits the entry or builds it anew.
                       if (e.id == 0x03000010)
                           e.reserved = {7, 8, 9};
                   });
    const auto listBefore = pedalList (s);

    // The upload takes a while, so the state can be seen meanwhile.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::fileData, 150));
    std::atomic<bool> sawUpgrading{false};
    std::atomic<bool> done{false};
    // getFxParamInfo blocks this thread until the upgrade is over, so a second thread has to look
    // at the state meanwhile. It looks about once a millisecond, and the delayed chunk keeps the
    // state up long enough to be seen.
    std::thread watcher (
        [&]
        {
            while (!done)
            {
                if (s.sonx().getState() == DeviceState::UpgradingFx)
                    sawUpgrading = true;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    done = true;
    watcher.join();
    s.pedal().clearFaults();

    EXPECT_TRUE (sawUpgrading);
    EXPECT_EQ (s.sonx().getState(), DeviceState::Connected);
    EXPECT_EQ (s.pedalFile (drive->fileName), std::optional<juce::MemoryBlock> (newModule));
    EXPECT_NE (s.pedalFile (hall->fileName), std::optional<juce::MemoryBlock> (newModule));

    // The entry keeps its place and its last bytes and names the new version.
    const auto listAfter = pedalList (s);
    // Same ids in the same order: the upgrade neither moves the entry nor adds one.
    EXPECT_EQ (idsOf (listAfter), idsOf (listBefore));
    const auto* entry = entryWithId (listAfter, drive->id);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getVersionText(), "1.30");
    EXPECT_EQ (entry->reserved, (std::array<uint8_t, 3>{7, 8, 9}));
    EXPECT_EQ (entryWithId (listAfter, hall->id)->getVersionText(), hall->version);

    // The report may come after getFxParamInfo has returned, so it is waited for. It names the
    // drive alone, since the hall was left as it was.
    ASSERT_TRUE (waitUntil ([&] { return !updates.taken().empty(); }));
    const auto reports = updates.taken();
    ASSERT_EQ (reports.size(), 1u);
    ASSERT_EQ (reports[0].size(), 1u);
    EXPECT_EQ (reports[0][0].name, "DRIVE");
    EXPECT_EQ (reports[0][0].oldVersion, "1.20");
    EXPECT_EQ (reports[0][0].newVersion, "1.30");
}

TEST (EffectListThreaded, AnUpgradeWhoseModuleDoesNotArriveIsNotReportedAndTheListNoLongerNamesTheModule)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    UpdatesDelegate updates;
    Registration registration (s.sonx(), updates);

    const auto* drive = s.profile().findEffect (0x03000010);
    ASSERT_NE (drive, nullptr);
    QmfEffectList catalogue;
    // 2280 bytes, so there is a second chunk. The fault lets the first one pass and refuses the
    // next, which breaks the upload off after it has begun.
    auto* newer = catalogueEffect (catalogue, s.sonx().settings.qmfSupport, drive->fileName, drive->id, "1.30",
                                   patternBlock (3 * 760, 78));

    // The pedal runs out of space in the middle of the new module.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4, 1));
    // An upgrade that fails must not make the read of the list fail, and the state returns to
    // Connected all the same.
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    s.pedal().clearFaults();

    ASSERT_TRUE (waitUntil ([&] { return !updates.taken().empty(); }));
    // A report still arrives but names no module. Waiting for it first keeps this check from
    // passing merely because nothing has come yet.
    EXPECT_TRUE (updates.taken()[0].empty());
    EXPECT_TRUE (s.listener.waitFor ("fileLimitExceeded 0"));

    // The old module went before the new one failed: the list says so.
    EXPECT_FALSE (s.pedalFile (drive->fileName).has_value());
    const auto list = pedalList (s);
    const auto* entry = entryWithId (list, drive->id);
    ASSERT_NE (entry, nullptr);
    // Neither version is on the pedal now, so an active entry would name a file that does not
    // exist. The descriptor has to say the same.
    EXPECT_EQ (entry->active, 0);
    EXPECT_EQ (newer->status, QmfEffect::statusDeleted);
    EXPECT_EQ (s.sonx().getState(), DeviceState::Connected);
}

/** A module of the catalogue that the pedal does not hold yet. */
struct NewModule
{
    QmfEffect* effect;
    juce::MemoryBlock module;
    juce::MemoryBlock icon;
};

NewModule newModule (QmfEffectList& catalogue, const SupportInfo& pedal, const std::string& name, uint32_t id,
                     bool icon)
{
    // The size depends on the id's lowest byte: 0x1A000010 gives 916 bytes and 0x08000020 gives
    // 932, so the two modules of one test differ in length as well.
    NewModule m{nullptr, patternBlock (900 + (id & 0xFF), id), {}};
    m.effect = catalogueEffect (catalogue, pedal, name, id, "1.00", m.module);

    if (icon)
    {
        const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
        m.icon = juce::MemoryBlock (svg.data(), svg.size());
        m.effect->svgPath = writeLocal (name + ".svg", m.icon).getFullPathName().toStdString();
    }

    return m;
}

TEST (EffectListThreaded, LoadDeleteAndFavouriteRewriteTheListFile)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    const auto& pedal = s.sonx().settings.qmfSupport;
    QmfEffectList catalogue;

    // A category the list has no block for: a new block after the last, with the new entry
    // where its placeholder was, and the module and its icon on the pedal.
    auto ir = newModule (catalogue, pedal, "NEWCAT.QM2", 0x1A000010, true);
    const auto before = pedalList (s);
    // With true as the last argument the call returns after the write has ended, so the pedal can
    // be checked at once. The result counts the changes that went through: 1 here, and 0 when
    // nothing was done or the write failed.
    EXPECT_EQ (s.sonx().writeQmfList ({ir.effect}, Sonx::FxCmd::Load, true), 1);

    auto after = pedalList (s);
    auto expectedIds = idsOf (before);
    expectedIds.push_back (0x1A000010);
    EXPECT_EQ (idsOf (after), expectedIds);
    EXPECT_EQ (after.back().getFileName(), "NEWCAT.QM2");
    EXPECT_EQ (after.back().active, 1);
    EXPECT_EQ (s.pedalFile ("NEWCAT.QM2"), std::optional<juce::MemoryBlock> (ir.module));
    EXPECT_EQ (s.pedalFile ("NEWCAT.svg"), std::optional<juce::MemoryBlock> (ir.icon));
    EXPECT_EQ (ir.effect->status, QmfEffect::statusOnDevice);
    EXPECT_EQ (s.sonx().effectList.getById (0x1A000010), ir.effect);
    EXPECT_EQ (s.sonx().effectListFile, *s.pedalFile (listName));

    // Loading it again sends nothing.
    const auto chunks = s.pedal().countReceived (T::fileData);
    // Here the descriptor's status already says the module is on the pedal. With the status set
    // back to new below, the pedal's list alone has to prevent a second upload. The unchanged
    // chunk count shows that neither call sent data.
    EXPECT_EQ (s.sonx().writeQmfList ({ir.effect}, Sonx::FxCmd::Load, true), 0);
    ir.effect->status = QmfEffect::statusNew; // as if the page offered it again
    EXPECT_EQ (s.sonx().writeQmfList ({ir.effect}, Sonx::FxCmd::Load, true), 0);
    EXPECT_EQ (s.pedal().countReceived (T::fileData), chunks);
    EXPECT_EQ (idsOf (pedalList (s)), expectedIds);
    // Puts the true status back, because the steps below go on using this descriptor.
    ir.effect->status = QmfEffect::statusOnDevice;

    // Into a block that has entries: the first entry is taken as the place and not compared.
    auto second = newModule (catalogue, pedal, "DELAY2.QM2", 0x08000020, false);
    EXPECT_EQ (s.sonx().writeQmfList ({second.effect}, Sonx::FxCmd::Load, true), 1);
    after = pedalList (s);
    const auto ids = idsOf (after);
    // Gives the place of an id in file order, or the length of the list when the id is missing.
    const auto pos = [&] (uint32_t id) { return std::find (ids.begin(), ids.end(), id) - ids.begin(); };
    // 0x08000020 ends up directly before 0x08000010 although its id is higher, since the block's
    // first entry is not checked for a lower id.
    EXPECT_EQ (pos (0x08000020) + 1, pos (0x08000010));

    // Delete keeps the entry (inactive) and removes the module, not its icon.
    const auto deletedIcon = s.pedalFile ("NEWCAT.svg");
    EXPECT_EQ (s.sonx().writeQmfList ({ir.effect}, Sonx::FxCmd::Delete, true), 1);
    after = pedalList (s);
    ASSERT_NE (entryWithId (after, 0x1A000010), nullptr);
    EXPECT_EQ (entryWithId (after, 0x1A000010)->active, 0);
    EXPECT_FALSE (s.pedalFile ("NEWCAT.QM2").has_value());
    EXPECT_EQ (s.pedalFile ("NEWCAT.svg"), deletedIcon);
    EXPECT_EQ (ir.effect->status, QmfEffect::statusDeleted);

    // Loading it again brings the same entry back, its version text and mark as they were.
    ir.effect->versionText = "9.99";
    EXPECT_EQ (s.sonx().writeQmfList ({ir.effect}, Sonx::FxCmd::Load, true), 1);
    after = pedalList (s);
    EXPECT_EQ (idsOf (after).size(), ids.size());
    EXPECT_EQ (entryWithId (after, 0x1A000010)->active, 1);
    EXPECT_EQ (entryWithId (after, 0x1A000010)->getVersionText(), "1.00");
    EXPECT_EQ (s.pedalFile ("NEWCAT.QM2"), std::optional<juce::MemoryBlock> (ir.module));

    // A favourite changes one byte of the file.
    const auto fileBefore = *s.pedalFile (listName);
    auto* chorus = s.sonx().effectList.getById (0x06000010);
    ASSERT_NE (chorus, nullptr);
    // For Modify the caller sets the mark on the descriptor first, and the write then carries it
    // into the entry.
    chorus->favorite = true;
    EXPECT_EQ (s.sonx().writeQmfList ({chorus}, Sonx::FxCmd::Modify, true), 1);
    const auto fileAfter = *s.pedalFile (listName);
    // The loop below indexes both files with one counter, so equal sizes are required before it
    // starts.
    ASSERT_EQ (fileAfter.getSize(), fileBefore.getSize());
    std::vector<size_t> changed;
    for (size_t i = 0; i < fileAfter.getSize(); ++i)
        if (fileAfter[i] != fileBefore[i])
            changed.push_back (i);
    ASSERT_EQ (changed.size(), 1u);
    juce::MemoryBlock copy (fileAfter);
    EffectListEditor editor (copy);
    // The name takes 13 bytes and the version 4, which puts the favourite flag at offset 17 of the
    // entry. The editor works on a copy because it needs a block it may change.
    EXPECT_EQ (changed[0], *editor.findEntry (0x06000010, std::nullopt) + 17);
}
TEST (EffectListThreaded, ALoadWhoseModuleDoesNotArriveLeavesNoTraceInTheList)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    QmfEffectList catalogue;
    // Category 0x1A has no block yet, so this load would add a whole block and not just an entry.
    // All of that has to be undone when the upload fails.
    auto added = newModule (catalogue, s.sonx().settings.qmfSupport, "NOROOM.QM2", 0x1A000020, false);
    const auto listBefore = *s.pedalFile (listName);
    const auto memoryBefore = s.sonx().effectListFile;

    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4));
    EXPECT_EQ (s.sonx().writeQmfList ({added.effect}, Sonx::FxCmd::Load, true), 0);
    s.pedal().clearFaults();

    // Neither the pedal's list nor the program's copy names the module or keeps its new block.
    EXPECT_EQ (*s.pedalFile (listName), listBefore);
    EXPECT_EQ (s.sonx().effectListFile, memoryBefore);
    EXPECT_FALSE (s.pedalFile ("NOROOM.QM2").has_value());
    EXPECT_NE (added.effect->status, QmfEffect::statusOnDevice);

    // A later write puts nothing of it on the pedal either.
    auto* comp = s.sonx().effectList.getById (0x01000010);
    ASSERT_NE (comp, nullptr);
    comp->favorite = true;
    EXPECT_EQ (s.sonx().writeQmfList ({comp}, Sonx::FxCmd::Modify, true), 1);
    EXPECT_EQ (entryWithId (pedalList (s), 0x1A000020), nullptr);
    for (const auto& e : pedalList (s))
        EXPECT_FALSE (e.isPlaceholder());
}

TEST (EffectListThreaded, QueuedWritesRunOneAtATimeAndEveryChangeReachesThePedal)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());

    // Each list write is slowed down, so the queued writes pile up behind the first.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::fsOpen, 20, 0, -1));
    std::vector<uint32_t> marked;

    for (const auto& e : s.profile().effects)
    {
        auto* effect = s.sonx().effectList.getById (e.id);
        ASSERT_NE (effect, nullptr);
        effect->favorite = true;
        // With false the write is only queued and the call returns 0 at once, which says nothing
        // about its success. The outcome is read from the pedal further down.
        EXPECT_EQ (s.sonx().writeQmfList ({effect}, Sonx::FxCmd::Modify, false), 0);
        marked.push_back (e.id);
    }

    EXPECT_GT (s.sonx().pendingEffectWrites.load(), 0u);
    // Waits for the whole queue, since the list may still lack the later marks while any write is
    // pending.
    ASSERT_TRUE (waitUntil ([&] { return s.sonx().pendingEffectWrites == 0; }, 20000));
    s.pedal().clearFaults();
    EXPECT_FALSE (Sonx::effectWriteBusy.load());

    const auto list = pedalList (s);
    for (auto id : marked)
    {
        ASSERT_NE (entryWithId (list, id), nullptr) << std::hex << id;
        // Each write replaces the whole file, so one that started from an outdated copy would wipe
        // out earlier marks. Finding all of them shows that each write built on the one before.
        EXPECT_EQ (entryWithId (list, id)->favorite, 1) << std::hex << id;
    }

    EXPECT_TRUE (s.listener.waitFor ("effectListChanged", (int)marked.size()));
}

TEST (EffectListThreaded, AFailedListWriteIsTriedAgainAndThePedalKeepsItsListUntilTheNewOneIsWhole)
{
    ListSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NO_THROW (s.sonx().getFxParamInfo());
    auto* comp = s.sonx().effectList.getById (0x01000010);
    auto* drive = s.sonx().effectList.getById (0x03000010);
    ASSERT_TRUE (comp != nullptr && drive != nullptr);

    // One refused open: the next try writes the list.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fsOpen, -3));
    comp->favorite = true;
    EXPECT_EQ (s.sonx().writeQmfList ({comp}, Sonx::FxCmd::Modify, true), 1);
    s.pedal().clearFaults();
    ASSERT_TRUE (s.pedalFile (listName).has_value());
    EXPECT_EQ (entryWithId (pedalList (s), comp->id)->favorite, 1);
    // Taken after the successful retry, so it includes the compressor's mark and is the state the
    // failed write below must leave untouched.
    const auto listBefore = s.pedalFile (listName);

    // Every try refused: the change is reported as not done, the pedal keeps the list it had
    // and the program's mark goes back to what the pedal holds.
    LogCapture log;
    // The count of -1 refuses every open, so trying again does not help and the write has to give
    // up.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fsOpen, -3, 0, -1));
    drive->favorite = true;
    EXPECT_EQ (s.sonx().writeQmfList ({drive}, Sonx::FxCmd::Modify, true), 0);
    s.pedal().clearFaults();
    EXPECT_TRUE (log.contains ("Unable to write QMF list"));
    EXPECT_NE (s.sonx().lastError().find ("ERROR writing FLST_SEQ.QT2"), std::string::npos) << s.sonx().lastError();
    EXPECT_EQ (s.pedalFile (listName), listBefore);
    EXPECT_FALSE (drive->favorite);

    // The next write holds every entry and only the changes the pedal took.
    comp->favorite = false;
    // An unrelated change sends the full list again. The drive's refused mark would show up here
    // if it had stayed in the program's copy.
    EXPECT_EQ (s.sonx().writeQmfList ({comp}, Sonx::FxCmd::Modify, true), 1);
    const auto list = pedalList (s);
    EXPECT_EQ (idsOf (list).size(), s.profile().effects.size());
    EXPECT_EQ (entryWithId (list, drive->id)->favorite, 0);
    EXPECT_EQ (entryWithId (list, comp->id)->favorite, 0);
}

TEST (EffectListThreaded, OnlyTheEmbeddedKindHasItsControlsLocked)
{
    for (auto kind : {PedalProfile::Kind::embedded, PedalProfile::Kind::interface})
    {
        PedalSession s (kind);
        ASSERT_TRUE (s.cc.connected());
        // The checks use the difference from these counts, so messages sent while connecting do
        // not matter.
        const auto locks = s.pedal().countReceived (T::disableUi);
        const auto frees = s.pedal().countReceived (T::enableUi);

        s.sonx().setHardwareUiDisabled (true);
        // Read between the two calls, because the second one frees the controls again.
        const bool lockedAfter = !s.pedal().withState ([] (PedalResponder& r) { return r.uiEnabled; });
        s.sonx().setHardwareUiDisabled (false);

        // The embedded pedal gets one lock and one release message. The interface kind gets
        // neither, and its controls stay enabled throughout.
        const int expected = kind == PedalProfile::Kind::embedded ? 1 : 0;
        EXPECT_EQ (s.pedal().countReceived (T::disableUi) - locks, expected);
        EXPECT_EQ (s.pedal().countReceived (T::enableUi) - frees, expected);
        EXPECT_EQ (lockedAfter, kind == PedalProfile::Kind::embedded);
    }
}
} // namespace
