#include "device/ThreadSafeBroadcaster.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using sonorix::test::runOnMessageThread;
using sonorix::test::waitUntil;

namespace
{
struct Listener
{
    explicit Listener (std::string n) : name (std::move (n)) {}

    std::string name;
    std::atomic<int> calls{0};

    // Set where a real listener would be destroyed; a notification that finds it set used a
    // destroyed listener.
    std::atomic<bool> destroyed{false};
};

using Broadcaster = ThreadSafeBroadcaster<Listener*>;

/** Opens once; every wait is bounded and tells whether the gate opened. */
class Gate
{
public:
    void open()
    {
        const std::lock_guard<std::mutex> g (lock);
        opened = true;
        cv.notify_all();
    }

    bool waitOpen (int ms = 5000)
    {
        std::unique_lock<std::mutex> g (lock);
        return cv.wait_for (g, std::chrono::milliseconds (ms), [this] { return opened; });
    }

    bool isOpen()
    {
        const std::lock_guard<std::mutex> g (lock);
        return opened;
    }

private:
    std::mutex lock;
    std::condition_variable cv;
    bool opened = false;
};

/** Collects names in the order the notifications arrive. */
struct Journal
{
    void add (const std::string& s)
    {
        const std::lock_guard<std::mutex> g (lock);
        entries.push_back (s);
    }

    std::vector<std::string> get()
    {
        const std::lock_guard<std::mutex> g (lock);
        return entries;
    }

    std::mutex lock;
    std::vector<std::string> entries;
};

/** Gives a would-be fault a moment to show while the notification is still inside its listener. */
void dwell()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
}
} // namespace

//==============================================================================
TEST (ThreadSafeBroadcaster, AddAndRemoveKeepOneEntryPerPointer)
{
    Listener a ("a"), b ("b");

    struct Step
    {
        const char* what;
        std::function<bool (Broadcaster&)> op;
        bool result;
        std::vector<std::string> notifiedAfter;
    };
    const std::vector<Step> steps{
        {"add a", [&] (Broadcaster& x) { return x.addListener (&a); }, true, {"a"}},
        {"add a again", [&] (Broadcaster& x) { return x.addListener (&a); }, false, {"a"}},
        {"add b", [&] (Broadcaster& x) { return x.addListener (&b); }, true, {"a", "b"}},
        {"remove unknown", [&] (Broadcaster& x) { return x.removeListener (nullptr); }, false, {"a", "b"}},
        {"remove a", [&] (Broadcaster& x) { return x.removeListener (&a); }, true, {"b"}},
        {"remove a again", [&] (Broadcaster& x) { return x.removeListener (&a); }, false, {"b"}},
        {"add a back at the end", [&] (Broadcaster& x) { return x.addListener (&a); }, true, {"b", "a"}},
    };

    Broadcaster broadcaster;
    for (const auto& step : steps)
    {
        EXPECT_EQ (step.op (broadcaster), step.result) << step.what;

        std::vector<std::string> notified;
        broadcaster.callSync ([&] (Listener*& l) { notified.push_back (l->name); });
        EXPECT_EQ (notified, step.notifiedAfter) << step.what;
    }
}

TEST (ThreadSafeBroadcaster, MutedNotificationsAreLostNotQueued)
{
    Listener a ("a");
    Broadcaster broadcaster;
    broadcaster.addListener (&a);

    broadcaster.enabled = false;
    broadcaster.callSync ([] (Listener*& l) { ++l->calls; });
    broadcaster.call ([] (Listener*& l) { ++l->calls; });
    broadcaster.enabled = true;

    // A synchronous notification afterwards reaches the listener once: nothing was kept back.
    broadcaster.callSync ([] (Listener*& l) { l->calls += 10; });
    EXPECT_EQ (a.calls.load(), 10);
}

