/*
 * Extracts a zip archive to disk in stages and throws std::runtime_error when one fails. The two
 * entry points differ in how they map an entry to a path, and both pass that mapping to
 * unpackEntries. There the names are checked first, then the checksums are read straight from the
 * archive's central directory, then the target paths are settled, and only after that does writing
 * begin. If a later entry fails, the files already written in that run are deleted before the
 * exception travels on.
 */
#include "online/ArchiveUnpacker.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
/** The standard CRC-32 of zip archives, fed in pieces. */
class ZipCrc
{
public:
    // The register carries over between calls, so feeding a file in blocks gives the same result
    // as feeding it whole.
    void update (const void* data, size_t length) noexcept
    {
        // Built once, on the first call. Each entry is the effect of shifting one byte through the
        // reflected CRC-32 polynomial: 128 is shifted down to 1 in seven steps, and the eighth
        // turns it into 0xEDB88320.
        static const auto table = []
        {
            std::array<uint32_t, 256> t{};
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();

        const auto* p = static_cast<const uint8_t*> (data);
        for (size_t i = 0; i < length; ++i)
            reg = table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
    }

    // The final inversion leaves the register as it is, so more data may follow. With no data at
    // all the result is 0.
    uint32_t value() const noexcept { return reg ^ 0xFFFFFFFFu; }

private:
    uint32_t reg = 0xFFFFFFFFu;
};

uint32_t le16 (const uint8_t* p) noexcept
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}

// Joining single bytes works on any host byte order and at any alignment. The bytes 50 4B 05 06
// give 0x06054B50, the end record's signature.
uint32_t le32 (const uint8_t* p) noexcept
{
    return le16 (p) | (le16 (p + 2) << 16);
}

/** The stored name and CRC-32 of each record of the archive's central directory, in its
    order; empty when the directory cannot be found. */
std::vector<std::pair<juce::String, uint32_t>> storedChecksums (const juce::File& archive)
{
    std::vector<std::pair<juce::String, uint32_t>> records;
    juce::FileInputStream in (archive);
    if (!in.openedOk())
        return records;

    // The end record lies in the last 22 bytes plus a comment of at most 65535 bytes.
    const auto size = in.getTotalLength();
    // An archive shorter than this limit is read whole. One below 22 bytes leaves the search loop
    // nothing to visit, so no end record is found.
    const auto tailSize = (int)std::min<juce::int64> (size, 22 + 65535);
    juce::HeapBlock<uint8_t> tail ((size_t)tailSize);
    if (!in.setPosition (size - tailSize) || in.read (tail.get(), tailSize) != tailSize)
        return records;

    int end = -1;
    // Searches backwards from the last position where a 22-byte record fits. Without an archive
    // comment the first step finds it.
    for (int i = tailSize - 22; i >= 0; --i)
        if (le32 (tail.get() + i) == 0x06054b50u)
        {
            end = i;
            break;
        }
    if (end < 0)
        return records;

    const auto count = le16 (tail.get() + end + 10);
    const auto directorySize = le32 (tail.get() + end + 12);
    const auto directoryOffset = le32 (tail.get() + end + 16);
    // The sum is formed in 64 bits, so two large 32-bit values cannot wrap round and pass the
    // check.
    if ((juce::int64)directoryOffset + directorySize > size)
        return records;

    // The extra byte keeps the allocation non-empty when the directory size is 0.
    juce::HeapBlock<uint8_t> directory ((size_t)directorySize + 1);
    if (!in.setPosition (directoryOffset) || in.read (directory.get(), (int)directorySize) != (int)directorySize)
        return records;

    size_t pos = 0;
    for (uint32_t n = 0; n < count; ++n)
    {
        // A record has 46 fixed bytes before its name. A broken one discards the records read so
        // far, so the caller sees a count that does not match and refuses the archive.
        if (pos + 46 > directorySize || le32 (directory.get() + pos) != 0x02014b50u)
            return {};

        const auto* r = directory.get() + pos;
        const auto nameLength = le16 (r + 28);
        const auto extraLength = le16 (r + 30);
        const auto commentLength = le16 (r + 32);
        // The name must lie inside the buffer because it is read next. The extra field and comment
        // are merely skipped, and the check at the top of the loop catches a step past the end.
        if (pos + 46 + nameLength > directorySize)
            return {};

        records.emplace_back (juce::String::fromUTF8 ((const char*)r + 46, (int)nameLength), le32 (r + 16));
        // A nine-byte name without extra field or comment moves the position on by 55.
        pos += 46 + nameLength + extraLength + commentLength;
    }

    return records;
}

