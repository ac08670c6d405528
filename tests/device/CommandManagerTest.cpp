#include "device/CommandManager.h"
#include "support/LogCapture.h"

#include "device/DebugLog.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using sonorix::test::LogCapture;

using sonorix::test::waitUntil;

namespace
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

long msSince (Clock::time_point start)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

juce::MidiMessage sysEx (const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());
}

/** The bytes between F0 and F7 of a System Exclusive message, or the raw bytes of another one. */
Bytes bodyOf (const juce::MidiMessage& m)
{
    if (m.isSysEx())
        return Bytes (m.getSysExData(), m.getSysExData() + m.getSysExDataSize());
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

// The catalogue of the tests. Request bodies are 52 00 6E 64 <code> ..., replies 52 00 6E 65 <code> ...
constexpr uint64_t echoId = 0x10;      // one request, one reply, answered by the pedal
constexpr uint64_t silentId = 0x11;    // one request, one reply, never answered
constexpr uint64_t editId = 0x12;      // one request (two argument bytes), no reply
constexpr uint64_t otherEditId = 0x15; // another edit, to interleave
constexpr uint64_t dumpId = 0x13;      // two requests, one reply: finishes with its second request
constexpr uint64_t lockstepId = 0x14;  // two requests, two replies, one after the other
constexpr uint64_t noticeFirstId = 0x100, noticeSecondId = 0x101, clockWatchId = 0x102, echoWatchId = 0x103;

SysExMessage requestTemplate (Bytes tail)
{
    Bytes b{0x52, 0x00, 0x6E, 0x64};
    b.insert (b.end(), tail.begin(), tail.end());
    return SysExMessage (b, false, true);
}

SysExMessage replyTemplate (Bytes tail)
{
    Bytes b{0x52, 0x00, 0x6E, 0x65};
    b.insert (b.end(), tail.begin(), tail.end());
    return SysExMessage (b, false, true);
}

Bytes requestBody (Bytes tail)
{
    Bytes b{0x52, 0x00, 0x6E, 0x64};
    b.insert (b.end(), tail.begin(), tail.end());
    return b;
}

juce::MidiMessage reply (Bytes tail)
{
    Bytes b{0x52, 0x00, 0x6E, 0x65};
    b.insert (b.end(), tail.begin(), tail.end());
    return sysEx (b);
}

const juce::MidiMessage notice = sysEx ({0x52, 0x00, 0x6E, 0x70, 0x07});

/** Counts the handler calls per command name. */
class HandlerCalls
{
public:
    Command::Handler handler()
    {
        return [this] (Command& c, bool done)
        {
            const std::lock_guard<std::mutex> g (lock);
            ++counts[c.name + (done ? "+" : "-")];
            return false;
        };
    }

    /** Calls with done set. */
    int replies (const std::string& name)
    {
        const std::lock_guard<std::mutex> g (lock);
        return counts[name + "+"];
    }

private:
    std::mutex lock;
    std::map<std::string, int> counts;
};

/** The pedal on the other side of the delegate: records what it is sent and answers from a thread
    of its own, as the MIDI input thread does. By default it answers the echo, dump and lockstep
    requests, each with one reply carrying the request's last byte. */
class FakePedal : public CommandDelegate
{
public:
    using Responder = std::function<std::vector<juce::MidiMessage> (const Bytes& body)>;

    FakePedal() : responder (defaultResponder) {}

    ~FakePedal() override { stop(); }

    void attach (CommandManager& m)
    {
        manager = &m;
        deliveryThread = std::thread ([this] { deliverLoop(); });
    }

    /** Ends the delivery thread; what is still queued is dropped. */
    void stop()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            stopping = true;
            changed.notify_all();
        }
        if (deliveryThread.joinable())
            deliveryThread.join();
    }

    void setResponder (Responder r)
    {
        const std::lock_guard<std::mutex> g (lock);
        responder = std::move (r);
    }

    /** Sends a message to the program from the pedal's thread. */
    void deliver (const juce::MidiMessage& m)
    {
        const std::lock_guard<std::mutex> g (lock);
        inbox.push_back (m);
        changed.notify_all();
    }

    /** Makes sendMidi take this many milliseconds for the messages it picks, as a slow output
        port would. */
    void setSendDelay (std::function<int (const Bytes&)> delay)
    {
        const std::lock_guard<std::mutex> g (lock);
        sendDelay = std::move (delay);
    }

    void sendMidi (const juce::MidiMessage& message) override
    {
        const auto body = bodyOf (message);
        int delayMs = 0;
        {
            const std::lock_guard<std::mutex> g (lock);
            delayMs = sendDelay ? sendDelay (body) : 0;
        }
        if (delayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));

        const std::lock_guard<std::mutex> g (lock);
        sent.push_back (body);
        sendThreads.push_back (std::this_thread::get_id());
        if (responder)
            for (auto& r : responder (body))
                inbox.push_back (r);
        changed.notify_all();
    }

    /** Waits until at least n messages have been sent; false after ms. */
    bool waitForSent (size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> g (lock);
        return changed.wait_for (g, std::chrono::milliseconds (ms), [&] { return sent.size() >= n; });
    }

    /** Waits until every queued message has been handed to the manager; false after ms. */
    bool waitDelivered (int ms = 5000)
    {
        std::unique_lock<std::mutex> g (lock);
        return changed.wait_for (g, std::chrono::milliseconds (ms), [&] { return inbox.empty() && !delivering; });
    }

    std::vector<Bytes> sentMessages()
    {
        const std::lock_guard<std::mutex> g (lock);
        return sent;
    }

    std::vector<std::thread::id> senders()
    {
        const std::lock_guard<std::mutex> g (lock);
        return sendThreads;
    }

    static std::vector<juce::MidiMessage> defaultResponder (const Bytes& body)
    {
        if (body.size() < 5 || body[3] != 0x64)
            return {};

        switch (body[4])
        {
            case echoId:
                return {reply ({0x10, body.back()})};
            case dumpId: // only its first request is answered
                return body.back() == 0x01 ? std::vector<juce::MidiMessage>{reply ({0x13, 0x01})}
                                           : std::vector<juce::MidiMessage>{};
            case lockstepId:
                return {reply ({0x14, body[5], 0x33})};
            default:
                return {};
        }
    }

