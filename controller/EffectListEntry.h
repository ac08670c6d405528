#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** One 26-byte entry of the pedal's effect-list file ("FLST_SEQ.QT2"), little-endian:

    bytes 0-12 module file name on the pedal, 13-16 version text (each up to its first NUL),
    17 favourite mark, 18 active (0: deleted, entry kept), 19-22 effect id (top byte =
    category), 23-25 not interpreted (kept as read).

    A placeholder entry has 0xFF in byte 0: it reserves the place of the first entry of a block
    the program has just created. A plain value; any thread.
*/
struct EffectListEntry
{
    static constexpr size_t size = 26;

    std::array<uint8_t, 13> fileName{};
    std::array<uint8_t, 4> versionText{};
    uint8_t favorite = 0;
    uint8_t active = 0;
    uint32_t id = 0;
    std::array<uint8_t, 3> reserved{}; // bytes 23-25

    /** The module file name, up to its first NUL. */
    std::string getFileName() const;

    /** The version text, up to its first NUL. */
    std::string getVersionText() const;

    /** True when byte 0 is 0xFF. */
    bool isPlaceholder() const noexcept { return fileName[0] == 0xFF; }

    /** The entry held by the 26 bytes at data. */
    static EffectListEntry fromBytes (const uint8_t* data) noexcept;

    /** Writes the entry's 26 bytes to out. */
    void toBytes (uint8_t* out) const noexcept;

    /** An active entry for a module: name and version cut to their fields and zero-filled. */
    static EffectListEntry make (const std::string& fileName, const std::string& versionText, bool favorite,
                                 uint32_t id, const std::array<uint8_t, 3>& reserved);

    /** The placeholder of a new block: bytes 0-18 and 23-25 0xFF, the id in bytes 19-22 most
        significant byte first. */
    static std::array<uint8_t, size> placeholderBytes (uint32_t id) noexcept;
};

/** The entries of every block of an effect-list file, in file order, without those whose id
    is 0 (active and inactive alike). Reads only inside the file; a file of 0 to 3 bytes, or
    one without block tags, gives an empty list. Pure; any thread. */
std::vector<EffectListEntry> parseEffectListBlock (const juce::MemoryBlock& file);
