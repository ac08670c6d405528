/*
 * Checks crc32NoFinalXor against fixed results and against zlib's crc32 over pseudo-random bytes.
 * Both tests expect the bitwise complement of the standard CRC-32, so empty input gives 0xFFFFFFFF
 * rather than 0.
 */
#include "device/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

TEST (Crc32, KnownValues)
{
    const struct
    {
        std::string text;
        uint32_t expected;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"123456789", 0x340BC6D9u},
        {std::string (1, '\0'), 0x2DFD1072u}, // complement of the usual 0xD202EF8D
    };

    for (const auto& c : cases)
        EXPECT_EQ (crc32NoFinalXor (c.text.data(), static_cast<uint32_t> (c.text.size())), c.expected)
            << "input length " << c.text.size();
}

TEST (Crc32, IsTheComplementOfTheStandardCrcOverAnyBytes)
{
    // The fixed seed yields the same 70000 bytes on every run, so a failing length can be
    // reproduced.
    std::mt19937 random (7);
    std::vector<uint8_t> data (70000);

    for (auto& b : data)
        b = static_cast<uint8_t> (random());

    for (uint32_t length : {1u, 7u, 8u, 255u, 256u, 760u, 761u, 4096u, 70000u})
    {
        const auto reference = static_cast<uint32_t> (::crc32 (0, data.data(), length));
        EXPECT_EQ (crc32NoFinalXor (data.data(), length), ~reference) << "length " << length;
    }
}
