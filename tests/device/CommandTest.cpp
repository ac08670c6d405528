/*
 * Exercises the device command state machine: a command holds request and response templates plus
 * two cursors, and a run moves between them. start() resets the run and returns the first message,
 * nextMessage() gives the following ones, and processResponse() matches incoming MIDI against the
 * response at the cursor and captures it there. wait() blocks on a one-shot signal that complete()
 * or fail() releases, so a run is started, driven to an end and then waited on once. Most tests
 * drive both sides on one thread by calling these methods directly; the CommandThreaded ones put
 * the reply, the failure or the result on a second thread.
 */
#include "device/Command.h"
#include "device/DebugLog.h"
#include "device/Timing.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

using sonorix::test::LogCapture;

namespace
{
using Bytes = std::vector<uint8_t>;

// Takes the body without framing, because createSysExMessage adds the 0xF0 and 0xF7 bytes itself.
juce::MidiMessage sysEx (const Bytes& data)
{
    return juce::MidiMessage::createSysExMessage (data.data(), (int)data.size());
}

Bytes rawBytes (const juce::MidiMessage& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

// Wraps an expected body the way it appears in a finished message, so it can be compared with
// rawBytes(). The body comes in by value, which lets the function edit it without touching the
// caller's copy.
Bytes framed (Bytes data)
{
    data.insert (data.begin(), 0xF0);
    data.push_back (0xF7);
    return data;
}

// A SysEx with no body, just F0 F7, is what a command returns when it has nothing to send.
bool isEmptyMessage (const juce::MidiMessage& m)
{
    return rawBytes (m) == Bytes{0xF0, 0xF7};
}

// Requests carry one argument byte so that tests can tell which request a message was built from.
SysExMessage request (uint8_t command)
{
    return SysExMessage ({0x52, 0x00, 0x6E, 0x64, command, 0xFF}, false, true);
}

// The template that reply() messages are matched against. It differs from request() in the fourth
// byte, 0x65 instead of 0x64, and its final 0xFF stands for an argument that may hold different
// values and is captured on a match.
SysExMessage response (uint8_t command)
{
    return SysExMessage ({0x52, 0x00, 0x6E, 0x65, command, 0xFF}, false, true);
}

// Builds an incoming message that fits response(command), with value in the argument position.
// That position is index 5 in the template, counted without the 0xF0, so reply (1, 0x05) is later
// read back as byteAt (5) == 0x05.
juce::MidiMessage reply (uint8_t command, uint8_t value = 0)
{
    return sysEx ({0x52, 0x00, 0x6E, 0x65, command, value});
}

/** Records every handler call: whether it was the done call and the state at that moment. */
struct HandlerLog
{
    struct Call
    {
        bool done;
        CommandState state;
    };

    // The returned function keeps a pointer to this log, so the log has to outlive the command
    // that holds it; the tests declare the log first for that reason. Without an extra function
    // the handler answers false, which leaves message building to the caller's request.
    Command::Handler handler (std::function<bool (Command&, bool)> extra = {})
    {
        // The state is read before extra runs, so a call records what the command had set on entry
        // and not what extra changed. The lock is released before extra is called, so extra may
        // take its time or use count() without a deadlock.
        return [this, extra] (Command& c, bool done)
        {
            {
                const std::lock_guard<std::mutex> lock (callsLock);
                calls.push_back ({done, c.state.load()});
            }
            return extra ? extra (c, done) : false;
        };
    }

    // Locks because the handler can run on an input thread while the test thread counts. Tests
    // that read calls directly do so on a single thread.
    int count (bool done) const
    {
        const std::lock_guard<std::mutex> lock (callsLock);
        return (int)std::count_if (calls.begin(), calls.end(), [done] (const Call& c) { return c.done == done; });
    }

    // Mutable so that the const count() can lock it.
    mutable std::mutex callsLock;
    std::vector<Call> calls;
};

CommandRequest requestWithPayload (Bytes payload)
{
    CommandRequest r;
    r.payload = std::move (payload);
    return r;
}
} // namespace

//==============================================================================
TEST (CommandState, Names)
{
    // The values 5 and -1 lie just outside the enumerators and must give an empty name, not a read
    // past a table or a wrong label.
    const std::pair<int, const char*> cases[] = {
        {0, "Idle"}, {1, "Processing"}, {2, "Completed"}, {3, "Timeout"}, {4, "Error"}, {5, ""}, {-1, ""},
    };

    for (const auto& [value, name] : cases)
        EXPECT_EQ (commandStateName ((CommandState)value), name) << value;

    Command c ("c", 1, {});
    for (int value = 0; value <= 4; ++value)
    {
        c.state = (CommandState)value;
        EXPECT_EQ (c.stateName(), commandStateName ((CommandState)value));
    }
}

//==============================================================================
TEST (CommandRequest, Defaults)
{
    const CommandRequest r;
    EXPECT_EQ (r.id, 0u);
    EXPECT_EQ (r.argument, 0u);
    // The time-out default comes from the timing currently in force, so it is compared with
    // Timing::get(). The fixed figure of 5000 is checked on Timing::defaults(), which keeps this
    // test valid when the active timing has been changed.
    EXPECT_EQ (r.timeoutMs, (uint32_t)Timing::get().defaultCommandTimeoutMs);
    EXPECT_EQ (Timing::defaults().defaultCommandTimeoutMs, 5000);
    EXPECT_TRUE (r.text.empty());
    EXPECT_EQ (r.data, nullptr);
    EXPECT_TRUE (r.payload.empty());
    EXPECT_EQ (r.fixedBytes, (std::array<uint8_t, 10>{}));
    EXPECT_TRUE (r.resetArguments);
    EXPECT_FALSE (r.noCoalesce);
    ASSERT_NE (r.result, nullptr);
    EXPECT_NE (CommandRequest().result, r.result) << "each request has a promise of its own";
}

TEST (CommandRequest, CopiesShareOneResultThatIsFulfilledOnce)
{
    CommandRequest original;
    original.timeoutMs = 1000;
    CommandRequest copy (original);
    CommandRequest assigned;
    assigned = original;

    // The three requests point at one shared result. The first setResult wins and returns true,
    // the second returns false without throwing, and a wait through any of them would see Error.
    EXPECT_TRUE (copy.setResult (CommandState::Error));
    EXPECT_FALSE (assigned.setResult (CommandState::Completed)) << "a second fulfilment is ignored";
    EXPECT_EQ (original.waitResult(), CommandState::Error);
}

TEST (CommandRequest, WaitResultTimesOutAndCanBeWaitedOnOnce)
{
    CommandRequest r;
    r.timeoutMs = 20;

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ (r.waitResult(), CommandState::Timeout);
    EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (20));

