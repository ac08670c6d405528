#include "controller/SysExPayloadBuilders.h"

void appendUInt32L7 (std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back (static_cast<uint8_t> (value & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 7) & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 14) & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 21) & 0x7F));
    out.push_back (static_cast<uint8_t> (value >> 28));
}

void appendUInt16L7 (std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back (static_cast<uint8_t> (value & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 7) & 0x7F));
}

void appendInt32L7 (std::vector<uint8_t>& out, int32_t value)
{
    const auto bits = static_cast<uint32_t> (value);
    out.push_back (static_cast<uint8_t> (bits & 0x7F));
    out.push_back (static_cast<uint8_t> ((bits >> 7) & 0x7F));
    out.push_back (static_cast<uint8_t> ((bits >> 14) & 0x7F));
    out.push_back (static_cast<uint8_t> ((bits >> 21) & 0x7F));
    out.push_back (static_cast<uint8_t> ((value >> 28) & 0x7F)); // arithmetic: keeps the sign bits
}
