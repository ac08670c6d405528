#pragma once

// Small builders of effect-list files ("FLST_SEQ.QT2") for the tests of the list reader, the
// list editor and the effect-list writes.

#include "tests/controller/PedalSession.h"

#include "controller/EffectListEntry.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonorix::test
{
/** One entry as a test writes it down. */
struct ListEntry
{
    uint32_t id = 0;
    std::string fileName;
    std::string version = "1.00";
    bool active = true;
    bool favorite = false;
    std::array<uint8_t, 3> reserved{};
};

/** One block: its category and its entries. */
struct ListBlock
{
    uint32_t category = 0;
    std::vector<ListEntry> entries;
};

inline EffectListEntry toEntry (const ListEntry& e)
{
    auto entry = EffectListEntry::make (e.fileName, e.version, e.favorite, e.id, e.reserved);
    entry.active = e.active ? 1 : 0;
    return entry;
}

/** The blocks as the pedal writes them: 22 zero bytes, ">>>" NUL, the category as a u32, 18
    zero bytes, the entries, "<<<" NUL; prefix comes first. */
inline juce::MemoryBlock listFile (const std::vector<ListBlock>& blocks, const std::string& prefix = {})
{
    juce::MemoryOutputStream out;
    out.write (prefix.data(), prefix.size());

    for (const auto& block : blocks)
    {
        out.writeRepeatedByte (0, 22);
        out.write (">>>\0", 4);
        out.writeInt ((int)block.category); // little-endian
        out.writeRepeatedByte (0, 18);

        for (const auto& e : block.entries)
        {
            uint8_t raw[EffectListEntry::size];
            toEntry (e).toBytes (raw);
            out.write (raw, sizeof (raw));
        }

        out.write ("<<<\0", 4);
    }

    return out.getMemoryBlock();
}

/** The ids of the entries in file order. */
inline std::vector<uint32_t> idsOf (const std::vector<EffectListEntry>& entries)
{
    std::vector<uint32_t> ids;

    for (const auto& e : entries)
        ids.push_back (e.id);

    return ids;
}
/** The name of the pedal's effect-list file. */
inline constexpr const char* pedalListName = "FLST_SEQ.QT2";

/** The pedal's effect-list file, parsed (no entries without the file). */
inline std::vector<EffectListEntry> pedalList (PedalSession& s)
{
    const auto file = s.pedalFile (pedalListName);
    return file ? parseEffectListBlock (*file) : std::vector<EffectListEntry>{};
}

/** The entry with the id, or null. */
inline const EffectListEntry* entryWithId (const std::vector<EffectListEntry>& entries, uint32_t id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;

    return nullptr;
}
} // namespace sonorix::test