TEST (ThreadSafeBroadcaster, CallSyncRunsOnCallerOverTheListAtTheCall)
{
    Listener a ("a"), b ("b"), c ("c"), late ("late");
    Broadcaster broadcaster;

    struct Case
    {
        const char* what;
        std::function<void (Broadcaster&, Listener&)> duringA; // what a's notification does
        std::vector<std::string> firstRound, secondRound;
    };
    const std::vector<Case> cases{
        {"a removes itself",
         [&] (Broadcaster& x, Listener& self) { x.removeListener (&self); },
         {"a", "b", "c"},
         {"b", "c"}},
        {"a adds another",
         [&] (Broadcaster& x, Listener&) { x.addListener (&late); },
         {"a", "b", "c"},
         {"a", "b", "c", "late"}},
        // A listener removed before its turn is not called: it may be gone already.
        {"a removes c", [&] (Broadcaster& x, Listener&) { x.removeListener (&c); }, {"a", "b"}, {"a", "b"}},
    };

    for (const auto& cs : cases)
    {
        Broadcaster x;
        x.addListener (&a);
        x.addListener (&b);
        x.addListener (&c);
        bool first = true;
        const auto caller = std::this_thread::get_id();

        std::vector<std::string> seen;
        auto notify = [&] (Listener*& l)
        {
            EXPECT_EQ (std::this_thread::get_id(), caller) << cs.what;
            seen.push_back (l->name);
            if (l == &a && first)
            {
                first = false;
                cs.duringA (x, a);
            }
        };

        x.callSync (notify);
        EXPECT_EQ (seen, cs.firstRound) << cs.what;
        seen.clear();
        x.callSync (notify);
        EXPECT_EQ (seen, cs.secondRound) << cs.what;
    }
}

TEST (ThreadSafeBroadcaster, ExceptionFromListenerReachesCallerAndLeavesListUsable)
{
    Listener a ("a"), b ("b");
    Broadcaster broadcaster;
    broadcaster.addListener (&a);
    broadcaster.addListener (&b);

    EXPECT_THROW (broadcaster.callSync (
                      [] (Listener*& l)
                      {
                          if (l->name == "a")
                              throw std::runtime_error ("listener failed");
                          ++l->calls;
                      }),
                  std::runtime_error);
    EXPECT_EQ (b.calls.load(), 0);

    // The failed notification has left the listener: removing it returns at once.
    EXPECT_TRUE (broadcaster.removeListener (&a));
    broadcaster.callSync ([] (Listener*& l) { ++l->calls; });
    EXPECT_EQ (a.calls.load(), 0);
    EXPECT_EQ (b.calls.load(), 1);
}

//==============================================================================
TEST (ThreadSafeBroadcasterThreaded, CallReturnsBeforeListenersRunEachOnItsOwnThread)
{
    Listener a ("a"), b ("b"), c ("c");
    Broadcaster broadcaster;
    for (auto* l : {&a, &b, &c})
        broadcaster.addListener (l);

    Gate release;
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> finished{0};
    std::atomic<int> inside{0};

    broadcaster.call (
        [&] (Listener*& l)
        {
            {
                const std::lock_guard<std::mutex> g (lock);
                threads.insert (std::this_thread::get_id());
            }
            ++inside;
            EXPECT_TRUE (release.waitOpen());
            ++l->calls;
            ++finished;
        });

    // All three run at once, none of them on the caller, and call has already returned.
    EXPECT_TRUE (waitUntil ([&] { return inside.load() == 3; }));
    EXPECT_EQ (finished.load(), 0);
    release.open();
    ASSERT_TRUE (waitUntil ([&] { return finished.load() == 3; }));
    EXPECT_EQ (threads.size(), 3u);
    EXPECT_EQ (threads.count (std::this_thread::get_id()), 0u);
    for (auto* l : {&a, &b, &c})
        EXPECT_EQ (l->calls.load(), 1) << l->name;

    // Without listeners nothing is started and nothing is called.
    Broadcaster empty;
    std::atomic<int> calls{0};
    empty.call ([&] (Listener*&) { ++calls; });
    empty.callSync ([&] (Listener*&) { ++calls; });
    EXPECT_EQ (calls.load(), 0);
}

