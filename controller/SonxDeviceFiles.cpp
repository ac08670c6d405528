// Files sent to the pedal's file system.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"

#include <memory>
#include <stdexcept>
#include <vector>

using namespace CommandCodes;

namespace
{
constexpr size_t deviceNameLength = 13;

std::string deviceFileName (const std::string& name)
{
    return name.substr (0, std::min (name.size(), deviceNameLength));
}

// A file request names its file in a fixed field, cut or padded with zeros.
void appendDeviceName (std::vector<uint8_t>& payload, const std::string& name)
{
    for (size_t i = 0; i < deviceNameLength; ++i)
        payload.push_back (i < name.size() ? (uint8_t)name[i] : (uint8_t)0);
}
} // namespace

std::shared_ptr<const CommandResult> Sonx::findAndReadDeviceFile (const std::string& name, uint32_t timeoutMs)
{
    CommandRequest find;
    find.id = findCode;
    find.text = name;
    const auto found = executeCommand (find);
    const auto foundName = found->args.text;
    const auto foundSize = found->args.value;

    // An answer that names no file (another exchange's, arriving late) finds nothing.
    if (foundName.empty())
    {
        const auto text = "ERROR executing command : FFS Find - no file named " + name;
        report (text);
        throw std::runtime_error (text);
    }

    CommandRequest read;
    read.id = readCode;

    if (timeoutMs != 0)
        read.timeoutMs = timeoutMs;

    read.argument = foundSize;
    read.payload.push_back (2);
    appendDeviceName (read.payload, foundName);
    return executeCommand (read);
}

std::shared_ptr<const CommandResult> Sonx::writeDeviceFile (const std::string& name, bool unlinkFirst, bool ownsData,
                                                            juce::MemoryBlock* data, uint32_t timeoutMs)
{
    // An owned block is released here once the transfer has ended, whatever its outcome.
    std::unique_ptr<juce::MemoryBlock> owned (ownsData ? data : nullptr);
    const auto deviceName = deviceFileName (name);

    if (unlinkFirst)
    {
        CommandRequest unlink;
        unlink.id = unlinkCode;
        unlink.text = deviceName;
        executeCommand (unlink);
    }

    if (getCommandManager().findCommand (writeCode) == nullptr)
        throw std::runtime_error ("ERROR executing command : FFS Write - not in the catalogue");

    CommandRequest request;
    request.id = writeCode;

    if (timeoutMs != 0)
        request.timeoutMs = timeoutMs;

    request.payload.push_back (1);
    appendDeviceName (request.payload, deviceName);

    // The run carries its token as its argument, so an answer to a run whose caller has given
    // up is told apart from the one under way. The block goes into the command only when its
    // run starts, and only while this caller still waits: writes queued behind each other each
    // send their own block.
    static uint32_t lastToken = 0;
    uint32_t token = 0;
    const auto waiting = std::make_shared<bool> (true); // guarded by fileTransferLock
    {
        const std::lock_guard<std::mutex> guard (fileTransferLock);
        lastToken = lastToken == 0xFFFFFFFFu ? 1 : lastToken + 1;
        token = lastToken;
    }
    request.argument = token;
    request.prepare = [this, waiting, token, data, ownsData] (Command& run)
    {
        const std::lock_guard<std::mutex> guard (fileTransferLock);
        fileWriteToken = *waiting ? token : 0;
        run.ownRequest.data = *waiting ? data : nullptr;
        run.ownRequest.fixedBytes[0] = ownsData ? 1 : 0;
        run.ownRequest.argument = 0;
        run.ownRequest.payload.assign (5, 0); // no handle yet
        run.args.flag = false;
        run.args.count = 0; // set when the pedal refuses a chunk or the close
    };

    std::exception_ptr failure;
    std::shared_ptr<const CommandResult> result;

    try
    {
        result = executeCommand (request);
    }
    catch (const CommandFailure& e)
    {
        failure = std::current_exception();
        result = e.result;
    }
    catch (const std::exception&)
    {
        failure = std::current_exception();
    }

    // From here on no answer touches the block: the handler checks the token under this lock,
    // and a run that starts later finds this caller gone.
    {
        const std::lock_guard<std::mutex> guard (fileTransferLock);
        *waiting = false;

        if (fileWriteToken == token)
            fileWriteToken = 0;
    }

    owned.reset();

    // Running out of space is no exception: the caller reads the flag.
    const bool outOfSpace = result != nullptr && result->args.flag;

    if (failure != nullptr && !outOfSpace)
        std::rethrow_exception (failure);

    return result;
}

bool Sonx::uploadFile (const std::string& deviceName, const std::string& localPath, uint32_t timeoutMs)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (localPath));
    std::unique_ptr<juce::FileInputStream> stream (file.createInputStream());

    if (stream == nullptr || !stream->openedOk())
    {
        debugLog ("Error: Invalid file - %s", localPath.c_str());
        return false;
    }

    auto block = std::make_unique<juce::MemoryBlock>();
    stream->readIntoMemoryBlock (*block);
    stream.reset();

    if (block->isEmpty())
    {
        debugLog ("Error: Unable to read file into memory - %s", localPath.c_str());
        return false;
    }

    // Whatever part of the file reached the pedal goes when the write did not end whole.
    auto removePartialFile = [this, &deviceName]
    {
        CommandRequest unlink;
        unlink.id = unlinkCode;
        unlink.text = deviceFileName (deviceName);
        executeCommand (unlink);
    };

    std::shared_ptr<const CommandResult> command;

    try
    {
        command = writeDeviceFile (deviceName, true, true, block.release(), timeoutMs);
    }
    catch (const std::exception& e)
    {
        // Marked before anything else goes out: an "Updater Done" that follows a close answered
        // too late is not taken for a finished firmware update.
        fileWriteFailed = true;
        report ("ERROR writing " + deviceName + " : " + e.what());

        try
        {
            removePartialFile();
        }
        catch (const std::exception&)
        {
        }

        throw;
    }

    if (command->args.flag)
    {
        // The partial file goes; the listeners have been told.
        fileWriteFailed = true;
        removePartialFile();
        report ("Error: unable to write [" + deviceName + "], out of space");
        return false;
    }

    return true;
}
