#pragma once

#include "controller/EffectListEntry.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

/** Finds and changes entries in the bytes of the pedal's effect-list file ("FLST_SEQ.QT2").

    The file is a run of blocks, one per effect category: 22 zero bytes (before every block
    the program creates), the tag ">>>" and a NUL, the category as a little-endian u32, zero
    padding, 26-byte entries and the block end "<<<" and a NUL. Bytes before the first block,
    between blocks and after the last are kept as they are.

    An entry is examined only when at least one byte of the file follows it, and the block
    end is never taken for an entry. Positions are byte offsets into the file.

    Works on the block it is given, which must outlive it; no lock. Pure apart from that.
*/
class EffectListEditor
{
public:
    /** Bytes of a block that appendBlock creates: padding, tag, category and padding, the
        placeholder entry and the block end. */
    static constexpr size_t newBlockSize = 22 + 4 + 22 + EffectListEntry::size + 4;

    /** Where a new entry goes within a block (findInsertion). */
    struct Insertion
    {
        bool alreadyListed = false;        // the block already holds an entry with the id
        size_t position = 0;               // where the new entry is inserted
        std::array<uint8_t, 3> reserved{}; // bytes 23-25 of the last entry examined
    };

    explicit EffectListEditor (juce::MemoryBlock& file) : bytes (file) {}

    /** The first entry with the id, in file order, within the blocks of the category (within
        every block when no category is given). */
    std::optional<size_t> findEntry (uint32_t id, std::optional<uint32_t> category) const;

    /** The first entry of the first block of the category that holds one. */
    std::optional<size_t> findFirstEntry (uint32_t category) const;

    /** Where a new entry for the id goes when the entry at target is the block's first one
        looked at: after the last later entry of the block whose id is not 0 and below the
        id, or at target when there is none. alreadyListed when the entry at target or a later
        one of its block has the id. */
    Insertion findInsertion (size_t target, uint32_t id) const;

    /** Inserts a new block for the id's category, with a placeholder entry of the id, right
        after the last block end of the file; returns the placeholder's position. Nothing (and
        no change) when the file has no block end. */
    std::optional<size_t> appendBlock (uint32_t id);

    /** The entry at position (26 bytes must lie inside the file). */
    EffectListEntry entryAt (size_t position) const;

    /** Overwrites the 26 bytes at position. */
    void setEntry (size_t position, const EffectListEntry& entry);

    /** Inserts 26 bytes at position. */
    void insertEntry (size_t position, const EffectListEntry& entry);

    /** Removes the 26 bytes at position and inserts the entry in their place. */
    void replaceEntry (size_t position, const EffectListEntry& entry);

    /** Removes count bytes at position (an undo of appendBlock). */
    void removeBytes (size_t position, size_t count);

private:
    struct Block
    {
        size_t tag = 0;
        uint32_t category = 0;
        size_t firstEntry = 0; // position of the first entry (or of the block end)
    };

    /** Calls visit (block) for each block in file order; visit returns false to stop. After
        each block the search for the next tag goes on behind the block's entries. */
    template <typename Visit> void forEachBlock (Visit&& visit) const;

    /** True when an entry at q may be examined: at least one byte follows it and q is not
        the block end. */
    bool isEntryAt (size_t q) const noexcept;

    const uint8_t* data() const noexcept { return static_cast<const uint8_t*> (bytes.getData()); }

    juce::MemoryBlock& bytes;
};
