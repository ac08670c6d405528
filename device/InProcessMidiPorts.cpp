/*
 * Provides MIDI ports inside the process: devices are objects, and messages pass between them and
 * the opened ports without a driver. A device's send queues the message, and one delivery thread
 * takes it from the queue and calls the started input ports of that device. In the other direction
 * an output port calls the device's receiver directly on the sending thread. Ports and queued
 * messages carry the device generation they belong to, so unplugging or removing the device cuts
 * them off for good. Callbacks and receivers run with the state's main lock released.
 */
#include "device/InProcessMidiPorts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <pthread.h>
#include <utility>
#include <vector>

namespace
{
class InProcessInputPort;
class InProcessOutputPort;
} // namespace

// Devices and ports hold this through a shared_ptr, so it can outlive the InProcessMidiPorts
// object. It owns the listed devices in turn; removal or the destructor takes them off the list
// and so breaks the cycle.
struct InProcessMidiPorts::State
{
    struct Pending
    {
        std::shared_ptr<Device> device;
        // The generation at sending: a message queued before an unplug is dropped at delivery,
        // even if the device is plugged in again by then.
        unsigned generation;
        juce::MidiMessage message;
    };

    // Lock order: deliveryLock, then lock. A device's receiverLock comes before lock too.
    std::mutex lock;
    // Signals a new message, the end of a delivery and shutdown. The delivery loop and
    // waitUntilDelivered both wait on it, hence notify_all.
    std::condition_variable changed;
    std::vector<std::shared_ptr<Device>> devices; // system order
    std::deque<Pending> queue;
    // Not owning: ports enter themselves on construction and leave on destruction, both under
    // lock, so these pointers may be used only while lock is held.
    std::vector<InProcessInputPort*> inputs;
    std::vector<InProcessOutputPort*> outputs;
    std::uint64_t nextPortId = 1;
    bool stopping = false;
    // True from taking a message off the queue until its callbacks have returned; an empty queue
    // alone does not mean that delivery is over.
    bool delivering = false;

    // Held by the input thread while it calls port callbacks, so a stop() from another
    // thread waits for a running callback.
    std::mutex deliveryLock;
    std::atomic<std::thread::id> deliveryThreadId{};

    // The caller holds lock. A port opened at generation 4 stays dead after unplug (now 5) and
    // plug (still 5), while a port opened afterwards works.
    bool isLive (const Device& device, unsigned generation) const
    {
        return device.plugged && !device.removed && device.generation == generation;
    }

    static void sendToDevice (Device& device, const juce::MidiMessage& message, unsigned generation)
    {
        device.receiveFromProgram (message, generation);
    }
};

namespace
{
using State = InProcessMidiPorts::State;
using Device = InProcessMidiPorts::Device;

class InProcessInputPort final : public MidiPortLayer::InputPort
{
public:
    InProcessInputPort (std::shared_ptr<State> s, std::shared_ptr<Device> d, unsigned gen, juce::MidiInputCallback* cb)
        : state (std::move (s)), device (std::move (d)), generation (gen), callback (cb)
    {
        std::lock_guard<std::mutex> guard (state->lock);
        id = state->nextPortId++;
        state->inputs.push_back (this);
    }

    ~InProcessInputPort() override
    {
        // Comes before lock is taken, because stop() may take deliveryLock, which is first in the
        // order. From another thread it also waits for a running callback, so the callback object
        // is no longer in use when the port is gone.
        stop();
        std::lock_guard<std::mutex> guard (state->lock);
        auto& inputs = state->inputs;
        inputs.erase (std::remove (inputs.begin(), inputs.end(), this), inputs.end());
    }

    void start() override { started = true; }

    void stop() override
    {
        // Called from inside a callback, where this thread already holds deliveryLock and would
        // block on itself. Clearing the flag is enough, as the loop tests it before each further
        // callback.
        if (std::this_thread::get_id() == state->deliveryThreadId.load())
        {
            started = false;
            return;
        }

        std::lock_guard<std::mutex> guard (state->deliveryLock);
        started = false;
    }

    juce::String getName() const override { return device->getInputName(); }