private:
    void deliverLoop()
    {
        std::unique_lock<std::mutex> g (lock);
        for (;;)
        {
            changed.wait (g, [this] { return stopping || !inbox.empty(); });
            if (stopping)
                return;

            auto m = inbox.front();
            inbox.pop_front();
            delivering = true;
            g.unlock();
            manager->handleIncomingMidiMessage (nullptr, m);
            g.lock();
            delivering = false;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    Responder responder;
    std::function<int (const Bytes&)> sendDelay;
    std::vector<Bytes> sent;
    std::vector<std::thread::id> sendThreads;
    std::deque<juce::MidiMessage> inbox;
    bool delivering = false;
    bool stopping = false;
    CommandManager* manager = nullptr;
    std::thread deliveryThread;
};

CommandRequest makeRequest (uint64_t id, uint32_t timeoutMs = 2000, Bytes payload = {}, bool noCoalesce = false)
{
    CommandRequest r;
    r.id = id;
    r.timeoutMs = timeoutMs;
    r.payload = std::move (payload);
    r.noCoalesce = noCoalesce;
    return r;
}

/** Builds the test catalogue into a manager. */
void addCatalogue (CommandManager& m, HandlerCalls& calls)
{
    const auto h = calls.handler();
    m.addCommand (Command ("Echo", echoId, requestTemplate ({0x10, 0xFF}), replyTemplate ({0x10, 0xFF}), h));
    m.addCommand (Command ("Silent", silentId, requestTemplate ({0x11}), replyTemplate ({0x11, 0xFF}), h));
    m.addCommand (Command ("Edit", editId, requestTemplate ({0x12, 0xFF, 0xFF}), h));
    m.addCommand (Command ("Other Edit", otherEditId, requestTemplate ({0x15, 0xFF, 0xFF}), h));
    m.addCommand (Command ("Dump", dumpId, {requestTemplate ({0x13, 0x01}), requestTemplate ({0x13, 0x02})},
                           {replyTemplate ({0x13, 0xFF})}, h));
    m.addCommand (Command ("Lockstep", lockstepId, {requestTemplate ({0x14, 0x01}), requestTemplate ({0x14, 0x02})},
                           {replyTemplate ({0x14, 0x01, 0xFF}), replyTemplate ({0x14, 0x02, 0xFF})}, h));

    const auto noticeTemplate = SysExMessage ({0x52, 0x00, 0x6E, 0x70, 0xFF}, false, true);
    m.addListenerCommand (Command ("Notice First", noticeFirstId, {}, {noticeTemplate}, h));
    m.addListenerCommand (Command ("Notice Second", noticeSecondId, {}, {noticeTemplate}, h));
    m.addListenerCommand (Command ("Clock Watch", clockWatchId, {}, {SysExMessage ({0xF8}, false, false)}, h));
    m.addListenerCommand (Command ("Echo Watch", echoWatchId, {}, {replyTemplate ({0x10, 0xFF})}, h));
}

class CommandManagerThreaded : public ::testing::Test
{
protected:
    void SetUp() override
    {
        addCatalogue (manager, calls);
        manager.addListener (&pedal);
        pedal.attach (manager);
    }

    void TearDown() override
    {
        // The pedal's thread stops calling into the manager before the manager goes, as the MIDI
        // input does when the device part shuts down.
        pedal.stop();
    }

    /** Runs a request in flight that nobody answers, and waits until its message is out. */
    CommandRequest blockWorker (uint32_t timeoutMs = 5000)
    {
        const auto before = pedal.sentMessages().size();
        auto blocker = makeRequest (silentId, timeoutMs);
        manager.enqueue (blocker);
        EXPECT_TRUE (pedal.waitForSent (before + 1));
        return blocker;
    }

    /** enqueueAndWait on a thread of its own; the future gives the error text, or "" on success. */
    std::future<std::string> runAsync (CommandRequest request)
    {
        return std::async (std::launch::async,
                           [this, request]() mutable
                           {
                               try
                               {
                                   manager.enqueueAndWait (request);
                                   return std::string();
                               }
                               catch (const std::runtime_error& e)
                               {
                                   return std::string (e.what());
                               }
                           });
    }

    FakePedal pedal;
    HandlerCalls calls;
    CommandManager manager;
};

bool ready (std::future<std::string>& f, int ms = 5000)
{
    return f.wait_for (std::chrono::milliseconds (ms)) == std::future_status::ready;
}
} // namespace