    // The first wait took the future out of the shared promise, even though it timed out. A copy
    // shares that promise, so waiting through it counts as a second wait and throws.
    const CommandRequest copy (r);
    EXPECT_THROW (copy.waitResult(), std::future_error);
}

//==============================================================================
TEST (Command, ConstructorsChooseTheRunShape)
{
    const auto q = request (0x01);
    const auto a = response (0x01);

    // The run shape follows from the templates. Requests without responses complete on the last
    // request and are sent back to back; in the other rows, including no templates at all,
    // completeOnLastRequest is false and sendOnReply is true.
    struct Case
    {
        const char* what;
        Command command;
        size_t requestCount, responseCount;
        bool completeOnLastRequest, sendOnReply;
    } cases[] = {
        {"no templates", Command ("a", 1, {}), 0, 0, false, true},
        {"one request", Command ("b", 2, q, {}), 1, 0, true, false},
        {"request and response", Command ("c", 3, q, a, {}), 1, 1, false, true},
        {"lists without responses", Command ("d", 4, std::vector<SysExMessage>{q, q}, {}, {}), 2, 0, true, false},
        {"lists with responses", Command ("e", 5, std::vector<SysExMessage>{q}, {a, a}, {}), 1, 2, false, true},
        {"listener", Command ("f", 6, {}, std::vector<SysExMessage>{a}, {}), 0, 1, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.command.requests.size(), c.requestCount);
        EXPECT_EQ (c.command.responses.size(), c.responseCount);
        EXPECT_EQ (c.command.completeOnLastRequest, c.completeOnLastRequest);
        EXPECT_EQ (c.command.sendOnReply, c.sendOnReply);
        EXPECT_EQ (c.command.repeatResponse, -1);
        EXPECT_EQ (c.command.requestCursor, 0u);
        EXPECT_EQ (c.command.responseCursor, 0u);
        EXPECT_EQ (c.command.state.load(), CommandState::Idle);
        EXPECT_EQ (c.command.tag, 0u);
        EXPECT_FALSE (c.command.batch);
    }
}

TEST (Command, CopyKeepsTheDefinitionAndStartsFreshArguments)
{
    Command original ("FFS Find", 77, std::vector<SysExMessage>{request (1), request (2)}, {response (1)},
                      [] (Command&, bool) { return true; });
    // These values differ from what the constructor chose, for example completeOnLastRequest,
    // which is false for a command with responses. A copy that worked out its settings from the
    // template lists again would therefore be caught.
    original.repeatResponse = 0;
    original.completeOnLastRequest = true;
    original.requestCursor = 2;
    original.responseCursor = 1;
    original.state = CommandState::Timeout;
    original.args.text = "name.QM2";
    original.args.value = 9;
    original.tag = 3;
    original.batch = true;
    original.ownRequest.payload = {1, 2, 3};
    original.report (std::string ("earlier failure"));

    // The first group of checks covers the definition, the cursors and the state, which travel
    // with a copy. The group after the blank line covers what belongs to one run and must start
    // out blank.
    const auto expectCopyOfOriginal = [&original] (const Command& c)
    {
        EXPECT_EQ (c.id, 77u);
        EXPECT_EQ (c.name, "FFS Find");
        EXPECT_EQ (c.requests.size(), 2u);
        EXPECT_EQ (c.responses.size(), 1u);
        EXPECT_TRUE (c.handler);
        EXPECT_EQ (c.state.load(), CommandState::Timeout);
        EXPECT_EQ (c.requestCursor, 2u);
        EXPECT_EQ (c.responseCursor, 1u);
        EXPECT_EQ (c.repeatResponse, 0);
        EXPECT_TRUE (c.completeOnLastRequest);
        EXPECT_TRUE (c.sendOnReply);
        EXPECT_EQ (c.ownRequest.payload, (Bytes{1, 2, 3}));
        EXPECT_EQ (c.ownRequest.result, original.ownRequest.result) << "the own request shares its result";

        EXPECT_TRUE (c.args.text.empty());
        EXPECT_EQ (c.args.value, 0u);
        EXPECT_EQ (c.tag, 0u);
        EXPECT_FALSE (c.batch);
        // A dash is what lastError() gives when no failure has been reported.
        EXPECT_EQ (c.lastError(), "-");
    };

    {
        SCOPED_TRACE ("copy construction");
        const Command copy (original);
        expectCopyOfOriginal (copy);
    }

    {
        SCOPED_TRACE ("assignment");
        // The target starts with leftovers of its own, since assignment has to clear its
        // arguments, tag and error and not merely skip copying them.
        Command assigned ("other", 1, {});
        assigned.args.text = "left over";
        assigned.tag = 5;
        assigned.report (std::string ("other failure"));
        assigned = original;
        expectCopyOfOriginal (assigned);
    }

    EXPECT_EQ (original.args.text, "name.QM2");
    EXPECT_EQ (original.lastError(), "earlier failure");
}

