/*
 * Carries device notifications from the announcing thread to the message thread. Each callback
 * wraps itself, with its arguments or copies of them, in a function and gives it to forward, which
 * queues it and posts a drain unless one is under way. The drain runs the queued calls on the
 * target. Queue, flag and target sit in a State shared with the posted drain, so a drain that runs
 * after the relay is gone finds valid memory and a null target.
 */
#include "controller/MessageThreadRelay.h"

#include "device/DebugLog.h"
#include "device/DevicePatch.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <mutex>

/** Shared by the relay and the hand-overs it has posted: the calls waiting for the message
    thread, in order, and the target while the relay lives. */
struct MessageThreadRelay::State
{
    std::mutex lock;
    std::deque<std::function<void (SonorixDeviceDelegate&)>> pending;
    bool drainPosted = false;
    SonorixDeviceDelegate* target = nullptr; // changed under the lock, on the message thread only
};

namespace
{
/** On the message thread: runs the pending calls in order while the relay lives. */
void drainOnMessageThread (const std::shared_ptr<MessageThreadRelay::State>& state)
{
    for (;;)
    {
        std::function<void (SonorixDeviceDelegate&)> next;
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            if (state->pending.empty() || state->target == nullptr)
            {
                state->pending.clear();
                // Cleared under the lock that saw the queue empty: a call queued just afterwards
                // finds the flag false and posts its own drain.
                state->drainPosted = false;
                return;
            }
            next = std::move (state->pending.front());
            state->pending.pop_front();
        }

        // An exception leaving this loop would keep drainPosted true with no drain under way, and
        // later calls would queue up without being run.
        try
        {
            // The target is read without the lock because only the message thread, which runs this
            // loop, changes it. If the call destroys the relay, the next round sees null and
            // stops.
            next (*state->target);
        }
        catch (const std::exception& e)
        {
            debugLog ("A relayed device notification failed: %s", e.what());
        }
        catch (...)
        {
            debugLog ("A relayed device notification failed");
        }
    }
}
} // namespace

MessageThreadRelay::MessageThreadRelay (ThreadSafeBroadcaster<SonorixDeviceDelegate*>& s, SonorixDeviceDelegate& t)
    : source (s), state (std::make_shared<State>())
{
    // Set before registering: forward drops a notification while target is null, and one may
    // arrive as soon as addListener has run.
    state->target = &t;
    source.addListener (this);
}

MessageThreadRelay::~MessageThreadRelay()
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->target = nullptr;
        state->pending.clear();
    }
    source.removeListener (this);
}

void MessageThreadRelay::forward (std::function<void (SonorixDeviceDelegate&)> call)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        if (state->target == nullptr)
            return;
        state->pending.push_back (std::move (call));
        // When three notifications come before the drain runs, the first posts it and the other
        // two only join the queue.
        if (state->drainPosted)
            return;
        state->drainPosted = true;
    }

    // One posted drain at a time runs everything queued meanwhile, so the order never depends on
    // the message queue's.
    auto s = state;
    if (!juce::MessageManager::callAsync ([s] { drainOnMessageThread (s); }))
    {
        // No drain will come when the post is refused, so the waiting calls are dropped and the
        // flag is cleared to let the next notification post again.
        const std::lock_guard<std::mutex> guard (state->lock);
        state->pending.clear();
        state->drainPosted = false;
    }
}

void MessageThreadRelay::deviceStateChanged()
{
    forward ([] (SonorixDeviceDelegate& t) { t.deviceStateChanged(); });
}

void MessageThreadRelay::deviceInfoReceived()
{
    forward ([] (SonorixDeviceDelegate& t) { t.deviceInfoReceived(); });
}

void MessageThreadRelay::reservedEvent()
{
    forward ([] (SonorixDeviceDelegate& t) { t.reservedEvent(); });
}

void MessageThreadRelay::effectListChanged()
{
    forward ([] (SonorixDeviceDelegate& t) { t.effectListChanged(); });
}

void MessageThreadRelay::effectsUpdated (const std::vector<EffectUpdateInfo>& updates)
{
    forward ([updates] (SonorixDeviceDelegate& t) { t.effectsUpdated (updates); });
}

void MessageThreadRelay::editingPatchChanged()
{
    forward ([] (SonorixDeviceDelegate& t) { t.editingPatchChanged(); });
}

void MessageThreadRelay::displayParamsChanged (DevicePatch* patch)
{
    if (patch == nullptr)
    {
        forward ([] (SonorixDeviceDelegate& t) { t.displayParamsChanged (nullptr); });
        return;
    }

    // The call runs after this callback has returned, when the sender's patch may have changed or
    // gone; the shared copy lives as long as the queued function.
    auto copy = std::make_shared<DevicePatch> (*patch);
    forward ([copy] (SonorixDeviceDelegate& t) { t.displayParamsChanged (copy.get()); });
}

void MessageThreadRelay::patchResetToUnedited (DevicePatch& unedited)
{
    auto copy = std::make_shared<DevicePatch> (unedited);
    forward ([copy] (SonorixDeviceDelegate& t) { t.patchResetToUnedited (*copy); });
}

void MessageThreadRelay::deviceEvent (int code)
{
    forward ([code] (SonorixDeviceDelegate& t) { t.deviceEvent (code); });
}

void MessageThreadRelay::patchesChanged()
{
    forward ([] (SonorixDeviceDelegate& t) { t.patchesChanged(); });
}

void MessageThreadRelay::deviceModeChanged (int mode)
{
    forward ([mode] (SonorixDeviceDelegate& t) { t.deviceModeChanged (mode); });
}

void MessageThreadRelay::fileLimitExceeded (int kind)
{
    forward ([kind] (SonorixDeviceDelegate& t) { t.fileLimitExceeded (kind); });
}

void MessageThreadRelay::editorPageLeft()
{
    forward ([] (SonorixDeviceDelegate& t) { t.editorPageLeft(); });
}

void MessageThreadRelay::hardwareUiStateChanged (int hardwareState)
{
    forward ([hardwareState] (SonorixDeviceDelegate& t) { t.hardwareUiStateChanged (hardwareState); });
}

void MessageThreadRelay::rhythmLooperChanged()
{
    forward ([] (SonorixDeviceDelegate& t) { t.rhythmLooperChanged(); });
}

void MessageThreadRelay::firmwareUpdateProgress (int status, float fraction)
{
    forward ([status, fraction] (SonorixDeviceDelegate& t) { t.firmwareUpdateProgress (status, fraction); });
}