//==============================================================================
TEST_F (CommandManagerThreaded, LooksUpRequestTableFirstAndRefusesUnknownCodes)
{
    // A listener command with the code of a request command loses to it.
    manager.addListenerCommand (Command ("Shadow", echoId, {}, {replyTemplate ({0x10, 0xFF})}, {}));

    struct Case
    {
        uint64_t id;
        const char* name; // nullptr: not found
    };
    const Case cases[]{
        {echoId, "Echo"}, {lockstepId, "Lockstep"},         {noticeSecondId, "Notice Second"},
        {0, nullptr},     {0xFFFFFFFFFFFFFFFFull, nullptr},
    };
    for (const auto& c : cases)
    {
        auto* found = manager.findCommand (c.id);
        if (c.name == nullptr)
            EXPECT_EQ (found, nullptr) << c.id;
        else
            EXPECT_TRUE (found != nullptr && found->name == c.name) << c.id;
    }

    const uint64_t unknown = 12345678901234ull;
    try
    {
        manager.enqueue (makeRequest (unknown));
        FAIL() << "enqueue accepted an unknown code";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "ERROR enqueuing: unknown command - 12345678901234");
    }
    auto waited = makeRequest (unknown);
    EXPECT_THROW (manager.enqueueAndWait (waited), std::runtime_error);
    EXPECT_EQ (manager.lastError(), "ERROR enqueuing: unknown command - 12345678901234");
    EXPECT_TRUE (manager.isQueueEmpty());

    // Nothing was queued: the next request is the first message the pedal sees.
    auto echo = makeRequest (echoId, 2000, {0x05});
    const auto result = manager.enqueueAndWait (echo);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->id, echoId);
    EXPECT_EQ (result->name, "Echo");
    EXPECT_EQ (pedal.sentMessages(), (std::vector<Bytes>{requestBody ({0x10, 0x05})}));
}

TEST_F (CommandManagerThreaded, RunsEachShapeOfCommandToCompletion)
{
    struct Case
    {
        const char* what;
        uint64_t id;
        Bytes payload;
        std::vector<Bytes> sent;
        int replies; // handler calls with done, the completion included
    };
    const std::vector<Case> cases{
        {"one request, one reply", echoId, {0x2A}, {requestBody ({0x10, 0x2A})}, 1},
        {"one request, no reply", editId, {0x01, 0x02}, {requestBody ({0x12, 0x01, 0x02})}, 1},
        {"two requests, one reply: done once the second is out",
         dumpId,
         {},
         {requestBody ({0x13, 0x01}), requestBody ({0x13, 0x02})},
         2},
        {"two requests answered in turn", lockstepId, {}, {requestBody ({0x14, 0x01}), requestBody ({0x14, 0x02})}, 2},
    };

    for (const auto& c : cases)
    {
        const auto before = pedal.sentMessages().size();
        const int repliesBefore = calls.replies (manager.findCommand (c.id)->name);

        auto request = makeRequest (c.id, 2000, c.payload);
        std::shared_ptr<const CommandResult> command;
        ASSERT_NO_THROW (command = manager.enqueueAndWait (request)) << c.what;
        ASSERT_NE (command, nullptr) << c.what;
        ASSERT_EQ (command->id, c.id) << c.what;
        EXPECT_EQ (command->state.load(), CommandState::Completed) << c.what;

        // Every message of the run is out by the time the caller hears of the completion.
        const auto all = pedal.sentMessages();
        EXPECT_EQ (std::vector<Bytes> (all.begin() + (long)before, all.end()), c.sent) << c.what;
        EXPECT_EQ (calls.replies (command->name) - repliesBefore, c.replies) << c.what;
        ASSERT_TRUE (pedal.waitDelivered()) << c.what;
    }

    // The echo's reply was captured into the command's response.
    EXPECT_EQ (manager.findCommand (echoId)->responses[0].body.back(), 0x2A);
    EXPECT_EQ (manager.findCommand (lockstepId)->responses[1].body.back(), 0x33);
}

TEST_F (CommandManagerThreaded, FinalMessageSentOnReplyGoesOutBeforeTheNextCommand)
{
    // The dump's second request goes out from a follow-up thread after the pedal's reply; the
    // worker may start the next command only once it is out.
    for (int round = 0; round < 50; ++round)
    {
        const auto before = pedal.sentMessages().size();
        auto dump = makeRequest (dumpId);
        auto edit = makeRequest (editId, 2000, {0x00, (uint8_t)round});
        manager.enqueue (dump);
        manager.enqueue (edit);
        ASSERT_EQ (edit.waitResult(), CommandState::Completed);
        ASSERT_EQ (dump.waitResult(), CommandState::Completed);

        const auto all = pedal.sentMessages();
        ASSERT_EQ (all.size(), before + 3);
        EXPECT_EQ (all[before + 1], requestBody ({0x13, 0x02})) << "round " << round;
        EXPECT_EQ (all[before + 2], requestBody ({0x12, 0x00, (uint8_t)round})) << "round " << round;
        ASSERT_TRUE (pedal.waitDelivered());
    }
}

TEST_F (CommandManagerThreaded, RequestTimesOutAndTheWorkerMovesOn)
{
    auto silent = makeRequest (silentId, 150);
    const auto start = Clock::now();
    std::string error;
    try
    {
        manager.enqueueAndWait (silent);
        FAIL() << "no reply, yet the request completed";
    }
    catch (const std::runtime_error& e)
    {
        error = e.what();
    }
    EXPECT_GE (msSince (start), 150);

    // The caller's wait and the worker's end at about the same moment, so the command's state when
    // the text is made is either.
    EXPECT_TRUE (error == "ERROR executing command : Silent - Timeout" ||
                 error == "ERROR executing command : Silent - Processing")
        << error;
    EXPECT_EQ (manager.lastError(), error);

    // Nothing was sent to cancel it, and the next request runs (once a late answer's time is over).
    auto echo = makeRequest (echoId, 1000, {0x01});
    EXPECT_NO_THROW (manager.enqueueAndWait (echo));
    EXPECT_EQ (pedal.sentMessages(), (std::vector<Bytes>{requestBody ({0x11}), requestBody ({0x10, 0x01})}));
}

