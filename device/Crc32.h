#pragma once

#include <cstdint>

/** The checksum that accompanies data the pedal must store (file chunks, patch blocks).

    It is the table-driven CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320,
    initial register 0xFFFFFFFF) without the final inversion: the result is the
    register after the last byte, the bitwise complement of the usual CRC-32.
    "123456789" gives 0x340BC6D9; no bytes give 0xFFFFFFFF.

    Reentrant; reads only its arguments and a constant table. Any thread.
*/
uint32_t crc32NoFinalXor (const void* data, uint32_t length) noexcept;
