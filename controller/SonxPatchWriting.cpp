// Writing patches into the pedal's slots (one, a list, or patch files), renaming the edit
// buffer, saving it into a slot, sending a patch as the current one, the edited test, the
// support test and the patch-number labels.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "controller/SysExPayloadBuilders.h"

#include "device/DebugLog.h"
#include "device/PatchCodec.h"
#include "device/SysExPacking.h"
#include "device/Timing.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace CommandCodes;

namespace
{
constexpr uint8_t allUnits = 255;
constexpr int nameCharacters = 10;

/** The label text of one part of a patch number by its style (0 none, 1 digits, 2 lower-case
    and 3 upper-case letters). */
std::string partText (uint32_t value, uint32_t style, int width)
{
    if (style == 1)
    {
        auto text = std::to_string (value);

        if (static_cast<int> (text.size()) < width)
            text.insert (0, static_cast<size_t> (width) - text.size(), '0');

        return text;
    }

    if (style == 2 || style == 3)
    {
        const char base = style == 2 ? 'a' : 'A';
        std::string text;

        if (value < 26)
        {
            text.push_back (static_cast<char> (base + value));
        }
        else
        {
            text.push_back (static_cast<char> (base + std::min<uint32_t> (value / 26 - 1, 25)));
            text.push_back (static_cast<char> (base + value % 26));
        }

        if (static_cast<int> (text.size()) < width)
            text.insert (0, static_cast<size_t> (width) - text.size(), ' ');

        return text;
    }

    return {};
}

std::string threeDigits (uint32_t value)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%03u", value);
    return text;
}

/** Waits for a queued patch write, then ends it (ended (true) when the pedal confirmed it). A
    write the pedal did not confirm is recorded and logged before it ends. */
void watchQueuedWrite (Sonx& sonx, CommandRequest request, std::string what, std::function<void (bool)> ended)
{
    sonx.startJob ("queued write watch",
                   [&sonx, request = std::move (request), what = std::move (what), ended = std::move (ended)]
                   {
                       const auto state = request.waitResult();
                       const bool confirmed = state == CommandState::Completed;

                       if (!confirmed)
                           sonx.report ("ERROR writing " + what + " - " + commandStateName (state));

                       ended (confirmed);
                   });
}

/** "Disable Audio", the writes, "Enable Audio": true when all three succeeded. When the audio
    cannot be switched off nothing is written; once it is off it is always switched on again. */
bool writeWithAudioOff (Sonx& sonx, const char* what, const std::function<bool()>& writes)
{
    try
    {
        CommandRequest disable;
        disable.id = disableAudioCode;
        sonx.executeChecked (disable);
    }
    catch (const std::exception& e)
    {
        sonx.report (std::string ("ERROR writing ") + what + " : " + e.what());
        return false;
    }

    bool written = writes();

    try
    {
        CommandRequest enable;
        enable.id = enableAudioCode;
        sonx.executeChecked (enable);
    }
    catch (const std::exception& e)
    {
        sonx.report (std::string ("ERROR enabling the audio after writing ") + what + " : " + e.what());
        written = false;
    }

    return written;
}

/** After a write of several patches: the effect use is counted again and the listeners hear of it. */
void announceWrittenPatches (Sonx& sonx)
{
    sonx.countFxUsage (false);
    sonx.callSync ([] (SonorixDeviceDelegate*& listener) { listener->patchesChanged(); });
}
} // namespace

//==============================================================================
bool Sonx::isPatchSupported (const DevicePatch& patch)
{
    // The masks must meet the pedal's and the patch's units must fit its unit limit (the last
    // byte of "Support Patch"); a patch record requires no per-bit versions.
    SupportInfo required;
    required.generationMask = patch.generationMask;
    required.targetMask = patch.capabilityMask;
    required.revision = patch.unitCountByte;
    return isEffectCompatible (required, settings.patchSupport);
}

