// Impulse responses: the WAV file goes to the pedal as "SOURCE.WAV", then the pedal analyses it
// into a user slot under a name.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"

#include <memory>

using namespace CommandCodes;

namespace
{
constexpr const char* sourceFileName = "SOURCE.WAV";

/** The pedal accepts at most this much of a source file; it judges the data itself. */
constexpr juce::int64 maxSourceBytes = 81920;
constexpr size_t maxIrNameLength = 9;

/** Holds the process-wide effect-write flag for one file transfer, so the import never
    shares the one file-write command with a queued effect-list write. */
class TransferTurn
{
public:
    TransferTurn() { Sonx::takeEffectWriteTurn(); }

    ~TransferTurn() { Sonx::releaseEffectWriteTurn(); }

    TransferTurn (const TransferTurn&) = delete;
    TransferTurn& operator= (const TransferTurn&) = delete;
};
} // namespace

bool Sonx::uploadImpulseResponse (uint32_t slot, const juce::File& file, const std::string& name)
{
    try
    {
        CommandRequest start;
        start.id = startIrLoadCode;
        executeCommand (start);
    }
    catch (const std::exception&)
    {
        return false;
    }

    auto block = std::make_unique<juce::MemoryBlock>();

    {
        std::unique_ptr<juce::FileInputStream> stream (file.createInputStream());

        if (stream != nullptr && stream->openedOk())
            stream->readIntoMemoryBlock (*block, std::min (stream->getTotalLength(), maxSourceBytes));
    }

    if (block->isEmpty())
    {
        debugLog ("Error: Unable to read IR file [%s] into memory", file.getFullPathName().toRawUTF8());
        return false;
    }

    try
    {
        bool outOfSpace = false;

        {
            const TransferTurn turn;
            const auto command = writeDeviceFile (sourceFileName, true, true, block.release(), 0);
            outOfSpace = command->args.flag;
        }

        // A source that did not fit is not analysed: the pedal would take whatever older
        // "SOURCE.WAV" it still holds.
        if (outOfSpace)
        {
            report (std::string ("Error: unable to write [") + sourceFileName + "], out of space");
            return false;
        }

        auto slotName = name;
        return analyzeImpulseResponse (slot & 0xFFFF, slotName);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool Sonx::analyzeImpulseResponse (uint32_t slot, std::string& name)
{
    if (name.size() > maxIrNameLength)
        name.resize (maxIrNameLength);

    try
    {
        CommandRequest analyze;
        analyze.id = analyzeIrCode;
        analyze.payload.push_back ((uint8_t)(slot & 0x7F));
        analyze.payload.push_back ((uint8_t)((slot >> 7) & 0x7F));

        for (size_t i = 0; i < maxIrNameLength; ++i)
            analyze.payload.push_back (i < name.size() ? (uint8_t)name[i] : (uint8_t)0);

        executeChecked (analyze);

        {
            // The slot's descriptor is named under the same lock as the slot list, so that a
            // copy of both (the impulse-response views read one) never sees half a rename.
            const std::lock_guard<std::mutex> guard (settingsLock);
            if (slot < settings.irSlots.size())
                settings.irSlots[slot].name = name;

            if (auto* effect = effectList.getById (impulseResponseIdBase + slot))
                effect->name = name;
        }

        CommandRequest flush;
        flush.id = flushCode;
        executeCommand (flush);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
