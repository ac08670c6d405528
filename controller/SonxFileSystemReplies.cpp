// The file-system exchanges with the pedal and the reading of effect files.
//
// Every "FFS" command is a lockstep exchange: one message out, the pedal's answer, and this
// handler prepares the next message in the command's own request. Files travel in chunks of
// at most 760 bytes, packed eight-to-seven, each with its CRC-32.
#include "controller/CommandCodes.h"
#include "controller/FsStatusCheck.h"
#include "controller/Sonx.h"
#include "controller/SysExPayloadBuilders.h"

#include "device/DebugLog.h"
#include "device/MessageTemplates.h"
#include "device/SysExPacking.h"
#include "online/ServerConnection.h"

#include <algorithm>
#include <stdexcept>

using namespace CommandCodes;

namespace
{
using T = MessageTemplates;

constexpr uint32_t chunkSize = 760;
constexpr int32_t diskFullStatus = -4;
constexpr int32_t notFoundStatus = -6;
constexpr uint8_t openAnswerCode = 0x20;

// The read and the write send open, acknowledgement, chunk, acknowledgement, close; with both
// cursors at 4 the close goes out next and its status is the last answer.
constexpr uint32_t closeStep = 4;

// Marks of one "FFS Read" run, kept in its own request's argument (which the read does not
// otherwise use): the pedal opened the file; a failure waits for the close's status.
constexpr uint32_t readOpened = 1;
constexpr uint32_t readFailed = 2;

std::mutex parserLock;
Sonx::ModuleDataParser moduleDataParser;

bool isTemplate (const SysExMessage& message, size_t index)
{
    return message == T::get (index);
}

/** The last matched answer of the command. */
const SysExMessage& lastAnswer (const Command& cmd)
{
    return cmd.responses[std::min<size_t> (cmd.responseCursor, cmd.responses.size()) - 1];
}

/** The request code of a data answer (52 dd 6E 60 04 <code> ...). */
uint8_t answerCode (const SysExMessage& answer)
{
    return answer.byteAt (5);
}

void goToClose (Command& cmd)
{
    cmd.requestCursor = closeStep;
    cmd.responseCursor = closeStep;
}

/** Nothing more goes out for this run. */
void stopExchange (Command& cmd)
{
    cmd.requestCursor = (uint32_t)cmd.requests.size();
}

void readQueryAnswer (Sonx& sonx, Command& cmd, const SysExMessage& answer)
{
    int32_t status = 0;

    if (checkFsStatusReply (answer, cmd, &status))
    {
        if (status != 0)
        {
            // Told apart from a failed exchange: the pedal holds no such file.
            if (cmd.id == findCode && status == notFoundStatus)
                sonx.fileFoundMissing = true;

            cmd.fail();
        }

        if (cmd.state == CommandState::Error)
            stopExchange (cmd);

        return;
    }

    if (cmd.id != ffsSpaceCode && cmd.state != CommandState::Processing)
        return;

    if (!isTemplate (answer, T::fsDataReply))
        return;

    auto pos = answer.payloadOffset();
    auto& fs = sonx.fileSystemInfo;

    switch (cmd.id)
    {
        case ffsInfoReadCode:
        {
            answer.getUInt16L7 (pos);
            const auto a = answer.getUInt16L7 (pos);
            const auto b = answer.getUInt16L7 (pos);
            const auto c = answer.getUInt16L7 (pos);
            const auto d = answer.getUInt16L7 (pos);
            fs.infoWords = {b, c, a, d};
            break;
        }

        case ffsGetDescriptorCode:
            answer.getUInt16L7 (pos);
            pos += 4;

            for (auto& word : fs.descriptorWords)
                word = answer.getUInt32L7 (pos);
            break;

        case ffsSpaceCode:
        {
            answer.getUInt16L7 (pos);
            const auto total = answer.getUInt32L7 (pos);
            const auto free = answer.getUInt32L7 (pos);
            const std::lock_guard<std::mutex> standing (sonx.effectStandingLock);
            fs.totalSpace = total;
            fs.freeSpace = free;
            break;
        }

        case findCode:
            pos += 6;
            cmd.args.text = answer.getString (pos, 13);
            pos += 2;
            cmd.args.value = answer.getUInt32L7 (pos);
            break;

        default:
            break;
    }
}

void readFileAnswer (Command& cmd, const SysExMessage& answer)
{
    auto& marks = cmd.ownRequest.argument;

    // Only the open has gone out: this answer begins the run.
    if (cmd.requestCursor == 1)
        marks = 0;

    int32_t status = 0;

    if (checkFsStatusReply (answer, cmd, &status))
    {
        const bool closeAnswered = cmd.responseCursor >= cmd.responses.size();

        if (status != 0)
        {
            // A file the pedal opened is closed before the read ends as failed.
            if ((marks & readOpened) != 0 && !closeAnswered)
            {
                marks |= readFailed;
                goToClose (cmd);
                return;
            }

            cmd.fail();
            stopExchange (cmd);
            return;
        }

        if (closeAnswered)
        {
            if ((marks & readFailed) != 0)
                cmd.fail();

            return;
        }

        // An empty file: nothing to read after the open, so the close goes out next.
        if ((marks & readOpened) != 0 && cmd.responseCursor == 2 && cmd.args.value == 0)
            goToClose (cmd);

        return;
    }

    if (!isTemplate (answer, T::fsDataReply))
        return;

    auto pos = answer.payloadOffset();
    answer.getUInt16L7 (pos);

    if (answerCode (answer) == openAnswerCode)
    {
        // The read and close messages carry the handle and the chunk length 760.
        answer.getData (pos, 5, cmd.args.bytes.data());
        auto& fixed = cmd.ownRequest.fixedBytes;
        std::copy (cmd.args.bytes.begin(), cmd.args.bytes.end(), fixed.begin());
        fixed[5] = 0x78;
        fixed[6] = 0x05;
        fixed[7] = fixed[8] = fixed[9] = 0;
        cmd.ownRequest.text.clear();
        cmd.ownRequest.payload.clear();
        marks |= readOpened;
        return;
    }

    if (!cmd.args.flag)
    {
        // The length announced before the chunk; the chunk comes with the acknowledgement.
        answer.getUInt32L7 (pos);
        cmd.args.flag = true;
        --cmd.responseCursor;
        return;
    }

    // The chunk: packed data up to the last five bytes, whose meaning is not known.
    const auto size = (uint32_t)answer.body.size();

    if (size >= pos + 5)
    {
        const auto packedLength = size - pos - 5;
        juce::MemoryBlock unpacked (unpackedSysEx7BitSize (packedLength) + 1, true);
        const auto written =
            unpackSysEx7Bit (static_cast<uint8_t*> (unpacked.getData()), answer.body.data() + pos, packedLength);
        cmd.args.data.append (unpacked.getData(), written);
        cmd.args.count += written;
    }

    cmd.args.flag = false;
    cmd.requestCursor -= (cmd.args.count < cmd.args.value) ? 2 : 1;
    --cmd.responseCursor;
}

void readRewriteAnswer (Command& cmd, const SysExMessage& answer)
{
    auto& payload = cmd.ownRequest.payload;

    if (isTemplate (answer, T::fileData))
    {
        // The pedal's write: handle, length, packed data.
        auto pos = answer.payloadOffset();
        answer.getUInt32L7 (pos);
        const auto length = answer.getUInt32L7 (pos);
        const auto packedLength = (uint32_t)answer.body.size() - std::min<uint32_t> (pos, (uint32_t)answer.body.size());

        // A length that the packed data cannot hold is not written: the chunk counts as lost.
        if (length > unpackedSysEx7BitSize (packedLength))
        {
            cmd.args.flag = false;
        }
        else if (cmd.args.stream != nullptr && length > 0)
        {
            juce::MemoryBlock chunk (length, true);
            unpackSysEx7BitToSize (static_cast<uint8_t*> (chunk.getData()), answer.body.data() + pos, packedLength,
                                   length);

            if (!cmd.args.stream->write (chunk.getData(), length))
                cmd.args.flag = false;
        }

        cmd.requestCursor = 2;
        payload.clear();
        payload.push_back (0x23);
        appendUInt16L7 (payload, 0);
        appendUInt16L7 (payload, 4);
        appendUInt32L7 (payload, cmd.args.flag ? length : 0);
        appendInt32L7 (payload, 0);
        return;
    }

    if (isTemplate (answer, T::fsAcknowledgeStatus))
    {
        payload.clear();
        appendInt32L7 (payload, 0);

        if (cmd.requestCursor >= 2)
            cmd.responseCursor = 1;

        return;
    }

    if (isTemplate (answer, T::fsClose))
    {
        payload.clear();
        appendUInt32L7 (payload, cmd.args.flag ? 0u : 0xFFFFFFFFu);

        // The answer is the last request, also when the close comes before any data (an empty
        // file): it must not go out as a data acknowledgement.
        if (!cmd.requests.empty())
            cmd.requestCursor = static_cast<decltype (cmd.requestCursor)> (cmd.requests.size() - 1);
    }
}
} // namespace

