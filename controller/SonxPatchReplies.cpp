// The patch replies: the pedal's patch layout, patch loads, writes, selections, saves, dumps and
// deletes, and the entry of the patch reply handler (the parameter side is in
// SonxParamReplies.cpp).
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "controller/SysExPayloadBuilders.h"

#include "device/BasicRespondence.h"
#include "device/Crc32.h"
#include "device/DebugLog.h"
#include "device/MessageTemplates.h"
#include "device/PatchCodec.h"
#include "device/SysExPacking.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

using namespace CommandCodes;

namespace
{
using T = MessageTemplates;

/** Recounts the effects' use across the patches (under the patch lock, which the recount takes). */
void recountEffectUse (Sonx& sonx)
{
    sonx.countFxUsage (false);
}

/** The response template that holds the last matched message, or null before the first match. */
const SysExMessage* lastReply (const Command& command)
{
    if (command.responseCursor == 0 || command.responseCursor > command.responses.size())
        return nullptr;

    return &command.responses[command.responseCursor - 1];
}

bool isTemplate (const SysExMessage& message, size_t index)
{
    return message == MessageTemplates::get (index);
}

/** The number parts and the size field at the start of a patch block message. */
struct PatchBlockHeader
{
    uint32_t bank = 0, row = 0, column = 0, size = 0;
    uint32_t blockPos = 0; // where the packed block starts
};

PatchBlockHeader readPatchBlockHeader (const SysExMessage& message)
{
    PatchBlockHeader header;
    uint32_t pos = message.payloadOffset();
    header.bank = message.getUInt16L7 (pos);
    header.row = message.getUInt16L7 (pos);
    header.column = message.getUInt16L7 (pos);
    header.size = message.getUInt16L7 (pos);
    header.blockPos = pos;
    return header;
}

/** What became of a patch block reply: no listed patch has its number, its CRC did not match,
    or it was decoded into the patch. */
enum class BlockReply
{
    unknownPatch,
    damaged,
    decoded
};

/** The value byte of a bank-select or program-change message. */
uint8_t channelValue (const SysExMessage& message)
{
    uint32_t pos = message.payloadOffset();
    return message.getByte (pos);
}

/** The digit style of a number part from its first non-zero digit byte. */
uint32_t digitStyle (uint8_t digit)
{
    switch (digit)
    {
        case 0:
            return 0;
        case 3:
            return 2;
        case 2:
            return 3;
        default:
            return 1;
    }
}

/** Reads one number part of the "Patch Info" reply: offset byte and four digit bytes. */
void readNumberPart (const SysExMessage& reply, uint32_t& pos, uint8_t& offset, uint32_t& style, uint8_t& digits)
{
    offset = reply.getByte (pos);
    style = 0;
    digits = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto digit = reply.getByte (pos);

        if (digit == 0)
            continue;

        if (digits == 0)
            style = digitStyle (digit);

        ++digits;
    }
}

/** A patch number from the collected bank MSB, bank LSB and program. */
int numberFromBankAndProgram (const PatchLayout& layout, const std::array<uint8_t, 5>& bytes)
{
    return static_cast<int> (layout.patchesPerRow * (bytes[0] * 128u + bytes[1]) + bytes[2]);
}

/** The first entry of patches with the number, or null. */
DevicePatch* findPatch (std::vector<DevicePatch>& patches, uint32_t number)
{
    const auto it =
        std::find_if (patches.begin(), patches.end(), [number] (const DevicePatch& p) { return p.number == number; });

    return it != patches.end() ? &*it : nullptr;
}

/** The reply-code check of the write commands: true when the last reply is a reply code; a
    code other than success is logged and fails the command. */
bool checkReplyCode (Command& command, const SysExMessage* last)
{
    if (last == nullptr || !isTemplate (*last, T::replyCode))
        return false;

    const BasicRespondence code (*last);

    if (!code.isOk())
    {
        debugLog ("ERROR in command : %s - %s", command.name.c_str(), code.message().c_str());
        command.fail();

        // The transaction layer still sends the next message. Before the patch body has gone
        // out, make that the closing one ("Enable Audio" / "Enable UI"), so that no body left
        // from an earlier run reaches the pedal.
        command.ownRequest = CommandRequest();

        if (command.requestCursor < 2)
        {
            command.requestCursor = 2;
            command.responseCursor = 2;
        }
    }

    return true;
}

