/*
 * Keeps files and open handles in two maps, and lets written bytes reach the file map only on
 * closing. Opening checks the name, the mode and the file limit and then gives out a numbered
 * handle; reads and writes find their state by that handle. Handles refer to files by name, so
 * removing or replacing a file affects the readers still open on it.
 */
#include "emulator/EmulatedFileSystem.h"

#include <algorithm>

EmulatedFileSystem::EmulatedFileSystem (uint32_t totalSpace, int maxFileCount)
    : capacity (totalSpace), maxFiles (maxFileCount)
{
}

// Rewriting a file counts twice, as the old content and as the pending bytes, until its handle is
// closed. The sum is kept in 64 bits so that it does not wrap before it is capped.
uint32_t EmulatedFileSystem::usedSpace() const noexcept
{
    uint64_t used = 0;

    for (auto& f : files)
        used += f.second.getSize();

    for (auto& h : handles)
        used += h.second.pending.getSize();

    return (uint32_t)std::min<uint64_t> (used, 0xFFFFFFFFu);
}

uint32_t EmulatedFileSystem::freeSpace() const noexcept
{
    auto used = usedSpace();
    // putFile does not look at the capacity, so used may exceed it; the test keeps the subtraction
    // from wrapping.
    return used >= capacity ? 0 : capacity - used;
}

void EmulatedFileSystem::putFile (const std::string& name, const juce::MemoryBlock& data)
{
    // A move from a copy: the framework's copy assignment hands memcpy a null pointer for an
    // empty block.
    files[name] = juce::MemoryBlock (data);
}

std::optional<juce::MemoryBlock> EmulatedFileSystem::getFile (const std::string& name) const
{
    auto f = files.find (name);

    if (f == files.end())
        return std::nullopt;

    return f->second;
}

int EmulatedFileSystem::unlink (const std::string& name)
{
    return files.erase (name) > 0 ? ok : notFound;
}

juce::StringArray EmulatedFileSystem::listFiles() const
{
    juce::StringArray names;

    for (auto& f : files)
        names.add (f.first);

    return names;
}

std::optional<EmulatedFileSystem::Handle> EmulatedFileSystem::open (const std::string& name, int mode, int& status)
{
    if (name.empty() || (mode != 1 && mode != 2))
    {
        status = badParameter;
        return std::nullopt;
    }

    if (mode == 2 && files.count (name) == 0)
    {
        status = notFound;
        return std::nullopt;
    }

    if (mode == 1 && files.count (name) == 0)
    {
        // New names still being written count too, as closing them will add files: with a limit of
        // 10, 8 files and 2 such writes refuse a third.
        int writesOfNewFiles = 0;

        for (auto& h : handles)
            if (h.second.writing && files.count (h.second.name) == 0)
                ++writesOfNewFiles;

        if ((int)files.size() + writesOfNewFiles >= maxFiles)
        {
            status = diskFull;
            return std::nullopt;
        }
    }

    // Handles count up from 1, one 7-bit group per byte, so that every byte travels as it is.
    Handle handle{};
    // Number 300 becomes 44, 2, 0, 0, 0. The counter goes on after closeAll, so a handle from
    // before does not match a newer one.
    auto n = nextHandle++;

    for (auto& b : handle)
    {
        b = (uint8_t)(n & 0x7F);
        n >>= 7;
    }

    OpenFile file;
    file.name = name;
    file.writing = (mode == 1);
    handles[handle] = std::move (file);
    status = ok;
    return handle;
}

int EmulatedFileSystem::read (const Handle& handle, uint32_t maxLength, juce::MemoryBlock& out)
{
    auto h = handles.find (handle);

    if (h == handles.end() || h->second.writing)
        return notFound;

    // Looked up at each read: after unlink a reader gets notFound, and after a replacement it goes
    // on at its old position in the new content.
    auto f = files.find (h->second.name);

    if (f == files.end())
        return notFound;

    auto size = (uint32_t)f->second.getSize();

    if (h->second.position >= size)
        return endOfFile;

    auto n = std::min (maxLength, size - h->second.position);
    out.replaceAll (static_cast<const uint8_t*> (f->second.getData()) + h->second.position, n);
    h->second.position += n;
    return ok;
}

int EmulatedFileSystem::write (const Handle& handle, const void* data, uint32_t length)
{
    auto h = handles.find (handle);

    if (h == handles.end() || !h->second.writing)
        return notFound;

    if (length > freeSpace())
        return diskFull;

    h->second.pending.append (data, length);
    return ok;
}

int EmulatedFileSystem::close (const Handle& handle, bool discard)
{
    auto h = handles.find (handle);

    if (h == handles.end())
        return notFound;

    if (h->second.writing && !discard)
        files[h->second.name] = juce::MemoryBlock (h->second.pending);

    // Erased last, since h still supplies the name and the bytes above.
    handles.erase (h);
    return ok;
}

std::optional<std::string> EmulatedFileSystem::writtenName (const Handle& handle) const
{
    auto h = handles.find (handle);

    if (h == handles.end() || !h->second.writing)
        return std::nullopt;

    return h->second.name;
}

void EmulatedFileSystem::closeAll()
{
    handles.clear();
}