TEST_F (CommandManagerThreaded, ReplyAfterTimeOutReachesNobody)
{
    auto silent = makeRequest (silentId, 100);
    EXPECT_THROW (manager.enqueueAndWait (silent), std::runtime_error);

    // Once a later request has its answer, the timed-out run is surely over.
    auto edit = makeRequest (editId);
    manager.enqueueAndWait (edit);
    EXPECT_EQ (manager.findCommand (silentId)->state.load(), CommandState::Timeout);

    LogCapture log;

    // The late reply finds no command in flight: only the log hears of it, and the command keeps
    // its time-out.
    pedal.deliver (reply ({0x11, 0x01}));
    ASSERT_TRUE (pedal.waitDelivered());
    EXPECT_EQ (manager.findCommand (silentId)->state.load(), CommandState::Timeout);
    EXPECT_EQ (calls.replies ("Silent"), 0);
    EXPECT_EQ (log.startingWith ("Undefined sysEx MIDI message processing cmd <>:").size(), 1u);

    // The next run of the same command gets its own reply.
    pedal.setResponder (
        [] (const Bytes& body)
        {
            return body[4] == silentId ? std::vector<juce::MidiMessage>{reply ({0x11, 0x02})}
                                       : std::vector<juce::MidiMessage>{};
        });
    auto again = makeRequest (silentId, 1000);
    auto command = manager.enqueueAndWait (again);
    EXPECT_EQ (command->responses[0].body.back(), 0x02);
    EXPECT_EQ (calls.replies ("Silent"), 1);
}

TEST_F (CommandManagerThreaded, ALateAnswerMeetsNoLaterRunAndTheRetryGetsItsOwn)
{
    auto silent = makeRequest (silentId, 400);
    EXPECT_THROW (manager.enqueueAndWait (silent), std::runtime_error);

    // The program asks again at once; the pedal's answer to the first request is still on its way.
    pedal.setResponder (
        [] (const Bytes& body)
        {
            return body[4] == silentId ? std::vector<juce::MidiMessage>{reply ({0x11, 0x02})}
                                       : std::vector<juce::MidiMessage>{};
        });
    auto retry = std::async (std::launch::async,
                             [this]
                             {
                                 auto again = makeRequest (silentId, 1000);
                                 return manager.enqueueAndWait (again);
                             });

    // The retry is held back while the late answer may come; the late answer then meets no run.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (pedal.sentMessages().size(), 1u) << "the retry went out while a late answer could still come";
    pedal.deliver (reply ({0x11, 0x01}));
    ASSERT_TRUE (pedal.waitDelivered());

    ASSERT_EQ (retry.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    const auto command = retry.get();
    ASSERT_FALSE (command->responses.empty());
    EXPECT_EQ (command->responses[0].body.back(), 0x02) << "the retry took the late answer of the run before";
    EXPECT_EQ (calls.replies ("Silent"), 1);

    // Closing the ports ends the wait at once: no answer can come any more.
    auto silentAgain = makeRequest (silentId, 300);
    pedal.setResponder ([] (const Bytes&) { return std::vector<juce::MidiMessage>{}; });
    EXPECT_THROW (manager.enqueueAndWait (silentAgain), std::runtime_error);
    manager.cancelCurrentCommand();
    auto echo = makeRequest (echoId, 1000, {0x05});
    pedal.setResponder (FakePedal::defaultResponder);
    EXPECT_NO_THROW (manager.enqueueAndWait (echo));
}

TEST_F (CommandManagerThreaded, CallerWhoGaveUpInTheQueueStillHasItsRequestRun)
{
    // The caller's time-out counts from the call, so time in the queue counts; the error names
    // the command's own state at that moment, and the request still runs later.
    auto blocker = blockWorker (400);
    auto echo = makeRequest (echoId, 100, {0x09});
    auto caller = runAsync (echo);
    ASSERT_TRUE (ready (caller));
    EXPECT_EQ (caller.get(), "ERROR executing command : Echo - Idle");

    EXPECT_EQ (blocker.waitResult(), CommandState::Timeout);
    ASSERT_TRUE (waitUntil ([&] { return manager.findCommand (echoId)->state.load() == CommandState::Completed; }));
    EXPECT_EQ (pedal.sentMessages().back(), requestBody ({0x10, 0x09}));
}

TEST_F (CommandManagerThreaded, SameCodeRightBehindSupersedesUnlessNoCoalesceOrAnotherTarget)
{
    struct Queued
    {
        uint64_t id;
        uint8_t tag;
        bool noCoalesce;
        int target = -1; // the argument bytes' first byte when the request carries arguments
    };
    struct Case
    {
        const char* what;
        std::vector<Queued> queue;
        std::vector<uint8_t> sentTags; // the tags of the edits that reach the pedal, in order
    };
    const std::vector<Case> cases{
        {"A A A: only the last runs", {{editId, 1, false}, {editId, 2, false}, {editId, 3, false}}, {3}},
        {"A B A: all run", {{editId, 1, false}, {otherEditId, 2, false}, {editId, 3, false}}, {1, 2, 3}},
        {"A(noCoalesce) A: both run", {{editId, 1, true}, {editId, 2, false}}, {1, 2}},
        {"A A(noCoalesce): only the first's flag counts", {{editId, 1, false}, {editId, 2, true}}, {2}},
        {"A(noCoalesce) A A", {{editId, 1, true}, {editId, 2, false}, {editId, 3, false}}, {1, 3}},
        {"A(x) A(y): another target, both run", {{editId, 1, false, 5}, {editId, 2, false, 6}}, {1, 2}},
        {"A(x) A(x): the same target, only the last runs", {{editId, 1, false, 5}, {editId, 2, false, 5}}, {2}},
        {"A(x) A: a request without arguments supersedes", {{editId, 1, false, 5}, {editId, 2, false}}, {2}},
    };

    for (const auto& c : cases)
    {
        // Queue the burst behind a command in flight so the worker sees it whole.
        blockWorker();
        const auto before = pedal.sentMessages().size();

        std::vector<CommandRequest> requests;
        for (const auto& q : c.queue)
        {
            requests.push_back (makeRequest (q.id, 2000, {0x00, q.tag}, q.noCoalesce));
            if (q.target >= 0)
            {
                requests.back().carriesArguments = true;
                requests.back().argumentBytes[0] = (uint8_t)q.target;
            }
            manager.enqueue (requests.back());
        }
        manager.cancelCurrentCommand();

        for (auto& r : requests)
            EXPECT_EQ (r.waitResult(), CommandState::Completed) << c.what;

        std::vector<uint8_t> tags;
        const auto all = pedal.sentMessages();
        for (auto it = all.begin() + (long)before; it != all.end(); ++it)
            tags.push_back (it->back());
        EXPECT_EQ (tags, c.sentTags) << c.what;
    }
}

TEST_F (CommandManagerThreaded, EditsOfOneTargetHoldOneSlotWhileTheWorkerIsBusy)
{
    // A knob turned through far more values than the ring holds while the worker is busy: the
    // ring never fills, and the last value is the one that goes out.
    blockWorker();
    const auto before = pedal.sentMessages().size();

    std::vector<CommandRequest> requests;
    for (int i = 0; i < 3 * CommandManager::ringSize; ++i)
    {
        requests.push_back (makeRequest (editId, 2000, {0x00, (uint8_t)(i & 0x7F)}));
        requests.back().carriesArguments = true;
        requests.back().argumentBytes[0] = 5;
        ASSERT_TRUE (manager.enqueue (requests.back())) << "edit " << i;
    }
    // Another target in between keeps its own slot.
    auto other = makeRequest (editId, 2000, {0x00, 0x7F});
    other.carriesArguments = true;
    other.argumentBytes[0] = 6;
    ASSERT_TRUE (manager.enqueue (other));
    manager.cancelCurrentCommand();

    for (auto& r : requests)
        EXPECT_EQ (r.waitResult(), CommandState::Completed);
    EXPECT_EQ (other.waitResult(), CommandState::Completed);

    std::vector<uint8_t> tags;
    const auto all = pedal.sentMessages();
    for (auto it = all.begin() + (long)before; it != all.end(); ++it)
        tags.push_back (it->back());
    EXPECT_EQ (tags, (std::vector<uint8_t>{(uint8_t)((3 * CommandManager::ringSize - 1) & 0x7F), 0x7F}));
}

TEST_F (CommandManagerThreaded, FullRingHolds255AndDropsTheNext)
{
    blockWorker();

    std::vector<CommandRequest> queued;
    for (int i = 0; i < CommandManager::ringSize - 1; ++i)
    {
        queued.push_back (makeRequest (editId, 5000, {(uint8_t)(i >> 7), (uint8_t)(i & 0x7F)}, true));
        EXPECT_TRUE (manager.enqueue (queued.back()));
    }

    // The 256th is dropped: the queueing caller is told, a waiter learns of it at its time-out.
    EXPECT_FALSE (manager.enqueue (makeRequest (editId, 100, {0x7F, 0x7E}, true)));
    auto dropped = makeRequest (editId, 100, {0x7F, 0x7F}, true);
    const auto start = Clock::now();
    try
    {
        manager.enqueueAndWait (dropped);
        FAIL() << "a request beyond the ring's room completed";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "ERROR executing command : Edit - Idle");
    }
    EXPECT_GE (msSince (start), 100);
    EXPECT_FALSE (manager.isQueueEmpty());

    manager.cancelCurrentCommand();
    ASSERT_TRUE (pedal.waitForSent (1 + queued.size()));
    for (auto& r : queued)
        EXPECT_EQ (r.waitResult(), CommandState::Completed);
    EXPECT_TRUE (waitUntil ([&] { return manager.isQueueEmpty(); }));

    const auto all = pedal.sentMessages();
    ASSERT_EQ (all.size(), 1 + queued.size());
    for (size_t i = 0; i < queued.size(); ++i)
        EXPECT_EQ (all[1 + i], requestBody ({0x12, (uint8_t)(i >> 7), (uint8_t)(i & 0x7F)})) << i;

    // The ring works on after wrapping round.
    auto echo = makeRequest (echoId, 1000, {0x01});
    EXPECT_NO_THROW (manager.enqueueAndWait (echo));
}

