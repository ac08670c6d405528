/*
 * Checks that unpacking a zip either delivers its usable entries or leaves nothing in the target.
 * Each test builds an archive in memory, writes it into a temporary folder of its own, unpacks it
 * and compares the returned files with what is on disk. A path that names an existing folder
 * receives the entries inside it, while another path is taken as the name of the one file to
 * write. Refusals arrive as std::runtime_error. Damaged archives are made by changing bytes at
 * known offsets of good ones, so those tests depend on the layout of the zip records.
 */
#include "online/ArchiveUnpacker.h"

#include "QmfTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using online_test::zipOf;

namespace
{
/** A fresh folder of the test with the archive written into it. */
struct Scratch
{
    // The two members below are built from this one, so it has to be declared first. The random
    // number keeps tests that run at the same time out of each other's folders.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("unpack-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    // The archive lies beside the output folder, not in it, so contents() does not list it.
    juce::File archive = folder.getChildFile ("download.zip");
    juce::File out = folder.getChildFile ("out");

    explicit Scratch (const juce::MemoryBlock& zip)
    {
        // This also creates the folder above it, which must exist before the archive can be
        // written there.
        out.createDirectory();
        archive.replaceWithData (zip.getData(), zip.getSize());
    }
    // This runs as well when a failed ASSERT leaves the test early, so no folder stays behind.
    ~Scratch() { folder.deleteRecursively(); }

    std::string path (const char* name) const { return out.getChildFile (name).getFullPathName().toStdString(); }

