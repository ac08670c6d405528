/*
 * Locates, inserts and overwrites 26-byte entries directly in the bytes of an effect-list file.
 * The searches walk the blocks through one shared scanner and return byte offsets, which are then
 * passed to the methods that change the file. An insertion or removal moves everything behind it,
 * so offsets found earlier for later entries have to be looked up again.
 */
#include "controller/EffectListEditor.h"

#include <algorithm>

namespace
{
bool isTag (const uint8_t* p, uint8_t c) noexcept
{
    return p[0] == c && p[1] == c && p[2] == c && p[3] == 0;
}
} // namespace

bool EffectListEditor::isEntryAt (size_t q) const noexcept
{
    // The size test comes first so that data()[q] is read only inside the file.
    return q + EffectListEntry::size < bytes.getSize() && data()[q] != '<';
}

template <typename Visit> void EffectListEditor::forEachBlock (Visit&& visit) const
{
    const size_t n = bytes.getSize();
    const auto* d = data();
    size_t p = 0;

    while (p + 8 <= n)
    {
        if (!isTag (d + p, '>'))
        {
            ++p;
            continue;
        }

        Block block;
        block.tag = p;
        block.category =
            (uint32_t)d[p + 4] | ((uint32_t)d[p + 5] << 8) | ((uint32_t)d[p + 6] << 16) | ((uint32_t)d[p + 7] << 24);
        size_t q = p + 8;

        // The padding has no fixed length here: the first non-zero byte counts as the start of the
        // entries, so an entry has to begin with a non-zero byte.
        while (q < n && d[q] == 0)
            ++q;

        block.firstEntry = q;

        if (!visit (block))
            return;

        while (isEntryAt (q))
            q += EffectListEntry::size;

        // Resuming behind the entries keeps bytes inside them from being mistaken for a block tag.
        p = std::max (q, p + 1);
    }
}

std::optional<size_t> EffectListEditor::findEntry (uint32_t id, std::optional<uint32_t> category) const
{
    std::optional<size_t> found;

    forEachBlock (
        [&] (const Block& block)
        {
            if (category && block.category != *category)
                return true;

            for (size_t q = block.firstEntry; isEntryAt (q); q += EffectListEntry::size)
            {
                if (entryAt (q).id == id)
                {
                    found = q;
                    return false;
                }
            }

            return true;
        });

    return found;
}

std::optional<size_t> EffectListEditor::findFirstEntry (uint32_t category) const
{
    std::optional<size_t> found;

    forEachBlock (
        [&] (const Block& block)
        {
            if (block.category != category || !isEntryAt (block.firstEntry))
                return true;

            found = block.firstEntry;
            return false;
        });

    return found;
}

EffectListEditor::Insertion EffectListEditor::findInsertion (size_t target, uint32_t id) const
{
    Insertion insertion;
    auto entry = entryAt (target);
    insertion.position = target;
    insertion.reserved = entry.reserved;

    if (entry.id == id)
    {
        insertion.alreadyListed = true;
        return insertion;
    }

    // With the target at 100 and later ids 10 at 126 and 30 at 152, a new id 20 gets position 152,
    // just behind id 10. The loop still runs to the block end, because a duplicate may follow and
    // reserved comes from the last entry read.
    for (size_t q = target + EffectListEntry::size; isEntryAt (q); q += EffectListEntry::size)
    {
        entry = entryAt (q);
        insertion.reserved = entry.reserved;

        if (entry.id == id)
        {
            insertion.alreadyListed = true;
            return insertion;
        }

        if (entry.id != 0 && entry.id < id)
            insertion.position = q + EffectListEntry::size;
    }

    return insertion;
}

std::optional<size_t> EffectListEditor::appendBlock (uint32_t id)
{
    const size_t n = bytes.getSize();
    const auto* d = data();
    std::optional<size_t> lastEnd;

    // There is no break, so the last match wins.
    for (size_t p = 0; p + 4 <= n; ++p)
        if (isTag (d + p, '<'))
            lastEnd = p;

    if (!lastEnd)
        return std::nullopt;

    // Zero-initialising supplies the padding and the NUL that ends each tag, which the three-byte
    // copies below leave out.
    std::array<uint8_t, newBlockSize> block{};
    auto* b = block.data();
    b += 22;
    std::copy_n (">>>", 3, b);
    b += 4;
    *b = (uint8_t)(id >> 24); // the category as a u32, then 18 bytes of padding
    b += 22;
    const auto placeholder = EffectListEntry::placeholderBytes (id);
    std::copy (placeholder.begin(), placeholder.end(), b);
    b += EffectListEntry::size;
    std::copy_n ("<<<", 3, b);

    const size_t at = *lastEnd + 4;
    bytes.insert (block.data(), block.size(), at);
    // A last block end at 500 gives at = 504, the tag at 526, the category at 530 and the returned
    // placeholder at 552.
    return at + 22 + 4 + 22;
}

EffectListEntry EffectListEditor::entryAt (size_t position) const
{
    jassert (position + EffectListEntry::size <= bytes.getSize());
    return EffectListEntry::fromBytes (data() + position);
}

void EffectListEditor::setEntry (size_t position, const EffectListEntry& entry)
{
    jassert (position + EffectListEntry::size <= bytes.getSize());
    entry.toBytes (static_cast<uint8_t*> (bytes.getData()) + position);
}

void EffectListEditor::insertEntry (size_t position, const EffectListEntry& entry)
{
    std::array<uint8_t, EffectListEntry::size> raw{};
    entry.toBytes (raw.data());
    bytes.insert (raw.data(), raw.size(), position);
}

void EffectListEditor::replaceEntry (size_t position, const EffectListEntry& entry)
{
    // As many bytes go in as come out, so the offsets of later entries stay valid.
    removeBytes (position, EffectListEntry::size);
    insertEntry (position, entry);
}

void EffectListEditor::removeBytes (size_t position, size_t count)
{
    bytes.removeSection (position, count);
}
