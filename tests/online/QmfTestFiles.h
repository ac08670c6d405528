/*
 * Builds test data in memory: effect modules from a header, a picture and a list of chunks, and
 * zip archives from pairs of name and contents. A module is described through the builder's public
 * fields, and build() writes the header at fixed offsets, then appends the picture and the chunks
 * in order. Broken modules come from a false chunk length or from changing the bytes that build()
 * returned.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace online_test
{
/** Builds effect-module files byte by byte, for the reader's tests. */
struct QmfFileBuilder
{
    uint32_t generationMask = 4;
    uint64_t targetMask = 0x3;
    std::vector<uint8_t> minVersions{2, 1};
    uint8_t minRevision = 1;
    uint32_t id = 0x01000010;
    std::string name = "Comp";
    std::string typeName = "DYNAMICS";
    uint8_t rgb[3]{200, 40, 40};
    std::vector<uint8_t> picture = std::vector<uint8_t> (30, 0x42);
    std::vector<std::vector<uint8_t>> chunks;

    // The tag is followed by a 32-bit length, lowest byte first. lengthDelta changes the stated
    // length but not the data: "abc" with 100 states 103 and holds 3 bytes.
    static std::vector<uint8_t> chunk (const char* tag, const std::string& data, int lengthDelta = 0)
    {
        std::vector<uint8_t> out (tag, tag + 4);
        const auto length = (uint32_t)((int)data.size() + lengthDelta);
        for (int i = 0; i < 4; ++i)
            out.push_back ((uint8_t)(length >> (8 * i)));
        out.insert (out.end(), data.begin(), data.end());
        return out;
    }

    // Flags take bytes 0 to 3 and the load bytes 16 to 19; those between stay zero.
    static std::string info (uint32_t flags, float load)
    {
        std::string data (20, '\0');
        std::memcpy (&data[0], &flags, 4);
        std::memcpy (&data[16], &load, 4);
        return data;
    }

    juce::MemoryBlock build() const
    {
        std::vector<uint8_t> out (0x88, 0);
        std::memcpy (out.data(), "QMFF", 4);
        auto put32 = [&] (size_t at, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                out[at + (size_t)i] = (uint8_t)(v >> (8 * i));
        };
        put32 (0x0C, generationMask);
        put32 (0x10, (uint32_t)targetMask);
        put32 (0x14, (uint32_t)(targetMask >> 32));
        // There is room for 64 entries before the byte at 0x58, which is written next.
        std::copy (minVersions.begin(), minVersions.end(), out.begin() + 0x18);
        out[0x58] = minRevision;
        put32 (0x60, id);
        // Eleven bytes fill the field exactly: 0x64 + 11 is 0x6F, and 0x6F + 11 is 0x7A, where the
        // colour starts. Longer names are cut, and a full field has no terminator.
        std::memcpy (&out[0x64], name.data(), std::min<size_t> (name.size(), 11));
        std::memcpy (&out[0x6F], typeName.data(), std::min<size_t> (typeName.size(), 11));
        out[0x7A] = rgb[0];
        out[0x7B] = rgb[1];
        out[0x7C] = rgb[2];
        put32 (0x84, (uint32_t)picture.size());
        out.insert (out.end(), picture.begin(), picture.end());
        for (const auto& c : chunks)
            out.insert (out.end(), c.begin(), c.end());
        return juce::MemoryBlock (out.data(), out.size());
    }
};

/** A zip archive of (stored name, contents) entries, built with the framework's writer. */
inline juce::MemoryBlock zipOf (const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The builder takes ownership of the streams, and each stream keeps its own copy of the data.
    // Month 0 is January.
    juce::ZipFile::Builder builder;
    for (const auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data.data(), data.size(), true), 6,
                          juce::String::fromUTF8 (name.c_str()), juce::Time (2024, 0, 2, 3, 4));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}
} // namespace online_test