TEST_F (CommandManagerThreaded, CancelFailsOnlyTheCommandInFlight)
{
    // With nothing in flight, cancel does nothing.
    manager.cancelCurrentCommand();

    const auto start = Clock::now();
    auto silent = makeRequest (silentId, 5000);
    auto caller = runAsync (silent);
    ASSERT_TRUE (pedal.waitForSent (1));
    auto queuedBehind = makeRequest (echoId, 2000, {0x04});
    manager.enqueue (queuedBehind);

    manager.cancelCurrentCommand();
    ASSERT_TRUE (ready (caller));
    EXPECT_EQ (caller.get(), "ERROR executing command : Silent - Error");
    EXPECT_LT (msSince (start), 5000);

    // The request behind it stays queued and runs.
    EXPECT_EQ (queuedBehind.waitResult(), CommandState::Completed);
    manager.cancelCurrentCommand();
    auto echo = makeRequest (echoId, 1000, {0x05});
    EXPECT_NO_THROW (manager.enqueueAndWait (echo));
}

TEST_F (CommandManagerThreaded, FailingQueuedRequestsFailsEachAsItStarts)
{
    // The ports are closed: nothing is answered any more.
    pedal.setResponder ([] (const Bytes&) { return std::vector<juce::MidiMessage>{}; });

    auto inFlight = blockWorker (20000);
    std::vector<CommandRequest> queued;
    for (uint8_t i = 0; i < 4; ++i)
    {
        queued.push_back (makeRequest (echoId, 20000, {i}, true));
        manager.enqueue (queued.back());
    }

    EXPECT_TRUE (manager.failQueuedRequests (10000));
    EXPECT_TRUE (manager.isQueueEmpty());

    // Failed, not timed out, and not completed unsent.
    EXPECT_EQ (inFlight.waitResult(), CommandState::Error);
    for (auto& r : queued)
        EXPECT_EQ (r.waitResult(), CommandState::Error);

    // With nothing left it returns at once, and the manager runs what comes next.
    EXPECT_TRUE (manager.failQueuedRequests (0));
    pedal.setResponder (FakePedal::defaultResponder);
    auto echo = makeRequest (echoId, 2000, {0x09});
    EXPECT_NO_THROW (manager.enqueueAndWait (echo));
}