TEST (ThreadSafeBroadcasterThreaded, WithdrawalWaitsForNotificationInsideListener)
{
    // removeListener and the broadcaster's destruction both return only once a notification that
    // is inside the listener has left it, whether it came from call or from callSync.
    struct Case
    {
        const char* what;
        bool async;
        bool destroyBroadcaster;
    };
    const Case cases[]{
        {"remove during call", true, false},
        {"remove during callSync", false, false},
        {"destroy during call", true, true},
    };

    for (const auto& cs : cases)
    {
        auto broadcaster = std::make_unique<Broadcaster>();
        auto listener = std::make_unique<Listener> ("a");
        broadcaster->addListener (listener.get());

        Gate entered, removerStarted;
        std::atomic<bool> withdrawn{false};
        std::atomic<bool> leftListener{false};

        auto notify = [&] (Listener*& l)
        {
            entered.open();
            EXPECT_TRUE (removerStarted.waitOpen()) << cs.what;
            dwell();
            EXPECT_FALSE (withdrawn.load()) << cs.what << ": returned while the listener was in use";
            EXPECT_FALSE (l->destroyed.load()) << cs.what;
            ++l->calls;
            leftListener = true;
        };

        std::thread notifier;
        if (cs.async)
            broadcaster->call (notify);
        else
            notifier = std::thread ([&] { broadcaster->callSync (notify); });

        ASSERT_TRUE (entered.waitOpen()) << cs.what;
        std::thread remover (
            [&]
            {
                removerStarted.open();
                if (cs.destroyBroadcaster)
                    broadcaster.reset();
                else
                    EXPECT_TRUE (broadcaster->removeListener (listener.get()));
                withdrawn = true;
                EXPECT_TRUE (leftListener.load()) << cs.what;
                listener->destroyed = true;
            });

        EXPECT_TRUE (waitUntil ([&] { return withdrawn.load(); })) << cs.what;
        remover.join();
        if (notifier.joinable())
            notifier.join();
        EXPECT_EQ (listener->calls.load(), 1) << cs.what;

        // After the withdrawal nothing reaches the listener any more.
        if (broadcaster != nullptr)
        {
            broadcaster->callSync ([] (Listener*& l) { ++l->calls; });
            EXPECT_EQ (listener->calls.load(), 1) << cs.what;
        }
    }
}

TEST (ThreadSafeBroadcasterThreaded, NotificationRemovingItsOwnListenerDoesNotBlock)
{
    for (const bool async : {true, false})
    {
        Listener a ("a");
        Broadcaster broadcaster;
        broadcaster.addListener (&a);
        std::atomic<bool> done{false};

        auto notify = [&] (Listener*& l)
        {
            EXPECT_TRUE (broadcaster.removeListener (l));
            ++l->calls; // the listener's own code may go on after removing itself
            done = true;
        };

        std::thread caller (
            [&]
            {
                if (async)
                    broadcaster.call (notify);
                else
                    broadcaster.callSync (notify);
            });
        EXPECT_TRUE (waitUntil ([&] { return done.load(); })) << (async ? "call" : "callSync");
        caller.join();
        EXPECT_EQ (a.calls.load(), 1);
        broadcaster.callSync ([] (Listener*& l) { ++l->calls; });
        EXPECT_EQ (a.calls.load(), 1);
    }
}

