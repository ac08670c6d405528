#pragma once

#include <cstdint>
#include <string>

/** One model that the interface kind of device can emulate, from "EmulatableModel.lst". */
struct EmulationModelRecord
{
    uint32_t modelId = 0;     // the emulated model's device word
    std::string modelName;    // also its name in "AllQMF6.lst"
    std::string jpegImage;    // full address of its picture
    std::string identityInfo; // full address of its identity file
    std::string allPatch;     // full address of its patch-set file
    bool available = true;    // its three files are in the cache
};
