/*
 * Checks the 7-bit packing of binary data for SysEx and the checksummed encoding built on it. Data
 * is cut into groups of seven bytes, each sent as a header holding the seven top bits followed by
 * the low seven bits of each byte. Two local helpers run the library calls on buffers with guard
 * bytes, so the tests that use them also catch overruns. Known byte tables fix the layout, round
 * trips cover many lengths, and the encode tests then take the packing helper as their reference.
 */
#include "device/SysExPacking.h"
#include "device/Crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// The four spare bytes keep out[n] a valid index even for empty input. 0xEE has its top bit set,
// so no correctly packed byte can be mistaken for the untouched guard.
Bytes pack (const Bytes& in)
{
    Bytes out (packedSysEx7BitSize (static_cast<uint32_t> (in.size())) + 4, 0xEE);
    const auto n = packSysEx7Bit (out.data(), in.data(), static_cast<uint32_t> (in.size()));
    EXPECT_EQ (out[n], 0xEE) << "wrote past the packed length";
    out.resize (n);
    return out;
}

Bytes unpack (const Bytes& packed)
{
    Bytes out (unpackedSysEx7BitSize (static_cast<uint32_t> (packed.size())) + 4, 0xEE);
    const auto n = unpackSysEx7Bit (out.data(), packed.data(), static_cast<uint32_t> (packed.size()));
    EXPECT_EQ (out[n], 0xEE) << "wrote past the unpacked length";
    out.resize (n);
    return out;
}

// The seed is fixed by the caller, so a failing length fails with the same bytes on every run.
Bytes randomBytes (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    Bytes b (n);

    for (auto& x : b)
        x = static_cast<uint8_t> (random());

    return b;
}
} // namespace

TEST (SysExPacking, PacksAndUnpacksKnownGroups)
{
    const struct
    {
        const char* what;
        Bytes plain;
        // Bit 6 of a header belongs to the first byte of its group, bit 5 to the second. In the
        // two-group case 0x80 and 0x81 are sixth and seventh, giving 0x03; 0x82 and 0x83 lead the
        // next group, giving 0x60.
        Bytes packed;
    } cases[] = {
        {"nothing", {}, {}},
        {"one byte with its top bit", {0x80}, {0x40, 0x00}},
        {"a full group and one more", Bytes (8, 0xFF), {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x40, 0x7F}},
        {"top bits across two groups",
         {0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83},
         {0x03, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x00, 0x01, 0x60, 0x02, 0x03}},
        {"only low bits", {0x01, 0x02, 0x03}, {0x00, 0x01, 0x02, 0x03}},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (pack (c.plain), c.packed) << c.what;
        EXPECT_EQ (unpack (c.packed), c.plain) << c.what;
    }
}

TEST (SysExPacking, RoundTripsEveryShortLengthAndALargeBlock)
{
    std::vector<uint32_t> lengths;

    for (uint32_t n = 0; n <= 20; ++n)
        lengths.push_back (n);

    lengths.push_back (760);
    lengths.push_back (761);
    lengths.push_back (100003);

    for (auto n : lengths)
    {
        const auto plain = randomBytes (n, n + 1);
        const auto packed = pack (plain);

        // One header per started group, hence the rounding up: 7 bytes pack to 8, but 8 bytes pack
        // to 10.
        EXPECT_EQ (packed.size(), n + (n + 6) / 7) << "length " << n;

        // ASSERT ends the test at the first bad byte instead of reporting up to a hundred thousand
        // of them.
        for (auto b : packed)
            ASSERT_EQ (b & 0x80, 0) << "a packed byte has its top bit, length " << n;

        EXPECT_EQ (unpack (packed), plain) << "length " << n;
    }
}

TEST (SysExPacking, PackedLengthDecidesTheGroups)
{
    // A full group followed by a lone header gives the seven bytes of the group only.
    const Bytes packed{0x7F, 1, 2, 3, 4, 5, 6, 7, 0x40};
    EXPECT_EQ (unpack (packed), (Bytes{0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}));

    // A short last group takes the bytes after its header.
    EXPECT_EQ (unpack ({0x00, 1, 2, 3, 4, 5, 6, 7, 0x20, 9, 10}), (Bytes{1, 2, 3, 4, 5, 6, 7, 9, 0x8A}));

    // A header with no data byte after it yields nothing, whatever bits it carries.
    EXPECT_EQ (unpack ({0x40}), Bytes{});
}