TEST (ThreadSafeBroadcasterThreaded, MessageThreadRemovesListenerWhoseNotificationWaitsForIt)
{
    // A component that removes itself on the message thread while its notification, on another
    // thread, waits for the message thread: neither side waits for ever, the hopped function does
    // not run for the removed listener, and the notification learns that it must not go on.
    Broadcaster broadcaster;
    auto listener = std::make_unique<Listener> ("component");
    broadcaster.addListener (listener.get());

    Gate entered, messageThreadBusy;
    std::atomic<bool> hopRan{false};
    std::promise<bool> hopResult;
    auto hopResultFuture = hopResult.get_future();

    broadcaster.call (
        [&] (Listener*& l)
        {
            entered.open();
            // Hop only once the message thread is inside the removal's task, so the hop can
            // never run before the removal. Whether it is posted before or after the removal
            // marks the listener gone, the hop must not run and the notification must hear so.
            EXPECT_TRUE (messageThreadBusy.waitOpen());
            const bool stillThere = Broadcaster::callOnMessageThread (
                [&]
                {
                    hopRan = true;
                    ++l->calls;
                });
            if (stillThere)
                ++l->calls;
            hopResult.set_value (stillThere);
        });

    std::atomic<bool> removed{false};
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            // The notification posts its hop while the message thread is busy here.
            EXPECT_TRUE (entered.waitOpen());
            messageThreadBusy.open();
            EXPECT_TRUE (broadcaster.removeListener (listener.get()));
            listener->destroyed = true;
            removed = true;
        }));
    EXPECT_TRUE (removed.load());

    ASSERT_EQ (hopResultFuture.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_FALSE (hopResultFuture.get());
    EXPECT_FALSE (hopRan.load());
    EXPECT_EQ (listener->calls.load(), 0);
}

TEST (ThreadSafeBroadcasterThreaded, HopToMessageThreadRunsAndIsWaitedForByOtherThreads)
{
    Broadcaster broadcaster;
    Listener listener ("component");
    broadcaster.addListener (&listener);

    // A hop that finds its listener registered runs on the message thread and reports true.
    {
        std::promise<std::pair<bool, bool>> result; // (ran on the message thread, returned true)
        auto future = result.get_future();
        broadcaster.call (
            [&] (Listener*&)
            {
                bool onMessageThread = false;
                const bool stillThere = Broadcaster::callOnMessageThread (
                    [&] { onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); });
                result.set_value ({onMessageThread, stillThere});
            });
        ASSERT_EQ (future.wait_for (std::chrono::seconds (5)), std::future_status::ready);
        EXPECT_EQ (future.get(), std::make_pair (true, true));
    }

    // A removal from a thread other than the message thread waits until the hop has left the
    // listener, and the notification then learns that the listener is gone.
    Gate inHop, removerStarted;
    std::atomic<bool> removeReturned{false};
    std::promise<bool> after;
    auto afterFuture = after.get_future();

    broadcaster.call (
        [&] (Listener*& l)
        {
            const bool stillThere = Broadcaster::callOnMessageThread (
                [&]
                {
                    inHop.open();
                    EXPECT_TRUE (removerStarted.waitOpen());
                    dwell();
                    EXPECT_FALSE (removeReturned.load()) << "removal returned while the hop used the listener";
                    ++l->calls;
                });
            after.set_value (stillThere);
        });

    ASSERT_TRUE (inHop.waitOpen());
    std::thread remover (
        [&]
        {
            removerStarted.open();
            EXPECT_TRUE (broadcaster.removeListener (&listener));
            removeReturned = true;
        });
    ASSERT_EQ (afterFuture.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    remover.join();
    EXPECT_TRUE (removeReturned.load());
    EXPECT_EQ (listener.calls.load(), 1);
}