bool Sonx::WritePatch (DevicePatch* patch, bool nameOnly, bool fullWrite, int disableUI, bool queue)
{
    debugLog ("WritePatch: %s (%d) writing. disableUI == %d", patch != nullptr ? patch->name.c_str() : "<ALL>",
              patch != nullptr ? (int)patch->number : 0, disableUI);

    if (nameOnly && patch != nullptr)
    {
        const uint8_t target = generationIndex() != 0 ? 95 : 9;

        for (int i = 0; i < nameCharacters; ++i)
        {
            const auto c =
                i < static_cast<int> (patch->name.size()) ? static_cast<uint8_t> (patch->name[(size_t)i]) : 32;
            sendParamScrollOrFsw (target, static_cast<uint8_t> (i), c, false, true);
        }

        return true;
    }

    if (getState() == DeviceState::Offline)
    {
        report ("ERROR writing patches: no pedal is connected");
        return false;
    }

    const uint64_t code = fullWrite ? patchWriteCode : patchWriteOnlyCode;
    auto* command = getCommandManager().findCommand (code);

    if (command == nullptr)
        return false;

    std::optional<DevicePatch> previous;
    uint64_t writeNumber = 0;

    if (patch == nullptr)
    {
        // The list's marks belong to this write until it ends: a read of a marked slot meanwhile
        // (an earlier failed write's read-back among them) keeps the entry to write.
        const std::lock_guard<std::mutex> guard (editingPatchMutex); // views copy the list meanwhile
        renumberPatches (patches);
        writeNumber = ++patchWritesStarted;

        for (const auto& entry : patches)
            if (entry.moved)
                slotLatestWrite[entry.number] = writeNumber;
    }
    else
    {
        if (!isPatchSupported (*patch))
        {
            report ("ERROR writing patch " + patch->name + ": the pedal cannot hold it");
            return false;
        }

        if (patch->number >= patches.size())
        {
            report ("ERROR writing patch " + patch->name + ": no slot " + std::to_string (patch->number));
            return false;
        }

        {
            // Reply follow-ups recount the patches under this lock. The slot's entry is kept
            // (with a raw block of its own: copies share theirs) until the pedal has the patch.
            const std::lock_guard<std::mutex> guard (editingPatchMutex);
            previous = patches[patch->number];

            if (previous->rawBlock != nullptr)
                previous->rawBlock = std::make_shared<juce::MemoryBlock> (*previous->rawBlock);

            patch->storeNameAndComment();
            patch->moved = true;
            patches[patch->number] = *patch;
            writeNumber = ++patchWritesStarted;
            slotLatestWrite[patch->number] = writeNumber;
        }
    }

    const std::string what = patch != nullptr ? "patch " + std::to_string (patch->number) : "the patch list";

    // After a failed write the slot in the list is what the pedal holds: read again (a write
    // that timed out may still have been taken), else the entry as it was. A later write of the
    // slot that is still under way owns its entry: that entry is what goes to the pedal.
    std::function<void()> undo;

    if (previous)
    {
        const auto number = patch->number;
        undo = [this, number, kept = *previous]
        {
            {
                const std::lock_guard<std::mutex> guard (editingPatchMutex);

                if (slotLatestWrite.count (number) != 0)
                {
                    debugLog ("Patch %u not read again: a later write has it", (unsigned)number);
                    return;
                }
            }

            try
            {
                loadPatch (number);
                return;
            }
            catch (const std::exception& e)
            {
                debugLog ("Patch %u not read again: %s", (unsigned)number, e.what());
            }

            const std::lock_guard<std::mutex> guard (editingPatchMutex);

            if (slotLatestWrite.count (number) == 0 && number < patches.size())
                patches[number] = kept;
        };
    }

    // Every way out of the write ends it: its slots are no longer its own, and a failed one is
    // undone.
    const auto ended = [this, writeNumber, undo] (bool written)
    {
        endPatchWrite (writeNumber);

        if (!written && undo)
            undo();
    };

    if (inEditorPage)
    {
        CommandRequest request;
        request.id = importClipboardCode;
        if (!queueCommand (request))
        {
            report ("ERROR writing " + what + ": the request could not be queued");

            ended (false);

            return false;
        }
        watchQueuedWrite (*this, request, what, ended);
        return true;
    }

    CommandRequest request;
    request.id = code;
    request.timeoutMs = static_cast<uint32_t> (Timing::get().patchWriteTimeoutMs);
    request.resetArguments = true;
    request.noCoalesce = true;

    // Whether every marked patch is written belongs to this run: set when it starts.
    const bool batch = patch == nullptr;
    request.prepare = [batch] (Command& run)
    {
        run.batch = batch;

        if (batch)
            run.tag = 0;
    };

    if (patch != nullptr)
        request.argument = patch->number;

    try
    {
        if (code == patchWriteOnlyCode && patch != nullptr)
        {
            {
                const std::lock_guard<std::mutex> guard (editingPatchMutex);
                auto& stored = patches[patch->number];
                stored.moved = false;
                patch->moved = false;
                request.payload = patchDataPayload (stored, getPatchLayoutCopy());
            }
            executeChecked (request);
            ended (true);
            return true;
        }

        if (queue)
        {
            if (!queueCommand (request))
            {
                report ("ERROR writing " + what + ": the request could not be queued");

                ended (false);

                return false;
            }
            watchQueuedWrite (*this, request, what, ended);
            return true;
        }

        executeChecked (request);
        ended (true);
        return true;
    }
    catch (const std::exception& e)
    {
        // executeChecked has recorded the pedal's refusal; the rest is said here.
        report ("ERROR writing " + what + (patch != nullptr ? " (" + patch->name + ")" : std::string()) + " : " +
                e.what());

        ended (false);

        return false;
    }
}

