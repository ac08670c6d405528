#pragma once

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

    Every notification of the listener runs inside a Notification scope on its own thread.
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
    ListenerRegistration() = default;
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

    /** Marks the registration gone and waits until no notification uses the listener any more,
        except those that cannot end before the calling thread goes on (see the class comment). */
    void withdraw();

    /** True once withdraw has begun. Any thread. */
    bool isWithdrawn() const;

    /** Runs body on a new detached thread inside a notification of the registration, or not at
        all when the registration has been withdrawn by the time the thread runs. An exception that
        body lets out is written to the debug log and dropped; a thread that cannot be started is
        logged and the notification lost. */
    static void runDetached (std::shared_ptr<ListenerRegistration> registration, std::function<void()> body);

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
};

//==============================================================================
/** A list of listener pointers that any thread may change and any thread may notify.

    T is the listener pointer type. call notifies every listener on a detached thread of its
    own; callSync notifies them one after another on the calling thread over a copy of the list.
    Neither runs listener code while the list's lock is held. While enabled is false nothing is
    notified, and notifications given meanwhile are lost.

    A listener removes itself before it is destroyed. From the moment removeListener (or the
    broadcaster's destructor) begins, no notification that has not reached the listener yet will
    reach it, and removeListener returns only when the notifications already inside the listener
    have ended, so the listener may be destroyed right after it. A notification that needs the
    message thread while the message thread may be removing its listener must hop there with
    callOnMessageThread (or post asynchronously with a safe pointer), never by blocking on the
    message thread in another way: removal on the message thread would wait for it for ever.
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
        broadcaster inside a listener. */
    virtual ~ThreadSafeBroadcaster()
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
        registrations.push_back (std::make_shared<ListenerRegistration>());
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

    /** Notifies every registered listener on a detached thread of its own and returns at once,
        before any of them has been called. The threads run in no defined order. */
    void call (NotifyFunction fn)
    {
        if (!enabled)
            return;

        const std::lock_guard<std::mutex> guard (listenersLock);

        for (size_t i = 0; i < listeners.size(); ++i)
        {
            ListenerRegistration::runDetached (registrations[i],
                                               [fn, listener = listeners[i]]() mutable { fn (listener); });
        }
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
    std::vector<std::shared_ptr<ListenerRegistration>> registrations; // one per entry of listeners
};