TEST (ThreadSafeBroadcasterThreaded, ListenersDestroyedRightAfterRemovalAreNeverNotified)
{
    // Notifiers hammer the list with both kinds of notification while listeners come and go;
    // each listener is marked destroyed right after removeListener returns (and freed at the end,
    // so the sanitizers see any use of a freed one as well).
    constexpr int listenerCount = 200;
    constexpr int notifierCount = 3;

    Broadcaster broadcaster;
    std::vector<std::unique_ptr<Listener>> pool;
    for (int i = 0; i < listenerCount; ++i)
        pool.push_back (std::make_unique<Listener> ("l" + std::to_string (i)));

    std::atomic<bool> stop{false};
    std::atomic<int> usedAfterDestruction{0};
    std::atomic<int> pendingAsync{0};

    auto touch = [&] (Listener*& l)
    {
        if (l->destroyed.load())
            ++usedAfterDestruction;
        ++l->calls;
    };

    std::vector<std::thread> notifiers;
    for (int n = 0; n < notifierCount; ++n)
    {
        notifiers.emplace_back (
            [&, n]
            {
                while (!stop)
                {
                    if (n == 0)
                    {
                        ++pendingAsync;
                        broadcaster.call ([&] (Listener*& l) { touch (l); });
                        --pendingAsync;
                    }
                    else
                    {
                        broadcaster.callSync (touch);
                    }
                    std::this_thread::yield();
                }
            });
    }

    // Keep a handful registered at any time; remove the oldest and mark it destroyed at once.
    for (int i = 0; i < listenerCount; ++i)
    {
        broadcaster.addListener (pool[(size_t)i].get());
        if (i >= 4)
        {
            auto& old = *pool[(size_t)(i - 4)];
            EXPECT_TRUE (broadcaster.removeListener (&old));
            old.destroyed = true;
        }
    }
    for (int i = listenerCount - 4; i < listenerCount; ++i)
    {
        EXPECT_TRUE (broadcaster.removeListener (pool[(size_t)i].get()));
        pool[(size_t)i]->destroyed = true;
    }

    stop = true;
    for (auto& t : notifiers)
        t.join();
    EXPECT_EQ (pendingAsync.load(), 0);
    EXPECT_EQ (usedAfterDestruction.load(), 0);

    // Detached notifications of the removed listeners may still be on their way, but none of them
    // may reach a listener; once they have all left, the listeners are freed.
    const auto totalCalls = [&]
    {
        long sum = 0;
        for (auto& l : pool)
            sum += l->calls.load();
        return sum;
    };
    const long before = totalCalls();
    broadcaster.callSync (touch);
    EXPECT_EQ (totalCalls(), before);
    pool.clear();
}