    std::shared_ptr<State> state;
    std::shared_ptr<Device> device;
    const unsigned generation;
    juce::MidiInputCallback* const callback;
    std::uint64_t id = 0;
    // Atomic because start() and stop() write it without the state's lock, while the delivery loop
    // and isInputOpen read it.
    std::atomic<bool> started{false};
};

class InProcessOutputPort final : public MidiPortLayer::OutputPort
{
public:
    InProcessOutputPort (std::shared_ptr<State> s, std::shared_ptr<Device> d, unsigned gen)
        : state (std::move (s)), device (std::move (d)), generation (gen)
    {
        std::lock_guard<std::mutex> guard (state->lock);
        state->outputs.push_back (this);
    }

    ~InProcessOutputPort() override
    {
        std::lock_guard<std::mutex> guard (state->lock);
        auto& outputs = state->outputs;
        outputs.erase (std::remove (outputs.begin(), outputs.end(), this), outputs.end());
    }

    void sendMessageNow (const juce::MidiMessage& message) override;

    juce::String getName() const override { return device->getOutputName(); }

    std::shared_ptr<State> state;
    std::shared_ptr<Device> device;
    const unsigned generation;
};
} // namespace

//==============================================================================
InProcessMidiPorts::Device::Device (std::shared_ptr<State> s, juce::String in, juce::String out, bool withInput,
                                    bool withOutput, Receiver r)
    : state (std::move (s)), inputName (std::move (in)), outputName (std::move (out)), hasInput (withInput),
      hasOutput (withOutput), receiver (std::move (r))
{
}

InProcessMidiPorts::Device::~Device() = default;

void InProcessMidiPorts::Device::send (const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> guard (state->lock);
        if (!hasInput || state->stopping || !state->isLive (*this, generation))
            return;
        // The entry shares ownership, so the device lives at least until its message has been
        // handled.
        state->queue.push_back ({shared_from_this(), generation, message});
    }
    state->changed.notify_all();
}

void InProcessMidiPorts::Device::unplug()
{
    std::lock_guard<std::mutex> guard (state->lock);
    if (plugged)
    {
        plugged = false;
        // Invalidates open ports and queued messages at once. plug() does not restore the old
        // number, and a repeated unplug does not count again.
        ++generation;
    }
}

void InProcessMidiPorts::Device::plug()
{
    std::lock_guard<std::mutex> guard (state->lock);
    if (!removed)
        plugged = true;
}

bool InProcessMidiPorts::Device::isPlugged() const
{
    std::lock_guard<std::mutex> guard (state->lock);
    return plugged && !removed;
}

void InProcessMidiPorts::Device::setReceiver (Receiver r)
{
    // Declared outside the locked scope so that the replaced function and its captures are
    // destroyed after receiverLock is released.
    Receiver old;
    {
        std::lock_guard<std::recursive_mutex> guard (receiverLock);
        old = std::exchange (receiver, std::move (r));
    }
}

bool InProcessMidiPorts::Device::isInputOpen() const
{
    std::lock_guard<std::mutex> guard (state->lock);
    if (!state->isLive (*this, generation))
        return false;
    return std::any_of (state->inputs.begin(), state->inputs.end(),
                        [this] (const InProcessInputPort* port) {
                            return port->device.get() == this && port->generation == generation && port->started.load();
                        });
}

bool InProcessMidiPorts::Device::isOutputOpen() const
{
    std::lock_guard<std::mutex> guard (state->lock);
    if (!state->isLive (*this, generation))
        return false;
    return std::any_of (state->outputs.begin(), state->outputs.end(),
                        [this] (const InProcessOutputPort* port)
                        { return port->device.get() == this && port->generation == generation; });
}

void InProcessMidiPorts::Device::receiveFromProgram (const juce::MidiMessage& message, unsigned portGeneration)
{
    // Held during the call, so messages from several threads reach the receiver one at a time and
    // a setReceiver on another thread waits. The mutex is recursive, so a receiver may send to its
    // own device again.
    std::lock_guard<std::recursive_mutex> guard (receiverLock);
    {
        // Released before the receiver runs, which leaves the receiver free to call send() or to
        // list and open ports.
        std::lock_guard<std::mutex> stateGuard (state->lock);
        if (!hasOutput || !state->isLive (*this, portGeneration))
            return;
    }
    if (receiver)
        receiver (message);
}

