#pragma once

#include <cstdint>
#include <string>

/** One model of the server's "ModelVersion6.lst": its latest firmware and its update flag.
    The empty record (id 0) stands for "no such model". */
struct ModelVersionRecord
{
    uint32_t modelId = 0;     // the model's device word
    std::string modelVersion; // latest firmware version text
    bool update = false;
};
