/*
 * Converts between the 26-byte records of an effect-list file and EffectListEntry values, and
 * lists the records of a whole file. Reading and writing use the same fixed offsets and carry the
 * uninterpreted bytes along, so an entry read and written back gives the same 26 bytes.
 */
#include "controller/EffectListEntry.h"

#include <algorithm>

namespace
{
template <size_t n> std::string textOf (const std::array<uint8_t, n>& field)
{
    // A field filled to its last byte has no NUL; find then returns the end and the whole field
    // becomes the text.
    const auto end = std::find (field.begin(), field.end(), uint8_t (0));
    return std::string (field.begin(), end);
}

template <size_t n> void fillText (std::array<uint8_t, n>& field, const std::string& text)
{
    field.fill (0);
    // Text of n bytes or more is cut and leaves no NUL: "1.105" becomes "1.10" in the four-byte
    // version field.
    std::copy_n (text.begin(), std::min (n, text.size()), field.begin());
}

bool isBlockTag (const uint8_t* p) noexcept
{
    return p[0] == '>' && p[1] == '>' && p[2] == '>' && p[3] == 0;
}
} // namespace

std::string EffectListEntry::getFileName() const
{
    return textOf (fileName);
}

std::string EffectListEntry::getVersionText() const
{
    return textOf (versionText);
}

EffectListEntry EffectListEntry::fromBytes (const uint8_t* data) noexcept
{
    EffectListEntry e;
    std::copy_n (data, 13, e.fileName.begin());
    std::copy_n (data + 13, 4, e.versionText.begin());
    e.favorite = data[17];
    e.active = data[18];
    e.id = (uint32_t)data[19] | ((uint32_t)data[20] << 8) | ((uint32_t)data[21] << 16) | ((uint32_t)data[22] << 24);
    std::copy_n (data + 23, 3, e.reserved.begin());
    return e;
}

void EffectListEntry::toBytes (uint8_t* out) const noexcept
{
    std::copy (fileName.begin(), fileName.end(), out);
    std::copy (versionText.begin(), versionText.end(), out + 13);
    out[17] = favorite;
    out[18] = active;

    // Lowest byte first, whatever the host's byte order: id 0x01000010 is written as 10 00 00 01.
    for (int b = 0; b < 4; ++b)
        out[19 + b] = (uint8_t)((id >> (8 * b)) & 0xFF);

    std::copy (reserved.begin(), reserved.end(), out + 23);
}

EffectListEntry EffectListEntry::make (const std::string& name, const std::string& version, bool favourite,
                                       uint32_t effectId, const std::array<uint8_t, 3>& kept)
{
    EffectListEntry e;
    fillText (e.fileName, name);
    fillText (e.versionText, version);
    e.favorite = favourite ? 1 : 0;
    e.active = 1;
    e.id = effectId;
    e.reserved = kept;
    return e;
}

std::array<uint8_t, EffectListEntry::size> EffectListEntry::placeholderBytes (uint32_t effectId) noexcept
{
    std::array<uint8_t, size> bytes;
    bytes.fill (0xFF);

    // The reverse of the order in toBytes: id 0x01000010 gives 01 00 00 10, which fromBytes reads
    // as 0x10000001, so a search for that id does not match its placeholder.
    for (int b = 0; b < 4; ++b)
        bytes[(size_t)(19 + b)] = (uint8_t)((effectId >> (8 * (3 - b))) & 0xFF);

    return bytes;
}

//==============================================================================
std::vector<EffectListEntry> parseEffectListBlock (const juce::MemoryBlock& file)
{
    std::vector<EffectListEntry> entries;
    const auto* data = static_cast<const uint8_t*> (file.getData());
    const size_t n = file.getSize();

    // n is unsigned, so n - 3 in the loop condition would wrap to a huge value for shorter files.
    if (n < 4)
        return entries;

    size_t p = 0;

    while (p < n - 3)
    {
        if (!isBlockTag (data + p))
        {
            ++p;
            continue;
        }

        // The tag, the category (four bytes), then zero padding up to the first entry.
        size_t q = p + 8;

        // For a tag in the last bytes q already lies past the end; both inner loops test q before
        // reading, and the outer loop then stops.
        while (q < n && data[q] == 0)
            ++q;

        // Entries follow until the block end ("<<<"); an entry is read only when it lies
        // wholly inside the file, and the block end is never taken for one.
        while (q + EffectListEntry::size <= n && data[q] != '<')
        {
            const auto entry = EffectListEntry::fromBytes (data + q);

            if (entry.id != 0)
                entries.push_back (entry);

            q += EffectListEntry::size;
        }

        p = std::max (q, p + 1);
    }

    return entries;
}
