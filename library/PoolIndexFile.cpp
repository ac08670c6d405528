/*
 * Loads and saves a tree index so that damaged bytes reach neither the framework's reader nor a
 * later save. open reads the file and hands it to parse, which walks the whole stream with a
 * bounds-checking cursor before building the tree. The outcome is kept in openState, which save
 * consults before it writes. Saving goes through writeAtomically, which replaces the target as a
 * whole and can also be used for other files.
 */
#include "library/PoolIndexFile.h"

#include "device/AppUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
/** Walks the framework's tree stream format as its reader does, refusing anything its reader
    would take on trust: counts beyond the bytes left, nesting beyond the limit, unknown value
    markers, sizes that disagree with their contents, a string that runs off the end. */
class TreeStreamChecker
{
public:
    TreeStreamChecker (const uint8_t* data, size_t size) : p (data), end (data + size) {}

    // Ending exactly at end matters: bytes left over after a complete root tree make the stream
    // invalid.
    bool checkWhole() { return tree (0) && p == end; }

private:
    /** A type or property name: non-empty valid UTF-8 ended by a zero byte (the framework's
        reader skips a name that decodes to nothing, and would lose its place in the stream).
        Its bytes must also be the UTF-8 of what they decode to: the framework's writer counts
        a name's bytes by its characters, so a longer form (an overlong sequence) would be
        written without its ending zero byte, and the saved index would not open again. */
    bool name()
    {
        // The search is confined to the bytes left, so a name without its ending zero is refused
        // instead of being read past the buffer.
        const auto* zero = static_cast<const uint8_t*> (std::memchr (p, 0, (size_t)(end - p)));

        if (zero == nullptr || zero == p)
            return false;

        const auto* text = reinterpret_cast<const char*> (p);
        const auto length = (int)(zero - p);

        if (!juce::CharPointer_UTF8::isValidString (text, length) ||
            juce::String::fromUTF8 (text, length).getNumBytesAsUTF8() != (size_t)length)
            return false;

        p = zero + 1;
        return true;
    }

    // The first byte holds the number of value bytes in its low seven bits and the sign in its top
    // bit; the value follows, lowest byte first. So 02 2C 01 is 300, 82 2C 01 is -300, and a lone
    // 00 is 0.
    bool compressedInt (int64_t& value)
    {
        if (p == end)
            return false;

        const auto sizeByte = *p++;
        const int n = sizeByte & 0x7F;

        if (n > 4 || (size_t)(end - p) < (size_t)n)
            return false;

        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= (uint32_t)*p++ << (8 * i);

        // Negating in 64 bits keeps a full four-byte magnitude from overflowing.
        value = (sizeByte & 0x80) != 0 ? -(int64_t)v : (int64_t)v;

        return true;
    }

    // Reads a byte size or a number of items. An item takes at least one byte, so a number above
    // the bytes left cannot be true; refusing it here also bounds the loops that use it.
    bool count (int& value)
    {
        int64_t v = 0;

        if (!compressedInt (v) || v < 0 || v > INT32_MAX || (uint64_t)v > (uint64_t)(end - p))
            return false;

        value = (int)v;
        return true;
    }

    bool skip (size_t n)
    {
        // Compares with the bytes left before moving, so p never passes end.
        if ((size_t)(end - p) < n)
            return false;

        p += n;
        return true;
    }

    // Reads a size, then a marker and its payload, where the size counts the marker too. Nested
    // arrays come back here one level deeper, and the depth test stops them before the stack grows
    // without bound.
    bool value (int depth)
    {
        int numBytes = 0;

        if (depth > PoolIndexFile::maxDepth || !count (numBytes))
            return false;

        if (numBytes == 0)
            return true; // void

        // Kept ahead of the marker so that the array case can measure everything the size covers.
        // Reading the marker is in bounds, since count has shown that at least one byte is left.
        const auto* start = p;
        const auto marker = *p++;

        switch (marker)
        {
            case 1:
                return numBytes == 5 && skip (4); // int
            case 2:                               // bool true
            case 3:                               // bool false
            case 9:
                return numBytes == 1; // undefined
            case 4:                   // double
            case 6:
                return numBytes == 9 && skip (8); // int64
            case 5:                               // string
            case 8:
                // numBytes is at least 1 here, so the subtraction cannot wrap.
                return skip ((size_t)numBytes - 1); // binary
            case 7:                                 // array
            {
                int items = 0;

                if (!count (items))
                    return false;

                for (int i = 0; i < items; ++i)
                    if (!value (depth + 1))
                        return false;

                // The items must fill the declared size exactly. Two void items are 07 01 02 00
                // 00: marker, a two-byte count and two empty values, so numBytes must be 5.
                return p - start == numBytes;
            }
            default:
                return false;
        }
    }