void Sonx::WritePatch (std::vector<DevicePatch> list, WriteCompletion onDone)
{
    const auto count = list.size();
    auto patches = std::make_shared<std::vector<DevicePatch>> (std::move (list));
    startBatchWrite (
        "patch writes", "patches", count, nullptr,
        [this, patches] (size_t i) { return WritePatch (&(*patches)[i], inEditorPage.load(), false, 2, true); },
        std::move (onDone));
}

void Sonx::WritePatch (std::vector<juce::File> files, std::vector<uint32_t> slots, WriteCompletion onDone)
{
    if (slots.size() < files.size())
    {
        report ("ERROR writing patch files: fewer slots than files");
        if (onDone)
            onDone (false);
        return;
    }

    const auto count = files.size();
    startBatchWrite (
        "patch file writes", "patch files", count, &disconnectMutex,
        [this, files = std::move (files), slots = std::move (slots)] (size_t i)
        { return writePatchFromFile (files[i], slots[i], false, 2); },
        std::move (onDone));
}

void Sonx::startBatchWrite (const char* jobName, const char* what, size_t count, std::mutex* lock,
                            std::function<bool (size_t)> writeOne, WriteCompletion onDone)
{
    auto done = std::make_shared<WriteCompletion> (std::move (onDone));
    const bool started =
        startJob (jobName,
                  [this, what, count, lock, writeOne = std::move (writeOne), done]
                  {
                      size_t written = 0;
                      bool whole = false;
                      {
                          std::unique_lock<std::mutex> guard;
                          if (lock != nullptr)
                              guard = std::unique_lock<std::mutex> (*lock);

                          whole = writeWithAudioOff (*this, what,
                                                     [&]
                                                     {
                                                         for (; written < count; ++written)
                                                             if (WorkerSet::stopRequested() || !writeOne (written))
                                                                 return false;

                                                         return true;
                                                     });
                      }

                      // The patches written before a failure are on the pedal too: the views hear of them.
                      if (whole || written > 0)
                          announceWrittenPatches (*this);
                      if (*done)
                          (*done) (whole);
                  });

    if (!started && *done)
        (*done) (false);
}

std::vector<DevicePatch> Sonx::getPatchesCopy()
{
    const std::lock_guard<std::mutex> guard (editingPatchMutex);
    return patches;
}

void Sonx::replacePatches (std::vector<DevicePatch> list)
{
    const std::lock_guard<std::mutex> guard (editingPatchMutex);
    patches = std::move (list);
}

std::optional<DevicePatch> Sonx::getEditingPatchCopy()
{
    const std::lock_guard<std::mutex> guard (editingPatchMutex);
    if (auto* patch = getEditingPatch())
        return *patch;
    return std::nullopt;
}

DeviceSettings Sonx::getSettingsCopy()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return settings;
}

DeviceInfo Sonx::getDeviceInfoCopy()
{
    const std::lock_guard<std::mutex> guard (identityLock);
    return deviceInfo;
}

ProductInfo Sonx::getProductInfoCopy()
{
    const std::lock_guard<std::mutex> guard (identityLock);
    return productInfo;
}

PatchLayout Sonx::getPatchLayoutCopy()
{
    const std::lock_guard<std::mutex> guard (identityLock);
    return patchLayout;
}

int Sonx::getPatchUnitCount()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return settings.patchSupport.revision;
}

bool Sonx::writePatchFromFile (const juce::File& file, uint32_t slot, bool fullWrite, int disableUI)
{
    if (slot >= patches.size())
    {
        report ("ERROR writing " + file.getFileName().toStdString() + ": no slot " + std::to_string (slot));
        return false;
    }

    DevicePatch patch;

    if (!loadPatchFile (file, patch))
    {
        report ("ERROR writing " + file.getFileName().toStdString() + ": not a patch file");
        return false;
    }

    patch.number = patches[slot].number;

    if (!WritePatch (&patch, false, fullWrite, disableUI, true))
        return false;

    patches[slot] = patch;
    return true;
}

void Sonx::selectPatchOnDevice (DevicePatch& patch)
{
    preselectedPatch = static_cast<int32_t> (patch.number);

    const juce::MemoryBlock raw = patch.rawBlock != nullptr ? *patch.rawBlock : juce::MemoryBlock();
    uint32_t crc = 0;
    const auto packed = encodeSysExPayload (raw, getPatchLayoutCopy().blockSize, crc);

    CommandRequest request;
    request.id = patchSelectCode;
    const auto* bytes = static_cast<const uint8_t*> (packed.getData());
    request.payload.assign (bytes, bytes + packed.getSize());
    appendUInt32L7 (request.payload, crc);
    queueCommand (request);
}