//==============================================================================
TEST (Command, StartResetsArgumentsOnlyWhenAsked)
{
    Command c ("Patch Param Edit", 1, std::vector<SysExMessage>{request (3)}, {}, {});

    // With resetArguments off, the request's argument is ignored as well: value stays 1234 and
    // does not become 99. The second start clears text and bytes and then takes 99 from the
    // request.
    c.args.text = "kept";
    c.args.bytes = {0xFF, 2, 4, 0, 0};
    c.args.value = 1234;
    CommandRequest keep;
    keep.resetArguments = false;
    keep.argument = 99;
    c.start (keep);
    EXPECT_EQ (c.args.text, "kept");
    EXPECT_EQ (c.args.value, 1234u);
    EXPECT_EQ (c.args.bytes[0], 0xFF);

    CommandRequest reset;
    reset.argument = 99;
    c.start (reset);
    EXPECT_TRUE (c.args.text.empty());
    EXPECT_EQ (c.args.value, 99u);
    EXPECT_EQ (c.args.bytes, (std::array<uint8_t, 5>{}));
    EXPECT_EQ (c.state.load(), CommandState::Processing);
}

TEST (Command, PrepareSetsUpTheRunAfterTheResetAndBeforeTheFirstMessage)
{
    // What a caller sets up in prepare survives the reset and is there for the handler's
    // preparing call, which builds the first message from the command's own request.
    std::string seenByHandler;
    // Answering true to the preparing call makes start() build from ownRequest instead of the
    // caller's request. The order is reset, prepare, handler, build; if prepare ran before the
    // reset, the text set there would be gone when the handler reads it.
    Command c ("Patch Select", 1, std::vector<SysExMessage>{request (3)}, {response (3)},
               [&] (Command& self, bool done)
               {
                   if (!done)
                       seenByHandler = self.args.text;
                   return !done;
               });
    // The response template made the constructor set sendOnReply, and with that flag set start()
    // makes no preparing call.
    c.sendOnReply = false;

    CommandRequest r;
    r.argument = 7;
    r.prepare = [] (Command& run)
    {
        run.args.text = "this run";
        run.batch = true;
        // The own request has neither payload nor text, so its first fixed byte fills the argument
        // position and shows up as 0x2A in the message.
        run.ownRequest.fixedBytes[0] = 0x2A;
    };
    EXPECT_EQ (rawBytes (c.start (r)), framed ({0x52, 0x00, 0x6E, 0x64, 0x03, 0x2A}));
    EXPECT_EQ (seenByHandler, "this run");
    EXPECT_EQ (c.args.value, 7u) << "the reset came first";
    EXPECT_TRUE (c.batch);
}

TEST (Command, UnclaimedMessageLeavesACompletedRunAsItWas)
{
    // A stray message after the answer must not move the cursor back: a caller reads the reply
    // it stopped at, and a strict caller takes a cursor of 0 for "no reply received".
    struct Case
    {
        const char* what;
        int repeatResponse;
    };
    for (const auto& c : {Case{"no repeat template", -1}, Case{"with a repeat template", 0}})
    {
        Command command ("Echo", 1, request (1), response (1), {});
        command.repeatResponse = c.repeatResponse;
        command.start (CommandRequest());

        bool done = false;
        ASSERT_TRUE (command.processResponse (reply (1, 0x05), done)) << c.what;
        ASSERT_TRUE (done) << c.what;
        ASSERT_EQ (command.responseCursor, 1u) << c.what;

        // Command 2 does not fit the template for command 1. Besides leaving the cursor at 1, the
        // rejected message must not overwrite the captured byte, so 0x05 is still there and not
        // 0x06.
        EXPECT_FALSE (command.processResponse (reply (2, 0x06), done)) << c.what;
        EXPECT_EQ (command.responseCursor, 1u) << c.what;
        EXPECT_EQ (command.responses[0].byteAt (5), 0x05) << c.what;
        EXPECT_EQ (command.state.load(), CommandState::Completed) << c.what;
    }
}

