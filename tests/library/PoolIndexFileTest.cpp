// The pool index on disk: a round trip keeps the tree, a failed save keeps the old bytes, and a
// damaged index is refused, set aside under a unique name and never overwritten.
#include "tests/library/LibraryTestSupport.h"

#include "library/PoolIndexFile.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <random>

using namespace sonorix::test;

namespace
{
juce::ValueTree sampleTree()
{
    auto root = PoolIndexFile::makeEmptyTree();
    root.setProperty ("GroupCount", 3, nullptr);
    juce::ValueTree group ("PatchGroup");
    group.setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Live \xe9\x9f\xb3")), nullptr);
    group.setProperty ("isBackup", 1, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree patch ("Patch");
        patch.setProperty ("name", "P" + juce::String (i), nullptr);
        patch.setProperty ("filename", "P" + juce::String (i) + "-17.qptc", nullptr);
        group.appendChild (patch, nullptr);
    }

    root.appendChild (group, nullptr);
    juce::ValueTree loose ("Patch");
    loose.setProperty ("name", "Loose", nullptr);
    loose.setProperty ("filename", "Loose-18.qptc", nullptr);
    loose.setProperty ("device", 1.5, nullptr);
    root.appendChild (loose, nullptr);
    return root;
}
} // namespace

TEST (PoolIndexFile, ARoundTripKeepsTheTreeAndTheBytes)
{
    TemporaryLibrary library;
    const auto target = library.root().getChildFile ("Patches").getChildFile ("PatchPool.db");
    const auto tree = sampleTree();

    PoolIndexFile index (target);
    ASSERT_TRUE (index.save (tree).wasOk());
    EXPECT_EQ (fileBytes (target), treeBytes (tree));

    juce::ValueTree loaded;
    PoolIndexFile reopened (target);
    ASSERT_TRUE (reopened.open (loaded).wasOk());
    EXPECT_EQ (reopened.getOpenState(), PoolIndexFile::OpenState::loaded);
    EXPECT_TRUE (loaded.isEquivalentTo (tree));
    EXPECT_EQ (fileBytes (target), treeBytes (tree));

    // Nothing but the index lies in its folder: the temporary file is gone.
    EXPECT_EQ (fileNames (target.getParentDirectory()), std::vector<std::string>{"PatchPool.db"});
}

TEST (PoolIndexFile, AMissingIndexGivesANewTreeAndNoFile)
{
    TemporaryLibrary library;
    const auto target = library.root().getChildFile ("IRPool.db");
    juce::ValueTree tree;
    PoolIndexFile index (target);

    ASSERT_TRUE (index.open (tree).wasOk());
    EXPECT_EQ (index.getOpenState(), PoolIndexFile::OpenState::missing);
    EXPECT_TRUE (tree.hasType ("PoolRoot"));
    EXPECT_EQ (tree.getProperty ("name").toString(), "root");
    EXPECT_TRUE (tree.getProperty ("GroupCount").isInt());
    EXPECT_EQ ((int)tree.getProperty ("GroupCount"), 1);
    EXPECT_FALSE (target.exists());
}

TEST (PoolIndexFile, ASaveThatFailsKeepsThePreviousIndexByteForByte)
{
    TemporaryLibrary library;
    const auto target = library.root().getChildFile ("PatchPool.db");
    PoolIndexFile index (target);
    ASSERT_TRUE (index.save (sampleTree()).wasOk());
    const auto before = fileBytes (target);

    // The writer gives up half-way, after writing some bytes.
    const auto failed = PoolIndexFile::writeAtomically (target,
                                                        [] (juce::OutputStream& out)
                                                        {
                                                            out.writeString ("half a tree");
                                                            return false;
                                                        });
    EXPECT_TRUE (failed.failed());
    EXPECT_TRUE (failed.getErrorMessage().contains ("PatchPool.db"));
    EXPECT_EQ (fileBytes (target), before);
    EXPECT_EQ (fileNames (target.getParentDirectory()), std::vector<std::string>{"PatchPool.db"});

    // A folder in the index's place: refused, the folder untouched.
    const auto blocked = library.root().getChildFile ("Blocked.db");
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_TRUE (PoolIndexFile (blocked).save (sampleTree()).failed());
    EXPECT_TRUE (blocked.isDirectory());

    // The index's folder cannot be made (a file is in the way).
    const auto inWay = library.root().getChildFile ("NotAFolder");
    ASSERT_TRUE (inWay.replaceWithText ("x"));
    EXPECT_TRUE (PoolIndexFile (inWay.getChildFile ("PatchPool.db")).save (sampleTree()).failed());
    EXPECT_EQ (inWay.loadFileAsString(), "x");

    // A disk that takes none or only part of the new index (the framework's stream reports no
    // error for a short write): refused, the previous index whole.
    for (const auto& c : fullDiskCases)
    {
        SCOPED_TRACE (c.what);
        auto larger = sampleTree();
        larger.setProperty ("note", juce::String::repeatedString ("x", 200), nullptr);
        juce::Result saved = juce::Result::ok();
        {
            const FileSizeLimit limit (c.room);
            ASSERT_TRUE (limit.applied);
            saved = index.save (larger);
        }
        EXPECT_TRUE (saved.failed());
        EXPECT_EQ (fileBytes (target), before);
        EXPECT_EQ (fileNames (target.getParentDirectory()), (std::vector<std::string>{"NotAFolder", "PatchPool.db"}));
    }
}