/** Commands that carry a patch block the controller stores: a block that does not arrive intact
    fails them, so that their caller reads again. */
bool isPatchBlockRequest (uint64_t id)
{
    return id == patchLoadCode || id == patchSaveCode || id == patchDeleteCode;
}
} // namespace

//==============================================================================
bool Sonx::patchCommandReceived (Command& command, bool reply)
{
    try
    {
        const auto* last = lastReply (command);

        // A patch block reply decoded into the listed patch it names (a CRC mismatch logged).
        auto decodePatchBlockReply = [this, &command] (const SysExMessage& message)
        {
            const auto header = readPatchBlockHeader (message);
            const auto number = joinPatchNumber (getPatchLayoutCopy(), header.bank, header.row, header.column);
            auto* entry = findPatch (patches, number);

            if (entry == nullptr)
                return BlockReply::unknownPatch;

            bool intact = true;
            writeEditingPatch (
                [&] {
                    intact = decodePackedPatchBlock (message, header.blockPos, *entry, static_cast<int> (header.size));
                });

            if (intact)
                return BlockReply::decoded;

            debugLog ("ERROR in command : %s - patch %u did not arrive intact (CRC mismatch)", command.name.c_str(),
                      number);
            return BlockReply::damaged;
        };

        // The pedal's parameter notice, whichever command's reply it is.
        if (reply && last != nullptr && (isTemplate (*last, T::paramMessage) || isTemplate (*last, T::paramMessage2)))
            handleParameterNotice (*last);

        switch (command.id)
        {
            case patchInfoCode:
            {
                if (!reply || last == nullptr || !isTemplate (*last, T::patchInfoReply))
                    break;

                uint32_t pos = last->payloadOffset();
                PatchLayout layout = getPatchLayoutCopy();
                layout.patchCount = last->getUInt16L7 (pos);
                layout.blockSize = last->getUInt16L7 (pos);
                layout.patchesPerBank = last->getUInt16L7 (pos);
                layout.patchesPerRow = last->getUInt16L7 (pos);
                layout.numberingMode = last->getByte (pos);
                readNumberPart (*last, pos, layout.bankOffset, layout.bankStyle, layout.bankDigits);

                if (layout.numberingMode == 3)
                    layout.bankOffset = 1;

                readNumberPart (*last, pos, layout.rowOffset, layout.rowStyle, layout.rowDigits);
                readNumberPart (*last, pos, layout.columnOffset, layout.columnStyle, layout.columnDigits);
                {
                    const std::lock_guard<std::mutex> guard (identityLock); // views read it meanwhile
                    patchLayout = layout;
                }
                publishedPatchesPerRow = layout.patchesPerRow;
                break;
            }

            case patchLoadCode:
            {
                if (!reply || last == nullptr || !isTemplate (*last, T::patchData))
                    break;

                const auto header = readPatchBlockHeader (*last);
                DevicePatch patch;
                patch.number = joinPatchNumber (getPatchLayoutCopy(), header.bank, header.row, header.column);

                if (!decodePackedPatchBlock (*last, header.blockPos, patch, static_cast<int> (header.size)))
                {
                    debugLog ("ERROR in command : %s - patch %u did not arrive intact (CRC mismatch)",
                              command.name.c_str(), patch.number);
                    command.fail();
                    break;
                }

                // A number read again (a retried read, or a slot read back after a failed write
                // while other threads write patches) takes its place instead of a second entry.
                // Views copy the list meanwhile: it grows under the same lock.
                writeEditingPatch (
                    [this, &patch]
                    {
                        auto* existing = findPatch (patches, patch.number);

                        if (existing == nullptr)
                        {
                            patches.push_back (patch);
                            return;
                        }

                        // An entry that a write under way is to send is newer than the pedal's
                        // slot: it stays. A failed write's read-back comes once it has ended.
                        if (existing->moved && slotLatestWrite.count (patch.number) != 0)
                        {
                            debugLog ("Patch %u read while a write of it is pending: the entry to write is kept",
                                      (unsigned)patch.number);
                            return;
                        }

                        *existing = patch;
                    });

                break;
            }

            case patchWriteCode:
            {
                if (!reply)
                    break;

                checkReplyCode (command, last);

                if (command.state == CommandState::Completed)
                {
                    startReplyFollowUp ("patch write",
                                        [this]
                                        {
                                            recountEffectUse (*this);
                                            call ([] (SonorixDeviceDelegate*& listener)
                                                  { listener->patchesChanged(); });
                                        });
                    break;
                }

                if (command.state != CommandState::Processing || !(command.responseCursor == 1 || command.batch))
                    break;

                // The callers mark and store patches under this lock.
                const std::lock_guard<std::mutex> patchGuard (editingPatchMutex);
                DevicePatch* next = nullptr;

                for (;;)
                {
                    const uint32_t target = command.batch ? command.tag : command.args.value;
                    auto* entry = findPatch (patches, target);

                    if (command.batch)
                        ++command.tag;

                    if (entry == nullptr)
                    {
                        // Nothing more to write: the next message is "Enable Audio".
                        command.requestCursor = 2;
                        command.responseCursor = 2;
                        break;
                    }

                    if (entry->moved)
                    {
                        next = entry;
                        break;
                    }

                    if (!command.batch)
                    {
                        command.requestCursor = 2;
                        command.responseCursor = 2;
                        break;
                    }
                }

                if (next == nullptr)
                    break;

                if (command.requestCursor == 2 && command.batch)
                {
                    // A body has gone out already: the same write message and its
                    // acknowledgement come again for this patch.
                    command.responseCursor -= 1;
                    command.requestCursor = 1;
                }

                fillPatchWriteBody (command, *next);
                break;
            }

            case importClipboardCode:
            {
                if (!reply || !checkReplyCode (command, last))
                    break;

                if (command.requestCursor == 1 && command.state == CommandState::Processing)
                {
                    // The callers mark and store patches under this lock.
                    const std::lock_guard<std::mutex> patchGuard (editingPatchMutex);
                    const auto it =
                        std::find_if (patches.begin(), patches.end(), [] (const DevicePatch& p) { return p.moved; });

                    if (it != patches.end())
                    {
                        fillPatchWriteBody (command, *it);
                    }
                    else
                    {
                        // No patch to send: go straight to "Enable UI" rather than send a
                        // body left from an earlier run.
                        command.requestCursor = 2;
                        command.responseCursor = 2;
                    }
                }
                else if (command.requestCursor == 3 && command.state == CommandState::Completed)
                {
                    recountEffectUse (*this);
                    callSync ([] (SonorixDeviceDelegate*& listener) { listener->patchesChanged(); });
                }

                break;
            }

            case patchGetSelectedCode:
            case patchSaveCode:
            {
                if (!reply || last == nullptr)
                    break;

                if (isTemplate (*last, T::patchData))
                {
                    if (decodePatchBlockReply (*last) == BlockReply::damaged)
                        command.fail();

                    break;
                }

                const auto offset = command.id == patchGetSelectedCode ? 1u : 2u;

                if (command.responseCursor >= offset && command.responseCursor - offset < 3)
                    command.args.bytes[command.responseCursor - offset] = channelValue (*last);

                if (command.state == CommandState::Completed)
                    setEditingPatchFromHw (numberFromBankAndProgram (getPatchLayoutCopy(), command.args.bytes));

                break;
            }

            case selectEditorCode:
            case selectionListenCode:
            {
                if (!reply)
                {
                    if (command.id != selectEditorCode)
                        break;

                    // The request carries the number; the run's arguments hold it from its start.
                    const uint32_t number = command.args.value;
                    const uint32_t perRow = getPatchLayoutCopy().patchesPerRow;
                    const uint32_t bank = perRow != 0 ? number / perRow : 0;
                    const uint32_t program = perRow != 0 ? number % perRow : number;
                    uint32_t byte = 0;

                    if (command.requestCursor == 0)
                        byte = (bank >> 7) & 0x7F;
                    else if (command.requestCursor == 1)
                        byte = bank & 0x7F;
                    else
                        byte = program & 0x7F;

                    command.ownRequest.fixedBytes[0] = static_cast<uint8_t> (byte);
                    break;
                }

                if (last == nullptr)
                    break;

                if (command.responseCursor >= 1 && command.responseCursor <= 3)
                    command.args.bytes[command.responseCursor - 1] = channelValue (*last);

                if (command.state == CommandState::Completed)
                {
                    if (command.id == selectionListenCode)
                    {
                        // Ready for the next bank select.
                        command.state = CommandState::Idle;
                        command.responseCursor = 0;
                    }

                    setEditingPatchFromHw (numberFromBankAndProgram (getPatchLayoutCopy(), command.args.bytes));
                }

                break;
            }

            case patchDumpCode:
            case patchDeleteCode:
            {
                if (!reply || last == nullptr || !isTemplate (*last, T::patchData))
                    break;

                const auto decoded = decodePatchBlockReply (*last);

                if (decoded == BlockReply::unknownPatch)
                    break;

                if (decoded == BlockReply::damaged)
                {
                    if (command.id == patchDeleteCode)
                        command.fail();

                    break;
                }

                const bool editorShown = inEditorPage.load();

                if (editorShown)
                    call ([] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (9); });

                if (!(editorShown && settings.autoSave))
                {
                    recountEffectUse (*this);
                    call ([] (SonorixDeviceDelegate*& listener) { listener->patchesChanged(); });
                }

                storeUneditedPatch();
                break;
            }

            case paramChangeCode:
            case paramChange2Code:
            case paramTypeChangeCode:
            case paramTypeChange2Code:
            case paramEditCode:
            case paramEdit2Code:
                handleParameterCommand (command, reply);
                break;

            case patchChangeListenCode:
                if (reply && last != nullptr && isTemplate (*last, T::editPatchDump))
                    handleEditBufferNotice (command);
                break;

            default:
                break;
        }
    }
    catch (const std::system_error&)
    {
        // No follow-up thread could be started: the command layer records it.
        throw;
    }
    catch (const std::exception& e)
    {
        debugLog ("Error processing command %s : %s", command.name.c_str(), e.what());

        // A patch block that cannot even be read leaves no entry behind: the read fails.
        if (reply && isPatchBlockRequest (command.id) &&
            (command.state == CommandState::Completed || command.state == CommandState::Processing))
            command.fail();

        return false;
    }

    return true;
}