    /** The files below out, by their paths relative to it. */
    juce::StringArray contents() const
    {
        juce::StringArray names;
        // The search goes into sub-folders but lists files only, so an empty folder does not show.
        // Hidden files are included, which lets a test notice one that should have been skipped.
        for (const auto& f : out.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (out));
        // The order of a directory scan is not fixed. Sorting respects case, so capitals come
        // first: "Solo_1.qptc" stands before "keep.qptc".
        names.sort (false);
        return names;
    }
};

/** An archive whose entries are stored without compression, so their bytes can be changed. */
juce::MemoryBlock storedZipOf (const std::vector<std::pair<std::string, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    // The stream copies its data, and level 0 turns compression off. The fixed time keeps the
    // archive's bytes independent of the clock.
    for (const auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data.data(), data.size(), true), 0, name,
                          juce::Time (2024, 0, 2, 3, 4));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Returns the message of a refusal, or an empty string when unpacking succeeds. Other exception
// types pass through and fail the test. The address is fixed, so the expected messages can be
// written out in full.
std::string unpackError (const Scratch& s, const std::string& outPath)
{
    try
    {
        ArchiveUnpacker::unpack (s.archive, "http://h/a.zip", outPath);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (ArchiveUnpacker, EntriesGoToTheTargetFileOrIntoTheTargetFolder)
{
    {
        // The target does not exist as a folder, so the single entry is written under the target's
        // name, and both its own name and its folder are dropped.
        Scratch s (zipOf ({{"deep/any-name.bin", "module bytes"}}));
        const auto files = ArchiveUnpacker::unpack (s.archive, "u", s.path ("COMP_110.qm2"));
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0].getFullPathName().toStdString(), s.path ("COMP_110.qm2"));
        EXPECT_EQ (files[0].loadFileAsString(), "module bytes");
        EXPECT_EQ (s.contents(), juce::StringArray ("COMP_110.qm2")) << "nothing else is left beside the target";
    }
    {
        // Five entries give two files: the hidden one, the folder record and the empty one are
        // skipped. The folder part of "pack/b.qptc" is dropped.
        Scratch s (zipOf ({{"pack/b.qptc", "B"},
                           {"pack/.hidden", "H"},
                           {"pack/", ""},
                           {"empty.qptc", ""},
                           {"a.qptc", std::string (100000, 'a')}}));
        const auto files = ArchiveUnpacker::unpack (s.archive, "u", s.out.getFullPathName().toStdString());
        ASSERT_EQ (files.size(), 2);
        EXPECT_EQ (files[0].getFileName(), "b.qptc") << "files come in the order of the entries";
        EXPECT_EQ (files[1].getFileName(), "a.qptc");
        EXPECT_EQ (files[1].getSize(), 100000);
        EXPECT_EQ (s.contents(), juce::StringArray ("a.qptc", "b.qptc"));
    }
    {
        // A single entry of size 0 writes nothing.
        Scratch s (zipOf ({{"x.qm2", ""}}));
        // Having nothing to write is not an error: the list is empty and nothing is thrown.
        EXPECT_TRUE (ArchiveUnpacker::unpack (s.archive, "u", s.path ("X_1.qm2")).isEmpty());
        EXPECT_TRUE (s.contents().isEmpty());
    }
}

TEST (ArchiveUnpacker, ArchivesThatCannotBeUnpackedSafelyAreRefusedWholly)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock zip;
        bool toFolder;
        std::string error;
    };
    // The refused folder cases start with a harmless entry, which would be left on disk if names
    // were checked only as each entry is written. The drive letter case shows that a name is
    // checked even when the target is a file and the name would not be used.
    const Case cases[]{
        {"not a zip", juce::MemoryBlock ("plain text", 10), false,
         "Unknown format of http://h/a.zip - 0 zip file entries: 0"},
        {"two entries for one file", zipOf ({{"a", "1"}, {"b", "2"}}), false,
         "Multiple (2) entries in http://h/a.zip. But input path ("},
        {"parent folder", zipOf ({{"ok.qptc", "1"}, {"../evil.qptc", "2"}}), true,
         "Unsafe entry name in http://h/a.zip: ../evil.qptc"},
        {"absolute", zipOf ({{"ok.qptc", "1"}, {"/tmp/evil.qptc", "2"}}), true,
         "Unsafe entry name in http://h/a.zip: /tmp/evil.qptc"},
        {"backslash", zipOf ({{"ok.qptc", "1"}, {"..\\evil.qptc", "2"}}), true,
         "Unsafe entry name in http://h/a.zip: ..\\evil.qptc"},
        {"drive letter", zipOf ({{"C:evil.qm2", "1"}}), false, "Unsafe entry name in http://h/a.zip: C:evil.qm2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch s (c.zip);
        const auto target = c.toFolder ? s.out.getFullPathName().toStdString() : s.path ("T_1.qm2");
        // Only the start of the message is compared, because the one about several entries goes on
        // after the opening bracket.
        EXPECT_EQ (unpackError (s, target).substr (0, c.error.size()), c.error);
        EXPECT_TRUE (s.contents().isEmpty()) << "nothing is written from a refused archive";
        // Seen from the output folder, "../evil.qptc" is a file beside the archive, where
        // contents() does not look.
        EXPECT_FALSE (s.folder.getChildFile ("evil.qptc").exists());
    }

    // An archive whose second entry cannot be read whole leaves none of its files behind:
    // its directory record announces more bytes than its data holds.
    auto zip = zipOf ({{"a.qptc", std::string (5000, 'a')}, {"b.qptc", std::string (5000, 'b')}});
    const std::string bytes ((const char*)zip.getData(), zip.getSize());
    // The name occurs in the entry's local header and again in the central directory near the end,
    // so the search runs from the back.
    const auto record = bytes.rfind ("b.qptc"); // the name in the central directory
    ASSERT_NE (record, std::string::npos);
    // A central record has 46 fixed bytes before the name, and the uncompressed size starts at its
    // byte 24. The field is little-endian, so the low byte goes first. The upper two bytes are
    // already 0 for a size of 5000.
    auto* sizeField = static_cast<uint8_t*> (zip.getData()) + record - 46 + 24;
    sizeField[0] = 0x70; // 6000 = 0x1770
    sizeField[1] = 0x17;
    Scratch s (zip);
    const auto error = unpackError (s, s.out.getFullPathName().toStdString());
    EXPECT_EQ (error, "Unable to uncompress http://h/a.zip");
    // The first entry is intact and could be read, but it must not stay when the second one fails.
    EXPECT_TRUE (s.contents().isEmpty());
}

