/*
 * Keeps the clipboard's rows in a ValueTree and mirrors them to an index file in the folder. load
 * either reads the file, starts an empty index or, for a file it can't use, tries to move it away
 * and makes rows from the clip files found. The add, remove and move calls change the tree in
 * memory alone, so a caller has to call save afterwards for them to last.
 */
#include "editor/ClipIndexStore.h"

#include "controller/PatchClip.h"

#include "device/AppUtils.h"
#include "device/DebugLog.h"

ClipIndexStore::ClipIndexStore (juce::File f) : folder (std::move (f)) {}

juce::MemoryBlock ClipIndexStore::toBytes (const juce::ValueTree& t)
{
    juce::MemoryOutputStream out;
    t.writeToStream (out);
    return out.getMemoryBlock();
}

ClipIndexStore::LoadResult ClipIndexStore::load()
{
    const auto file = getFile();

    if (!file.existsAsFile())
    {
        tree = juce::ValueTree (rootType);

        if (folder.createDirectory().failed())
            debugLog ("ERROR: cannot create the clipboard folder %s", folder.getFullPathName().toRawUTF8());

        save();
        return LoadResult::created;
    }

    juce::MemoryBlock bytes;
    juce::ValueTree read;

    if (file.loadFileAsData (bytes) && bytes.getSize() > 0)
        read = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());

    // JUCE reads a cut stream as far as it goes; a faithful read writes back the same bytes.
    bool usable = read.isValid() && read.hasType (rootType) && toBytes (read) == bytes;

    for (int i = 0; usable && i < read.getNumChildren(); ++i)
        usable = read.getChild (i).hasType (itemType);

    if (usable)
    {
        tree = read;
        return LoadResult::read;
    }

    // Kept aside so that whatever it held can still be recovered by hand.
    setAside =
        file.getSiblingFile (juce::String (fileName) + ".damaged-" + juce::String (juce::Time::currentTimeMillis()));

    if (!file.moveFileTo (setAside))
    {
        debugLog ("ERROR: cannot set the damaged %s aside", file.getFullPathName().toRawUTF8());
        // Back to a null file, so getSetAsideFile does not name a file that was never made.
        setAside = juce::File();
    }

    rebuildFromClipFiles();

    // Written only when the damaged file is out of the way, so it is never overwritten.
    if (!file.exists())
        save();

    return LoadResult::rebuilt;
}

void ClipIndexStore::rebuildFromClipFiles()
{
    tree = juce::ValueTree (rootType);

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + clipExtension);
    // findChildFiles promises no order, so sorting makes the rebuilt rows come out the same each
    // time.
    files.sort();

    for (const auto& f : files)
    {
        int usage = 0;
        juce::MemoryBlock bytes;
        PatchClip clip;
        std::string error;

        // The size is checked before the file is loaded, so an oversized one is never read into
        // memory. A clip that fails any of the three tests still gets its row, with usage 0.
        if (f.getSize() <= PatchClip::maxFileSize && f.loadFileAsData (bytes) &&
            clip.fromFileData (bytes.getData(), bytes.getSize(), error))
            usage = (int)clip.effectIds.size();

        addItem (f.getFileName(), usage);
    }
}

bool ClipIndexStore::save()
{
    const auto file = getFile();
    juce::String why;

    if (!replaceFileWith (
            file,
            [this] (juce::FileOutputStream& out)
            {
                tree.writeToStream (out);
                return true;
            },
            &why))
    {
        debugLog ("ERROR: cannot write %s: %s", file.getFullPathName().toRawUTF8(), why.toRawUTF8());
        return false;
    }

    return true;
}

void ClipIndexStore::addItem (const juce::String& filename, int usage)
{
    juce::ValueTree item (itemType);
    item.setProperty (filenameProperty, filename, nullptr);
    item.setProperty (usageProperty, usage, nullptr);
    tree.appendChild (item, nullptr);
}

void ClipIndexStore::removeItem (int index)
{
    tree.removeChild (index, nullptr);
}

void ClipIndexStore::moveItem (int from, int to)
{
    // Also covers an empty tree, where the upper limit below would be -1.
    if (from < 0 || from >= getNumRows())
        return;

    // With 4 rows, moving row 1 to insertion point 4 gives index 3, because taking the row out
    // shifts the later ones down by one; row 2 to point 0 gives 0.
    tree.moveChild (from, juce::jlimit (0, getNumRows() - 1, movedIndex (from, to)), nullptr);
}

juce::String ClipIndexStore::filenameOf (int row) const
{
    return tree.getChild (row).getProperty (filenameProperty).toString();
}

int ClipIndexStore::usageOf (int row) const
{
    return (int)tree.getChild (row).getProperty (usageProperty, 0);
}

bool ClipIndexStore::acceptsImport (const juce::StringArray& files)
{
    return files.size() == 1 && juce::File (files[0]).hasFileExtension (clipExtension);
}

juce::String ClipIndexStore::importName (const juce::File& source, juce::int64 millis)
{
    // "Lead.qpcd" at 1000 becomes "Lead_1000.qpcd", so importing the same clip again later makes a
    // second copy.
    return source.getFileNameWithoutExtension() + "_" + juce::String (millis) + clipExtension;
}

// No row is added here; that takes a separate addItem and save.
juce::File ClipIndexStore::importClip (const juce::File& source) const
{
    const auto target = folder.getChildFile (importName (source, juce::Time::currentTimeMillis()));

    if (!source.existsAsFile() || !source.copyFileTo (target))
    {
        debugLog ("ERROR: cannot copy %s into the clipboard", source.getFullPathName().toRawUTF8());
        return {};
    }

    return target;
}