//==============================================================================
void Sonx::setEditingPatchFromHw (int number)
{
    if (!settings.autoSave)
        ResetCurrentPatchToUnedited();

    int previous = -1;
    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex);
        previous = editingPatchIndex.exchange (number);
    }

    preselectedPatch = -1;
    debugLog ("Patch %d selected", number);

    if (previous == number)
    {
        storeUneditedPatch();
        return;
    }

    startReplyFollowUp ("patch selection",
                        [this]
                        {
                            if (deviceInfo.deviceWord == DeviceInfo::embeddedKind)
                            {
                                CommandRequest request;
                                request.id = editPatchDumpCode;
                                executeCommand (request); // throws when the dump does not arrive: no announcement then
                            }
                            else
                            {
                                storeUneditedPatch();
                            }

                            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (7); });
                        });
}

void Sonx::fillPatchWriteBody (Command& command, DevicePatch& patch)
{
    patch.moved = false;
    command.ownRequest = CommandRequest();

    command.ownRequest.payload = patchDataPayload (patch, getPatchLayoutCopy());
}

//==============================================================================
bool Sonx::decodePackedPatchBlock (const SysExMessage& message, uint32_t pos, DevicePatch& target, int crcSize)
{
    const auto& body = message.body;

    if (body.size() < static_cast<size_t> (pos) + 5)
        return crcSize < 0; // no packed part: nothing to decode (and no CRC to trust)

    const auto packedLength = static_cast<uint32_t> (body.size() - pos - 5);
    juce::MemoryBlock unpacked (unpackedSysEx7BitSize (packedLength), true);
    const auto written = unpackSysEx7Bit (static_cast<uint8_t*> (unpacked.getData()), body.data() + pos, packedLength);
    unpacked.setSize (written, true);

    if (crcSize >= 0)
    {
        juce::MemoryBlock checked (static_cast<size_t> (crcSize), true);
        checked.copyFrom (unpacked.getData(), 0, std::min<size_t> (unpacked.getSize(), checked.getSize()));
        uint32_t crcPos = static_cast<uint32_t> (body.size() - 5);

        if (message.getUInt32L7 (crcPos) != crc32NoFinalXor (checked.getData(), static_cast<uint32_t> (crcSize)))
            return false;
    }

    parsePatchBlock (unpacked, target);
    return true;
}

void Sonx::startReplyFollowUp (const char* what, std::function<void()> body)
{
    if (!startJob (what, std::move (body)))
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 std::string ("unable to start the ") + what + " follow-up");
}

bool Sonx::waitForReplyFollowUps (int timeoutMs)
{
    return workers.waitForAll (timeoutMs);
}