TEST (SysExPacking, UnpackToSizeReadsOnlyTheGroupsItNeeds)
{
    const Bytes plain = randomBytes (20, 99);
    const Bytes packed = pack (plain);

    const struct
    {
        const char* what;
        uint32_t availablePacked;
        uint32_t wanted;
        // False when the packed data ran out before the wanted size; the rest of the output must
        // then be zeros.
        bool complete;
    } cases[] = {
        {"three bytes need the first header and three data bytes", 4, 3, true},
        {"exactly one group", 8, 7, true},
        {"into the third group", static_cast<uint32_t> (packed.size()), 16, true},
        {"all of it", static_cast<uint32_t> (packed.size()), 20, true},
        {"nothing wanted", 0, 0, true},
        {"more than the packed bytes hold", static_cast<uint32_t> (packed.size()), 24, false},
        {"packed data cut inside a group", 5, 7, false},
        {"no packed data", 0, 3, false},
    };

    for (const auto& c : cases)
    {
        // Only availablePacked bytes exist: a copy of exactly that size lets the sanitizers
        // catch a read past it.
        const Bytes input (packed.begin(), packed.begin() + c.availablePacked);
        // The 0xEE fill also exposes a tail that was left unwritten, since missing bytes are
        // expected as 0.
        Bytes out (c.wanted + 1, 0xEE);

        EXPECT_EQ (unpackSysEx7BitToSize (out.data(), input.data(), c.availablePacked, c.wanted), c.complete) << c.what;
        EXPECT_EQ (out[c.wanted], 0xEE) << c.what << ": wrote past the wanted size";

        // Five packed bytes are a header and four data bytes, so with 7 wanted, bytes 0 to 3 come
        // from the data and 4 to 6 must be zero.
        const auto fromData = std::min<uint32_t> (c.wanted, unpackedSysEx7BitSize (c.availablePacked));

        for (uint32_t i = 0; i < c.wanted; ++i)
            EXPECT_EQ (out[i], i < fromData ? plain[i] : 0) << c.what << ", byte " << i;
    }
}

TEST (SysExPacking, PointerFormOfEncodeReplacesTheBlockAndGivesTheChecksum)
{
    const auto plain = randomBytes (760, 3);
    juce::MemoryBlock out (5000, true); // leftover content must go
    uint32_t crc = 0;

    encodeSysExPayload (plain.data(), static_cast<uint32_t> (plain.size()), out, crc);

    // The checksum covers the plain bytes, not the packed ones.
    EXPECT_EQ (crc, crc32NoFinalXor (plain.data(), static_cast<uint32_t> (plain.size())));
    // 760 bytes are 108 full groups and one of four, so 109 headers are added.
    ASSERT_EQ (out.getSize(), 760u + 109u);
    EXPECT_EQ (Bytes (static_cast<const uint8_t*> (out.getData()),
                      static_cast<const uint8_t*> (out.getData()) + out.getSize()),
               pack (plain));

    encodeSysExPayload (plain.data(), 0, out, crc);
    EXPECT_EQ (out.getSize(), 0u);
    // With no data the checksum is its start value, and the result of the previous call still held
    // in crc must not carry over.
    EXPECT_EQ (crc, 0xFFFFFFFFu);
}

TEST (SysExPacking, BlockFormOfEncodeTakesExactlyTheSize)
{
    const struct
    {
        const char* what;
        Bytes data;
        uint32_t size;
        Bytes taken;
    } cases[] = {
        {"zero-extended", {0x81, 0x02, 0x03}, 5, {0x81, 0x02, 0x03, 0x00, 0x00}},
        {"cut", {0x81, 0x02, 0x03, 0x04, 0x85}, 2, {0x81, 0x02}},
        {"as it is", {0xF0, 0x0F}, 2, {0xF0, 0x0F}},
        {"empty block, some size", {}, 3, {0, 0, 0}},
        {"size 0", {1, 2}, 0, {}},
    };

    for (const auto& c : cases)
    {
        const juce::MemoryBlock block (c.data.data(), c.data.size());
        uint32_t crc = 0;
        const auto packed = encodeSysExPayload (block, c.size, crc);

        EXPECT_EQ (block.getSize(), c.data.size()) << c.what << ": the caller's block changed";
        // The checksum runs over the bytes after cutting or extending, so the added zeros count
        // too.
        EXPECT_EQ (crc, crc32NoFinalXor (c.taken.data(), static_cast<uint32_t> (c.taken.size()))) << c.what;
        EXPECT_EQ (Bytes (static_cast<const uint8_t*> (packed.getData()),
                          static_cast<const uint8_t*> (packed.getData()) + packed.getSize()),
                   pack (c.taken))
            << c.what;
    }
}
