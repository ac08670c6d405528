#include "online/ArchiveUnpacker.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"

#include <stdexcept>

namespace
{
std::string lastComponent (const std::string& name)
{
    const auto slash = name.rfind ('/');
    return slash == std::string::npos ? name : name.substr (slash + 1);
}

/** Copies the entry into a file beside target and moves it over target. */
void writeEntry (juce::InputStream& in, juce::int64 expectedSize, const juce::File& target, const std::string& url)
{
    const auto saveError = "Unable to save uncompressed data to file: " + target.getFullPathName().toStdString();
    if (!ensureFolder (target.getParentDirectory()))
        throw std::runtime_error (saveError);

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    juce::int64 written = 0;
    {
        juce::FileOutputStream out (temp.getFile(), ArchiveUnpacker::bufferBytes);
        if (!out.openedOk())
            throw std::runtime_error (saveError);

        juce::HeapBlock<char> buffer (ArchiveUnpacker::bufferBytes);
        for (;;)
        {
            const auto n = in.read (buffer.get(), ArchiveUnpacker::bufferBytes);
            if (n <= 0)
                break;
            if (!out.write (buffer.get(), (size_t)n))
                throw std::runtime_error (saveError);
            written += n;
            if (written > expectedSize)
                break;
        }
        out.flush();
        if (out.getStatus().failed())
            throw std::runtime_error (saveError);
    }
    if (written != expectedSize)
        throw std::runtime_error ("Unable to uncompress " + url);
    if (!temp.overwriteTargetFileWithTemporary())
        throw std::runtime_error (saveError);
}
} // namespace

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

juce::Array<juce::File> ArchiveUnpacker::unpack (const juce::File& archive, const std::string& url, std::string outPath)
{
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

    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || entry->isSymbolicLink || !isSafeEntryName (entry->filename))
            throw std::runtime_error ("Unsafe entry name in " + url + ": " +
                                      (entry != nullptr ? entry->filename.toStdString() : std::string()));
    }

    juce::Array<juce::File> written;
    try
    {
        for (int i = 0; i < count; ++i)
        {
            const auto* entry = zip.getEntry (i);
            const auto name = lastComponent (entry->filename.toStdString());
            const auto target = count > 1 ? outPath + name : outPath;
            const auto targetName = lastComponent (target);
            if (entry->uncompressedSize == 0 || targetName.empty() || targetName[0] == '.')
                continue;

            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            if (in == nullptr)
                throw std::runtime_error ("Unable to uncompress " + url);

            if (!juce::File::isAbsolutePath (target))
                throw std::runtime_error ("Unable to save uncompressed data to file: " + target);
            const juce::File file (target);
            writeEntry (*in, entry->uncompressedSize, file, url);
            written.add (file);
            debugLog ("Wrote local file: %s", target.c_str());
        }
    }
    catch (...)
    {
        for (const auto& file : written)
            file.deleteFile();
        throw;
    }
    return written;
}