void InProcessOutputPort::sendMessageNow (const juce::MidiMessage& message)
{
    State::sendToDevice (*device, message, generation);
}

//==============================================================================
InProcessMidiPorts::InProcessMidiPorts() : state (std::make_shared<State>())
{
    deliveryThread = std::thread ([this] { deliverLoop(); });
    // Devices can be added only after construction, so the id is stored before the first callback
    // runs.
    state->deliveryThreadId = deliveryThread.get_id();
}

InProcessMidiPorts::~InProcessMidiPorts()
{
    // Both are emptied into locals that live to the end of the destructor: the devices and
    // messages are released after the thread has ended and with lock free.
    std::deque<State::Pending> dropped;
    std::vector<std::shared_ptr<Device>> devices;
    {
        std::lock_guard<std::mutex> guard (state->lock);
        state->stopping = true;
        dropped.swap (state->queue);
        devices.swap (state->devices);
        for (auto& device : devices)
        {
            // A device still held elsewhere remains a valid object, but its sends are dropped and
            // its ports are dead.
            device->removed = true;
            ++device->generation;
        }
    }
    state->changed.notify_all();

    if (deliveryThread.joinable())
        deliveryThread.join();
}

std::shared_ptr<InProcessMidiPorts::Device> InProcessMidiPorts::add (const juce::String& inputName,
                                                                     const juce::String& outputName, bool hasInput,
                                                                     bool hasOutput, Receiver receiver)
{
    std::shared_ptr<Device> device (new Device (state, hasInput ? inputName : juce::String(),
                                                hasOutput ? outputName : juce::String(), hasInput, hasOutput,
                                                std::move (receiver)));
    std::lock_guard<std::mutex> guard (state->lock);
    state->devices.push_back (device);
    return device;
}

std::shared_ptr<InProcessMidiPorts::Device>
InProcessMidiPorts::addDevice (const juce::String& inputName, const juce::String& outputName, Receiver receiver)
{
    return add (inputName, outputName, true, true, std::move (receiver));
}

std::shared_ptr<InProcessMidiPorts::Device> InProcessMidiPorts::addInputDevice (const juce::String& name)
{
    return add (name, {}, true, false, {});
}

std::shared_ptr<InProcessMidiPorts::Device> InProcessMidiPorts::addOutputDevice (const juce::String& name,
                                                                                 Receiver receiver)
{
    return add ({}, name, false, true, std::move (receiver));
}

void InProcessMidiPorts::removeDevice (const std::shared_ptr<Device>& device)
{
    if (device == nullptr)
        return;

    std::shared_ptr<Device> held;
    {
        std::lock_guard<std::mutex> guard (state->lock);
        auto& devices = state->devices;
        auto it = std::find (devices.begin(), devices.end(), device);
        if (it == devices.end())
            return;
        held = std::move (*it);
        devices.erase (it);
        held->removed = true;
        ++held->generation;
    }
    // Outside lock, since setReceiver takes receiverLock, which comes first in the order. It waits
    // for a receiver running on another thread.
    held->setReceiver ({});
}

bool InProcessMidiPorts::waitUntilDelivered (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (state->lock);
    // A negative timeout counts as 0 and only tests the condition. Shutdown also gives true.
    // Inside a port callback the wait can otherwise only time out, since delivering stays true
    // until the callback returns.
    return state->changed.wait_for (guard, std::chrono::milliseconds (std::max (0, timeoutMs)),
                                    [this] { return state->stopping || (state->queue.empty() && !state->delivering); });
}

juce::StringArray InProcessMidiPorts::getInputNames()
{
    juce::StringArray names;
    std::lock_guard<std::mutex> guard (state->lock);
    for (const auto& device : state->devices)
        if (device->hasInput && state->isLive (*device, device->generation))
            names.add (device->inputName);
    return names;
}

