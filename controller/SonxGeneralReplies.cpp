// The general replies: identity, support records, version, emulated model, tuner notices and
// the pedal's unsolicited reply code.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"

#include <algorithm>
#include <array>

using namespace CommandCodes;

namespace
{
/** The 64 version bytes travel as one bit stream of 512 bits in the low 7 bits of 74 payload
    bytes, least significant bit first. */
constexpr uint32_t versionStreamBytes = 74;

std::array<uint8_t, 64> readVersionStream (const uint8_t* stream)
{
    std::array<uint8_t, 64> versions{};

    for (uint32_t bit = 0; bit < 64 * 8; ++bit)
    {
        if (((stream[bit / 7] >> (bit % 7)) & 1) != 0)
            versions[bit / 8] = static_cast<uint8_t> (versions[bit / 8] | (1u << (bit % 8)));
    }

    return versions;
}

/** One byte of the reply; throws like the other readers when the reply has none there. */
uint8_t readByte (const SysExMessage& reply, uint32_t& pos)
{
    uint8_t value = 0;
    reply.getData (pos, 1, &value);
    return value;
}
} // namespace

bool Sonx::commandReceived (Command& command, bool)
{
    if (command.responseCursor == 0 || command.responses.empty())
        return true;

    const auto& reply = command.responses[std::min<size_t> (command.responseCursor, command.responses.size()) - 1];
    uint32_t pos = reply.payloadOffset();

    switch (command.id)
    {
        case identityCode:
        {
            deviceInfo.deviceWord = reply.getUInt32 (pos);
            publishedDeviceWord = deviceInfo.deviceWord;
            deviceInfo.firmwareVersion = reply.getString (pos, 4);
            debugLog ("Firmware version: %s | Device ID: %08X", deviceInfo.firmwareVersion.c_str(),
                      (unsigned)deviceInfo.deviceWord);
            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceInfoReceived(); });
            break;
        }

        case versionRequestCode:
        {
            deviceInfo.firmwareVersion = reply.getString (pos, 4);
            deviceInfo.presetVersion = reply.getString (pos, 4);
            deviceInfo.panelVersion = reply.getString (pos, 4);
            debugLog ("System version: %s | Preset version: %s | Panel version: %s", deviceInfo.firmwareVersion.c_str(),
                      deviceInfo.presetVersion.c_str(), deviceInfo.panelVersion.c_str());
            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceInfoReceived(); });
            break;
        }

        case supportQmfCode:
        {
            const std::lock_guard<std::mutex> guard (settingsLock);
            auto& support = settings.qmfSupport;
            support.generationMask = reply.getUInt32L7 (pos);
            support.targetMask = reply.getUInt64L7 (pos);

            std::array<uint8_t, versionStreamBytes> stream{};
            reply.getData (pos, versionStreamBytes, stream.data());
            support.versions = readVersionStream (stream.data());

            // The revision is the reply's very last byte, wherever the stream ended.
            support.revision = reply.body.back();
            break;
        }

        case supportPatchCode:
        {
            const std::lock_guard<std::mutex> guard (settingsLock);
            auto& support = settings.patchSupport;
            support.generationMask = reply.getUInt32L7 (pos);
            support.targetMask = reply.getUInt64L7 (pos);
            support.revision = readByte (reply, pos);
            support.versions.fill (0); // not sent by the pedal
            break;
        }

        case emulationModelCode:
        {
            // The reply may come from any device byte: the model follows the two fixed bytes
            // after it.
            pos = reply.wildcardPosition (1);
            emulatedModel = reply.getUInt32 (pos);
            debugLog ("Emulated model is 0x%X", (unsigned)emulatedModel.load());
            break;
        }

        case emulationModelSubCheckCode:
        {
            if (readByte (reply, pos) == 1)
                changeEmulation (emulatedModel.load(), false);
            else
                debugLog ("Current emulation is correctly set");
            break;
        }

        case respondenceCode:
        {
            // The code goes first: whoever wakes on the event reads it.
            respondenceResult = readByte (reply, pos);

            if (auto* event = respondenceEvent.load())
                event->signal();
            break;
        }

        case tunerDataLsbCode:
            settings.tunerNote = readByte (reply, pos);
            break;

        case tunerDataMsbCode:
            settings.tunerPosition = readByte (reply, pos);
            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceModeChanged (0); });
            break;

        case enterTunerListenerCode:
            setTunerActive (true);
            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceModeChanged (2); });
            break;

        case leaveTunerListenerCode:
            setTunerActive (false);
            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceModeChanged (3); });
            break;

        default:
            break;
    }

    return true;
}