TEST_F (CommandManagerThreaded, FailingQueuedRequestsReachesOneTakenThatWaitsForAQuietLine)
{
    // After a time-out the next request is taken from the ring but waits before it starts: the
    // ring is empty and nothing is in flight, yet that request must not be left to run.
    auto late = makeRequest (silentId, 300);
    manager.enqueue (late);
    ASSERT_EQ (late.waitResult(), CommandState::Timeout);

    auto taken = makeRequest (silentId, 20000);
    manager.enqueue (taken);
    ASSERT_TRUE (waitUntil ([&] { return manager.isQueueEmpty(); }, 2000));

    EXPECT_TRUE (manager.failQueuedRequests (10000));
    EXPECT_EQ (taken.waitResult(), CommandState::Error);
}

TEST_F (CommandManagerThreaded, IncomingMessagesGoToCommandInFlightThenFirstListener)
{
    struct Case
    {
        const char* what;
        bool echoInFlight;
        juce::MidiMessage message;
        std::map<std::string, int> repliesAfter; // the handlers that hear of it
    };
    const std::vector<Case> cases{
        {"notice: first listener only", false, notice, {{"Notice First", 1}, {"Notice Second", 0}}},
        {"echo reply, echo in flight: never offered to the listener",
         true,
         reply ({0x10, 0x01}),
         {{"Echo", 1}, {"Echo Watch", 0}}},
        {"echo reply, nothing in flight: the listener", false, reply ({0x10, 0x01}), {{"Echo", 0}, {"Echo Watch", 1}}},
        {"MIDI clock reaches nobody", false, juce::MidiMessage::midiClock(), {{"Clock Watch", 0}}},
    };

    for (const auto& c : cases)
    {
        std::map<std::string, int> before;
        for (const auto& [name, count] : c.repliesAfter)
            before[name] = calls.replies (name);

        std::future<std::string> caller;
        if (c.echoInFlight)
        {
            pedal.setResponder ({});
            const auto sentBefore = pedal.sentMessages().size();
            caller = runAsync (makeRequest (echoId, 2000, {0x01}));
            ASSERT_TRUE (pedal.waitForSent (sentBefore + 1)) << c.what;
        }

        pedal.deliver (c.message);
        ASSERT_TRUE (pedal.waitDelivered()) << c.what;
        if (c.echoInFlight)
        {
            ASSERT_TRUE (ready (caller)) << c.what;
            EXPECT_EQ (caller.get(), "") << c.what;
        }

        for (const auto& [name, count] : c.repliesAfter)
            EXPECT_EQ (calls.replies (name) - before[name], count) << c.what << ": " << name;
        pedal.setResponder (FakePedal::defaultResponder);
    }
}

TEST_F (CommandManagerThreaded, UnclaimedMessagesAreLogged)
{
    Bytes twenty (20, 0x01), seventeen (17, 0x02), sixteen (16, 0x03), ten (10, 0x04);
    const auto tenMessage = sysEx (ten);
    const auto sixteenMessage = sysEx (sixteen);
    const auto programChange = juce::MidiMessage::programChange (1, 5);
    const auto controller = juce::MidiMessage::controllerEvent (2, 7, 100);

    struct Case
    {
        const char* what;
        bool silentInFlight;
        juce::MidiMessage message;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"20 data bytes: the size", false, sysEx (twenty), "Undefined sysEx MIDI message processing cmd <>: 20 bytes"},
        {"17 data bytes: the size", false, sysEx (seventeen),
         "Undefined sysEx MIDI message processing cmd <>: 17 bytes"},
        {"16 data bytes: the description", false, sixteenMessage,
         "Undefined sysEx MIDI message processing cmd <>: " + sixteenMessage.getDescription().toStdString()},
        {"10 data bytes, with a command in flight", true, tenMessage,
         "Undefined sysEx MIDI message processing cmd <Silent>: " + tenMessage.getDescription().toStdString()},
        {"program change", false, programChange,
         "Received undefined MIDI message: " + programChange.getDescription().toStdString() +
             "\n\tisProgramChange: 1, isMeta: 0, isController: 0"},
        {"controller", false, controller,
         "Received undefined MIDI message: " + controller.getDescription().toStdString() +
             "\n\tisProgramChange: 0, isMeta: 0, isController: 1"},
    };

    for (const auto& c : cases)
    {
        CommandRequest blocker;
        if (c.silentInFlight)
            blocker = blockWorker();

        LogCapture log;
        pedal.deliver (c.message);
        ASSERT_TRUE (pedal.waitDelivered()) << c.what;
        EXPECT_EQ (log.take(), std::vector<std::string>{c.expected}) << c.what;

        if (c.silentInFlight)
        {
            manager.cancelCurrentCommand();
            EXPECT_EQ (blocker.waitResult(), CommandState::Error);
        }
    }

    // A clock message is not even logged.
    LogCapture log;
    pedal.deliver (juce::MidiMessage::midiClock());
    ASSERT_TRUE (pedal.waitDelivered());
    EXPECT_TRUE (log.take().empty());
}

