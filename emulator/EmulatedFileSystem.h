#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

/** The emulated pedal's small file system: named files, a capacity, a limit on the number of
    files and open file handles.

    A file being written becomes visible only when its handle is closed, so a transfer that
    fails half-way (disk full, the host gone) leaves the old file, or none, in place. Free
    space counts the files present and the bytes of transfers under way.

    Statuses are the pedal's file-system result codes: 0 success, -2 a bad parameter, -4 not
    enough space (also: too many files), -6 file not found, -8 end of file.

    No lock: the emulated pedal uses it on its own thread only.
*/
class EmulatedFileSystem
{
public:
    static constexpr int ok = 0;
    static constexpr int badParameter = -2;
    static constexpr int diskFull = -4;
    static constexpr int notFound = -6;
    static constexpr int endOfFile = -8;

    /** Five bytes, kept and sent back exactly as the pedal made them. */
    using Handle = std::array<uint8_t, 5>;

    EmulatedFileSystem (uint32_t totalSpace, int maxFiles);

    uint32_t totalSpace() const noexcept { return capacity; }
    uint32_t freeSpace() const noexcept;
    int fileCount() const noexcept { return (int)files.size(); }
    int maxFileCount() const noexcept { return maxFiles; }

    /** Puts a file in place at once (the pedal's factory content, tests). */
    void putFile (const std::string& name, const juce::MemoryBlock& data);

    /** The file's content, or nothing. */
    std::optional<juce::MemoryBlock> getFile (const std::string& name) const;

    /** Removes a file: ok or notFound. */
    int unlink (const std::string& name);

    /** The names in ascending order. */
    juce::StringArray listFiles() const;

    //==============================================================================
    /** Opens for reading (mode 2) or writing (mode 1). Reading needs the file; writing a new
        name needs room for one more file. Gives the handle, or the status in status. */
    std::optional<Handle> open (const std::string& name, int mode, int& status);

    /** Reads up to maxLength bytes at the handle's position and advances it; endOfFile when
        nothing is left, notFound for an unknown handle. */
    int read (const Handle& handle, uint32_t maxLength, juce::MemoryBlock& out);

    /** Appends to a file open for writing; diskFull, leaving the transfer as it was, when the
        bytes do not fit; notFound for an unknown handle. */
    int write (const Handle& handle, const void* data, uint32_t length);

    /** Closes the handle; a written file then replaces any file of its name, unless `discard`
        is set (the transfer failed), which drops what was written. */
    int close (const Handle& handle, bool discard = false);

    /** Forgets every open handle, dropping unfinished writes (the host went away). */
    void closeAll();

    int openHandleCount() const noexcept { return (int)handles.size(); }

    /** The name of the file that a handle writes; nothing for an unknown handle or one that reads. */
    std::optional<std::string> writtenName (const Handle& handle) const;

private:
    struct OpenFile
    {
        std::string name;
        bool writing = false;
        uint32_t position = 0;
        juce::MemoryBlock pending;
    };

    uint32_t usedSpace() const noexcept;

    uint32_t capacity = 0;
    int maxFiles = 0;
    std::map<std::string, juce::MemoryBlock> files;
    std::map<Handle, OpenFile> handles;
    uint32_t nextHandle = 1;
};
