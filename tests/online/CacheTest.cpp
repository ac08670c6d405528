/*
 * Exercises the on-disk cache through its static functions and compares the results with files
 * read or written directly, so that an error shared by save and load can't hide. The fixture
 * deletes the base folders of three content types before and after each of its tests, which
 * therefore begin with no cache folder at all. Runs must not overlap on one user account, because
 * they would delete each other's files. The threaded test at the end stands outside the fixture
 * and removes its folder itself.
 */
#include "online/Cache.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The size is passed along, so zero bytes inside the text are kept and no terminator is added.
juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Reads the file without going through Cache::Load, so a terminating zero byte stays visible to
// the test. A file that can't be read gives an empty string, the same as an empty file.
std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

class CacheTest : public ::testing::Test
{
protected:
    void SetUp() override { removeCaches(); }
    void TearDown() override { removeCaches(); }

    // Removes the whole base folder, not just its cache subfolder. Running it in SetUp as well
    // clears what an aborted run left behind.
    static void removeCaches()
    {
        for (auto type : {Cache::AppData, Cache::PatchBackup, Cache::AppData3})
            Cache::GetBaseFolder (type).deleteRecursively();
    }
};
} // namespace

TEST_F (CacheTest, TextIsStoredAsUtf8WithOneZeroByteAndLoadsBack)
{
    struct Case
    {
        juce::String text;
        std::string bytes;
    };
    // The lengths are explicit because a string built from a plain literal would stop at the first
    // zero. The third case has two characters of 3 bytes each, a space and an x: 8 bytes, and 9
    // with the terminator. Empty text still makes a file of one byte.
    const Case cases[]{
        {"abc", std::string ("abc\0", 4)},
        {"", std::string ("\0", 1)},
        {juce::String::fromUTF8 ("\xe3\x83\x95\xe3\x82\xa1 x"), std::string ("\xe3\x83\x95\xe3\x82\xa1 x\0", 9)},
        {"line1\r\nline2\n", std::string ("line1\r\nline2\n\0", 14)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Every case writes the same name, so the one-byte result for the empty text also shows
        // that nothing of the earlier "abc" remains.
        Cache::Save ("AppVersion.lst", c.text, Cache::AppData);
        EXPECT_EQ (fileBytes (Cache::GetFile ("AppVersion.lst", Cache::AppData)), c.bytes);
        EXPECT_EQ (Cache::Load ("AppVersion.lst", Cache::AppData), c.text);
    }
}

TEST_F (CacheTest, BlocksReplaceWholeFilesAndAnEmptyBlockStoresNothing)
{
    // The first content has 26 bytes and the second 3. A save that wrote over the start without
    // shortening the file would leave a tail of the old one.
    Cache::Save ("R17.jpg", bytesOf ("a much longer earlier file"), Cache::AppData);
    Cache::Save ("R17.jpg", bytesOf ("new"), Cache::AppData);
    EXPECT_EQ (fileBytes (Cache::GetFile ("R17.jpg", Cache::AppData)), "new");

    // An empty block is ignored rather than written as an empty file: existing content stays, and
    // below no new file appears. Empty text behaves differently, as it stores its zero byte.
    Cache::Save ("R17.jpg", juce::MemoryBlock(), Cache::AppData);
    EXPECT_EQ (fileBytes (Cache::GetFile ("R17.jpg", Cache::AppData)), "new");

    Cache::Save ("never.bin", juce::MemoryBlock(), Cache::AppData);
    EXPECT_FALSE (Cache::Exists ("never.bin", Cache::AppData));

    // Zeros at the start and in the middle, plus a byte that is not valid UTF-8, show that blocks
    // are stored as they are, without a terminator or text conversion.
    const std::string binary ("\0\x01\xff\0z", 5);
    Cache::Save ("bin", bytesOf (binary), Cache::AppData3);
    juce::MemoryBlock loaded;
    ASSERT_TRUE (Cache::Load ("bin", loaded, Cache::AppData3));
    EXPECT_EQ (loaded, bytesOf (binary));
}

TEST_F (CacheTest, MissingFilesAndFoldersLoadAsNothing)
{
    // Saving a name with a slash creates the subfolder, which gives the loop below a name that
    // exists in the cache but is a folder.
    Cache::Save ("news/Sonx3Newsnav_j.txt", juce::String ("x"), Cache::AppData);
    ASSERT_TRUE (Cache::GetFile ("news", Cache::AppData).isDirectory());

    for (const std::string name : {"missing.lst", "news"})
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock block;
        EXPECT_FALSE (Cache::Load (name, block, Cache::AppData));
        // The text form of Load has no success flag, so a missing file and a stored empty text
        // both come back as an empty string.
        EXPECT_TRUE (Cache::Load (name, Cache::AppData).isEmpty());
        EXPECT_FALSE (Cache::Exists (name, Cache::AppData));
    }
    EXPECT_TRUE (Cache::Exists ("news/Sonx3Newsnav_j.txt", Cache::AppData));
    EXPECT_EQ (Cache::GetFile ("news/Sonx3Newsnav_j.txt", Cache::AppData).getParentDirectory().getFileName(), "news");
}

