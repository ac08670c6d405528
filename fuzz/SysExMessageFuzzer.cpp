// Offers arbitrary incoming bytes to every message template, as the pedal's replies are offered
// to the commands, and reads the captured message at positions taken from the input: every read
// either stays inside the captured bytes or throws, and a failed match leaves the template as it was.
#include "device/BasicRespondence.h"
#include "device/FsRespondence.h"
#include "device/MessageTemplates.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace
{
void readEverywhere (const SysExMessage& t, const uint8_t* data, size_t size)
{
    uint8_t sink[64];

    for (size_t k = 0; k + 1 < size && k < 16; k += 2)
    {
        uint32_t pos = data[k];
        const uint32_t n = data[k + 1] % sizeof (sink);

        try
        {
            switch (data[k] % 7)
            {
                case 0:
                    t.getData (pos, n, sink);
                    break;
                case 1:
                    t.getString (pos, n);
                    break;
                case 2:
                    t.getUInt32 (pos);
                    break;
                case 3:
                    t.getUInt64L7 (pos);
                    break;
                case 4:
                    t.getUInt32L7 (pos);
                    break;
                case 5:
                    t.getUInt16L7 (pos);
                    break;
                default:
                    t.getByte (pos);
                    t.get7Bit (pos);
                    t.byteAt (pos);
                    break;
            }
        }
        catch (const std::runtime_error&)
        {
            if (pos != data[k]) // a refused read keeps the cursor
                std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;

    const auto asSysEx = juce::MidiMessage::createSysExMessage (data, (int)size);
    const juce::MidiMessage asRaw (data, (int)size);

    for (const auto& entry : MessageTemplates::all())
    {
        for (const auto* incoming : {&asSysEx, &asRaw})
        {
            SysExMessage t = entry;

            if (!t.matches (*incoming))
            {
                if (t.body != entry.body)
                    std::abort();
                continue;
            }

            if (t.body.size() < t.templateSize || !(t == entry))
                std::abort();

            readEverywhere (t, data, size);
            BasicRespondence (t).message();
            FsRespondence (t).message();

            const std::vector<uint8_t> payload (data, data + std::min<size_t> (size, 512));
            const auto built = t.toMidiMessage (payload);
            if (built.getRawDataSize() <= 0)
                std::abort();
        }
    }

    return 0;
}
