#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

/** The clipboard's index "Clips.db": one juce::ValueTree in JUCE's binary stream form, root
    "root" with one "ClipboardItem" child ("filename", then "usage") per row, in row order.

    Saves go through a temporary file renamed over the old one, so a failed save leaves the
    previous file as it was. A file that does not read as a "root" tree is kept aside under
    another name and the rows are rebuilt from the folder's clip files; it is never written
    over.

    Message thread (the clipboard's); no locks.
*/
class ClipIndexStore
{
public:
    /** Names of the index. */
    static constexpr const char* fileName = "Clips.db";
    static constexpr const char* rootType = "root";
    static constexpr const char* itemType = "ClipboardItem";
    static constexpr const char* filenameProperty = "filename";
    static constexpr const char* usageProperty = "usage";
    static constexpr const char* clipExtension = ".qpcd";

    /** How load found the index. */
    enum class LoadResult
    {
        read,    // read as it was
        created, // there was none: an empty one was written
        rebuilt  // it was damaged: kept aside, the rows rebuilt from the clip files
    };

    /** An index in the folder (nothing is read yet). */
    explicit ClipIndexStore (juce::File folder);

    /** Reads the index, creating the folder and an empty index when there is none. */
    LoadResult load();

    /** Writes the tree; false (logged, the old file untouched) when it could not. */
    bool save();

    /** The rows. */
    juce::ValueTree& getTree() noexcept { return tree; }
    int getNumRows() const { return tree.getNumChildren(); }

    /** Appends a row. Does not save. */
    void addItem (const juce::String& filename, int usage);

    /** Removes row index. Does not save. */
    void removeItem (int index);

    /** Moves row from to the insertion point to (0 before the first row, the row count after
        the last); a point at the row itself or just after it keeps the order. Does not save. */
    void moveItem (int from, int to);

    /** The index a row moved from from to insertion point to ends at. */
    static int movedIndex (int from, int to) { return from < to ? to - 1 : to; }

    /** The "filename" and "usage" of a row (empty and 0 when it has none). */
    juce::String filenameOf (int row) const;
    int usageOf (int row) const;

    /** The index file and where a damaged one was kept (a null file before any). */
    juce::File getFile() const { return folder.getChildFile (fileName); }
    juce::File getSetAsideFile() const { return setAside; }

    /** Whether a drag from outside carries exactly one clip file. */
    static bool acceptsImport (const juce::StringArray& files);

    /** The name an imported clip is copied under: the source's name without extension, "_",
        the milliseconds since 1970, ".qpcd". */
    static juce::String importName (const juce::File& source, juce::int64 millis);

    /** Copies an imported clip into the folder; the copy, or a null file when it failed. The
        source is not changed. */
    juce::File importClip (const juce::File& source) const;

    /** The tree written by writeToStream, for tests and benchmarks. */
    static juce::MemoryBlock toBytes (const juce::ValueTree& tree);

private:
    void rebuildFromClipFiles();

    juce::File folder;
    juce::File setAside;
    juce::ValueTree tree{rootType};
};
