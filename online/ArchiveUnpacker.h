#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

/** Unpacks a downloaded zip archive into local files, refusing whatever could write outside
    its target.

    One entry is written to the target path itself, whatever its name; several entries go into
    the target folder, each under its name after the last "/". A target path that names an
    existing folder is never replaced: the entries, one or several, go into it (as
    unpackIntoFolder does). Entries of size 0 (folders) and
    entries whose local name would be empty or begin with "." are skipped. Before anything is
    written, every entry's stored name is checked: an absolute name, a ".." component, a
    backslash, a drive letter or a link refuses the whole archive. Each file is written beside
    its target and then moved over it, and a failure part way removes the files this call had
    already written, so nothing half-written stays behind. An entry whose bytes differ from the
    size or the CRC-32 stored for it refuses the archive in the same way.

    Stateless; any thread; reads and writes local files only.
*/
class ArchiveUnpacker
{
public:
    /** Streams each entry through a buffer of this many bytes. */
    static constexpr int bufferBytes = 32768;

    /** Unpacks archive (downloaded from url, which only names it in messages) to outPath and
        returns the files written in the order of the entries. Throws std::runtime_error with
        the text to report:
        "Unknown format of <url> - 0 zip file entries: <n>" (not a zip archive, or empty),
        "Multiple (<n>) entries in <url>. But input path (<outPath>) isn't a directory!",
        "Unsafe entry name in <url>: <name>",
        "Unable to uncompress <url>" (an entry cannot be read whole, or its bytes do not match
        the size or CRC-32 that the archive stores for it), or
        "Unable to save uncompressed data to file: <target>". */
    static juce::Array<juce::File> unpack (const juce::File& archive, const std::string& url, std::string outPath);

    /** Unpacks archive into folder (made when missing), each entry, one or several, under its
        name after the last "/"; the folder itself is never replaced or removed, and an entry
        whose local name is that of a sub-folder of it is refused. Returns the files written in
        the order of the entries. Throws as unpack; when the folder cannot be made, with
        "Unable to save uncompressed data to file: <folder>". */
    static juce::Array<juce::File> unpackIntoFolder (const juce::File& archive, const std::string& url,
                                                     const juce::File& folder);

    /** True when a stored entry name stays below the folder it is unpacked into: not absolute,
        no drive letter, no backslash, no ".." component. */
    static bool isSafeEntryName (const juce::String& name);

private:
    using TargetOf = std::function<std::string (const juce::ZipFile::ZipEntry&)>;

    /** Checks every entry, then writes each to the path targetOf gives it. */
    static juce::Array<juce::File> unpackEntries (juce::ZipFile& zip, const juce::File& archive, const std::string& url,
                                                  const TargetOf& targetOf);
};
