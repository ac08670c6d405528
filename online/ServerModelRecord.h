#pragma once

#include "device/QmfEffectList.h"

#include <cstdint>
#include <string>

/** One model of the server's "AllQMF6.lst" with its effect modules. Once the server
    connection holds a record it never changes, moves or goes away while the process runs. */
struct ServerModelRecord
{
    uint32_t modelId = 0; // the device word of the model's identity reply
    std::string modelName;
    std::string jpegImage; // full address of the model's picture
    bool editor = false;
    bool patch = false;
    QmfEffectList effects;
};