TEST (Command, FirstMessageSourceFollowsTheHandlersAnswerAtStart)
{
    // The caller's request carries 0x11 and the command's own request 0x22, so the argument byte
    // in the message reveals which one was used.
    struct Case
    {
        const char* what;
        bool sendOnReply;
        bool handlerAnswer;
        uint8_t expectedArgument;
        int expectedPrepareCalls;
    } cases[] = {
        {"handler asks for its own request", false, true, 0x22, 1},
        {"handler leaves the caller's request", false, false, 0x11, 1},
        {"no handler call for a reply-driven command", true, true, 0x11, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandlerLog log;
        Command command ("cmd", 1, std::vector<SysExMessage>{request (0x10)}, {response (0x10)},
                         log.handler (
                             [&c] (Command& self, bool done)
                             {
                                 if (!done)
                                     self.ownRequest.payload = {0x22};
                                 return c.handlerAnswer;
                             }));
        command.sendOnReply = c.sendOnReply;
        // Filled before the run too, so in the reply-driven case, where the handler is not called
        // at start, an own request used by mistake would still show as 0x22.
        command.ownRequest.payload = {0x22};

        const auto first = command.start (requestWithPayload ({0x11}));
        EXPECT_EQ (rawBytes (first), framed ({0x52, 0x00, 0x6E, 0x64, 0x10, c.expectedArgument}));
        EXPECT_EQ (log.count (false), c.expectedPrepareCalls);
        EXPECT_EQ (log.count (true), 0);
        // start() has already used up the first template, so the cursor points at the next request
        // to send.
        EXPECT_EQ (command.requestCursor, 1u);
    }
}

TEST (Command, PayloadThenTextThenFixedBytesFillTheMessage)
{
    // The three sources are tried in order and the first one that is not empty fills the argument.
    // Fixed bytes have no empty state, so they are the fallback: with nothing given the message
    // carries 0x00 and the template's 0xFF does not go out.
    struct Case
    {
        const char* what;
        Bytes payload;
        std::string text;
        uint8_t fixed0;
        uint8_t expected;
    } cases[] = {
        {"payload wins", {0x01}, "B", 0x03, 0x01},
        {"text when the payload is empty", {}, "B", 0x03, 'B'},
        {"fixed bytes when both are empty", {}, "", 0x03, 0x03},
        {"nothing given", {}, "", 0x00, 0x00},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Command command ("cmd", 1, request (0x30), {});
        CommandRequest r;
        r.payload = c.payload;
        r.text = c.text;
        r.fixedBytes[0] = c.fixed0;
        EXPECT_EQ (rawBytes (command.start (r)), framed ({0x52, 0x00, 0x6E, 0x64, 0x30, c.expected}));
    }
}

TEST (Command, BuildMessageWithoutTemplatesGivesTheEmptyMessage)
{
    // Having no template to build from is not an error: the result is the empty message, and the
    // request cursor does not advance.
    Command c ("none", 1, {});
    EXPECT_TRUE (isEmptyMessage (c.start (CommandRequest())));
    EXPECT_TRUE (isEmptyMessage (c.buildMessage (CommandRequest())));
    EXPECT_EQ (c.requestCursor, 0u);
}

//==============================================================================
TEST (Command, SingleRequestWithoutResponseCompletesWhenItsMessageIsOut)
{
    HandlerLog log;
    Command c ("Enter Tuner", 1, request (0x0B), log.handler());

    EXPECT_FALSE (isEmptyMessage (c.start (CommandRequest())));
    // Set to true so that the check below proves nextMessage() writes it. Asking for a message
    // past the last template is what completes this run, and the empty message it returns does not
    // count as the last request.
    bool last = true;
    EXPECT_TRUE (isEmptyMessage (c.nextMessage (last)));
    EXPECT_FALSE (last);
    EXPECT_EQ (c.state.load(), CommandState::Completed);

    // Completion came before the wait began. The signal is kept until someone waits, so wait()
    // returns at once and does not sit out its 2000 ms.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ (c.wait (2000), CommandState::Completed);
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (1000));

    // One preparing call from start() and one done call from the completion; the nextMessage()
    // that finds no template left makes no preparing call. The state is already Completed when the
    // done call runs, so a handler can rely on it.
    ASSERT_EQ (log.calls.size(), 2u);
    EXPECT_FALSE (log.calls[0].done);
    EXPECT_TRUE (log.calls[1].done);
    EXPECT_EQ (log.calls[1].state, CommandState::Completed);
}

