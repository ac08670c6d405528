// Feeds arbitrary bytes to the clip-file reader, as a ".qpcd" file dropped into the clipboard
// folder would. Besides the sanitizers' checks, an accepted file must keep the reader's
// promises: equal blocks that fit the data, and a clip that writes back into a file that
// reads to the same fields.

#include "controller/PatchClip.h"

#include <cstdint>
#include <string>

namespace
{
void check (bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    PatchClip clip;
    std::string error;

    if (!clip.fromFileData (data, size, error))
    {
        check (!error.empty() && clip.slotData.empty() && clip.effectIds.empty() && clip.name.empty());
        return 0;
    }

    size_t total = 0;

    for (const auto& block : clip.slotData)
    {
        check (block.getSize() == clip.slotData.front().getSize());
        total += block.getSize();
    }

    check (total <= size && clip.name.size() <= PatchClip::nameLength);

    const auto written = clip.toFileData();
    PatchClip again;
    check (again.fromFileData (written.getData(), written.getSize(), error));
    check (again.name == clip.name && again.effectIds == clip.effectIds && again.slotData == clip.slotData);
    check (again.generationMask == clip.generationMask && again.capabilityMask == clip.capabilityMask);
    return 0;
}