TEST (ArchiveUnpacker, AnEntryWhoseBytesDoNotMatchItsStoredChecksumRefusesTheArchive)
{
    // One byte of a stored (uncompressed) entry's data changed, or one bit of its stored
    // CRC-32 in the local or the central record: the size is right, the bytes are not.
    const std::string first (3000, 'a'), second = "module bytes that must reach the pedal whole";

    struct Case
    {
        const char* what;
        // The damage is done in place and keeps the length, so the offsets in the zip records stay
        // valid.
        std::function<void (std::string&)> damage;
    };

    // Flipping the lowest bit is sure to change the byte: the first case turns "module bytes" into
    // "module cytes". In the second, the CRC-32 starts at byte 16 of the central record, whose
    // name follows after 46 bytes.
    const Case cases[] = {
        {"a data byte", [&] (std::string& z) { z[z.find (second) + 7] ^= 0x01; }},
        {"the central record's checksum", [] (std::string& z) { z[z.rfind ("b.bin") - 46 + 16] ^= 0x01; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto zip = storedZipOf ({{"a.bin", first}, {"b.bin", second}});
        std::string bytes ((const char*)zip.getData(), zip.getSize());
        // If the text were not found, npos + 7 would wrap round to 6 and the damage would hit the
        // first entry's header instead.
        ASSERT_NE (bytes.find (second), std::string::npos) << "the entry is stored as it is";
        c.damage (bytes);

        Scratch s (juce::MemoryBlock (bytes.data(), bytes.size()));
        EXPECT_EQ (unpackError (s, s.out.getFullPathName().toStdString()), "Unable to uncompress http://h/a.zip");
        EXPECT_TRUE (s.contents().isEmpty()) << "nothing of a damaged archive is kept";
    }

    // Undamaged, the same archive unpacks.
    Scratch s (storedZipOf ({{"a.bin", first}, {"b.bin", second}}));
    // This shows that the refusals above come from the changed bit and not from the way the
    // archive was built.
    EXPECT_EQ (ArchiveUnpacker::unpack (s.archive, "u", s.out.getFullPathName().toStdString()).size(), 2);
}

TEST (ArchiveUnpacker, EntryNamesThatStayBelowTheFolderAreSafe)
{
    // Two dots count only as a whole path part, so "a..b.qptc" passes. "a/../../x" enters a,
    // leaves it and then leaves the folder too. A hidden name is safe here, though unpack() skips
    // such an entry.
    const std::pair<const char*, bool> cases[]{
        {"COMP.qm2", true}, {"a/b/c.svg", true},  {"a..b.qptc", true}, {".hidden", true},
        {"../x", false},    {"a/../../x", false}, {"/x", false},       {"a\\b", false},
        {"C:x", false},     {"c:/x", false},      {"", false},         {"..", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ (ArchiveUnpacker::isSafeEntryName (name), safe) << name;
}

TEST (ArchiveUnpacker, UnpackingIntoAFolderKeepsTheFolderAndPutsEachEntryInsideIt)
{
    // A single entry for a path that names an existing folder lands inside it, through either
    // form, and the folder and what it held stay.
    for (const bool explicitForm : {false, true})
    {
        SCOPED_TRACE (explicitForm ? "unpackIntoFolder" : "unpack");
        Scratch s (zipOf ({{"pack/Solo_1.qptc", "solo"}}));
        ASSERT_TRUE (s.out.getChildFile ("keep.qptc").replaceWithText ("kept"));
        const auto files = explicitForm
                               ? ArchiveUnpacker::unpackIntoFolder (s.archive, "u", s.out)
                               : ArchiveUnpacker::unpack (s.archive, "u", s.out.getFullPathName().toStdString());
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0], s.out.getChildFile ("Solo_1.qptc"));
        EXPECT_EQ (files[0].loadFileAsString(), "solo");
        EXPECT_TRUE (s.out.isDirectory());
        EXPECT_EQ (s.contents(), juce::StringArray ("Solo_1.qptc", "keep.qptc"));
    }

    // Several entries into a folder that does not exist yet: it is made.
    {
        Scratch s (zipOf ({{"a.qptc", "A"}, {"sub/b.qptc", "B"}}));
        // Neither Library nor Temp exists yet, so two levels have to be made.
        const auto temp = s.folder.getChildFile ("Library").getChildFile ("Temp");
        const auto files = ArchiveUnpacker::unpackIntoFolder (s.archive, "u", temp);
        ASSERT_EQ (files.size(), 2);
        EXPECT_EQ (files[0], temp.getChildFile ("a.qptc"));
        EXPECT_EQ (files[1], temp.getChildFile ("b.qptc"));
    }

    // Entries of one plain name in different sub-folders each keep their bytes: the later ones
    // take a name of their own, never one that another entry has.
    {
        // The second Lead cannot become Lead_2, because a later entry has that name, so it takes
        // Lead_3, and the fourth entry takes Lead_4. Names must therefore be weighed against the
        // whole archive, not only against the files written so far.
        Scratch s (zipOf ({{"a/Lead.qptc", "A"}, {"b/Lead.qptc", "B"}, {"Lead_2.qptc", "C"}, {"c/Lead.qptc", "D"}}));
        const auto files = ArchiveUnpacker::unpackIntoFolder (s.archive, "u", s.out);
        ASSERT_EQ (files.size(), 4);
        juce::StringArray texts;
        // Joining name and text shows which bytes ended up under which name; the names alone would
        // not reveal a swap.
        for (const auto& f : files)
            texts.add (f.getFileName() + "=" + f.loadFileAsString());
        EXPECT_EQ (texts, juce::StringArray ({"Lead.qptc=A", "Lead_3.qptc=B", "Lead_2.qptc=C", "Lead_4.qptc=D"}));
        EXPECT_EQ (s.contents(), juce::StringArray ({"Lead.qptc", "Lead_2.qptc", "Lead_3.qptc", "Lead_4.qptc"}));
    }

    // An entry named like a sub-folder is refused; the sub-folder stays.
    {
        Scratch s (zipOf ({{"Presets", "not a folder"}}));
        ASSERT_TRUE (s.out.getChildFile ("Presets").createDirectory());
        ASSERT_TRUE (s.out.getChildFile ("Presets/inner.qptc").replaceWithText ("inner"));
        // The call is caught here because unpackError() goes through unpack(), not through this
        // form.
        try
        {
            ArchiveUnpacker::unpackIntoFolder (s.archive, "u", s.out);
            // Reaching this line means that nothing was thrown. The failure is recorded and the
            // checks on the sub-folder still run.
            ADD_FAILURE() << "the entry replaced a folder";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), "Unable to save uncompressed data to file: " +
                                                   s.out.getChildFile ("Presets").getFullPathName().toStdString());
        }
        EXPECT_TRUE (s.out.getChildFile ("Presets").isDirectory());
        EXPECT_EQ (s.contents(), juce::StringArray ("Presets/inner.qptc"));
    }

    // Entries that would leave the folder are refused in this form too.
    {
        Scratch s (zipOf ({{"../evil.qptc", "E"}}));
        EXPECT_THROW (ArchiveUnpacker::unpackIntoFolder (s.archive, "u", s.out), std::runtime_error);
        EXPECT_FALSE (s.folder.getChildFile ("evil.qptc").exists());
        EXPECT_TRUE (s.contents().isEmpty());
    }
}
