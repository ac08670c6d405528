#pragma once

// Temporary library roots and small patch fixtures for the library tests.

#include "support/PatchBlockBuilder.h"

#include "device/DevicePatch.h"
#include "device/PatchCodec.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonorix::test
{
/** A fresh library root and legacy root in the temporary folder, removed at the end. */
struct TemporaryLibrary
{
    TemporaryLibrary()
        : base (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("library-test", "", false))
    {
        base.createDirectory();
    }

    ~TemporaryLibrary() { base.deleteRecursively(); }

    juce::File root() const { return base.getChildFile ("QORV Sonorix"); }
    juce::File legacy() const { return base.getChildFile ("legacy"); }

    juce::File base;
};

/** A decoded patch with a raw block, as read from the pedal or a ".qptc" file. */
inline DevicePatch makePatch (const std::string& name, const std::string& comment = {},
                              std::vector<uint32_t> ids = {0x01000010, 0, 0})
{
    PatchBlockBuilder builder;
    builder.name = name;
    builder.englishComment = comment;
    builder.effectIds = std::move (ids);
    DevicePatch patch;
    EXPECT_TRUE (parsePatchBlock (builder.build(), patch)) << name;
    return patch;
}

/** Writes a ".qptc" file holding the patch's block (made when missing). */
inline juce::File writeBlock (const juce::File& file, const DevicePatch& patch)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (patch.rawBlock->getData(), patch.rawBlock->getSize()));
    return file;
}

/** The bytes of a file, empty when it cannot be read. */
inline juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** The bytes of a block as a list, for comparisons that also hold for empty blocks (the
    framework's own comparison hands memcmp a null pointer then). */
inline std::vector<uint8_t> bytesIn (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return block.isEmpty() ? std::vector<uint8_t>{} : std::vector<uint8_t> (p, p + block.getSize());
}

/** The tree as its stream bytes, for comparisons. */
inline juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** The names of a node's children, in order. */
inline std::vector<std::string> childNames (const juce::ValueTree& node)
{
    std::vector<std::string> names;
    for (const auto& child : node)
        names.push_back (child.getProperty ("name").toString().toStdString());
    return names;
}

/** The names of the files directly in a folder, sorted. */
inline std::vector<std::string> fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back (n.toStdString());
    return out;
}
} // namespace sonorix::test