TEST_F (CommandManagerThreaded, ExecuteSendsToFirstDelegateOnlyWhileEnabled)
{
    FakePedal second;
    EXPECT_TRUE (manager.addListener (&second));
    const auto message = sysEx ({0x52, 0x01});

    manager.execute (message, false);
    manager.enabled = false;
    manager.execute (message, false);
    manager.enabled = true;

    const auto caller = std::this_thread::get_id();
    manager.execute (message, true);
    ASSERT_TRUE (pedal.waitForSent (2));
    EXPECT_EQ (pedal.sentMessages(), (std::vector<Bytes> (2, {0x52, 0x01})));
    const auto senders = pedal.senders();
    EXPECT_EQ (senders[0], caller);
    EXPECT_NE (senders[1], caller);
    EXPECT_TRUE (second.sentMessages().empty());

    // Without a delegate the message goes nowhere.
    EXPECT_TRUE (manager.removeListener (&pedal));
    EXPECT_TRUE (manager.removeListener (&second));
    manager.execute (message, false);
    EXPECT_EQ (pedal.sentMessages().size(), 2u);
}

TEST_F (CommandManagerThreaded, RepliesRacingTheRestartOfTheirCommandStayExclusive)
{
    // Every echo is answered twice: the second reply races with the next run of the same command.
    // Each run still completes, and nothing runs a command on two threads at once (ThreadSanitizer).
    pedal.setResponder (
        [] (const Bytes& body)
        {
            if (body[4] != echoId)
                return std::vector<juce::MidiMessage>{};
            return std::vector<juce::MidiMessage>{reply ({0x10, body.back()}), reply ({0x10, body.back()})};
        });

    for (int i = 0; i < 300; ++i)
    {
        auto echo = makeRequest (echoId, 2000, {(uint8_t)(i & 0x7F)});
        ASSERT_NO_THROW (manager.enqueueAndWait (echo)) << i;
    }
    ASSERT_TRUE (pedal.waitDelivered());
}

