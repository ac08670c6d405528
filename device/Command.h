#pragma once

#include "device/CommandArguments.h"
#include "device/CommandRequest.h"
#include "device/CommandState.h"
#include "device/ErrorReporter.h"
#include "device/SysExMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

/** One transaction with the pedal: the request messages that the program sends and the response
    messages that it expects, as templates, and the controller's handler.

    The command manager owns every command for its life and runs at most one at a time; each run
    starts the command afresh. A run is driven by one sender at a time (the manager sees to it):
    the worker thread starts it, builds back-to-back messages and waits for it; the MIDI input
    thread offers replies and completes it. Only the state and the completion signal are safe to
    touch from several threads at once.

    The handler is called with false before a message is built (at start and before each further
    message, only while sendOnReply is clear) and with true for every claimed reply and at
    completion. At start its result chooses the request that the first message is built from
    (true: ownRequest, false: the caller's request). It runs on the thread that triggered it.
    A standard exception thrown by the handler is recorded in the command's error list.
*/
class Command : public ErrorReporter
{
public:
    /** The controller's handler: (the command, done). */
    using Handler = std::function<bool (Command&, bool)>;

    /** No templates; sendOnReply set, completeOnLastRequest clear. */
    Command (std::string name, uint64_t id, Handler handler);

    /** One request and no response: completes when its message has been built. */
    Command (std::string name, uint64_t id, const SysExMessage& request, Handler handler);

    /** One request and one response: completes on the reply. */
    Command (std::string name, uint64_t id, const SysExMessage& request, const SysExMessage& response, Handler handler);

    /** The given lists. Without responses the command completes when its requests run out and
        sends them back to back; with responses it sends one request per matched reply. A listener
        command has no requests. */
    Command (std::string name, uint64_t id, const std::vector<SysExMessage>& requests,
             const std::vector<SysExMessage>& responses, Handler handler);

    /** Copies code, name, templates, handler, state, cursors, repeatResponse, both flags and
        ownRequest (whose result it then shares). The copy has fresh arguments, tag 0, batch false,
        a fresh completion signal and an empty error list. */
    Command (const Command& other);

    /** Makes this command a copy of the other, as the copy constructor does. */
    Command& operator= (const Command& other);

    ~Command() override;

    //==============================================================================
    /** Begins a run: cursors to 0, the arguments reset when the request asks for it, the
        request's prepare called, state Processing, a new completion signal; then returns the first message (built from
       ownRequest when the handler, called with false because sendOnReply is clear, returns true). */
    juce::MidiMessage start (const CommandRequest& request);

    /** Builds the request template at requestCursor from the request (payload, else text, else
        fixed bytes) and advances the cursor; the empty message when no template is left. */
    juce::MidiMessage buildMessage (const CommandRequest& request);

    /** The next request message of the run, built from ownRequest, or the empty message when the
        requests are exhausted (then the command completes if completeOnLastRequest is set).
        Sets last when the returned message is the final one; clears it otherwise. */
    juce::MidiMessage nextMessage (bool& last);

    /** Calls the handler with done and returns its result; false without a handler or when the
        handler threw a standard exception (recorded in the error list). Other exceptions pass on. */
    bool callHandler (bool done);

    /** Offers an incoming message. True when the command claims it; done tells whether that
        completed the command. A message it does not claim leaves the command as it was.
        MIDI input thread. */
    virtual bool processResponse (const juce::MidiMessage& message, bool& done);

    /** Marks the run Completed (a run already failed stays Error) and calls the handler with
        true. Releases the waiter unless the run was no longer Processing on a command with
        responses (a listener, or a late reply) or the handler set the state to Error meanwhile. */
    virtual void complete();

    /** Marks the run Error and releases whoever waits for it. Calls no handler. Any thread. */
    virtual void fail();

    /** Asked after the final request message of a sendOnReply command went out: true when
        completeOnLastRequest is set or there are more request than response templates. */
    bool isFinished() const;

    /** Blocks the calling thread until the run completes or fails or ms milliseconds pass (steady
        clock); on expiry a run still under way turns Timeout. Returns the state. Waiting twice on
        one run logs "Future Error: ..." and gives Error. */
    CommandState wait (uint32_t ms);

    /** The name of the current state ("Idle", "Processing", "Completed", "Timeout", "Error"). */
    std::string stateName() const;

    /** Holds back the release of whoever waits for this run: a complete or fail meanwhile only
        notes it, and releaseHeldCompletion (with the returned run number) gives it. Lets the
        thread that handles a reply leave its locked section before the waiter wakes up and
        wants the same lock. Any thread; at most one holder at a time. */
    uint64_t holdCompletion();

    /** Ends a hold of the run with this number and releases the waiter if complete or fail came
        meanwhile. Does nothing when a later run has started since. Any thread. */
    void releaseHeldCompletion (uint64_t run);

    //==============================================================================
    /** The command code, unique in the catalogue. */
    uint64_t id = 0;

    /** Human-readable name for error texts and logs. */
    std::string name;

    /** Request templates, sent in order. */
    std::vector<SysExMessage> requests;

    /** Response templates, expected in order; after a match they hold the captured replies. */
    std::vector<SysExMessage> responses;

    /** The controller's handler; may be empty. */
    Handler handler;

    /** The run's state; Idle at construction. */
    std::atomic<CommandState> state{CommandState::Idle};

    /** Index of the next request template to build. */
    uint32_t requestCursor = 0;

    /** Index of the next expected response template. */
    uint32_t responseCursor = 0;

    /** A response template that may come again out of order; -1 for none. */
    int repeatResponse = -1;

    /** The command completes when its request templates run out, not on a reply. */
    bool completeOnLastRequest = false;

    /** Only the first request message goes out at start; each further one after a matched reply. */
    bool sendOnReply = true;

    /** The command's own request, filled by the handler for the messages the command builds. */
    CommandRequest ownRequest;

    /** The argument block; reset at start when the request asks for it. */
    CommandArguments args;

    /** Running patch counter of a multi-patch write; never touched by the transaction layer. */
    uint32_t tag = 0;

    /** Set by the controller before some runs; never touched by the transaction layer. */
    bool batch = false;

private:
    void renewCompletion();
    void releaseCompletion();

    std::mutex completionLock; // guards the fields below
    std::promise<void> completion;
    bool completionReleased = false;
    bool completionHeld = false;   // holdCompletion is in force
    bool releaseWhenFreed = false; // complete or fail came while held
    uint64_t completionRun = 0;    // one more for every new completion signal
};
