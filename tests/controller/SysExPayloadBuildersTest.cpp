/*
 * Checks the functions that append integers to a SysEx payload as seven-bit groups, lowest group
 * first, two bytes for 16-bit values and five for 32-bit ones. One table drives the test, each row
 * pairing a call with the bytes it must add.
 */
#include "controller/SysExPayloadBuilders.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Bytes = std::vector<uint8_t>;

struct BuilderCase
{
    const char* what;
    std::function<void (Bytes&)> append;
    Bytes expected;
};

TEST (SysExPayloadBuilders, AppendLowGroupFirst)
{
    // For example, 300 is 2 x 128 + 44, so 2C 02. Signed values carry their sign into the spare
    // bits of the fifth byte: -1 ends in 0x7F, where the same bits unsigned end in 0x0F.
    const BuilderCase cases[] = {
        {"u32 0x12345678", [] (Bytes& b) { appendUInt32L7 (b, 0x12345678); }, {0x78, 0x2C, 0x51, 0x11, 0x01}},
        {"u32 0", [] (Bytes& b) { appendUInt32L7 (b, 0); }, {0, 0, 0, 0, 0}},
        {"u32 all bits", [] (Bytes& b) { appendUInt32L7 (b, 0xFFFFFFFF); }, {0x7F, 0x7F, 0x7F, 0x7F, 0x0F}},
        {"u32 bit 28 alone", [] (Bytes& b) { appendUInt32L7 (b, 0x10000000); }, {0, 0, 0, 0, 0x01}},
        {"u16 300", [] (Bytes& b) { appendUInt16L7 (b, 300); }, {0x2C, 0x02}},
        {"u16 keeps 14 bits", [] (Bytes& b) { appendUInt16L7 (b, 0xFFFF); }, {0x7F, 0x7F}},
        {"i32 -2", [] (Bytes& b) { appendInt32L7 (b, -2); }, {0x7E, 0x7F, 0x7F, 0x7F, 0x7F}},
        {"i32 -1", [] (Bytes& b) { appendInt32L7 (b, -1); }, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
        {"i32 largest", [] (Bytes& b) { appendInt32L7 (b, 0x7FFFFFFF); }, {0x7F, 0x7F, 0x7F, 0x7F, 0x07}},
        {"i32 smallest", [] (Bytes& b) { appendInt32L7 (b, INT32_MIN); }, {0, 0, 0, 0, 0x78}},
    };

    for (const auto& c : cases)
    {
        // The leading byte must survive, which shows that the functions append and do not
        // overwrite.
        Bytes out{0xAA};
        c.append (out);

        Bytes expected{0xAA};
        expected.insert (expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ (out, expected) << c.what;
    }
}
} // namespace