//==============================================================================
bool Sonx::filesystemCommandReceived (Command& cmd, bool done)
{
    if (cmd.responseCursor == 0 || cmd.responses.empty())
        return false;

    const auto& answer = lastAnswer (cmd);

    switch (cmd.id)
    {
        case ffsInfoReadCode:
        case ffsGetDescriptorCode:
        case findCode:
        case ffsSpaceCode:
            readQueryAnswer (*this, cmd, answer);
            break;

        case readCode:
            readFileAnswer (cmd, answer);
            break;

        case writeCode:
        {
            const std::lock_guard<std::mutex> guard (fileTransferLock);
            writeFileAnswer (cmd, answer);
            break;
        }

        case rewriteEffectsCode:
            if (done)
                readRewriteAnswer (cmd, answer);
            break;

        default:
            break;
    }

    return true;
}

void Sonx::writeFileAnswer (Command& cmd, const SysExMessage& answer)
{
    auto& sent = cmd.ownRequest.argument;

    // A run whose caller has given up (or that no caller set up) sends nothing more and
    // never touches a block: its block may be gone.
    if (fileWriteToken == 0 || cmd.args.value != fileWriteToken)
    {
        cmd.fail();
        stopExchange (cmd);
        return;
    }

    // Aborted (the disk is full) or refused: the close has gone out, and its answer ends the
    // run as failed.
    if (cmd.args.flag || cmd.args.count != 0)
    {
        cmd.fail();
        stopExchange (cmd);
        return;
    }

    auto* data = cmd.ownRequest.data;
    const auto total = data != nullptr ? (uint32_t)data->getSize() : 0u;
    const bool openAnswered = cmd.requestCursor == 1;
    const bool isStatus = isTemplate (answer, T::fsResult);

    if (isStatus || cmd.state == CommandState::Error)
    {
        int32_t status = 0;
        checkFsStatusReply (answer, cmd, &status);

        if (status != 0)
            fileWriteFailed = true;

        if (status == diskFullStatus && openAnswered)
        {
            // No room for another file: nothing was opened, so nothing is closed.
            call ([] (SonorixDeviceDelegate*& listener) { listener->fileLimitExceeded (0); });
            cmd.args.flag = true;
            cmd.ownRequest.data = nullptr;
            cmd.fail();
            stopExchange (cmd);
            return;
        }

        if (status == diskFullStatus)
        {
            call ([] (SonorixDeviceDelegate*& listener) { listener->fileLimitExceeded (0); });
            cmd.args.flag = true;
            cmd.ownRequest.data = nullptr; // its owner (writeDeviceFile) releases it
            goToClose (cmd);
            return;
        }

        if (cmd.state == CommandState::Error)
        {
            cmd.ownRequest.data = nullptr;
            stopExchange (cmd);
            return;
        }

        // A file the pedal would not open is not written at all.
        if (status != 0 && openAnswered)
        {
            cmd.fail();
            stopExchange (cmd);
            return;
        }

        if (status != 0)
        {
            // A chunk (or the close) that the pedal did not take: the file is not whole. An open
            // file is closed first; the run fails with the close's answer.
            if (cmd.responseCursor < closeStep + 1)
            {
                cmd.args.count = 1;
                goToClose (cmd);
                return;
            }

            cmd.fail();
            stopExchange (cmd);
            return;
        }

        if (cmd.responseCursor == 4 && sent <= total)
        {
            // The status after a chunk's acknowledgement: the next chunk goes out.
            cmd.responseCursor = 2;
            cmd.requestCursor -= 2;
        }
        else if (cmd.responseCursor == 2 && sent > total)
        {
            // Nothing to send (an empty file): the open's acknowledgement is followed by the close.
            goToClose (cmd);
        }

        return;
    }

    if (!isTemplate (answer, T::fsDataReply))
        return;

    auto pos = answer.payloadOffset();
    answer.getUInt16L7 (pos);

    if (answerCode (answer) == openAnswerCode)
    {
        answer.getData (pos, 5, cmd.args.bytes.data());
        cmd.ownRequest.payload.assign (cmd.args.bytes.begin(), cmd.args.bytes.end());
    }
    else if (openAnswered)
    {
        // Another exchange's answer in place of the open's (a late one): no handle to write to.
        cmd.fail();
        stopExchange (cmd);
        return;
    }

    if (sent >= total)
    {
        sent = total + 1; // everything is sent
    }
    else
    {
        // The next write message: handle, chunk length, packed chunk, CRC-32.
        const auto n = std::min (total - sent, chunkSize);
        uint32_t crc = 0;
        encodeSysExPayload (static_cast<const uint8_t*> (data->getData()) + sent, n, cmd.args.data, crc);

        auto& payload = cmd.ownRequest.payload;
        payload.assign (cmd.args.bytes.begin(), cmd.args.bytes.end());
        appendUInt32L7 (payload, n);
        const auto* packed = static_cast<const uint8_t*> (cmd.args.data.getData());
        payload.insert (payload.end(), packed, packed + cmd.args.data.getSize());
        appendUInt32L7 (payload, crc);
        sent += n;
    }

    if (getState() == DeviceState::UpdatingFirmware)
    {
        const float fraction = total > 0 ? (float)sent / (float)total : 1.0f;
        announceFirmwareProgress (1, fraction);
    }
}

//==============================================================================
Sonx::ModuleDataParser Sonx::setModuleDataParser (ModuleDataParser parser)
{
    const std::lock_guard<std::mutex> guard (parserLock);
    std::swap (moduleDataParser, parser);
    return parser;
}

std::shared_ptr<const CommandResult> Sonx::readDeviceFile (QmfEffect* effect)
{
    if (effect == nullptr)
        return nullptr;

    try
    {
        const auto command = findAndReadDeviceFile (effect->getQm2FileName());
        juce::MemoryBlock data (command->args.data);

        ModuleDataParser parse;
        {
            const std::lock_guard<std::mutex> guard (parserLock);
            parse = moduleDataParser;
        }

        if (parse)
            parse (data, effect);
        else
            ServerConnection::getInstance().parseQmfData (data, effect);
        return command;
    }
    catch (const std::exception& e)
    {
        debugLog ("Unable to read the module of %s from the device: %s", effect->fileName.c_str(), e.what());
        return nullptr;
    }
}