//==============================================================================
TEST (ThreadSafeBroadcasterThreaded, EachListenerHearsEveryAnnouncementInOrderAndASlowOneDelaysOnlyItself)
{
    constexpr int announcements = 2000;
    constexpr int listenerCount = 4; // the last one is slow

    struct Ordered
    {
        std::mutex lock;
        std::vector<int> seen;
        std::atomic<int> inside{0};
        std::atomic<int> mostInside{0};
    };
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<Ordered> orders (listenerCount);
    Broadcaster broadcaster;
    for (int i = 0; i < listenerCount; ++i)
    {
        listeners.push_back (std::make_unique<Listener> (std::to_string (i)));
        ASSERT_TRUE (broadcaster.addListener (listeners.back().get()));
    }

    Gate slowMayGo;
    auto announce = [&] (int n)
    {
        broadcaster.call (
            [&, n] (Listener*& l)
            {
                const auto index = static_cast<size_t> (std::stoi (l->name));
                auto& order = orders[index];
                const int now = ++order.inside;
                int most = order.mostInside.load();
                while (now > most && !order.mostInside.compare_exchange_weak (most, now))
                {
                }
                if (index == listenerCount - 1)
                {
                    if (n == 0)
                        EXPECT_TRUE (slowMayGo.waitOpen (10000));
                    else if (n % 100 == 0)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                {
                    const std::lock_guard<std::mutex> g (order.lock);
                    order.seen.push_back (n);
                }
                --order.inside;
            });
    };

    // The announcer never waits for a listener: all announcements are out while the slow listener
    // is still held inside the first one.
    for (int n = 0; n < announcements; ++n)
        announce (n);

    // The others hear everything meanwhile.
    for (int i = 0; i < listenerCount - 1; ++i)
        EXPECT_TRUE (waitUntil (
            [&]
            {
                const std::lock_guard<std::mutex> g (orders[(size_t)i].lock);
                return orders[(size_t)i].seen.size() == (size_t)announcements;
            },
            10000))
            << "listener " << i;
    {
        const std::lock_guard<std::mutex> g (orders.back().lock);
        EXPECT_TRUE (orders.back().seen.empty());
    }

    slowMayGo.open();
    ASSERT_TRUE (broadcaster.waitForDeliveries (20000));

    std::vector<int> expected (announcements);
    for (int n = 0; n < announcements; ++n)
        expected[(size_t)n] = n;
    for (int i = 0; i < listenerCount; ++i)
    {
        const std::lock_guard<std::mutex> g (orders[(size_t)i].lock);
        EXPECT_EQ (orders[(size_t)i].seen, expected) << "listener " << i;
        EXPECT_EQ (orders[(size_t)i].mostInside.load(), 1) << "listener " << i << " was called on two threads at once";
    }

    // Several announcers: each one's announcements keep their order at every listener.
    for (auto& order : orders)
        order.seen.clear();
    std::vector<std::thread> announcers;
    for (int a = 0; a < 3; ++a)
        announcers.emplace_back (
            [&, a]
            {
                for (int n = 1; n <= 500; ++n)
                    announce (a * 100000 + n);
            });
    for (auto& t : announcers)
        t.join();
    ASSERT_TRUE (broadcaster.waitForDeliveries (20000));
    for (int i = 0; i < listenerCount; ++i)
    {
        const std::lock_guard<std::mutex> g (orders[(size_t)i].lock);
        EXPECT_EQ (orders[(size_t)i].seen.size(), 1500u);
        int last[3] = {0, 0, 0};
        for (const int v : orders[(size_t)i].seen)
        {
            auto& previous = last[v / 100000];
            EXPECT_GT (v, previous) << "listener " << i;
            previous = v;
        }
    }
}

TEST (ThreadSafeBroadcasterThreaded, RemovalWaitsForTheDeliveryInsideAndDropsTheQueuedOnes)
{
    // From another thread, and by the broadcaster's destruction with deliveries pending: the call
    // that withdraws returns once the delivery inside has left, and nothing queued behind it arrives.
    for (const bool destroy : {false, true})
    {
        const char* what = destroy ? "destruction" : "removal";
        auto broadcaster = std::make_unique<Broadcaster>();
        Listener held ("held"), other ("other");
        broadcaster->addListener (&held);
        broadcaster->addListener (&other);

        Gate entered, removerStarted;
        std::atomic<bool> withdrawn{false};
        std::atomic<int> firstCalls{0};

        for (int n = 0; n < 1000; ++n)
            broadcaster->call (
                [&, n] (Listener*& l)
                {
                    EXPECT_FALSE (l->destroyed.load()) << what;
                    if (l == &held && n == 0)
                    {
                        entered.open();
                        EXPECT_TRUE (removerStarted.waitOpen()) << what;
                        dwell();
                        EXPECT_FALSE (withdrawn.load()) << what << " returned while the listener was in use";
                        ++firstCalls;
                    }
                    ++l->calls;
                });

        ASSERT_TRUE (entered.waitOpen()) << what;
        std::thread remover (
            [&]
            {
                removerStarted.open();
                if (destroy)
                    broadcaster.reset();
                else
                    EXPECT_TRUE (broadcaster->removeListener (&held));
                withdrawn = true;
                held.destroyed = true;
                if (destroy)
                    other.destroyed = true;
            });
        remover.join();
        EXPECT_EQ (firstCalls.load(), 1) << what;

        if (broadcaster != nullptr)
        {
            // The listener that stayed still hears every announcement.
            ASSERT_TRUE (broadcaster->waitForDeliveries (10000));
            EXPECT_EQ (other.calls.load(), 1000);
        }
        // Nothing queued behind the held delivery reached the removed listener.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_EQ (held.calls.load(), 1) << what;
    }
}
