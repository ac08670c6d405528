#pragma once

#include <array>
#include <cstdint>

/** The values of the pedal's file system, from its "FFS InfoRead", "FFS GetDescriptor" and
    "FFS Space" replies. The effect page shows used memory as 1 - freeSpace / totalSpace. */
struct FileSystemInfo
{
    std::array<uint16_t, 4> infoWords{};
    uint32_t totalSpace = 0; // also called fsTotalSize
    uint32_t freeSpace = 0;  // also called fsFreeSize
    std::array<uint32_t, 3> descriptorWords{};
};