    // Expects the type name, the property count, the name and value pairs, the child count, then
    // the children in the same layout. The root is at depth 0, and properties and children count
    // one level deeper than their node.
    bool tree (int depth)
    {
        int numProperties = 0, numChildren = 0;

        if (depth > PoolIndexFile::maxDepth || !name() || !count (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (!name() || !value (depth + 1))
                return false;

        if (!count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (!tree (depth + 1))
                return false;

        return true;
    }

    const uint8_t* p;
    const uint8_t* end;
};

// "PatchPool.db" becomes "PatchPool-damaged.db" beside it, with a number added when that name is
// taken, so an earlier set-aside file is kept.
juce::File uniqueSetAsideName (const juce::File& target)
{
    return target.getSiblingFile (target.getFileNameWithoutExtension() + "-damaged" + target.getFileExtension())
        .getNonexistentSibling (false);
}
} // namespace

PoolIndexFile::PoolIndexFile (juce::File targetFile) : target (std::move (targetFile)) {}

juce::ValueTree PoolIndexFile::makeEmptyTree()
{
    juce::ValueTree tree (rootType);
    tree.setProperty ("name", "root", nullptr);
    tree.setProperty ("GroupCount", 1, nullptr);
    return tree;
}

juce::ValueTree PoolIndexFile::parse (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    TreeStreamChecker checker (static_cast<const uint8_t*> (data), size);

    if (!checker.checkWhole())
        return {};

    auto tree = juce::ValueTree::readFromData (data, size);
    // A well-formed stream with another root type also gives an invalid tree, which open handles
    // as damage.
    return tree.hasType (rootType) ? tree : juce::ValueTree();
}

bool PoolIndexFile::isWellFormed (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    TreeStreamChecker checker (static_cast<const uint8_t*> (data), size);
    return checker.checkWhole();
}

juce::Result PoolIndexFile::open (juce::ValueTree& tree)
{
    setAsideFile = juce::File();
    // Set before anything can fail, so the caller has a usable tree on every return path.
    tree = makeEmptyTree();

    if (!target.existsAsFile())
    {
        openState = OpenState::missing;
        return juce::Result::ok();
    }

    const auto name = target.getFileName();
    juce::MemoryBlock bytes;

    // The size is tested first, so an oversized file is never loaded into memory. Both cases leave
    // the file in place and block saving, unlike damage, which moves it aside.
    if (target.getSize() > maxFileBytes || !target.loadFileAsData (bytes))
    {
        openState = OpenState::unreadable;
        return juce::Result::fail ("The library index \"" + name +
                                   "\" could not be read. It was left as it is, and changes are not saved.");
    }

    auto loaded = parse (bytes.getData(), bytes.getSize());

    if (loaded.isValid())
    {
        tree = loaded;
        openState = OpenState::loaded;
        return juce::Result::ok();
    }

    const auto aside = uniqueSetAsideName (target);

    // Both names are in the same folder, so this moves the file without copying its contents. Once
    // it succeeds the index name is free, and a later save cannot overwrite the damaged data.
    if (std::rename (target.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
    {
        openState = OpenState::unreadable;
        return juce::Result::fail ("The library index \"" + name +
                                   "\" is damaged and could not be moved aside. It was left as it is, "
                                   "and changes are not saved.");
    }

    setAsideFile = aside;
    openState = OpenState::setAside;
    return juce::Result::fail ("The library index \"" + name + "\" is damaged. It was kept as \"" +
                               aside.getFileName() + "\" and a new index was started; the files stay.");
}

juce::Result PoolIndexFile::save (const juce::ValueTree& tree)
{
    // The refusal rests on what the last open found, so open must run before the first save. A
    // missing or set-aside index does not block saving.
    if (openState == OpenState::unreadable)
        return juce::Result::fail ("The library index \"" + target.getFileName() +
                                   "\" is not saved: it could not be read, so it is left as it is.");

    return writeAtomically (target,
                            [&tree] (juce::OutputStream& out)
                            {
                                tree.writeToStream (out);
                                return true;
                            });
}

juce::Result PoolIndexFile::writeAtomically (const juce::File& target,
                                             const std::function<bool (juce::OutputStream&)>& write)
{
    const auto failure = [&target] (const juce::String& why)
    { return juce::Result::fail ("Could not save \"" + target.getFileName() + "\": " + why); };

    // Tested before any folder is made or data written, so the user gets this particular reason.
    if (target.isDirectory())
        return failure ("a folder of that name is in the way");

    if (!ensureFolder (target.getParentDirectory()))
        return failure ("its folder could not be made");

    // Filled in by replaceFileWith when it fails, then joined to the file name in the message.
    juce::String why;
    if (!replaceFileWith (target, write, &why))
        return failure (why);

    return juce::Result::ok();
}
