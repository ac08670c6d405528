#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** One pool index on disk ("PatchPool.db", "IRPool.db"): a "PoolRoot" tree in the framework's
    binary tree stream.

    Saving writes a hidden temporary file beside the index and renames it over the index, so a
    failed or interrupted save leaves the previous index as it was. Opening checks the bytes
    before the framework's reader sees them (every count within the file, nesting bounded, the
    file read exactly to its end) and refuses anything that is not one whole "PoolRoot" tree;
    such a file is moved aside under a unique name and never overwritten.

    No lock: the owning pool uses it on the message thread. Blocks for file I/O.
*/
class PoolIndexFile
{
public:
    /** The type of an index tree's root. */
    static constexpr const char* rootType = "PoolRoot";

    /** The deepest nesting of nodes that an index may hold. */
    static constexpr int maxDepth = 64;

    /** The largest index file that is read. */
    static constexpr int64_t maxFileBytes = 256 * 1024 * 1024;

    /** What open found. */
    enum class OpenState
    {
        missing,   // no index yet: a new tree was made
        loaded,    // the index was read
        setAside,  // the index was damaged, moved aside, and a new tree made
        unreadable // the index could not be read (or not moved aside): a new tree was made, and
                   // saving is refused so that the file is never overwritten
    };

    /** An index at target. */
    explicit PoolIndexFile (juce::File target);

    /** The index file. */
    const juce::File& getFile() const noexcept { return target; }

    /** A new empty tree: "PoolRoot", "name" "root", "GroupCount" 1. */
    static juce::ValueTree makeEmptyTree();

    /** The tree held by the bytes, or an invalid tree unless they are exactly one well-formed
        tree stream whose root is a "PoolRoot". Never allocates more than a small multiple of
        size. Pure. */
    static juce::ValueTree parse (const void* data, size_t size);

    /** True when the bytes are exactly one well-formed tree stream within the limits (of any
        root type): the check that parse makes before the framework's reader. Pure. */
    static bool isWellFormed (const void* data, size_t size);

    /** Reads the index into tree (a new empty tree when there is none or it is refused). The
        result explains a refusal in words for the user; ok for missing and loaded. */
    juce::Result open (juce::ValueTree& tree);

    /** The state that the last open left. */
    OpenState getOpenState() const noexcept { return openState; }

    /** Where the last open moved a damaged index; juce::File() when it moved none. */
    const juce::File& getSetAsideFile() const noexcept { return setAsideFile; }

    /** Writes the tree atomically over the index; the failure in words otherwise (the index on
        disk is then unchanged). */
    juce::Result save (const juce::ValueTree& tree);

    /** Writes whatever write produces into a hidden temporary file beside target and renames it
        over target; write returns false (or leaves the stream failed) to abandon the save. The
        temporary file never remains. */
    static juce::Result writeAtomically (const juce::File& target,
                                         const std::function<bool (juce::OutputStream&)>& write);

private:
    juce::File target;
    juce::File setAsideFile;
    OpenState openState = OpenState::missing;
};
