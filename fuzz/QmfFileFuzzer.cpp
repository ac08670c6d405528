// Feeds arbitrary bytes to the effect-module file reader in both languages: every input is
// either refused with a message or fills a descriptor whose picture lies within the input.
#include "device/QmfEffect.h"
#include "online/QmfFileReader.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock block (data, size);
    for (const bool english : {true, false})
    {
        QmfEffect e;
        e.fileName = "FUZZ.QM2";
        e.filePath = "/fuzz/FUZZ_1.qm2";
        e.expectedId = (size & 1) != 0 ? 0x01000010u : 0u;
        try
        {
            QmfFileReader::parse (block, e, english);
        }
        catch (const std::runtime_error& error)
        {
            if (error.what()[0] == 0)
                std::abort();
            continue;
        }

        if (e.pictureData == nullptr || e.pictureData->size() != e.pictureSize ||
            e.pictureSize + QmfFileReader::headerSize > size)
            std::abort();

        size_t sum = e.description.size() + e.name.size() + e.typeName.size();
        for (const auto& p : e.parameters)
            sum += p.name.size() + p.explanation.size();
        volatile size_t sink = sum;
        (void)sink;
    }
    return 0;
}
