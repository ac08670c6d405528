#pragma once

#include "device/WorkerSet.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/** The bookkeeping behind one registration of a listener with a ThreadSafeBroadcaster.

    The registration owns the listener's delivery queue: asynchronous notifications reach the
    listener one after another, in the order they were announced, on jobs of the broadcaster's
    worker set. Every notification of the listener runs inside a Notification scope.
    Withdrawing the registration (removeListener, or the broadcaster's destruction) marks it gone,
    so that no notification that has not reached the listener yet will reach it, and then waits
    until the notifications that are already inside the listener have left it. It does not wait
    for a notification that runs on the withdrawing thread itself (a listener that removes itself
    from inside its own notification), nor for one that is blocked in callOnMessageThread while the
    withdrawing thread is the message thread: that notification is told, when its hop ends, that
    its listener is gone, and its hopped function does not run once the mark is set.

    Not used directly: ThreadSafeBroadcaster owns these.
*/
class ListenerRegistration
{
public:
    /** A registration whose deliveries run as jobs of workers. */
    explicit ListenerRegistration (WorkerSet& workers);
    ListenerRegistration (const ListenerRegistration&) = delete;
    ListenerRegistration& operator= (const ListenerRegistration&) = delete;

    /** One notification of a registration on the calling thread, for the length of the scope. */
    class Notification
    {
    public:
        /** Enters the registration unless it has been withdrawn. */
        explicit Notification (std::shared_ptr<ListenerRegistration> registration);

        /** Leaves the registration and wakes a withdrawal that waits for it. */
        ~Notification();

        Notification (const Notification&) = delete;
        Notification& operator= (const Notification&) = delete;

        /** True when the registration was still in force at entry: the listener may be used. */
        bool isActive() const noexcept { return active; }

    private:
        friend class ListenerRegistration;

        std::shared_ptr<ListenerRegistration> registration;
        juce::Thread::ThreadID thread = nullptr;
        juce::Thread::ThreadID waitingFor = nullptr; // the thread this notification blocks on, if any
        Notification* outer = nullptr;               // the notification this one runs inside
        bool active = false;
    };

    /** Marks the registration gone, drops the deliveries that have not started and waits until
        no notification uses the listener any more, except those that cannot end before the
        calling thread goes on (see the class comment). */
    void withdraw();

    /** True once withdraw has begun. Any thread. */
    bool isWithdrawn() const;

    /** Appends body to the registration's delivery queue: it runs after every body delivered
        before it, inside a notification of the registration, or not at all when the registration
        has been withdrawn by the time its turn comes. An exception that body lets out is written
        to the debug log and dropped; a delivery job that cannot be started is logged and the
        notification lost. Never waits. */
    static void deliver (const std::shared_ptr<ListenerRegistration>& registration, std::function<void()> body);

    /** Waits up to limitMs until the registration's queue has delivered everything posted so far
        (not for itself, from inside a delivery). True when it is idle. */
    bool waitUntilDelivered (int limitMs);

    /** Runs fn on the message thread and waits for it, from inside a notification, without
        keeping the message thread from removing the listener meanwhile. Returns false when the
        listener has been removed (then fn may not have run, and the caller must return without
        touching the listener again); true otherwise. Called outside any notification it simply
        runs fn on the message thread and returns true. On the message thread, or without a
        message manager, fn runs in place. An exception from fn reaches the caller. */
    static bool callOnMessageThread (const std::function<void()>& fn);

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    bool withdrawn = false;
    std::vector<Notification*> running;
    SerialQueue deliveries;
};

//==============================================================================
/** A list of listener pointers that any thread may change and any thread may notify.

    T is the listener pointer type. call hands the notification to every listener's own delivery
    queue and returns at once: each listener hears the notifications in the order they were
    announced, one at a time, on a counted job of the broadcaster's worker set (a slow listener
    delays only itself; an idle listener holds no thread). callSync notifies the listeners one
    after another on the calling thread over a copy of the list.
    Neither runs listener code while the list's lock is held. While enabled is false nothing is
    notified, and notifications given meanwhile are lost.

    A listener removes itself before it is destroyed. From the moment removeListener (or the
    broadcaster's destructor) begins, no notification that has not reached the listener yet will
    reach it (queued deliveries are dropped), and removeListener returns only when the
    notifications already inside the listener have ended, so the listener may be destroyed right
    after it. A notification that needs the message thread while the message thread may be
    removing its listener posts there asynchronously (MessageThreadRelay does so for the
    controller's listeners) or hops with callOnMessageThread, never by blocking on the message
    thread in another way: removal on the message thread would wait for it for ever.
*/
template <typename T> class ThreadSafeBroadcaster
{
public:
    /** The notification: receives the listener pointer and calls the wanted operation on it. */
    using NotifyFunction = std::function<void (T&)>;

    ThreadSafeBroadcaster() = default;
    ThreadSafeBroadcaster (const ThreadSafeBroadcaster&) = delete;
    ThreadSafeBroadcaster& operator= (const ThreadSafeBroadcaster&) = delete;

    /** Withdraws every registration as removeListener does, so no notification outlives the
        broadcaster inside a listener, then waits (bounded) for the delivery jobs to end. */
    virtual ~ThreadSafeBroadcaster() { removeAllListeners(); }

    /** Withdraws every registration as removeListener does: afterwards no listener hears
        anything more. An owner whose notifications use its own members calls it at the start of
        its destructor. Any thread; waits as removeListener. */
    void removeAllListeners()
    {
        std::vector<std::shared_ptr<ListenerRegistration>> withdrawn;
        {
            const std::lock_guard<std::mutex> guard (listenersLock);
            withdrawn.swap (registrations);
            listeners.clear();
        }

        for (auto& registration : withdrawn)
            registration->withdraw();
    }

    /** Appends the listener unless it is already registered; false for a duplicate. Any thread;
        takes the list's lock only. */
    virtual bool addListener (T listener)
    {
        const std::lock_guard<std::mutex> guard (listenersLock);

        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            return false;

        listeners.push_back (listener);
        registrations.push_back (std::make_shared<ListenerRegistration> (deliveryWorkers));
        return true;
    }

    /** Removes the listener; false when it is not registered. Any thread. Waits until no
        notification uses the listener any more, except one running on the calling thread or one
        blocked in callOnMessageThread while the caller is the message thread. */
    virtual bool removeListener (T listener)
    {
        std::shared_ptr<ListenerRegistration> registration;
        {
            const std::lock_guard<std::mutex> guard (listenersLock);
            const auto it = std::find (listeners.begin(), listeners.end(), listener);

            if (it == listeners.end())
                return false;

            const auto index = static_cast<size_t> (it - listeners.begin());
            registration = std::move (registrations[index]);
            listeners.erase (it);
            registrations.erase (registrations.begin() + static_cast<std::ptrdiff_t> (index));
        }

        registration->withdraw();
        return true;
    }

    /** Appends the notification to every registered listener's delivery queue and returns at
        once, usually before any listener has been called. Each listener gets its notifications
        in the order of the calls; different listeners run independently of each other. Any
        thread; never waits. */
    void call (NotifyFunction fn)
    {
        if (!enabled)
            return;

        const std::lock_guard<std::mutex> guard (listenersLock);

        for (size_t i = 0; i < listeners.size(); ++i)
        {
            ListenerRegistration::deliver (registrations[i],
                                           [fn, listener = listeners[i]]() mutable { fn (listener); });
        }
    }

    /** Waits up to limitMs until every listener registered now has been given every notification
        announced before the call (a delivery on the calling thread does not wait for itself).
        True when all were delivered. For owners that must see their announcements out, and for
        tests. */
    bool waitForDeliveries (int limitMs)
    {
        std::vector<std::shared_ptr<ListenerRegistration>> copy;
        {
            const std::lock_guard<std::mutex> guard (listenersLock);
            copy = registrations;
        }

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, limitMs);
        for (auto& registration : copy)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (!registration->waitUntilDelivered (now < deadline ? (int)(deadline - now) : 0))
                return false;
        }
        return true;
    }

    /** Notifies the listeners registered at the call, in registration order, on the calling thread,
        and returns when they have all been called. A listener removed meanwhile is skipped when
        its turn comes; one added meanwhile waits for the next notification. An exception from a
        listener ends the loop and reaches the caller. */
    void callSync (NotifyFunction fn)
    {
        if (!enabled)
            return;

        std::vector<std::pair<T, std::shared_ptr<ListenerRegistration>>> copy;
        {
            const std::lock_guard<std::mutex> guard (listenersLock);
            copy.reserve (listeners.size());

            for (size_t i = 0; i < listeners.size(); ++i)
                copy.emplace_back (listeners[i], registrations[i]);
        }

        for (auto& entry : copy)
        {
            const ListenerRegistration::Notification notification (entry.second);

            if (notification.isActive())
                fn (entry.first);
        }
    }

    /** From inside a notification: runs fn on the message thread and waits for it, without
        keeping the message thread from removing the listener meanwhile. False means the listener
        has been removed: return without touching it. See ListenerRegistration. */
    static bool callOnMessageThread (const std::function<void()>& fn)
    {
        return ListenerRegistration::callOnMessageThread (fn);
    }

    /** True at construction; while false, call and callSync notify nobody. Read and written by the
        owner, from any thread. */
    std::atomic<bool> enabled{true};

protected:
    /** Guards listeners. An owner may hold it to use the listeners in place (its own sending loop,
        for one); it changes the list only through addListener and removeListener. */
    std::mutex listenersLock;

    /** The registered listener pointers, in registration order, none twice. */
    std::vector<T> listeners;

private:
    // Declared before registrations: the queues of withdrawn registrations may outlive the
    // broadcaster in their last delivery, but only ever post while the broadcaster lives.
    WorkerSet deliveryWorkers{"listener deliveries"};
    std::vector<std::shared_ptr<ListenerRegistration>> registrations; // one per entry of listeners
};
