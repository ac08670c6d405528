/*
 * Maps a name and a content type to a file in that type's "cache" folder and reads or writes such
 * files whole. Both Save forms pass a small lambda to Write, which resolves the name, takes the
 * lock and lets replaceFileWith do the replacement. Loading takes no lock, while List shares the
 * writers' lock. GetFile answers a refused name with a default juce::File, so its callers compare
 * with that before touching the disk.
 */
#include "online/Cache.h"

#include "device/AppUtils.h"
#include "online/Utf8Decoder.h"

#include <cstdio>
#include <mutex>

namespace
{
constexpr const char* cacheFolderName = "cache";

// A function-local static is built on first use, and C++ makes that safe between threads, so a
// write during another file's static initialisation still finds a constructed mutex.
std::mutex& writeLock()
{
    static std::mutex lock;
    return lock;
}

juce::File cacheFolder (Cache::ContentType type)
{
    return Cache::GetBaseFolder (type).getChildFile (cacheFolderName);
}
} // namespace

juce::File Cache::GetBaseFolder (ContentType type)
{
    if (type == PatchBackup)
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
            .getChildFile ("QORV Sonorix")
            .getChildFile ("UXA-3PatchBackup");

    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return appData.getChildFile (type == AppData3 ? "Sonx3" : "Sonx");
}

bool Cache::IsSafeName (const std::string& name)
{
    if (name.empty() || name.front() == '/')
        return false;

    size_t start = 0;
    // The test is <= so that a trailing slash is caught: for "news/" the second pass starts at 5,
    // equal to the size, and gets an empty component, which is refused. For "a" start becomes 2
    // and the loop ends.
    while (start <= name.size())
    {
        const auto end = std::min (name.find ('/', start), name.size());
        const auto component = name.substr (start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        // A std::string can hold a zero byte, but GetFile converts through c_str(), which stops
        // there; without this test the name checked and the name used could differ.
        for (const char c : component)
            if (c == '\\' || c == '\0')
                return false;
        start = end + 1;
    }
    return true;
}

juce::File Cache::GetFile (std::string name, ContentType type)
{
    if (!IsSafeName (name))
        return {};
    return cacheFolder (type).getChildFile (juce::String::fromUTF8 (name.c_str()));
}

void Cache::Write (std::string name, ContentType type, std::function<void (juce::FileOutputStream*)> writer)
{
    const auto target = GetFile (name, type);
    if (target == juce::File())
        return;

    const std::lock_guard<std::mutex> guard (writeLock());

    if (target.isDirectory() || !ensureFolder (target.getParentDirectory()))
        return;

    // The writer returns nothing, so the true handed back only says that it ran to its end; a
    // failed write can show only in the stream itself.
    replaceFileWith (target,
                     [&writer] (juce::FileOutputStream& stream)
                     {
                         writer (&stream);
                         return true;
                     });
}

void Cache::Save (std::string name, const juce::String& text, ContentType type)
{
    Write (std::move (name), type, [&text] (juce::FileOutputStream* stream) { stream->writeString (text); });
}

void Cache::Save (std::string name, const juce::MemoryBlock& block, ContentType type)
{
    if (block.isEmpty())
        return;
    Write (std::move (name), type,
           [&block] (juce::FileOutputStream* stream) { stream->write (block.getData(), block.getSize()); });
}

bool Cache::Load (std::string name, juce::MemoryBlock& block, ContentType type)
{
    const auto file = GetFile (name, type);
    if (file == juce::File() || !file.existsAsFile())
        return false;

    // Read from one open file to its end: a writer may replace the name meanwhile, and the
    // open file stays the one that was there.
    std::FILE* stream = std::fopen (file.getFullPathName().toRawUTF8(), "rb");
    if (stream == nullptr)
        return false;
    char buffer[32768];
    // Collected apart from the caller's block, so a read error half way leaves that block as it
    // was.
    juce::MemoryBlock bytes;
    size_t n;
    while ((n = std::fread (buffer, 1, sizeof (buffer), stream)) > 0)
        bytes.append (buffer, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    const bool ok = std::ferror (stream) == 0;
    std::fclose (stream);
    if (ok)
        block.append (bytes.getData(), bytes.getSize());
    return ok;
}

juce::String Cache::Load (std::string name, ContentType type)
{
    juce::MemoryBlock bytes;
    if (!Load (std::move (name), bytes, type))
        return {};

    // The text ends at its terminating zero byte (or at the end of a file cut short).
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t length = 0;
    while (length < bytes.getSize() && data[length] != 0)
        ++length;
    return Utf8Decoder::decode (data, length);
}

bool Cache::Exists (std::string name, ContentType type)
{
    const auto file = GetFile (name, type);
    return file != juce::File() && file.existsAsFile();
}

std::vector<juce::File> Cache::List (std::string prefix)
{
    // Under the write lock, so that no write's temporary file is listed.
    const std::lock_guard<std::mutex> guard (writeLock());

    std::vector<juce::File> files;
    const auto folder = cacheFolder (AppData);
    // Before the first write there may be no folder yet, which counts as an empty list.
    if (!folder.isDirectory())
        return files;

    const auto wanted = juce::String::fromUTF8 (prefix.c_str());
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file.getFileName().startsWith (wanted))
            files.push_back (file);
    }
    return files;
}
