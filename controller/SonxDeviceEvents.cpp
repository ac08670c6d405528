// Events that the pedal starts on its own, and its answers to the song-list and
// impulse-response queries.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"
#include "device/PatchLayout.h"

#include <stdexcept>

using namespace CommandCodes;

namespace
{
// Turns messages that arrive for a set of pedal commands into shared state, listener calls and
// further commands. The handler picks the message the response cursor last passed and switches on
// the command id; cases that carry data walk the payload with one position that moves on as values
// are read. Song names, impulse-response slots and rhythm looper values land in settings under
// settingsLock, while simpler events just pass a fixed number to the listeners. A missing message
// or a byte beyond the body's end throws, which ends in a logged error and a false result.
constexpr uint32_t irNameLength = 9;
// The impulse-response answer carries seven mask words of 32 bits, so slots 0 to 223 have a bit of
// their own.
constexpr uint32_t maskedSlots = 7 * 32;

/** One raw byte, after checking that the message holds it. */
uint8_t byteAt (const SysExMessage& message, uint32_t& pos)
{
    // Checked before the read, so a message cut short raises an error; the text counts positions
    // from 1.
    if (pos >= message.body.size())
        throw std::runtime_error ("ERROR: Fetching BYTE from message at pos: " + std::to_string (pos + 1) +
                                  ", data size: " + std::to_string (message.body.size()));

    return message.getByte (pos);
}

/** Two bytes, low 7 bits first. */
uint32_t count14 (const SysExMessage& message, uint32_t& pos)
{
    // Read in two statements because C++ does not fix the order in which the operands of one
    // expression are evaluated, and both calls move pos. Bytes 5 and 1 give 1 * 128 + 5 = 133.
    const uint32_t low = byteAt (message, pos);
    const uint32_t high = byteAt (message, pos);
    return high * 128 + low;
}
} // namespace

