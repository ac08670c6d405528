// Files that a pedal of the embedded kind sends to this computer on its own ("f_open", then
// "Rewrite Effects"), and the answer to its power-down notice.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "controller/SysExPayloadBuilders.h"

#include "device/DebugLog.h"
#include "device/Timing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

using namespace CommandCodes;

namespace
{
using Clock = std::chrono::steady_clock;

/** One reception at a time: the catalogue's "Rewrite Effects" command carries the file of the
    reception under way, so a second "f_open" waits here instead of redirecting it. */
std::mutex receptionLock;

/** Passes the received bytes on to the local file (refusing them when there is none) and
    notes when the last chunk came. */
class ReceptionStream : public juce::OutputStream
{
public:
    explicit ReceptionStream (juce::OutputStream* targetStream) : target (targetStream) { touch(); }

    bool write (const void* data, size_t size) override
    {
        touch();
        return target != nullptr && target->write (data, size);
    }

    void flush() override
    {
        if (target != nullptr)
            target->flush();
    }

    juce::int64 getPosition() override { return target != nullptr ? target->getPosition() : 0; }
    bool setPosition (juce::int64 position) override { return target != nullptr && target->setPosition (position); }

    void touch() { lastActivity = Clock::now().time_since_epoch().count(); }

    Clock::duration idleFor() const { return Clock::now().time_since_epoch() - Clock::duration (lastActivity.load()); }

private:
    juce::OutputStream* target;
    std::atomic<Clock::rep> lastActivity{0};
};

/** Fails the reception when the pedal sends nothing for the time-out while it runs; a
    transfer that keeps sending chunks is never cut. The clock starts when the command starts.
    It watches from a job of the controller and waits for that job to end when it goes. */
class ReceptionWatchdog
{
public:
    ReceptionWatchdog (Sonx& sonx, Command& command, ReceptionStream& stream, int idleMs)
        : shared (std::make_shared<Shared>())
    {
        shared->running = true; // before the job can see it
        const bool started =
            sonx.startJob ("file reception watchdog",
                           [s = shared, &command, &stream, idleMs]
                           {
                               const auto limit = std::chrono::milliseconds (idleMs);
                               const auto step = std::chrono::milliseconds (std::max (1, std::min (50, idleMs / 10)));
                               std::unique_lock<std::mutex> hold (s->lock);

                               while (!s->stopping)
                               {
                                   if (command.state.load() != CommandState::Processing)
                                       stream.touch(); // still queued behind other requests
                                   else if (stream.idleFor() > limit)
                                   {
                                       debugLog ("Error: the pedal sent nothing of its file for %d ms", idleMs);
                                       command.fail();
                                       break;
                                   }

                                   s->changed.wait_for (hold, step);
                               }

                               s->running = false;
                               s->changed.notify_all();
                           });

        if (!started)
        {
            const std::lock_guard<std::mutex> hold (shared->lock);
            shared->running = false;
        }
    }

    ~ReceptionWatchdog()
    {
        std::unique_lock<std::mutex> hold (shared->lock);
        shared->stopping = true;
        shared->changed.notify_all();
        // The job ends within one step once it sees the flag; it uses this scope's objects.
        shared->changed.wait (hold, [this] { return !shared->running; });
    }

    ReceptionWatchdog (const ReceptionWatchdog&) = delete;
    ReceptionWatchdog& operator= (const ReceptionWatchdog&) = delete;

private:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        bool stopping = false;
        bool running = false;
    };
    std::shared_ptr<Shared> shared;
};

/** The name the pedal sent reduced to a plain file name: what follows its last path separator;
    empty when nothing usable is left ("", "." or ".."), so no name reaches outside its folder. */
juce::String plainFileName (const std::string& name)
{
    auto plain = juce::String::fromUTF8 (name.c_str())
                     .fromLastOccurrenceOf ("/", false, false)
                     .fromLastOccurrenceOf ("\\", false, false)
                     .removeCharacters (":")
                     .trim();

    if (plain == "." || plain == "..")
        return {};

    return plain;
}
} // namespace

juce::File Sonx::receivedFileFolder (const std::string& fileName)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QORV K927");
    const auto extension = juce::File ("/" + plainFileName (fileName)).getFileExtension();

    if (extension.equalsIgnoreCase (".QM2"))
        return folder.getChildFile ("Sonx");

    if (extension.equalsIgnoreCase (".svg"))
        return folder.getChildFile ("EffectIcons");

    return folder;
}

void Sonx::syncEffectIcons (uint32_t, std::string fileName)
{
    if (!startJob ("file reception", [this, fileName] { receiveDeviceFile (fileName); }))
        debugLog ("Unable to receive [%s]", fileName.c_str());
}

void Sonx::receiveDeviceFile (const std::string& fileName)
{
    const std::lock_guard<std::mutex> guard (receptionLock);

    try
    {
        const auto name = plainFileName (fileName);
        std::unique_ptr<juce::FileOutputStream> out;
        juce::int64 size = 0;

        if (name.isNotEmpty())
        {
            const auto file = receivedFileFolder (fileName).getChildFile (name);

            if (file.existsAsFile())
                file.deleteFile();

            file.create();
            size = file.getSize();
            out = std::make_unique<juce::FileOutputStream> (file);

            if (!out->openedOk())
                out.reset();
        }
        else
        {
            debugLog ("Error: refusing the pedal's file [%s]", fileName.c_str());
        }

        auto* command = getCommandManager().findCommand (rewriteEffectsCode);

        if (command == nullptr)
            return;

        ReceptionStream stream (out.get());
        command->args.stream = &stream;
        command->args.flag = out != nullptr;

        CommandRequest request;
        request.id = rewriteEffectsCode;
        request.timeoutMs = 0xFFFFFFFFu;
        request.resetArguments = false;
        request.payload.push_back (0x20);
        appendUInt16L7 (request.payload, 0);
        appendUInt16L7 (request.payload, 4);
        appendUInt32L7 (request.payload, (uint32_t)size);
        appendInt32L7 (request.payload, 0);

        std::exception_ptr failure;

        {
            const ReceptionWatchdog watchdog (*this, *command, stream, Timing::get().fileReceptionIdleTimeoutMs);

            try
            {
                executeCommand (request);
            }
            catch (const std::exception&)
            {
                failure = std::current_exception();
            }
        }

        command->args.stream = nullptr;

        if (out != nullptr)
            out->flush();

        out.reset();

        if (failure != nullptr)
            std::rethrow_exception (failure);

        CommandRequest done;
        done.id = updaterDoneCode;
        executeCommand (done);
    }
    catch (const std::exception& e)
    {
        debugLog ("%s", e.what());
    }
}

void Sonx::answerPowerdown()
{
    startJob ("power-down answer",
              [this]
              {
                  CommandRequest done;
                  done.id = powerdownDoneCode;
                  executeCommand (done);
              });
}
