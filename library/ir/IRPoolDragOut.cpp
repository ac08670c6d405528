/*
 * Writes the selected pool entries as WAV copies under their display names and returns the paths
 * for a drag. prepare() empties the scratch folder first, so the copies of one drag last until the
 * next. A single IR gives the path of a file; other selections give the path of one folder filled
 * through copyInto(). The list stays empty when that single copy or the folder cannot be made.
 */
#include "library/ir/IRPoolDragOut.h"

#include "library/LibraryNames.h"

namespace
{
const juce::Identifier irType ("IR");

/** Copies the IR node's file into folder as stem + ".wav" (made unique); the copy, or
    juce::File() when nothing was copied. */
juce::File copyInto (const IRPoolStore& store, const juce::ValueTree& ir, const juce::File& folder,
                     const juce::String& stem)
{
    const auto source = LibraryNames::childInside (store.getIRFolder(), ir.getProperty ("filename").toString());

    if (source == juce::File() || !source.existsAsFile())
        return {};

    const auto target = folder.getNonexistentChildFile (LibraryNames::toFileNameComponent (stem), ".wav", false);

    if (target.getParentDirectory() != folder || !source.copyFileTo (target))
        return {};

    return target;
}
} // namespace

juce::File IRPoolDragOut::scratchFolder (const IRPoolStore& store)
{
    return store.getIRFolder().getChildFile ("Temp");
}

juce::StringArray IRPoolDragOut::prepare (const IRPoolStore& store, const std::vector<juce::ValueTree>& nodes,
                                          const std::vector<juce::ValueTree>& entries, juce::Time now)
{
    juce::StringArray files;
    const auto scratch = scratchFolder (store);

    if (scratch.isDirectory())
        scratch.deleteRecursively();

    scratch.createDirectory();

    if (nodes.size() == 1 && nodes.front().hasType (irType))
    {
        const auto copy = copyInto (store, nodes.front(), scratch, nodes.front().getProperty ("name").toString());

        if (copy != juce::File())
            files.add (copy.getFullPathName());

        return files;
    }

    auto folderName = "New IR Group " + now.formatted ("%Y%m%d %H-%M-%S");

    if (nodes.size() == 1)
        folderName = nodes.front().getProperty ("name").toString();

    const auto folder = LibraryNames::childInside (scratch, LibraryNames::toFileNameComponent (folderName));

    if (folder == juce::File() || !folder.createDirectory())
        return files;

    int counter = 1;
    // The counter moves on even when a copy fails, so numbers follow the place in the selection:
    // if the second of three fails, the folder holds "1 - ..." and "3 - ...".
    const auto add = [&] (const juce::ValueTree& ir)
    {
        if (!ir.hasType (irType))
            return;

        copyInto (store, ir, folder, juce::String (counter) + " - " + ir.getProperty ("name").toString());
        ++counter;
    };

    // An entry with children is opened one level deep. The type check in add passes over whatever
    // is not an IR, such as an empty group, without using up a number.
    for (const auto& entry : entries)
    {
        if (entry.getNumChildren() > 0)
            for (const auto& child : entry)
                add (child);
        else
            add (entry);
    }

    files.add (folder.getFullPathName());
    return files;
}
