#include "controller/MessageThreadRelay.h"

#include "device/DevicePatch.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using sonorix::test::flushMessageThread;
using sonorix::test::runOnMessageThread;
using sonorix::test::waitUntil;

namespace
{
using DeviceBroadcaster = ThreadSafeBroadcaster<SonorixDeviceDelegate*>;

/** A view's stand-in: records what reaches it and whether it ran on the message thread. */
struct Target : SonorixDeviceDelegate
{
    void deviceEvent (int code) override { note ("deviceEvent " + std::to_string (code)); }
    void deviceModeChanged (int mode) override { note ("deviceModeChanged " + std::to_string (mode)); }
    void effectsUpdated (const std::vector<EffectUpdateInfo>& updates) override
    {
        note ("effectsUpdated " + std::to_string (updates.size()));
    }
    void patchResetToUnedited (DevicePatch& unedited) override { note ("reset " + unedited.name); }
    void displayParamsChanged (DevicePatch* patch) override
    {
        note ("display " + (patch != nullptr ? patch->name : std::string ("none")));
    }
    void firmwareUpdateProgress (int status, float fraction) override
    {
        note ("firmware " + std::to_string (status) + " " + std::to_string ((int)(fraction * 100)));
    }

    void note (const std::string& what)
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
        if (destroyed)
            ++afterDestruction;
        const std::lock_guard<std::mutex> g (lock);
        seen.push_back (what);
        if (onNote)
            onNote (seen.size());
    }

    std::vector<std::string> get()
    {
        const std::lock_guard<std::mutex> g (lock);
        return seen;
    }

    std::mutex lock;
    std::vector<std::string> seen;
    std::function<void (size_t)> onNote; // message thread, with lock held
    std::atomic<int> offMessageThread{0};
    std::atomic<int> afterDestruction{0};
    std::atomic<bool> destroyed{false};
};

/** Makes, and later destroys, a relay on the message thread. */
std::unique_ptr<MessageThreadRelay> makeRelay (DeviceBroadcaster& source, Target& target)
{
    std::unique_ptr<MessageThreadRelay> relay;
    runOnMessageThread ([&] { relay = std::make_unique<MessageThreadRelay> (source, target); });
    return relay;
}

void destroyOnMessageThread (std::unique_ptr<MessageThreadRelay>& relay)
{
    runOnMessageThread ([&] { relay.reset(); });
}
} // namespace

TEST (MessageThreadRelayThreaded, NotificationsReachTheTargetInOrderOnTheMessageThreadWithTheirData)
{
    DeviceBroadcaster broadcaster;
    Target target;
    auto relay = makeRelay (broadcaster, target);

    // The announcement's patch is the announcer's: the target gets a copy that outlives it.
    auto patch = std::make_unique<DevicePatch>();
    patch->name = "Lead";
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i)
    {
        broadcaster.call ([i] (SonorixDeviceDelegate*& l) { l->deviceEvent (i); });
        expected.push_back ("deviceEvent " + std::to_string (i));
        if (i == 100)
        {
            broadcaster.call ([&patch] (SonorixDeviceDelegate*& l) { l->patchResetToUnedited (*patch); });
            broadcaster.call ([&patch] (SonorixDeviceDelegate*& l) { l->displayParamsChanged (patch.get()); });
            broadcaster.call ([] (SonorixDeviceDelegate*& l) { l->displayParamsChanged (nullptr); });
            broadcaster.call ([] (SonorixDeviceDelegate*& l)
                              { l->effectsUpdated (std::vector<EffectUpdateInfo> (3)); });
            broadcaster.call ([] (SonorixDeviceDelegate*& l) { l->firmwareUpdateProgress (1, 0.5f); });
            expected.insert (expected.end(),
                             {"reset Lead", "display Lead", "display none", "effectsUpdated 3", "firmware 1 50"});
        }
    }
    // A synchronous announcement after the asynchronous ones have been delivered comes after them.
    ASSERT_TRUE (broadcaster.waitForDeliveries (5000));
    broadcaster.callSync ([] (SonorixDeviceDelegate*& l) { l->deviceModeChanged (2); });
    expected.push_back ("deviceModeChanged 2");
    patch->name = "changed after the announcement";
    patch.reset();

    ASSERT_TRUE (waitUntil ([&] { return target.get().size() >= expected.size(); }));
    ASSERT_TRUE (flushMessageThread());
    EXPECT_EQ (target.get(), expected);
    EXPECT_EQ (target.offMessageThread.load(), 0);

    destroyOnMessageThread (relay);
}