// "a/b.txt" gives "b.txt", a name without a slash stays as it is, and a folder entry such as "a/"
// gives an empty string.
std::string lastComponent (const std::string& name)
{
    const auto slash = name.rfind ('/');
    return slash == std::string::npos ? name : name.substr (slash + 1);
}

/** Copies the entry into a file beside target and moves it over target, once its size and
    CRC-32 are those the archive stores for it and the disk took all of it. */
void writeEntry (juce::InputStream& in, juce::int64 expectedSize, uint32_t expectedCrc, const juce::File& target,
                 const std::string& url)
{
    const auto saveError = "Unable to save uncompressed data to file: " + target.getFullPathName().toStdString();
    if (!ensureFolder (target.getParentDirectory()))
        throw std::runtime_error (saveError);

    // Tells the two reasons for a false result apart: contents that do not match the archive, or a
    // disk that did not take them. Each has its own message.
    bool damaged = false;
    const bool saved = replaceFileWith (target,
                                        [&] (juce::FileOutputStream& out)
                                        {
                                            juce::HeapBlock<char> buffer (ArchiveUnpacker::bufferBytes);
                                            juce::int64 written = 0;
                                            ZipCrc crc;
                                            for (;;)
                                            {
                                                // The end of the data and a read error both end the
                                                // loop here; the size comparison below exposes an
                                                // entry that stopped short.
                                                const auto n = in.read (buffer.get(), ArchiveUnpacker::bufferBytes);
                                                if (n <= 0)
                                                    break;
                                                if (!out.write (buffer.get(), (size_t)n))
                                                    return false;
                                                crc.update (buffer.get(), (size_t)n);
                                                written += n;
                                                // Stops at the first block that passes the stored
                                                // size, so an entry that expands further than stated
                                                // cannot go on filling the disk.
                                                if (written > expectedSize)
                                                    break;
                                            }
                                            damaged = written != expectedSize || crc.value() != expectedCrc;
                                            return !damaged;
                                        });
    if (damaged)
        throw std::runtime_error ("Unable to uncompress " + url);
    if (!saved)
        throw std::runtime_error (saveError);
}

/** "name_2.ext", "name_3.ext" ... beside target: the first not among taken, which it joins. */
std::string freeTargetBeside (const std::string& target, std::set<std::string>& taken)
{
    const juce::File file (target);
    for (int n = 2;; ++n)
    {
        const auto candidate =
            file.getSiblingFile (file.getFileNameWithoutExtension() + "_" + juce::String (n) + file.getFileExtension())
                .getFullPathName()
                .toStdString();
        // The insertion tests and reserves the name in one step.
        if (taken.insert (candidate).second)
            return candidate;
    }
}
} // namespace

// Refuses names that could lead out of the target folder: a backslash, a leading slash, a drive
// prefix such as "C:", or ".." as a whole path part. "a/../b" is refused, while "a..b/c" passes.
bool ArchiveUnpacker::isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('\\') || name.startsWithChar ('/'))
        return false;
    if (name.length() >= 2 && name[1] == ':' && juce::CharacterFunctions::isLetter (name[0]))
        return false;
    for (const auto& part : juce::StringArray::fromTokens (name, "/", ""))
        if (part == "..")
            return false;
    return true;
}

// Unless outPath is an existing folder, it names the file for an archive of one entry, whose
// stored name is then not used. Several entries need a folder and are refused without one.
juce::Array<juce::File> ArchiveUnpacker::unpack (const juce::File& archive, const std::string& url, std::string outPath)
{
    // A folder at the target is never written over: the entries go into it instead.
    if (juce::File::isAbsolutePath (outPath) && juce::File (outPath).isDirectory())
        return unpackIntoFolder (archive, url, juce::File (outPath));

    juce::ZipFile zip (archive);
    const int count = zip.getNumEntries();
    if (count == 0)
        throw std::runtime_error ("Unknown format of " + url + " - 0 zip file entries: " + std::to_string (count));

    if (count > 1)
    {
        if (!juce::File::isAbsolutePath (outPath) || !juce::File (outPath).isDirectory())
            throw std::runtime_error ("Multiple (" + std::to_string (count) + ") entries in " + url +
                                      ". But input path (" + outPath + ") isn't a directory!");
        if (outPath.back() != '/' && outPath.back() != '\\')
            outPath += "/";
    }

    return unpackEntries (zip, archive, url,
                          [&] (const juce::ZipFile::ZipEntry& entry)
                          { return count > 1 ? outPath + lastComponent (entry.filename.toStdString()) : outPath; });
}

