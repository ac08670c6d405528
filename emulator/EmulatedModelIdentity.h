#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

/** The identity data of a model that the interface kind can emulate: the file the program sends
    to the pedal as "MODEL.QSP" before "Emulation Model Send", as the stand-in server's
    generator writes it (testserver/generate.py).

    Layout, little-endian: "QMDL", format 1 (u32), the model id (u32), the model name (16 bytes,
    zero-padded), then the model's patch memory: patch count, block size, patches per bank and
    patches per row (u16 each); zero bytes up to the file's size. A plain value; any thread.
*/
struct EmulatedModelIdentity
{
    static constexpr size_t headerSize = 36;
    static constexpr uint32_t formatVersion = 1;

    uint32_t modelId = 0;
    std::string modelName;
    uint16_t patchCount = 0;
    uint16_t blockSize = 0;
    uint16_t patchesPerBank = 0;
    uint16_t patchesPerRow = 0;

    /** The data's fields, or nothing when the bytes are not identity data of this format (too
        short, another tag or format, a block size of 0). */
    static std::optional<EmulatedModelIdentity> parse (const juce::MemoryBlock& data);

    /** The identity data, zero-extended to size bytes (at least the header). */
    juce::MemoryBlock toBytes (size_t size = headerSize) const;
};
