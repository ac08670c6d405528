// "Clips.db": the binary ValueTree form JUCE writes, the first start, moves and removals,
// the damaged file set aside and rebuilt from the clip files, a failed save that leaves the
// old file byte-identical, and the import rules.
#include "editor/ClipIndexStore.h"

#include "controller/PatchClip.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives every test a temporary folder of its own. A test may make that folder unwritable, so the
// protection is undone in TearDown, which also runs after a failed assertion or a skip.
class ClipIndexStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused path; the folder itself comes from createDirectory.
        folder = juce::File::createTempFile ("clipboard");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // The order matters: an immutable folder refuses a change of mode, and a folder without
        // write permission refuses to have its entries deleted.
        setImmutable (false);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    /** Sets or clears the folder's immutable flag (which stops root too); false when the
        file system or the process's capabilities do not allow it. */
    bool setImmutable (bool on)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        // The flags are read first and one bit is changed, so the folder's other flags survive. If
        // the read fails, ok stops the write, which would otherwise store flags built from 0.
        int flags = 0;
        bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return ok;
    }

    /** Makes the folder refuse new files; false when nothing here can. */
    bool makeFolderReadOnly()
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        // Root passes over the permission bits, so it needs the immutable flag as well. The mode
        // is set before it, because chmod fails once the folder is immutable.
        if (::geteuid() == 0)
            setImmutable (true);
        // The result of the calls above is not trusted; creating a file shows whether the folder
        // really refuses one, whatever the user or file system.
        const auto probe = folder.getChildFile ("probe");
        if (probe.create().wasOk())
        {
            probe.deleteFile();
            return false;
        }
        return true;
    }

    juce::File db() const { return folder.getChildFile ("Clips.db"); }

    /** A clip file with the count of effect ids. */
    juce::File writeClip (const juce::String& name, int ids)
    {
        PatchClip clip;
        clip.name = name.toStdString();
        clip.slotData.emplace_back (8);
        // The number of ids is what a rebuilt index must show as usage: a clip written with 3 ids
        // comes back as a row with usage 3.
        for (int i = 0; i < ids; ++i)
            clip.effectIds.push_back (0x01000010u + (uint32_t)i);
        const auto data = clip.toFileData();
        auto f = folder.getChildFile (name + ".qpcd");
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a file.
        EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        return f;
    }

    // Builds a fresh tree on each call. ValueTree copies share their data, so a single shared tree
    // would carry one test case's edits into the next.
    static juce::ValueTree threeRows()
    {
        juce::ValueTree root ("root");
        for (int i = 1; i <= 3; ++i)
        {
            juce::ValueTree item ("ClipboardItem");
            // "filename" is set before "usage" because properties are written in the order they
            // were added, and the tests compare whole files byte by byte.
            item.setProperty ("filename", "clip" + juce::String (i) + ".qpcd", nullptr);
            item.setProperty ("usage", i, nullptr);
            root.appendChild (item, nullptr);
        }
        return root;
    }

    juce::File folder;
};
} // namespace