TEST (MessageThreadRelayThreaded, DestroyingTheRelayOnTheMessageThreadStopsEveryFurtherCall)
{
    // Announcers keep announcing while the target, from inside one of its calls on the message
    // thread, destroys its relay and then itself: neither side waits for ever and nothing reaches
    // the destroyed target, although hand-overs were posted and deliveries were under way.
    DeviceBroadcaster broadcaster;
    auto target = std::make_unique<Target>();
    std::unique_ptr<MessageThreadRelay> relay = makeRelay (broadcaster, *target);

    std::atomic<bool> stop{false};
    std::vector<std::thread> announcers;
    for (int a = 0; a < 2; ++a)
        announcers.emplace_back (
            [&]
            {
                for (int n = 0; !stop; ++n)
                {
                    broadcaster.call ([n] (SonorixDeviceDelegate*& l) { l->deviceEvent (n); });
                    if (n % 64 == 0)
                        std::this_thread::yield();
                }
            });

    std::atomic<bool> gone{false};
    target->onNote = [&] (size_t count)
    {
        if (count != 200)
            return;
        relay.reset();
        target->destroyed = true;
        gone = true;
    };

    ASSERT_TRUE (waitUntil ([&] { return gone.load(); }, 10000));
    std::this_thread::sleep_for (std::chrono::milliseconds (30)); // announcements go on meanwhile
    stop = true;
    for (auto& t : announcers)
        t.join();
    ASSERT_TRUE (broadcaster.waitForDeliveries (5000));
    ASSERT_TRUE (flushMessageThread());
    ASSERT_TRUE (flushMessageThread());

    EXPECT_EQ (target->afterDestruction.load(), 0);
    EXPECT_EQ (target->get().size(), 200u);

    // Destroying the relay from outside its target's calls also ends it, with hand-overs posted.
    auto second = std::make_unique<Target>();
    relay = makeRelay (broadcaster, *second);
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            // The message thread is busy here, so whatever is announced now waits for it.
            for (int n = 0; n < 50; ++n)
                broadcaster.call ([n] (SonorixDeviceDelegate*& l) { l->deviceEvent (n); });
            EXPECT_TRUE (broadcaster.waitForDeliveries (5000));
            relay.reset();
            second->destroyed = true;
        }));
    ASSERT_TRUE (flushMessageThread());
    EXPECT_EQ (second->afterDestruction.load(), 0);
    EXPECT_TRUE (second->get().empty());
}

TEST (MessageThreadRelayThreaded, ABroadcasterRemovingTheRelayFromAnotherThreadLeavesTheTargetUntouched)
{
    // The controller's shutdown removes its listeners from whatever thread it runs on; a relay
    // whose registration is withdrawn that way forwards nothing that was still queued.
    auto broadcaster = std::make_unique<DeviceBroadcaster>();
    Target target;
    auto relay = makeRelay (*broadcaster, target);

    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            for (int n = 0; n < 100; ++n)
                broadcaster->call ([n] (SonorixDeviceDelegate*& l) { l->deviceEvent (n); });
            EXPECT_TRUE (broadcaster->waitForDeliveries (5000));
            // Everything is handed over but not yet run; the broadcaster now goes.
            std::thread ([&] { broadcaster->removeAllListeners(); }).join();
        }));
    ASSERT_TRUE (flushMessageThread());
    // What was handed over before the withdrawal still arrives, in order, on the message thread;
    // nothing arrives after the relay is gone.
    const auto seen = target.get();
    ASSERT_EQ (seen.size(), 100u);
    EXPECT_EQ (seen.front(), "deviceEvent 0");
    EXPECT_EQ (seen.back(), "deviceEvent 99");
    destroyOnMessageThread (relay);
    broadcaster.reset();
    EXPECT_EQ (target.offMessageThread.load(), 0);
}