TEST_F (CacheTest, TextCutShortLoadsWhatIsThere)
{
    const auto file = Cache::GetFile ("AllQMF6.lst", Cache::AppData);
    // The next line writes without the cache's help and the fixture has removed the folder, so it
    // has to be created first.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("{\"models\": [", false, false, nullptr); // no terminating zero byte
    EXPECT_EQ (Cache::Load ("AllQMF6.lst", Cache::AppData), "{\"models\": [");
}

TEST_F (CacheTest, ContentTypesResolveToTheirBaseFolders)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    struct Case
    {
        Cache::ContentType type;
        juce::File base;
    };
    // The last case casts a number other than the three named types and expects the same folder as
    // AppData, which pins the fallback.
    const Case cases[]{
        {Cache::AppData, appData.getChildFile ("Sonx")},
        {Cache::PatchBackup, documents.getChildFile ("QORV Sonorix").getChildFile ("UXA-3PatchBackup")},
        {Cache::AppData3, appData.getChildFile ("Sonx3")},
        {(Cache::ContentType)7, appData.getChildFile ("Sonx")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int)c.type);
        // getPath gives the base folder with a trailing slash, while GetFile goes one level deeper
        // into "cache". Files placed by getPath therefore lie beside the cache folder, not in it.
        EXPECT_EQ (ServerConnection::getPath (c.type), c.base.getFullPathName().toStdString() + "/");
        EXPECT_EQ (Cache::GetFile ("x.lst", c.type), c.base.getChildFile ("cache").getChildFile ("x.lst"));
        Cache::Save ("x.lst", juce::String ("1"), c.type);
        EXPECT_TRUE (c.base.getChildFile ("cache/x.lst").existsAsFile());
    }
}

TEST_F (CacheTest, NamesThatLeaveTheCacheFolderAreRefused)
{
    const auto base = Cache::GetBaseFolder (Cache::AppData);
    base.getChildFile ("cache").createDirectory();
    // The file lies in the base folder, one level above the cache folder, exactly where
    // "../victim.txt" would lead. "a/../../victim.txt" ends there too: into a, back to cache, then
    // up to the base.
    const auto outside = base.getChildFile ("victim.txt");
    outside.replaceWithText ("keep");

    // Besides parent steps and absolute paths, the list has empty segments ("a//b", "a/"), single
    // dots and backslashes, which are refused whether or not the platform treats them as
    // separators.
    for (const std::string name : {"../victim.txt", "a/../../victim.txt", "/tmp/victim.txt", "..", ".", "", "a//b",
                                   "a/", "dir\\..\\victim.txt", "./x"})
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (Cache::IsSafeName (name));
        Cache::Save (name, juce::String ("overwritten"), Cache::AppData);
        Cache::Save (name, bytesOf ("overwritten"), Cache::AppData);
        EXPECT_FALSE (Cache::Exists (name, Cache::AppData));
        EXPECT_TRUE (Cache::Load (name, Cache::AppData).isEmpty());
        // A refused name gives a default File, so callers of GetFile must be ready for one that
        // points nowhere.
        EXPECT_EQ (Cache::GetFile (name, Cache::AppData), juce::File());
    }
    EXPECT_EQ (outside.loadFileAsString(), "keep");
    EXPECT_TRUE (base.getChildFile ("cache").isDirectory());
    EXPECT_TRUE (Cache::IsSafeName ("news/Sonx3Newsnav_e.txt"));
    // Only a whole segment of two dots is refused; a name that merely begins with them is allowed.
    EXPECT_TRUE (Cache::IsSafeName ("..hidden"));
}