// Creates the folder when it is missing. Here even a single entry keeps the last part of its
// stored name. A folder entry maps to an empty path, which unpackEntries later skips.
juce::Array<juce::File> ArchiveUnpacker::unpackIntoFolder (const juce::File& archive, const std::string& url,
                                                           const juce::File& folder)
{
    juce::ZipFile zip (archive);
    const int count = zip.getNumEntries();
    if (count == 0)
        throw std::runtime_error ("Unknown format of " + url + " - 0 zip file entries: " + std::to_string (count));

    const auto folderPath = folder.getFullPathName().toStdString();
    if (!juce::File::isAbsolutePath (folderPath) || !ensureFolder (folder))
        throw std::runtime_error ("Unable to save uncompressed data to file: " + folderPath);

    return unpackEntries (zip, archive, url,
                          [&] (const juce::ZipFile::ZipEntry& entry)
                          {
                              const auto name = lastComponent (entry.filename.toStdString());
                              return name.empty() ? std::string()
                                                  : (folder.getFullPathName() + "/" + name).toStdString();
                          });
}

juce::Array<juce::File> ArchiveUnpacker::unpackEntries (juce::ZipFile& zip, const juce::File& archive,
                                                        const std::string& url, const TargetOf& targetOf)
{
    const int count = zip.getNumEntries();
    // All names are checked before anything is written, so one refused name stops the whole
    // archive with the disk untouched.
    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || entry->isSymbolicLink || !isSafeEntryName (entry->filename))
            throw std::runtime_error ("Unsafe entry name in " + url + ": " +
                                      (entry != nullptr ? entry->filename.toStdString() : std::string()));
    }

    // Each entry's bytes must match the CRC-32 stored for it: a damaged download is refused.
    const auto checksums = storedChecksums (archive);
    // The checksums are matched to entries by index, so the counts must agree. This also catches
    // an empty list from a directory that could not be read.
    if ((int)checksums.size() != count)
        throw std::runtime_error ("Unable to uncompress " + url);

    // Entries of the same plain name in different sub-folders would land on one file: each
    // one after the first takes a name of its own that no other entry has.
    std::vector<std::string> targetOfEntry;
    // Holds the planned paths of all entries, later ones included, so a renamed entry cannot take
    // a name that is still to come. For "a/x.txt", "b/x.txt" and "x_2.txt" in one folder, the
    // second becomes "x_3.txt".
    std::set<std::string> targets;
    for (int i = 0; i < count; ++i)
        targets.insert (targetOfEntry.emplace_back (targetOf (*zip.getEntry (i))));

    juce::Array<juce::File> written;
    // Holds just the paths really written, so an entry that was skipped does not force a later one
    // of the same name to be renamed.
    std::set<std::string> writtenTargets;
    try
    {
        for (int i = 0; i < count; ++i)
        {
            const auto* entry = zip.getEntry (i);
            auto target = targetOfEntry[(size_t)i];
            if (writtenTargets.count (juce::File (target).getFullPathName().toStdString()) != 0)
                target = freeTargetBeside (target, targets);
            const auto targetName = lastComponent (target);
            // Passes over folder entries, empty files and names that start with a dot; they are
            // neither written nor returned.
            if (entry->uncompressedSize == 0 || targetName.empty() || targetName[0] == '.')
                continue;

            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            if (in == nullptr)
                throw std::runtime_error ("Unable to uncompress " + url);

            if (!juce::File::isAbsolutePath (target))
                throw std::runtime_error ("Unable to save uncompressed data to file: " + target);
            const juce::File file (target);
            // A folder is never replaced by a file.
            if (file.isDirectory())
                throw std::runtime_error ("Unable to save uncompressed data to file: " + target);
            // Confirms that the directory read here and the zip reader list their entries in the
            // same order; otherwise the size and checksum could belong to different entries.
            if (checksums[(size_t)i].first != entry->filename)
                throw std::runtime_error ("Unable to uncompress " + url);
            writeEntry (*in, entry->uncompressedSize, checksums[(size_t)i].second, file, url);
            // Recorded only once writeEntry has returned, so the clean-up below deals with
            // completed files.
            written.add (file);
            writtenTargets.insert (file.getFullPathName().toStdString());
            debugLog ("Wrote local file: %s", target.c_str());
        }
    }
    catch (...)
    {
        // The caller gets either the full list or an exception with this run's files removed. The
        // bare throw passes on the original exception, message included.
        for (const auto& file : written)
            file.deleteFile();
        throw;
    }
    return written;
}