bool Sonx::linuxCommandReceived (Command& command, bool)
{
    try
    {
        // The cursor counts one past the message wanted and is clamped to the number held: cursor
        // 3 with two responses picks index 1. With cursor 0 or no responses there is no message,
        // which is an error only for the cases that call needLast.
        const SysExMessage* last =
            command.responseCursor > 0 && !command.responses.empty()
                ? &command.responses[std::min<size_t> (command.responseCursor, command.responses.size()) - 1]
                : nullptr;

        auto needLast = [&]() -> const SysExMessage&
        {
            if (last == nullptr)
                throw std::runtime_error ("no message received");

            return *last;
        };

        switch (command.id)
        {
            case songListNameCode:
            {
                const auto& m = needLast();
                auto pos = m.payloadOffset();
                const auto flag = byteAt (m, pos);
                const auto first = m.getUInt16L7 (pos);
                const auto lastIndex = m.getUInt16L7 (pos);
                const auto length = byteAt (m, pos);

                const std::lock_guard<std::mutex> guard (settingsLock);
                settings.songListFlag = flag != 0;
                settings.songNameLength = length;
                settings.songList.clear();

                // Both ends are included, so first 0 and last 99 read 100 names; a first above the
                // last leaves the list empty.
                for (uint32_t index = first; index <= lastIndex; ++index)
                    settings.songList.push_back ({(uint16_t)index, m.getString (pos, length)});
                break;
            }

            case irInfoCode:
            {
                const auto& m = needLast();
                auto pos = m.payloadOffset();
                const auto flag = byteAt (m, pos);
                const auto count = count14 (m, pos);
                const auto factory = count14 (m, pos);
                uint32_t masks[7];

                // The masks sit between the counts and the names, so all seven must be read before
                // the first name, whatever the count.
                for (auto& mask : masks)
                    mask = m.getUInt32L7 (pos);

                const std::lock_guard<std::mutex> guard (settingsLock);
                settings.irInfoFlag = flag != 0;
                settings.factoryIrCount = factory;
                settings.irSlots.clear();

                // Ends at the announced count or when no whole name is left in the body, whichever
                // comes first.
                for (uint32_t slot = 0; slot < count && pos + irNameLength <= m.body.size(); ++slot)
                {
                    const auto name = m.getString (pos, irNameLength);
                    // Slot 40 uses masks[1] and, below, bit 8; slots from 224 on get an empty mask
                    // and so rename no effect.
                    const auto word = slot < maskedSlots ? masks[slot / 32] : 0u;

                    if (((word >> (slot % 32)) & 1) != 0)
                        if (auto* effect = effectList.getById (impulseResponseIdBase + slot))
                            effect->name = name;

                    // Stored whether or not the slot's bit is set, and with the whole 32-bit word
                    // rather than the single bit.
                    settings.irSlots.push_back ({word, name});
                }
                break;
            }

            case preselectCode:
            {
                const auto& m = needLast();
                auto pos = m.payloadOffset();
                const auto bank = m.getUInt16L7 (pos);
                const auto row = m.getUInt16L7 (pos);
                const auto column = m.getUInt16L7 (pos);
                // Stored before the listeners are called, so one that reads it finds the new
                // number.
                preselectedPatch = (int32_t)joinPatchNumber (getPatchLayoutCopy(), bank, row, column);
                call ([] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (15); });
                break;
            }

            case scanEffectInfoCode:
                // executeCommand hands back a finished result, so it runs as a follow-up and this
                // handler does not wait for another reply.
                startReplyFollowUp ("parameter scan",
                                    [this]
                                    {
                                        CommandRequest request;
                                        request.id = fxParamInfoCode;
                                        executeCommand (request);
                                    });
                break;

            case enterAsyncListenerCode:
            case exitAsyncListenerCode:
            {
                // Queued rather than executed, and before the listeners are told, so the answer to
                // the pedal does not depend on how long they take.
                CommandRequest acknowledgement;
                acknowledgement.id = respondenceSendCode;
                queueCommand (acknowledgement);

                const int state = command.id == enterAsyncListenerCode ? 1 : 2;
                callSync ([state] (SonorixDeviceDelegate*& listener) { listener->hardwareUiStateChanged (state); });
                break;
            }

            case songlistSetCode:
                call ([] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (12); });
                break;

            case rhythmLooperCode:
            {
                const auto& m = needLast();
                auto pos = m.payloadOffset();
                // The values go straight into the shared record instead of into locals first, so
                // the lock is taken before the first byte is read.
                const std::lock_guard<std::mutex> guard (settingsLock);
                auto& info = settings.rhythmLooperInfo;

                for (auto& b : info.head)
                    b = byteAt (m, pos);

                info.a = byteAt (m, pos);
                info.b = m.getUInt16L7 (pos);
                info.c = byteAt (m, pos);
                call ([] (SonorixDeviceDelegate*& listener) { listener->rhythmLooperChanged(); });
                break;
            }

            case enterTapCode:
                call ([] (SonorixDeviceDelegate*& listener) { listener->deviceModeChanged (4); });
                break;

            case exitTapCode:
                call ([] (SonorixDeviceDelegate*& listener) { listener->deviceModeChanged (5); });
                break;

            case powerdownCode:
                answerPowerdown();
                break;

            case fileOpenCode:
            {
                const auto& m = needLast();
                uint32_t pos = 5;
                const auto value = m.getUInt32L7 (pos);
                // Read only to step over the second number; the name starts right after it.
                m.getUInt32L7 (pos);
                const auto name = m.getString (pos, 12);
                syncEffectIcons (value, name);
                break;
            }

            case reconnectCode:
                // Set before the state changes, so whatever reacts to Connected already finds it
                // true.
                enabled = true;
                setState (DeviceState::Connected);
                break;

            // Reports the same numbers as the async listener events: 2 here as for exit, 1 for the
            // disable event as for enter.
            case enableUiListenerCode:
                call ([] (SonorixDeviceDelegate*& listener) { listener->hardwareUiStateChanged (2); });
                break;

            case disableUiListenerCode:
                call ([] (SonorixDeviceDelegate*& listener) { listener->hardwareUiStateChanged (1); });
                break;

            // uploadFile sets fileWriteFailed when a write throws or the pedal runs out of space;
            // the flag counts here only while the state is UpdatingFirmware.
            case updaterDoneListenerCode:
                // After a refused or cut firmware write the update has failed, whatever the
                // pedal then made of the file.
                if (getState() == DeviceState::UpdatingFirmware && fileWriteFailed)
                    debugLog ("Updater Done after a failed firmware write: not taken as finished");
                else
                    announceFirmwareProgress (2, 1.0f);
                break;

            // An id without a case is no error: the handler still returns true.
            default:
                break;
        }
    }
    catch (const std::exception& e)
    {
        debugLog ("Error processing command %s : %s", command.name.c_str(), e.what());
        return false;
    }

    return true;
}