//==============================================================================
bool Sonx::Save (SaveCommand command, int32_t slot)
{
    if (command == SaveCommand::Store)
    {
        const int32_t target = slot == -1 ? editingPatchIndex.load() : slot;
        uint32_t bank = 0, row = 0, column = 0;

        // Saving into another slot than the one meant would overwrite a patch.
        if (target < 0 ||
            !splitPatchNumber (getPatchLayoutCopy(), static_cast<uint32_t> (target), &bank, &row, &column))
        {
            report ("ERROR saving the patch: the slot to save into is not known");
            return false;
        }

        CommandRequest request;
        request.id = patchSaveCode;
        request.fixedBytes = {static_cast<uint8_t> (bank & 0x7F), static_cast<uint8_t> (row & 0x7F),
                              static_cast<uint8_t> (column & 0x7F)};

        try
        {
            executeChecked (request);
        }
        catch (const std::exception& e)
        {
            report ("ERROR saving the patch into slot " + std::to_string (target) + " : " + e.what());

            // Whether the pedal saved (and selected the slot) is not known: the slot and the
            // pedal's selection are read again, so the program edits what the pedal holds.
            try
            {
                const auto editedBefore = editingPatchIndex.load();
                loadPatch (static_cast<uint32_t> (target));
                readSelectionBack();

                // The slot edited before held the unsaved edits; once the pedal edits another
                // slot, it lists what the pedal keeps there.
                if (editedBefore >= 0 && editedBefore != target && editingPatchIndex.load() != editedBefore)
                    loadPatch (static_cast<uint32_t> (editedBefore));
            }
            catch (const std::exception& again)
            {
                report (std::string ("ERROR reading the pedal after a failed save : ") + again.what());
            }

            return false;
        }

        return true;
    }

    if (command == SaveCommand::Finish && slot >= 0)
    {
        CommandRequest request;
        request.id = editPatchDumpCode;

        try
        {
            executeCommand (request);
        }
        catch (const std::exception& e)
        {
            report (std::string ("ERROR re-reading the edit buffer after a save : ") + e.what());
            return false;
        }

        refreshDisplayParams (allUnits, false);
        countFxUsage (false);
        call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
        return true;
    }

    return false;
}

//==============================================================================
bool Sonx::isEditingPatchModified()
{
    if (!(deviceInfo.deviceWord == DeviceInfo::embeddedKind || inEditorPage))
        return false;

    if (!editingPatchConsistent)
        return false;

    const std::lock_guard<std::mutex> guard (editingPatchMutex);
    const auto* patch = getEditingPatch();

    if (uneditedPatch.name.empty() || patch == nullptr)
        return false;

    const auto& a = *patch;
    const auto& b = uneditedPatch;

    if (a.name != b.name || a.unitParams.size() != b.unitParams.size() || a.effectIds != b.effectIds)
        return true;

    for (size_t i = 0; i < a.unitParams.size(); ++i)
    {
        const auto& x = a.unitParams[i];
        const auto& y = b.unitParams[i];

        if (x.on != y.on || x.secondOn != y.secondOn || x.params != y.params)
            return true;
    }

    for (size_t i = 0; i < DevicePatch::valueCount; ++i)
    {
        const bool compared = i <= 8 || (i >= 14 && i <= 18) || (i >= 20 && i <= 24);

        if (compared && a.values[i] != b.values[i])
            return true;
    }

    return false;
}

std::string Sonx::getPatchNumberLabel (uint32_t number)
{
    const auto layout = getPatchLayoutCopy(); // the handshake and an emulation change rewrite it
    const auto mode = layout.numberingMode;

    if (mode == 0 || mode == 3)
    {
        uint32_t bank = 0, row = 0, column = 0;

        if (!splitPatchNumber (layout, number, &bank, &row, &column))
            return threeDigits (number + 1);

        if (mode == 3)
            column = number;

        const std::string parts[] = {partText (bank + layout.bankOffset, layout.bankStyle, layout.bankDigits),
                                     partText (row + layout.rowOffset, layout.rowStyle, layout.rowDigits),
                                     partText (column + layout.columnOffset, layout.columnStyle, layout.columnDigits)};
        std::string label;

        for (const auto& part : parts)
        {
            if (part.empty())
                continue;

            if (!label.empty())
                label += "-";

            label += part;
        }

        return label;
    }

    return threeDigits (mode == 2 ? number + 1 : number);
}