TEST (PoolIndexFile, ADamagedIndexIsRefusedSetAsideAndNeverOverwritten)
{
    const auto good = treeBytes (sampleTree());
    juce::MemoryBlock random (4096, false);
    std::mt19937 rng (7);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char)(rng() & 0xFF);

    juce::ValueTree other ("SomethingElse");
    other.setProperty ("name", "root", nullptr);

    juce::MemoryBlock trailing (good);
    trailing.append ("xyz", 3);

    // A child count far beyond the bytes left: "PoolRoot", no properties, 2^30 children.
    juce::MemoryOutputStream hugeCount;
    hugeCount.writeString ("PoolRoot");
    hugeCount.writeCompressedInt (0);
    hugeCount.writeCompressedInt (1 << 30);

    // Nesting far beyond any pool.
    juce::MemoryOutputStream deep;
    for (int i = 0; i < 10000; ++i)
    {
        deep.writeString (i == 0 ? "PoolRoot" : "PatchGroup");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    // A property name that decodes to nothing: the framework's reader would skip its value and
    // read the value's bytes as the rest of the tree.
    juce::MemoryOutputStream emptyName;
    emptyName.writeString ("PoolRoot");
    emptyName.writeCompressedInt (1);
    emptyName.writeByte ((char)0x80);
    emptyName.writeByte (0);
    juce::var ("x").writeToStream (emptyName);
    emptyName.writeCompressedInt (0);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    const Case cases[] = {
        {"empty", {}},
        {"truncated", juce::MemoryBlock (good.getData(), good.getSize() - 7)},
        {"cut inside the type", juce::MemoryBlock (good.getData(), 4)},
        {"random", random},
        {"a tree of another type", treeBytes (other)},
        {"trailing bytes", trailing},
        {"a count beyond the file", hugeCount.getMemoryBlock()},
        {"nested too deep", deep.getMemoryBlock()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryLibrary library;
        const auto folder = library.root().getChildFile ("Patches");
        folder.createDirectory();
        const auto target = folder.getChildFile ("PatchPool.db");
        const auto patchFile = folder.getChildFile ("Lead-1.qptc");
        ASSERT_TRUE (patchFile.replaceWithText ("patch bytes"));
        ASSERT_TRUE (target.create().wasOk());
        if (!c.bytes.isEmpty())
        {
            ASSERT_TRUE (target.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        }

        // An earlier damaged index was set aside already: the new one takes another name.
        const auto earlier = folder.getChildFile ("PatchPool-damaged.db");
        ASSERT_TRUE (earlier.replaceWithText ("earlier"));

        juce::ValueTree tree;
        PoolIndexFile index (target);
        const auto result = index.open (tree);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("PatchPool.db"));
        EXPECT_EQ (index.getOpenState(), PoolIndexFile::OpenState::setAside);
        EXPECT_TRUE (tree.isEquivalentTo (PoolIndexFile::makeEmptyTree()));
        EXPECT_FALSE (target.exists());

        const auto aside = index.getSetAsideFile();
        EXPECT_NE (aside, earlier);
        EXPECT_EQ (aside.getParentDirectory(), folder);
        EXPECT_EQ (bytesIn (fileBytes (aside)), bytesIn (c.bytes));
        EXPECT_EQ (earlier.loadFileAsString(), "earlier");
        EXPECT_EQ (patchFile.loadFileAsString(), "patch bytes");

        // The new tree is saved in the index's place; the damaged file stays as it was.
        ASSERT_TRUE (index.save (tree).wasOk());
        EXPECT_EQ (bytesIn (fileBytes (aside)), bytesIn (c.bytes));
    }
}

TEST (PoolIndexFile, OnlyWholeWellFormedPoolTreesParse)
{
    const auto good = treeBytes (sampleTree());
    EXPECT_TRUE (PoolIndexFile::parse (good.getData(), good.getSize()).isEquivalentTo (sampleTree()));

    // Every cut of a good stream is refused.
    for (size_t n = 0; n < good.getSize(); ++n)
        EXPECT_FALSE (PoolIndexFile::parse (good.getData(), n).isValid()) << "cut at " << n;

    // Values of every kind the framework writes read back.
    auto root = PoolIndexFile::makeEmptyTree();
    juce::Array<juce::var> list{1, "two", 3.0};
    root.setProperty ("array", list, nullptr);
    root.setProperty ("int64", (juce::int64)1 << 40, nullptr);
    root.setProperty ("bool", true, nullptr);
    root.setProperty ("binary", juce::MemoryBlock ("abc", 3), nullptr);
    const auto rich = treeBytes (root);
    EXPECT_TRUE (PoolIndexFile::parse (rich.getData(), rich.getSize()).isEquivalentTo (root));

    // A name in a longer form than its characters need (an overlong "-") is refused: saved, it
    // would lose its ending zero byte. A value string may hold any bytes: it saves whole.
    const std::string overlongType ("PoolRoot\0\x00\x01\x01\xc0\xad\0\x00\x00", 17);
    EXPECT_FALSE (PoolIndexFile::parse (overlongType.data(), overlongType.size()).isValid());
    const std::string strayValue ("PoolRoot\0\x01\x01name\0\x01\x04\x05"
                                  "a\xae\0\x00",
                                  23);
    const auto stray = PoolIndexFile::parse (strayValue.data(), strayValue.size());
    ASSERT_TRUE (stray.isValid());
    const auto saved = treeBytes (stray);
    EXPECT_TRUE (PoolIndexFile::parse (saved.getData(), saved.getSize()).isValid());
}