TEST (Command, BackToBackRequestsArePreparedBeforeEachMessage)
{
    // Two request templates and no reply, like a parameter edit with a window move.
    int prepared = 0;
    Command c ("Patch Param Edit", 1, std::vector<SysExMessage>{request (0x03), request (0x03)}, {},
               [&prepared] (Command& self, bool done)
               {
                   // The counter gives each prepared message its own argument: 0x40 for the first
                   // and 0x41 for the second. A missing or extra preparing call would shift these
                   // values.
                   if (!done)
                       self.ownRequest.payload = {(uint8_t)(0x40 + prepared++)};
                   return true;
               });

    EXPECT_EQ (rawBytes (c.start (CommandRequest())), framed ({0x52, 0x00, 0x6E, 0x64, 0x03, 0x40}));

    bool last = false;
    EXPECT_EQ (rawBytes (c.nextMessage (last)), framed ({0x52, 0x00, 0x6E, 0x64, 0x03, 0x41}));
    // last means the message just returned used the final template. The run is still Processing
    // then, because the message has yet to go out; only the following call completes it.
    EXPECT_TRUE (last);
    EXPECT_EQ (c.state.load(), CommandState::Processing);

    EXPECT_TRUE (isEmptyMessage (c.nextMessage (last)));
    EXPECT_EQ (c.state.load(), CommandState::Completed);
    // The completing call must not prepare a third message.
    EXPECT_EQ (prepared, 2);
    EXPECT_EQ (c.wait (1000), CommandState::Completed);
}

TEST (Command, ReplyDrivenRunSendsOneRequestPerReply)
{
    HandlerLog log;
    Command c ("Identity", 1, std::vector<SysExMessage>{request (0x01), request (0x02)},
               {response (0x01), response (0x02)}, log.handler());

    c.start (CommandRequest());
    EXPECT_EQ (log.count (false), 0);

    bool done = true;
    EXPECT_TRUE (c.processResponse (reply (0x01, 0x05), done));
    EXPECT_FALSE (done);
    // A response is still outstanding, so the reply is claimed and moves the cursor but does not
    // end the run.
    EXPECT_EQ (c.responseCursor, 1u);
    EXPECT_EQ (c.responses[0].byteAt (5), 0x05) << "the reply is captured in the template";

    bool last = false;
    EXPECT_EQ (rawBytes (c.nextMessage (last)), framed ({0x52, 0x00, 0x6E, 0x64, 0x02, 0x00}));
    EXPECT_TRUE (last);
    EXPECT_EQ (log.count (false), 0) << "no preparing call while sendOnReply is set";

    EXPECT_FALSE (c.processResponse (reply (0x01), done)) << "the first reply is no longer expected";
    EXPECT_EQ (c.responseCursor, 1u);

    EXPECT_TRUE (c.processResponse (reply (0x02), done));
    EXPECT_TRUE (done);
    EXPECT_EQ (c.state.load(), CommandState::Completed);
    // The handler gets a done call for each of the two claimed replies, not just at the end of the
    // run. The rejected repeat of the first reply adds none.
    EXPECT_EQ (log.count (true), 2);
    EXPECT_EQ (c.wait (1000), CommandState::Completed);
}

