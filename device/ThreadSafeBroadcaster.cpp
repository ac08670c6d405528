/*
 * Keeps a listener from being used after its removal. Each use runs inside a Notification, which
 * enters itself in the registration's running list and leaves it on destruction; withdraw sets the
 * withdrawn flag and then waits on that list. The registration's lock guards the flag, the list
 * and each entry's waitingFor. A thread-local chain of notifications lets callOnMessageThread find
 * the one it was called from, so that a removal on the message thread does not deadlock with it.
 */
#include "device/ThreadSafeBroadcaster.h"

#include "device/DebugLog.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <system_error>
#include <thread>

namespace
{
/** The innermost notification running on this thread. */
thread_local ListenerRegistration::Notification* innermostNotification = nullptr;

/** What the message thread needs to run a hopped function. */
struct Hop
{
    std::shared_ptr<ListenerRegistration> registration;
    const std::function<void()>* fn = nullptr;
    std::exception_ptr error;
};

// Enters the registration a second time, now on the message thread, so a withdrawal begun after
// the caller's own test still keeps fn from running. A third thread that withdraws waits for this
// entry as well.
void* runHop (void* context)
{
    auto& hop = *static_cast<Hop*> (context);

    try
    {
        const ListenerRegistration::Notification notification (hop.registration);

        if (notification.isActive())
            (*hop.fn)();
    }
    catch (...)
    {
        // Carried back in the hop and rethrown on the calling thread, so that no exception passes
        // through the message loop.
        hop.error = std::current_exception();
    }

    return nullptr;
}

void* runPlain (void* context)
{
    auto& hop = *static_cast<Hop*> (context);

    try
    {
        (*hop.fn)();
    }
    catch (...)
    {
        hop.error = std::current_exception();
    }

    return nullptr;
}
} // namespace

//==============================================================================
ListenerRegistration::Notification::Notification (std::shared_ptr<ListenerRegistration> r)
    : registration (std::move (r)), thread (juce::Thread::getCurrentThreadId())
{
    {
        const std::lock_guard<std::mutex> guard (registration->lock);

        // An inactive notification enters neither the running list nor the thread's chain, which
        // is why the destructor returns early for it.
        if (registration->withdrawn)
            return;

        registration->running.push_back (this);
        active = true;
    }

    outer = innermostNotification;
    innermostNotification = this;
}

ListenerRegistration::Notification::~Notification()
{
    if (!active)
        return;

    innermostNotification = outer;

    const std::lock_guard<std::mutex> guard (registration->lock);
    auto& running = registration->running;
    running.erase (std::find (running.begin(), running.end(), this));
    registration->changed.notify_all();
}

//==============================================================================
ListenerRegistration::ListenerRegistration (WorkerSet& workers) : deliveries (workers, "listener delivery") {}

void ListenerRegistration::withdraw()
{
    const auto self = juce::Thread::getCurrentThreadId();

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock before anything is waited for: a notification either entered earlier
        // and is in running, or sees the flag and stays out.
        withdrawn = true;
    }

    // What has not started is never delivered; the delivery that runs now, if any, is waited for
    // below through its Notification (so not when it runs on this thread or waits for it).
    deliveries.clear();

    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard,
                  [this, self]
                  {
                      // Entries that cannot end before this thread goes on are passed over: its
                      // own, and those blocked on it. If the message thread withdraws while a
                      // worker sits in callOnMessageThread, that worker's waitingFor equals self
                      // and the wait ends.
                      return std::all_of (running.begin(), running.end(),
                                          [self] (const Notification* n)
                                          { return n->thread == self || n->waitingFor == self; });
                  });
}

bool ListenerRegistration::isWithdrawn() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return withdrawn;
}

void ListenerRegistration::deliver (const std::shared_ptr<ListenerRegistration>& registration,
                                    std::function<void()> body)
{
    // The queued function holds the registration; withdraw drops the queued ones, so the two do not
    // keep each other alive.
    const bool posted = registration->deliveries.post (
        [registration, body = std::move (body)]
        {
            try
            {
                const Notification notification (registration);

                if (notification.isActive())
                    body();
            }
            catch (const std::exception& e)
            {
                debugLog ("Listener notification failed: %s", e.what());
            }
            catch (...)
            {
                debugLog ("Listener notification failed");
            }
        });

    // A refused post is expected once the registration is withdrawn, so only other failures are
    // logged.
    if (!posted && !registration->isWithdrawn())
        debugLog ("Unable to start a listener notification");
}

bool ListenerRegistration::waitUntilDelivered (int limitMs)
{
    return deliveries.waitUntilIdle (limitMs);
}

bool ListenerRegistration::callOnMessageThread (const std::function<void()>& fn)
{
    auto* const mm = juce::MessageManager::getInstanceWithoutCreating();
    auto* const current = innermostNotification;

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        fn();
        // Tested after fn, because fn itself may have removed the listener.
        return current == nullptr || !current->registration->isWithdrawn();
    }

    Hop hop;
    hop.fn = &fn;

    if (current == nullptr)
    {
        // The call blocks until the function has run, so the hop can live on this stack.
        mm->callFunctionOnMessageThread (runPlain, &hop);
    }
    else
    {
        auto& registration = *current->registration;
        {
            const std::lock_guard<std::mutex> guard (registration.lock);

            // The test and the setting of waitingFor share one lock, so a withdrawal comes either
            // before both and stops the hop, or after both and sees whom this thread waits for.
            if (registration.withdrawn)
                return false;

            current->waitingFor = mm->getCurrentMessageThread();
            registration.changed.notify_all();
        }

        hop.registration = current->registration;
        mm->callFunctionOnMessageThread (runHop, &hop);

        bool gone = false;
        {
            const std::lock_guard<std::mutex> guard (registration.lock);
            // From here on this notification no longer counts as blocked, and the flag read under
            // the same lock tells whether the listener went away during the hop.
            current->waitingFor = nullptr;
            gone = registration.withdrawn;
        }

        if (hop.error != nullptr)
            std::rethrow_exception (hop.error);

        return !gone;
    }

    if (hop.error != nullptr)
        std::rethrow_exception (hop.error);

    return true;
}