TEST_F (CacheTest, ListGivesTheTopLevelFilesOfAppDataByPrefix)
{
    for (const std::string name : {"Model1.jpg", "Model2.qsp", "Other.lst", "news/ModelX.txt"})
        Cache::Save (name, juce::String ("x"), Cache::AppData);
    // This file and the folder below match the prefix but must not be listed: one belongs to
    // another content type, the other is not a file. "news/ModelX.txt" is left out because it lies
    // in a subfolder.
    Cache::Save ("ModelElsewhere", juce::String ("x"), Cache::AppData3);
    Cache::GetFile ("ModelFolder", Cache::AppData).createDirectory();

    auto names = [] (const std::vector<juce::File>& files)
    {
        juce::StringArray result;
        for (const auto& f : files)
            result.add (f.getFileName());
        // Sorting keeps the test independent of the order in which List returns the files.
        result.sort (false);
        return result.joinIntoString (",");
    };
    EXPECT_EQ (names (Cache::List ("Model")), "Model1.jpg,Model2.qsp");
    EXPECT_EQ (names (Cache::List ("")), "Model1.jpg,Model2.qsp,Other.lst");
    EXPECT_EQ (names (Cache::List ("none")), "");
}

TEST_F (CacheTest, ListOfAMissingCacheFolderIsEmpty)
{
    EXPECT_TRUE (Cache::List ("").empty());
}

TEST (CacheThreaded, ReadersSeeTheOldOrTheNewFileButNeverAPartialOne)
{
    // The two contents differ in letter and length, so a cut or mixed read equals neither of them.
    const std::string a (20000, 'a');
    const std::string b (30000, 'b');
    Cache::Save ("EmulatableModel.lst", juce::String (a), Cache::AppData);

    std::atomic<bool> done{false};
    std::thread writer (
        [&]
        {
            // Even rounds write b and odd rounds a. The last round is 199, so a is what must
            // remain after the join.
            for (int i = 0; i < 200; ++i)
            {
                Cache::Save ("EmulatableModel.lst", juce::String (i % 2 == 0 ? b : a), Cache::AppData);
                Cache::Save ("pic.jpg", bytesOf (i % 2 == 0 ? b : a), Cache::AppData);
            }
            done = true;
        });

    int reads = 0, bad = 0;
    bool pictureSeen = false;
    while (!done)
    {
        const auto text = Cache::Load ("EmulatableModel.lst", Cache::AppData).toStdString();
        juce::MemoryBlock block;
        const bool loaded = Cache::Load ("pic.jpg", block, Cache::AppData);
        const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        // The list was saved before the writer started, so even an empty read counts as bad. The
        // picture is first created by the writer, so a failed load is allowed until one has
        // succeeded.
        bad += (text == a || text == b) ? 0 : 1;
        if (loaded)
            bad += bytes == a || bytes == b ? 0 : 1;
        else
            bad += pictureSeen ? 1 : 0; // once there, the picture never goes missing
        pictureSeen = pictureSeen || loaded;
        ++reads;
    }
    writer.join();
    EXPECT_EQ (bad, 0) << "of " << reads << " reads";
    EXPECT_EQ (Cache::Load ("EmulatableModel.lst", Cache::AppData).toStdString(), a);
    Cache::GetBaseFolder (Cache::AppData).deleteRecursively();
}