juce::StringArray InProcessMidiPorts::getOutputNames()
{
    juce::StringArray names;
    std::lock_guard<std::mutex> guard (state->lock);
    for (const auto& device : state->devices)
        if (device->hasOutput && state->isLive (*device, device->generation))
            names.add (device->outputName);
    return names;
}

std::unique_ptr<MidiPortLayer::InputPort> InProcessMidiPorts::openInput (int index, juce::MidiInputCallback* callback)
{
    if (callback == nullptr || index < 0)
        return nullptr;

    std::shared_ptr<Device> found;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> guard (state->lock);
        int position = 0;
        for (const auto& device : state->devices)
        {
            // The same filter and order as getInputNames, so index counts the names listed there:
            // with the second of three input devices unplugged, index 1 is the third.
            if (!device->hasInput || !state->isLive (*device, device->generation))
                continue;
            if (position++ == index)
            {
                found = device;
                generation = device->generation;
                break;
            }
        }
    }

    if (found == nullptr)
        return nullptr;
    // lock is free again here because the port's constructor takes it. If the device is unplugged
    // in between, the port carries an outdated generation and receives nothing.
    return std::make_unique<InProcessInputPort> (state, std::move (found), generation, callback);
}

std::unique_ptr<MidiPortLayer::OutputPort> InProcessMidiPorts::openOutput (int index)
{
    if (index < 0)
        return nullptr;

    std::shared_ptr<Device> found;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> guard (state->lock);
        int position = 0;
        for (const auto& device : state->devices)
        {
            // Matches the filter of getOutputNames; devices without an output do not use up an
            // index.
            if (!device->hasOutput || !state->isLive (*device, device->generation))
                continue;
            if (position++ == index)
            {
                found = device;
                generation = device->generation;
                break;
            }
        }
    }

    if (found == nullptr)
        return nullptr;
    return std::make_unique<InProcessOutputPort> (state, std::move (found), generation);
}

void InProcessMidiPorts::deliverLoop()
{
    pthread_setname_np (pthread_self(), "InProcess MIDI");

    std::unique_lock<std::mutex> guard (state->lock);
    for (;;)
    {
        state->changed.wait (guard, [this] { return state->stopping || !state->queue.empty(); });
        // Shutdown wins over messages that are still queued.
        if (state->stopping)
            break;

        auto pending = std::move (state->queue.front());
        state->queue.pop_front();
        // Set in the same locked step as the pop, so waitUntilDelivered cannot see an empty queue
        // while a message is still in hand.
        state->delivering = true;
        guard.unlock();

        {
            std::lock_guard<std::mutex> delivery (state->deliveryLock);

            // The targets are fixed before the first callback, so a port that a callback opens
            // does not get this message. Ids are not reused, whereas a pointer could refer to a
            // port already destroyed.
            std::vector<std::uint64_t> targets;
            {
                std::lock_guard<std::mutex> again (state->lock);
                if (state->isLive (*pending.device, pending.generation))
                    for (const auto* port : state->inputs)
                        if (port->device == pending.device && port->generation == pending.generation)
                            targets.push_back (port->id);
            }

            for (const auto id : targets)
            {
                // A callback may close ports (its own included); look each target up again.
                juce::MidiInputCallback* callback = nullptr;
                {
                    std::lock_guard<std::mutex> again (state->lock);
                    // An unplug during an earlier callback ends the delivery to the remaining
                    // ports.
                    if (!state->isLive (*pending.device, pending.generation))
                        break;
                    for (const auto* port : state->inputs)
                        if (port->id == id && port->started.load())
                            callback = port->callback;
                }
                // Runs with only deliveryLock held, so the callback may send, open or close ports.
                // The source argument is null, as there is no juce::MidiInput behind these ports.
                if (callback != nullptr)
                    callback->handleIncomingMidiMessage (nullptr, pending.message);
            }
        }

        // If this is the last reference, the device and its receiver's captures are destroyed
        // here, before lock is taken again.
        pending.device.reset();
        guard.lock();
        state->delivering = false;
        state->changed.notify_all();
    }
}