TEST_F (ClipIndexStoreTest, FirstStartMakesTheFolderAndAnEmptyRoot)
{
    // Neither of the two folder levels exists yet, so load has to create the parent too.
    const auto sub = folder.getChildFile ("Library").getChildFile ("Clipboard");
    ClipIndexStore store (sub);
    EXPECT_EQ (store.load(), ClipIndexStore::LoadResult::created);
    ASSERT_TRUE (sub.getChildFile ("Clips.db").existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (sub.getChildFile ("Clips.db").loadFileAsData (bytes));
    EXPECT_EQ (bytes, ClipIndexStore::toBytes (juce::ValueTree ("root")));
    EXPECT_EQ (store.getNumRows(), 0);
}

TEST_F (ClipIndexStoreTest, RoundTripAgainstATreeJuceWroteDirectly)
{
    const auto written = ClipIndexStore::toBytes (threeRows());
    {
        // The block closes the stream, which flushes its buffer, before the store reads the file.
        juce::FileOutputStream out (db());
        threeRows().writeToStream (out);
    }

    ClipIndexStore store (folder);
    ASSERT_EQ (store.load(), ClipIndexStore::LoadResult::read);
    ASSERT_EQ (store.getNumRows(), 3);
    // Rows count from 0 while the names count from 1: row 1 is clip2 and row 2 has usage 3.
    EXPECT_EQ (store.filenameOf (1), "clip2.qpcd");
    EXPECT_EQ (store.usageOf (2), 3);
    EXPECT_TRUE (store.getTree().isEquivalentTo (threeRows()));

    // Saving what was just loaded must give the same bytes, so reading loses nothing and adds
    // nothing.
    ASSERT_TRUE (store.save());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (db().loadFileAsData (bytes));
    EXPECT_EQ (bytes, written);

    // A row built by addItem has the same form as one JUCE wrote: "filename" then "usage".
    ClipIndexStore other (folder.getChildFile ("other"));
    other.load();
    for (int i = 1; i <= 3; ++i)
        other.addItem ("clip" + juce::String (i) + ".qpcd", i);
    EXPECT_EQ (ClipIndexStore::toBytes (other.getTree()), written);
}

TEST_F (ClipIndexStoreTest, MovesFollowTheInsertionPoint)
{
    struct Case
    {
        int from, to;
        const char* order;
    };

    // The target is a gap in the list as it stands before the move. From 123, {0, 3} lifts 1 out
    // and puts it behind the last row: 231. {0, 1} names the gap right behind row 0 itself, so
    // nothing changes, and {2, 1} puts 3 between 1 and 2: 132.
    const Case cases[] = {
        {0, 3, "231"}, {2, 0, "312"}, {0, 0, "123"}, {0, 1, "123"}, {1, 3, "132"}, {2, 1, "132"},
    };

    for (const auto& c : cases)
    {
        ClipIndexStore store (folder);
        store.getTree() = threeRows();
        store.moveItem (c.from, c.to);
        juce::String order;
        // Picks the digit out of the name: characters 4 up to but not including 5 of "clip2.qpcd"
        // are "2".
        for (int i = 0; i < 3; ++i)
            order << store.filenameOf (i).substring (4, 5);
        EXPECT_EQ (order, c.order) << c.from << " to " << c.to;
    }
}

TEST_F (ClipIndexStoreTest, DamagedFileIsSetAsideAndTheRowsRebuilt)
{
    writeClip ("alpha", 2);
    writeClip ("beta", 3);
    // The rebuild must pass over this file: two rows are expected from three files.
    folder.getChildFile ("notes.txt").replaceWithText ("not a clip");

    const auto full = ClipIndexStore::toBytes (threeRows());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    // The last case is a readable tree with the wrong root type, so load has to check the type and
    // not only whether the bytes parse.
    const Case cases[] = {
        {"empty", juce::MemoryBlock()},
        {"cut", juce::MemoryBlock (full.getData(), full.getSize() / 2)},
        {"not a tree", juce::MemoryBlock ("garbage!", 8)},
        {"a tree of another type", ClipIndexStore::toBytes (juce::ValueTree ("clips"))},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        db().deleteFile();
        // The empty case needs a file of length zero. JUCE's replaceWithData deletes the file when
        // given no bytes, so the file is created first and written only when there is content.
        ASSERT_TRUE (db().create().wasOk());
        if (c.bytes.getSize() > 0)
        {
            ASSERT_TRUE (db().replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        }

        ClipIndexStore store (folder);
        ASSERT_EQ (store.load(), ClipIndexStore::LoadResult::rebuilt);

        ASSERT_TRUE (store.getSetAsideFile().existsAsFile());
        juce::MemoryBlock kept;
        store.getSetAsideFile().loadFileAsData (kept);
        ASSERT_EQ (kept.getSize(), c.bytes.getSize()) << "kept as it was";
        if (c.bytes.getSize() > 0)
        {
            EXPECT_EQ (kept, c.bytes) << "kept as it was";
        }

        ASSERT_EQ (store.getNumRows(), 2);
        EXPECT_EQ (store.filenameOf (0), "alpha.qpcd");
        EXPECT_EQ (store.usageOf (0), 2);
        EXPECT_EQ (store.filenameOf (1), "beta.qpcd");
        EXPECT_EQ (store.usageOf (1), 3);

        // The rebuilt index is on disk and reads back.
        ClipIndexStore again (folder);
        EXPECT_EQ (again.load(), ClipIndexStore::LoadResult::read);
        EXPECT_EQ (again.getNumRows(), 2);

        // Each case starts without an earlier set-aside file, so the next one checked is the one
        // its own load made.
        store.getSetAsideFile().deleteFile();
    }
}

TEST_F (ClipIndexStoreTest, FailedSaveLeavesTheOldFileByteIdentical)
{
    ClipIndexStore store (folder);
    store.getTree() = threeRows();
    ASSERT_TRUE (store.save());
    juce::MemoryBlock before;
    ASSERT_TRUE (db().loadFileAsData (before));

    // Comes after the first save, which needs a writable folder. The existing Clips.db can still
    // be written in a read-only folder, so a save that overwrote it in place would succeed and
    // fail this test; one that needs a new file is refused.
    if (!makeFolderReadOnly())
        GTEST_SKIP() << "no way to make a folder read-only here";
    store.removeItem (0);
    EXPECT_FALSE (store.save());
    EXPECT_EQ (store.getNumRows(), 2) << "the list in memory stays as it is";

    juce::MemoryBlock after;
    ASSERT_TRUE (db().loadFileAsData (after));
    EXPECT_EQ (after, before);
    // The one file is Clips.db itself.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
}

TEST_F (ClipIndexStoreTest, ASaveTheDiskRefusesLeavesTheOldFileByteIdentical)
{
    for (const auto& c : sonorix::test::fullDiskCases)
    {
        SCOPED_TRACE (c.what);
        ClipIndexStore store (folder);
        store.getTree() = threeRows();
        ASSERT_TRUE (store.save());
        juce::MemoryBlock before;
        ASSERT_TRUE (db().loadFileAsData (before));
        ASSERT_GT (before.getSize(), 40u);

        // Makes the list differ from the file; without a change, a save that did go through would
        // leave the same bytes and the comparison would prove nothing.
        store.addItem ("clip4.qpcd", 4);
        {
            // The limit lives for this block only, so it covers the save and not the reads and
            // checks after it.
            const sonorix::test::FileSizeLimit limit (c.room);
            ASSERT_TRUE (limit.applied);
            EXPECT_FALSE (store.save());
        }

        juce::MemoryBlock after;
        ASSERT_TRUE (db().loadFileAsData (after));
        EXPECT_EQ (after, before);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
    }
}

TEST_F (ClipIndexStoreTest, ImportRules)
{
    const auto clip = folder.getChildFile ("outside").getChildFile ("my clip.qpcd");
    ASSERT_TRUE (clip.getParentDirectory().createDirectory());
    ASSERT_TRUE (clip.replaceWithText ("clip bytes"));

    EXPECT_TRUE (ClipIndexStore::acceptsImport ({clip.getFullPathName()}));
    EXPECT_TRUE (ClipIndexStore::acceptsImport ({"/x/Y.QPCD"}));
    // Each path would be accepted alone; it is the number of files that is refused.
    EXPECT_FALSE (ClipIndexStore::acceptsImport ({clip.getFullPathName(), clip.getFullPathName()}));
    EXPECT_FALSE (ClipIndexStore::acceptsImport ({"/x/sound.wav"}));
    // A name that is just "qpcd" has no dot and so no extension.
    EXPECT_FALSE (ClipIndexStore::acceptsImport ({"/x/qpcd"}));
    EXPECT_FALSE (ClipIndexStore::acceptsImport ({}));

    EXPECT_EQ (ClipIndexStore::importName (clip, 1766800000123), "my clip_1766800000123.qpcd");

    ClipIndexStore store (folder);
    // importClip takes its time stamp from the clock, so the exact name cannot be foretold; the
    // readings before and after give the range it must fall in.
    const auto before = juce::Time::currentTimeMillis();
    const auto copy = store.importClip (clip);
    const auto after = juce::Time::currentTimeMillis();
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getParentDirectory(), folder);
    // Takes the digits after the last underscore, so an underscore in the clip's own name would do
    // no harm: "my clip_1766800000123" gives 1766800000123.
    const auto stamp = copy.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false).getLargeIntValue();
    EXPECT_GE (stamp, before);
    EXPECT_LE (stamp, after);
    EXPECT_EQ (copy.loadFileAsString(), "clip bytes");
    EXPECT_EQ (clip.loadFileAsString(), "clip bytes") << "the source is untouched";

    // A source that does not exist is answered with an empty File, which callers can test for.
    EXPECT_EQ (store.importClip (folder.getChildFile ("missing.qpcd")), juce::File());
}
