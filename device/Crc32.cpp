/*
 * Computes a reflected CRC-32 one byte at a time, using a table built at compile time.
 */
#include "device/Crc32.h"

#include <array>

namespace
{
constexpr uint32_t reflectedPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> makeTable() noexcept
{
    std::array<uint32_t, 256> table{};

    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t r = i;

        // For i = 128, seven plain shifts leave 1 and the eighth yields the polynomial itself.
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) != 0 ? (r >> 1) ^ reflectedPolynomial : r >> 1;

        table[i] = r;
    }

    return table;
}

constexpr auto crcTable = makeTable();
static_assert (crcTable[1] == 0x77073096u, "standard CRC-32 table");
static_assert (crcTable[255] == 0x2D02EF8Du, "standard CRC-32 table");
} // namespace

uint32_t crc32NoFinalXor (const void* data, uint32_t length) noexcept
{
    auto* bytes = static_cast<const uint8_t*> (data);
    uint32_t r = 0xFFFFFFFFu;

    for (uint32_t i = 0; i < length; ++i)
        r = (r >> 8) ^ crcTable[(r ^ bytes[i]) & 0xFFu];

    // Zero length returns the start value 0xFFFFFFFF; XOR with that value gives the standard
    // CRC-32.
    return r;
}