TEST_F (CommandManagerThreaded, EachWaitingCallerGetsItsOwnRunsResult)
{
    // Several threads run the same command at once: each result holds the reply to its own
    // request and the set-up of its own prepare, whatever ran after it. A waited request is
    // never superseded by the same command queued behind it: its caller needs its own reply.
    constexpr int threads = 6, rounds = 40;
    std::mutex lock;
    std::vector<std::string> problems;

    // One caller's round: the text names it, the tag is the byte its reply must carry.
    auto runOnce = [&] (const std::string& text, uint8_t tag)
    {
        auto echo = makeRequest (echoId, 2000, {tag});
        echo.prepare = [text] (Command& run) { run.args.text = text; };
        std::string problem;

        try
        {
            const auto result = manager.enqueueAndWait (echo);
            if (result->responses[0].body.back() != tag || result->args.text != text || result->responseCursor != 1 ||
                result->state.load() != CommandState::Completed)
                problem = "another run's result for " + text;
        }
        catch (const std::exception& e)
        {
            problem = text + ": " + e.what();
        }

        if (!problem.empty())
        {
            const std::lock_guard<std::mutex> guard (lock);
            problems.push_back (problem);
        }
    };

    std::vector<std::future<void>> callers;
    for (int t = 0; t < threads; ++t)
        callers.push_back (std::async (std::launch::async,
                                       [&, t]
                                       {
                                           for (int round = 0; round < rounds; ++round)
                                               runOnce (std::to_string (t) + "/" + std::to_string (round),
                                                        (uint8_t)((t * rounds + round) & 0x7F));
                                       }));

    for (auto& caller : callers)
        ASSERT_EQ (caller.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    EXPECT_EQ (problems, std::vector<std::string>{});
}

TEST_F (CommandManagerThreaded, CallerWithNothingAheadRunsItsOwnRequestAndQueuedOnesKeepTheirOrder)
{
    // Nothing queued, nothing in flight: the caller's own thread sends its request.
    auto echo = makeRequest (echoId, 2000, {0x01});
    ASSERT_NO_THROW (manager.enqueueAndWait (echo));
    ASSERT_EQ (pedal.senders().size(), 1u);
    EXPECT_EQ (pedal.senders()[0], std::this_thread::get_id());

    // A request in flight: the next caller waits its turn behind it and behind what was queued
    // before it, in the order of arrival.
    auto blocker = blockWorker (300);
    auto queued = makeRequest (editId, 2000, {0x00, 0x02}, true);
    manager.enqueue (queued);
    auto late = runAsync (makeRequest (echoId, 2000, {0x03}));
    ASSERT_TRUE (ready (late));
    EXPECT_EQ (late.get(), "");
    EXPECT_EQ (blocker.waitResult(), CommandState::Timeout);
    EXPECT_EQ (queued.waitResult(), CommandState::Completed);

    const auto sent = pedal.sentMessages();
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (sent[1], requestBody ({0x11}));
    EXPECT_EQ (sent[2], requestBody ({0x12, 0x00, 0x02}));
    EXPECT_EQ (sent[3], requestBody ({0x10, 0x03}));
    EXPECT_NE (pedal.senders()[3], std::this_thread::get_id());

    // While a caller runs its own request, what others queue waits for it; cancel reaches it.
    auto own = runAsync (makeRequest (silentId, 5000));
    ASSERT_TRUE (pedal.waitForSent (5));
    auto behind = makeRequest (editId, 2000, {0x00, 0x04}, true);
    manager.enqueue (behind);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (pedal.sentMessages().size(), 5u) << "the queued edit went out while a caller's request was in flight";

    manager.cancelCurrentCommand();
    ASSERT_TRUE (ready (own));
    EXPECT_EQ (own.get(), "ERROR executing command : Silent - Error");
    EXPECT_EQ (behind.waitResult(), CommandState::Completed);
    EXPECT_EQ (pedal.sentMessages().back(), requestBody ({0x12, 0x00, 0x04}));
}

TEST_F (CommandManagerThreaded, StrayMessageAfterTheAnswerLeavesTheResultWhole)
{
    // The pedal follows each answer with a message nobody expects: the run keeps the reply it
    // stopped at (a strict caller would take a cursor of 0 for "no reply received").
    pedal.setResponder (
        [] (const Bytes& body)
        {
            if (body[4] != echoId)
                return std::vector<juce::MidiMessage>{};
            return std::vector<juce::MidiMessage>{reply ({0x10, body.back()}), reply ({0x33, 0x01})};
        });

    for (int i = 0; i < 100; ++i)
    {
        auto echo = makeRequest (echoId, 2000, {(uint8_t)(i & 0x3F)});
        const auto result = manager.enqueueAndWait (echo);
        ASSERT_EQ (result->responseCursor, 1u) << i;
        ASSERT_EQ (result->responses[0].body.back(), (uint8_t)(i & 0x3F)) << i;
    }
    ASSERT_TRUE (pedal.waitDelivered());
    EXPECT_EQ (manager.findCommand (echoId)->responseCursor, 1u);
}

TEST_F (CommandManagerThreaded, FollowUpsGoOutFromOneSenderInOrder)
{
    // A lockstep exchange sends its second request after the pedal's reply; every such follow-up
    // goes out from the same sender, never from the input thread or a thread of its own.
    for (int i = 0; i < 30; ++i)
    {
        auto lockstep = makeRequest (lockstepId, 2000);
        ASSERT_NO_THROW (manager.enqueueAndWait (lockstep)) << i;
    }

    const auto sent = pedal.sentMessages();
    const auto threads = pedal.senders();
    std::set<std::thread::id> followUpSenders;
    for (size_t i = 0; i < sent.size(); ++i)
        if (sent[i] == requestBody ({0x14, 0x02}))
            followUpSenders.insert (threads[i]);

    EXPECT_EQ (followUpSenders.size(), 1u);
    EXPECT_EQ (followUpSenders.count (std::this_thread::get_id()), 0u);
}

TEST_F (CommandManagerThreaded, WaitsForTheRingToEmptyAndKnowsHowDeepItGot)
{
    blockWorker();
    manager.resetDeepestQueue();

    std::vector<CommandRequest> queued;
    for (uint8_t i = 0; i < 5; ++i)
    {
        queued.push_back (makeRequest (editId, 2000, {0x00, i}, true));
        manager.enqueue (queued.back());
    }
    EXPECT_EQ (manager.getDeepestQueue(), 5);
    EXPECT_FALSE (manager.waitUntilQueueEmpty (50));

    auto drained = std::async (std::launch::async, [this] { return manager.waitUntilQueueEmpty (5000); });
    manager.cancelCurrentCommand();
    ASSERT_EQ (drained.wait_for (std::chrono::seconds (6)), std::future_status::ready);
    EXPECT_TRUE (drained.get());
    EXPECT_TRUE (manager.isQueueEmpty());
    EXPECT_EQ (manager.getDeepestQueue(), 5);

    for (auto& r : queued)
        EXPECT_EQ (r.waitResult(), CommandState::Completed);
    manager.resetDeepestQueue();
    EXPECT_EQ (manager.getDeepestQueue(), 0);
}

//==============================================================================
TEST (CommandManagerLifetimeThreaded, DestructionWhileWorkerWaits)
{
    // Idle: the worker notices within one wait slice.
    {
        auto m = std::make_unique<CommandManager>();
        const auto start = Clock::now();
        m.reset();
        EXPECT_LT (msSince (start), 2000);
    }

    // In a command's wait: destruction ends with that wait; what is still queued never runs.
    FakePedal pedal;
    HandlerCalls calls;
    auto m = std::make_unique<CommandManager>();
    addCatalogue (*m, calls);
    m->addListener (&pedal);

    auto inFlight = makeRequest (silentId, 200);
    auto queued = makeRequest (editId, 600, {0x01, 0x01});
    m->enqueue (inFlight);
    ASSERT_TRUE (pedal.waitForSent (1));
    m->enqueue (queued);

    const auto start = Clock::now();
    m.reset();
    EXPECT_LT (msSince (start), 2000);
    EXPECT_EQ (inFlight.waitResult(), CommandState::Timeout);
    EXPECT_EQ (queued.waitResult(), CommandState::Timeout); // never fulfilled
    EXPECT_EQ (pedal.sentMessages().size(), 1u);
}

TEST (CommandManagerLifetimeThreaded, DestructionWaitsForFollowUpSends)
{
    // A lockstep exchange sends its second request from a follow-up thread; the pedal takes a while
    // to accept it. Destroying the manager meanwhile must wait until that send is over rather than
    // leave the thread running against a destroyed manager.
    for (int round = 0; round < 5; ++round)
    {
        FakePedal pedal;
        pedal.setSendDelay ([] (const Bytes& body) { return body == requestBody ({0x14, 0x02}) ? 50 : 0; });
        HandlerCalls calls;
        auto m = std::make_unique<CommandManager>();
        addCatalogue (*m, calls);
        m->addListener (&pedal);
        pedal.attach (*m);

        auto lockstep = makeRequest (lockstepId, 2000);
        m->enqueue (lockstep);
        ASSERT_TRUE (pedal.waitForSent (1));
        ASSERT_TRUE (pedal.waitDelivered()); // the first reply is in: the follow-up send has begun
        pedal.stop();

        m->cancelCurrentCommand();
        m.reset();
        EXPECT_EQ (pedal.sentMessages().size(), 2u) << "round " << round;
        EXPECT_EQ (lockstep.waitResult(), CommandState::Error);
    }
}