TEST (Command, ClaimedRepliesThatDoNotComplete)
{
    // After a match at the cursor the command completes unless responses remain, it completes on
    // its last request, or it still has requests to send one per reply.
    struct Case
    {
        const char* what;
        size_t requestCount;
        size_t responseCount;
        bool completeOnLastRequest;
        bool expectDone;
    } cases[] = {
        {"responses remain", 1, 2, false, false},
        {"completes on its last request", 2, 1, true, false},
        {"more requests than responses", 2, 1, false, false},
        {"last expected reply", 1, 1, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandlerLog log;
        Command command ("cmd", 1, std::vector<SysExMessage> (c.requestCount, request (0x01)),
                         std::vector<SysExMessage> (c.responseCount, response (0x01)), log.handler());
        command.completeOnLastRequest = c.completeOnLastRequest;
        command.start (CommandRequest());

        // Starts as the opposite of the expected value, so the check fails if processResponse()
        // leaves it unwritten.
        bool done = !c.expectDone;
        EXPECT_TRUE (command.processResponse (reply (0x01), done));
        EXPECT_EQ (done, c.expectDone);
        EXPECT_EQ (command.state.load(), c.expectDone ? CommandState::Completed : CommandState::Processing);
        // The handler's done flag means that a reply was claimed, while the done result of
        // processResponse() means that the run is over. In the first three cases the handler is
        // called with true although the run is still Processing.
        EXPECT_EQ (log.count (true), 1);
    }
}

TEST (Command, MoreRequestsThanResponsesFinishOnTheFinalRequest)
{
    // The last response template serves again for each further request.
    HandlerLog log;
    Command c ("FX Edit Patch Dump", 1, std::vector<SysExMessage>{request (0x13), request (0x00)}, {response (0x12)},
               log.handler());
    // Holds before the run has started, since isFinished() looks at the shape of the command, here
    // two requests against one response, and not at the cursors. It does not say that a run has
    // ended.
    EXPECT_TRUE (c.isFinished());

    c.start (CommandRequest());
    bool done = false;
    ASSERT_TRUE (c.processResponse (reply (0x12), done));
    EXPECT_FALSE (done);

    bool last = false;
    EXPECT_FALSE (isEmptyMessage (c.nextMessage (last)));
    EXPECT_TRUE (last);
    c.complete(); // what the manager does once the final request is out and isFinished holds
    EXPECT_EQ (c.wait (1000), CommandState::Completed);

    // The cursor is past the only response, so matching falls back to the last template. The reply
    // is claimed but does not complete the run again.
    EXPECT_TRUE (c.processResponse (reply (0x12), done)) << "the last template keeps matching";
    EXPECT_FALSE (done);
}

TEST (Command, IsFinished)
{
    // True when completeOnLastRequest is set or when there are more requests than responses. Two
    // against one is finished, one against one is not unless the flag is set, and zero against
    // zero is not.
    const struct
    {
        size_t requests, responses;
        bool completeOnLastRequest, expected;
    } cases[] = {
        {1, 1, false, false}, {2, 1, false, true}, {1, 2, false, false}, {1, 1, true, true}, {0, 0, false, false},
    };

    for (const auto& c : cases)
    {
        Command command ("cmd", 1, std::vector<SysExMessage> (c.requests, request (1)),
                         std::vector<SysExMessage> (c.responses, response (1)), {});
        command.completeOnLastRequest = c.completeOnLastRequest;
        EXPECT_EQ (command.isFinished(), c.expected) << c.requests << "/" << c.responses;
    }
}

TEST (Command, ListenerMatchesItsSequenceAndThenItsLastTemplate)
{
    // The listener has no requests and is never started here: matching works from the Idle state
    // and walks through the three templates in order.
    HandlerLog log;
    Command listener ("Patch Selection Listen", 1, {},
                      {SysExMessage ({0xB0, 0x00, 0xFF}, false, false), SysExMessage ({0xB0, 0x20, 0xFF}, false, false),
                       SysExMessage ({0xC0, 0xFF}, false, false)},
                      log.handler());

    // The final 0.0 is the timestamp, so the program change has a single data byte.
    const juce::MidiMessage msb (0xB0, 0x00, 0x01, 0.0), lsb (0xB0, 0x20, 0x02, 0.0), program (0xC0, 0x03, 0.0);
    bool done = false;

    // The program change fits the third template, but only the one at the cursor counts, so it is
    // refused and the sequence still begins with the bank bytes.
    EXPECT_FALSE (listener.processResponse (program, done)) << "out of order";
    EXPECT_TRUE (listener.processResponse (msb, done));
    EXPECT_FALSE (done);
    EXPECT_TRUE (listener.processResponse (lsb, done));
    EXPECT_FALSE (done);
    EXPECT_TRUE (listener.processResponse (program, done));
    EXPECT_TRUE (done);
    EXPECT_EQ (listener.state.load(), CommandState::Completed);
    EXPECT_EQ (listener.responses[2].byteAt (1), 0x03);

    // Completed without being restarted: only the program change is expected now.
    EXPECT_FALSE (listener.processResponse (msb, done));
    EXPECT_TRUE (listener.processResponse (juce::MidiMessage (0xC0, 0x04, 0.0), done));
    EXPECT_TRUE (done);
    EXPECT_EQ (listener.responses[2].byteAt (1), 0x04);
    // Three calls for the sequence and one for the second program change. The two refused messages
    // reach no handler.
    EXPECT_EQ (log.count (true), 4);
}

TEST (Command, RepeatTemplateTakesAnotherInstanceOfAReply)
{
    // requests Q1 Q2, responses R1 R2, R2 may repeat. The handler moved the response cursor back
    // to 0, as a transfer does to repeat a step; R2 now arrives again.
    struct Case
    {
        const char* what;
        size_t requestCount;
        uint32_t requestsSent;
        bool completeOnLastRequest;
        bool sendOnReply;
        bool expectDone;
    } cases[] = {
        {"everything matched and sent", 2, 2, false, true, true},
        {"a request still to send", 2, 1, false, true, false},
        {"completes on its last request", 2, 2, true, true, false},
        {"more requests than responses", 3, 3, false, true, false},
        {"more requests than responses, all sent back to back", 3, 3, false, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandlerLog log;
        Command command ("FFS Read", 1, std::vector<SysExMessage> (c.requestCount, request (0x20)),
                         {response (0x01), response (0x02)}, log.handler());
        command.repeatResponse = 1;
        command.completeOnLastRequest = c.completeOnLastRequest;
        command.sendOnReply = c.sendOnReply;
        command.start (CommandRequest());
        // The cursors are placed by hand because start() sends only one request and no reply has
        // come in. This puts the run where a handler that stepped back would leave it.
        command.requestCursor = c.requestsSent;
        command.responseCursor = 0;

        bool done = !c.expectDone;
        EXPECT_TRUE (command.processResponse (reply (0x02, 0x33), done));
        EXPECT_EQ (done, c.expectDone);
        // The message misses R1 at cursor 0 and is matched by the repeat template at index 1. The
        // cursor then moves to just after that template, 1 + 1 = 2, and not to 0 + 1.
        EXPECT_EQ (command.responseCursor, 2u);
        EXPECT_EQ (command.responses[1].byteAt (5), 0x33);
        EXPECT_EQ (log.count (true), c.expectDone ? 2 : 1) << "a completing repeat calls the handler twice";
        EXPECT_EQ (command.state.load(), c.expectDone ? CommandState::Completed : CommandState::Processing);
    }
}

TEST (Command, RepeatBeforeTheEndDoesNotComplete)
{
    HandlerLog log;
    Command c ("FFS Find", 1, std::vector<SysExMessage>{request (1)}, {response (0x01), response (0x02)},
               log.handler());
    c.repeatResponse = 0;
    c.start (CommandRequest());

    bool done = false;
    ASSERT_TRUE (c.processResponse (reply (0x01, 1), done));
    // The cursor is at 1 and expects reply 0x02, so this message can only match through the repeat
    // template at index 0. The cursor ends at 0 + 1, which is where it was, and the newer value 2
    // replaces the captured 1.
    EXPECT_TRUE (c.processResponse (reply (0x01, 2), done)) << "another instance of the first reply";
    EXPECT_FALSE (done);
    EXPECT_EQ (c.responseCursor, 1u);
    EXPECT_EQ (c.responses[0].byteAt (5), 2);

    EXPECT_FALSE (c.processResponse (reply (0x07), done));
    EXPECT_EQ (c.responseCursor, 1u) << "an unclaimed message restores the cursor";
    EXPECT_TRUE (c.processResponse (reply (0x02), done));
    EXPECT_TRUE (done);
}

TEST (Command, CommandWithoutResponsesClaimsNothing)
{
    Command c ("Enter Tuner", 1, request (0x0B), {});
    c.start (CommandRequest());
    // Preset to true to show that a refused message also writes the flag.
    bool done = true;
    EXPECT_FALSE (c.processResponse (reply (0x0B), done));
    EXPECT_FALSE (done);
}

//==============================================================================
TEST (Command, HandlerExceptionsAreRecordedAndTheRunGoesOn)
{
    // The handler throws while the reply is being processed, which may be on an input thread. The
    // exception's text becomes lastError(), and the run still completes and releases its waiter.
    Command c ("Patch Load", 1, request (0x46), response (0x45),
               [] (Command&, bool done) -> bool
               {
                   if (done)
                       throw std::runtime_error ("ERROR: Fetching DATA from message at pos: 40, data size: 9");
                   return true;
               });

    c.start (CommandRequest());
    bool done = false;
    EXPECT_TRUE (c.processResponse (reply (0x45), done));
    EXPECT_TRUE (done);
    EXPECT_EQ (c.state.load(), CommandState::Completed);
    EXPECT_EQ (c.lastError(), "ERROR: Fetching DATA from message at pos: 40, data size: 9");
    EXPECT_EQ (c.wait (1000), CommandState::Completed);

    // An exception that is a plain int passes through callHandler() to the caller, so whoever
    // calls it has to expect that.
    Command foreign ("foreign", 2, [] (Command&, bool) -> bool { throw 7; });
    EXPECT_THROW (foreign.callHandler (true), int);

    Command none ("none", 3, {});
    EXPECT_FALSE (none.callHandler (true));
}

TEST (Command, ReplyAfterTheTimeOutCompletesWithoutReleasingAnything)
{
    HandlerLog log;
    Command c ("Patch Info", 1, request (0x44), response (0x43), log.handler());
    c.start (CommandRequest());
    c.requestCursor = 1;

    // The expired wait has used up this run's signal. The late reply still matches, because the
    // cursors were left alone, and it changes the state from Timeout to Completed and calls the
    // handler; there is no second wait until start() sets up a new signal.
    EXPECT_EQ (c.wait (20), CommandState::Timeout);
    EXPECT_EQ (c.requestCursor, 1u) << "a time-out leaves the cursors";
    EXPECT_EQ (c.responseCursor, 0u);

    bool done = false;
    EXPECT_TRUE (c.processResponse (reply (0x43), done));
    EXPECT_TRUE (done);
    EXPECT_EQ (c.state.load(), CommandState::Completed);
    EXPECT_EQ (log.count (true), 1);

    // A fresh run waits again as usual.
    c.start (CommandRequest());
    ASSERT_TRUE (c.processResponse (reply (0x43), done));
    EXPECT_EQ (c.wait (1000), CommandState::Completed);
}

TEST (Command, ReplyAfterAFailureLeavesTheRunFailed)
{
    // A refused write: the run fails, then the answer to the closing message still arrives.
    HandlerLog log;
    Command c ("Patch Write", 1, request (0x45), response (0x43), log.handler());
    c.start (CommandRequest());
    // Ends the run and releases the signal while the response is still outstanding. The reply that
    // follows is matched and handled as usual, but Error must not turn into Completed.
    c.fail();

    bool done = false;
    EXPECT_TRUE (c.processResponse (reply (0x43), done));
    EXPECT_TRUE (done);
    EXPECT_EQ (c.state.load(), CommandState::Error);
    EXPECT_EQ (log.count (true), 1) << "the handler still sees the reply";
    EXPECT_EQ (c.wait (1000), CommandState::Error);
}

TEST (Command, HandlerThatFailsTheRunAtCompletion)
{
    // A handler may reject a reply while it is being completed, either by calling fail() or by
    // writing the state itself. The completion must keep that Error in both cases, and the wait
    // has to report it instead of Completed or Timeout.
    struct Case
    {
        const char* what;
        std::function<void (Command&)> onDone;
    } cases[] = {
        {"through fail", [] (Command& c) { c.fail(); }},
        {"by setting the state", [] (Command& c) { c.state = CommandState::Error; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Command command ("Patch Write", 1, request (0x45), response (0x00),
                         [&c] (Command& self, bool done)
                         {
                             if (done)
                                 c.onDone (self);
                             return true;
                         });
        command.start (CommandRequest());
        bool done = false;
        ASSERT_TRUE (command.processResponse (reply (0x00), done));
        EXPECT_EQ (command.wait (30), CommandState::Error);
    }
}

TEST (Command, FailAfterCompleteChangesOnlyTheState)
{
    Command c ("cmd", 1, request (1), response (1), {});
    c.start (CommandRequest());
    c.complete();
    // The signal was already given by complete(), and it can be given only once per run, so fail()
    // has to cope with that without throwing. wait() reports the state as it stands when it
    // returns, which is why the later Error is what the caller sees.
    EXPECT_NO_THROW (c.fail());
    EXPECT_EQ (c.state.load(), CommandState::Error);
    EXPECT_EQ (c.wait (1000), CommandState::Error);
}

TEST (Command, WaitingTwiceInOneRunIsAnError)
{
    LogCapture log;
    Command c ("cmd", 1, request (1), response (1), {});
    c.start (CommandRequest());
    c.complete();
    EXPECT_EQ (c.wait (1000), CommandState::Completed);
    // Discards what was logged up to here, so the single line counted below comes from the second
    // wait.
    log.take();

    // The signal of this run was taken by the first wait. The second one does not throw, unlike
    // waitResult() on a request: it logs the problem and turns the state from Completed to Error.
    EXPECT_EQ (c.wait (1000), CommandState::Error);
    EXPECT_EQ (c.state.load(), CommandState::Error);
    const auto lines = log.take();
    ASSERT_EQ (lines.size(), 1u);
    // A result of 0 from rfind with start position 0 means that the line begins with this text.
    EXPECT_EQ (lines[0].rfind ("Future Error: ", 0), 0u) << lines[0];

    c.start (CommandRequest());
    c.fail();
    EXPECT_EQ (c.wait (1000), CommandState::Error) << "the next run has a signal of its own";
}

TEST (Command, WaitExpiresAfterItsTimeOut)
{
    Command c ("cmd", 1, request (1), response (1), {});
    c.start (CommandRequest());

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ (c.wait (50), CommandState::Timeout);
    EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (50));
    // The time-out is stored in the command as well as returned, so other readers of the state see
    // it.
    EXPECT_EQ (c.stateName(), "Timeout");
}

//==============================================================================
TEST (CommandThreaded, ReplyFromAnotherThreadReleasesTheWaiter)
{
    HandlerLog log;
    Command c ("Support QMF", 1, request (0x55), response (0x54), log.handler());
    c.start (CommandRequest());

    // Written by the input thread and read after the join. The reply may arrive before or after
    // the wait begins, and both orders must release it.
    std::atomic<bool> claimed{false};
    std::thread input (
        [&]
        {
            bool done = false;
            claimed = c.processResponse (reply (0x54, 0x01), done) && done;
        });

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ (c.wait (5000), CommandState::Completed);
    // The limit lies below the 5000 ms of the wait, which tells a release by the reply from a wait
    // that merely ran out.
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (4000));
    input.join();
    EXPECT_TRUE (claimed);
    EXPECT_EQ (log.count (true), 1);
}

TEST (CommandThreaded, FailFromAnotherThreadReleasesTheWaiter)
{
    Command c ("cmd", 1, request (1), response (1), {});
    c.start (CommandRequest());

    std::thread canceller (
        [&]
        {
            // Gives the main thread time to enter wait(), so that fail() usually has to wake a
            // waiter that is already blocked. The result does not depend on it.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            c.fail();
        });

    EXPECT_EQ (c.wait (5000), CommandState::Error);
    canceller.join();
}

TEST (CommandThreaded, CompletionRacingTheTimeOutGivesOneConsistentResult)
{
    Command c ("cmd", 1, request (1), response (1), {});

    for (int run = 0; run < 200; ++run)
    {
        c.start (CommandRequest());
        std::thread input (
            [&c, run]
            {
                // Odd runs delay the reply by 500 microseconds, which brings it close to the end
                // of the 1 ms wait, while even runs send it at once. Over 200 runs this covers
                // replies before, around and after the time-out.
                if (run % 2)
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                bool done = false;
                c.processResponse (reply (1), done);
            });

        const auto result = c.wait (1);
        // Joining first matters twice: the state is final when it is checked, and no thread of
        // this run can touch the command when the next start() resets it.
        input.join();
        ASSERT_TRUE (result == CommandState::Completed || result == CommandState::Timeout) << (int)result;
        // Even if wait() returned Timeout, a late reply still moves the state on to Completed. The
        // returned result and the final state may therefore differ, and only the state has a
        // single valid value here.
        EXPECT_EQ (c.state.load(), CommandState::Completed) << "the reply arrived in the end";
    }
}

TEST (CommandThreaded, RequestResultFromAnotherThread)
{
    CommandRequest r;
    r.timeoutMs = 5000;
    // The worker holds a copy, as it would when a request is handed to another thread. The copy
    // shares the result, so fulfilling it there releases the wait on r, and setResult() can be
    // called on a const request.
    const CommandRequest workerCopy (r);

    std::thread worker ([workerCopy] { workerCopy.setResult (CommandState::Completed); });
    EXPECT_EQ (r.waitResult(), CommandState::Completed);
    worker.join();
}
