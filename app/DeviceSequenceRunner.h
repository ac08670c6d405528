#pragma once

#include "device/WorkerSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

/** Runs device sequences (controller calls that wait for the pedal) off the message thread,
    one after another in the order they were posted, on a SerialQueue of a WorkerSet. Each
    result comes back on the message thread, in the same order, to the component that posted
    it, through a juce::Component::SafePointer: a component deleted meanwhile gets nothing.

    A sequence declares its time-out (the sum of its requests' time-outs); the controller's own
    waits inside it end at those time-outs, and shutdown waits for the running sequence no longer
    than its time-out. A sequence must not wait for the message thread (no
    callFunctionOnMessageThread), since the message thread may be waiting for it at shutdown.

    post, shutdown and the destructor run on the message thread. */
class DeviceSequenceRunner
{
public:
    /** What a sequence gave: its value, or the text of the exception that ended it. */
    template <typename Value> struct Outcome
    {
        std::optional<Value> value;
        juce::String error;

        /** True when the sequence returned normally. */
        bool ok() const { return value.has_value(); }
    };

    /** A runner whose sequences run as jobs named jobName of workers. */
    explicit DeviceSequenceRunner (WorkerSet& workers = WorkerSet::shared(),
                                   const juce::String& jobName = "device sequence");

    /** shutdown(). */
    ~DeviceSequenceRunner();

    DeviceSequenceRunner (const DeviceSequenceRunner&) = delete;
    DeviceSequenceRunner& operator= (const DeviceSequenceRunner&) = delete;

    /** Queues sequence (a callable returning a value, or void) to run after those posted
        before; then onDone (target, outcome) runs on the message thread, unless target has been
        deleted. timeoutMs bounds the sequence's waits for the pedal. Returns false, running
        nothing, after shutdown. Message thread; never waits. */
    template <typename Target, typename Sequence, typename Done>
    bool post (Target* target, int timeoutMs, Sequence sequence, Done onDone)
    {
        using Raw = std::invoke_result_t<Sequence&>;
        using Value = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;

        juce::Component::SafePointer<Target> safeTarget (target);
        return enqueue (timeoutMs,
                        [safeTarget, sequence = std::move (sequence), onDone = std::move (onDone)]() mutable
                        {
                            Outcome<Value> outcome;
                            try
                            {
                                if constexpr (std::is_void_v<Raw>)
                                {
                                    sequence();
                                    outcome.value = std::monostate{};
                                }
                                else
                                {
                                    outcome.value = sequence();
                                }
                            }
                            catch (const std::exception& e)
                            {
                                outcome.error = e.what();
                            }
                            catch (...)
                            {
                                outcome.error = "unknown failure";
                            }

                            juce::MessageManager::callAsync (
                                [safeTarget, onDone = std::move (onDone), outcome = std::move (outcome)]() mutable
                                {
                                    if (auto* t = safeTarget.getComponent())
                                        onDone (*t, std::move (outcome));
                                });
                        });
    }

    /** Drops the sequences that have not started and waits for the running one, at most its
        time-out plus a margin. Later posts are refused. Message thread. */
    void shutdown();

    /** Waits up to limitMs until nothing is queued or running (results may still be on their
        way to the message thread). For tests and owners that must wait; any thread. */
    bool waitUntilIdle (int limitMs);

    /** How much longer than a sequence's time-out shutdown waits for it. */
    static constexpr int shutdownMarginMs = 1000;

private:
    bool enqueue (int timeoutMs, std::function<void()> job);

    SerialQueue queue;
    // The running sequence's time-out; shared with the job, which may outlive a bounded wait.
    std::shared_ptr<std::atomic<int>> runningTimeoutMs = std::make_shared<std::atomic<int>> (0);
    std::atomic<bool> closed{false};
};
