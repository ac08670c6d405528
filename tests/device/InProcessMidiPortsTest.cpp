/*
 * Drives the in-process MIDI ports from both ends: a test plays the pedal through a Device handle
 * and the program through the ports it opens from the same set. Device::send passes messages
 * through a delivery thread to the callback of a started input, so tests call waitUntilDelivered
 * before they look at the result; sendMessageNow passes them the other way, to the device's
 * receiver. Unplugging kills the ports already open, and no further call may follow once a stop,
 * close or removal has returned. Two tests look at the system's ports and the replaceable default
 * layer instead.
 */
#include "device/InProcessMidiPorts.h"
#include "device/SystemMidiPorts.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using sonorix::test::waitUntil;

namespace
{
/** The program's side of an input: records what arrives and on which thread. */
struct RecordingCallback : juce::MidiInputCallback
{
    // Runs on the delivery thread while the test may be reading, hence the lock. Both vectors grow
    // together, so threads[i] belongs to received[i].
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> guard (lock);
        received.push_back (message);
        threads.push_back (std::this_thread::get_id());
    }

    std::vector<int> controllerValues()
    {
        std::lock_guard<std::mutex> guard (lock);
        std::vector<int> values;
        for (const auto& m : received)
            values.push_back (m.getControllerValue());
        return values;
    }

    size_t count()
    {
        std::lock_guard<std::mutex> guard (lock);
        return received.size();
    }

    std::mutex lock;
    std::vector<juce::MidiMessage> received;
    std::vector<std::thread::id> threads;
};

// The controller value, 0 to 127, serves as the mark by which the tests tell messages apart.
juce::MidiMessage cc (int value)
{
    return juce::MidiMessage::controllerEvent (1, 0x62, value);
}

juce::StringArray names (std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (auto* n : list)
        result.add (n);
    return result;
}
} // namespace

TEST (InProcessMidiPorts, ListsPresentPortsInTheOrderTheyWerePlugged)
{
    InProcessMidiPorts ports;
    auto a = ports.addDevice ("A in", "A out");
    auto inputOnly = ports.addInputDevice ("B in");
    auto outputOnly = ports.addOutputDevice ("C out");
    auto d = ports.addDevice ("D in", "D out");

    EXPECT_EQ (ports.getInputNames(), names ({"A in", "B in", "D in"}));
    EXPECT_EQ (ports.getOutputNames(), names ({"A out", "C out", "D out"}));

    a->unplug();
    outputOnly->unplug();
    EXPECT_FALSE (a->isPlugged());
    EXPECT_EQ (ports.getInputNames(), names ({"B in", "D in"}));
    EXPECT_EQ (ports.getOutputNames(), names ({"D out"}));

    // Plugged in again, A returns to its old place ahead of B and is not added at the end.
    a->plug();
    EXPECT_EQ (ports.getInputNames(), names ({"A in", "B in", "D in"}));
    EXPECT_EQ (ports.getOutputNames(), names ({"A out", "D out"}));

    ports.removeDevice (inputOnly);
    inputOnly->plug(); // a removed device cannot come back
    EXPECT_EQ (ports.getInputNames(), names ({"A in", "D in"}));
}

TEST (InProcessMidiPorts, OpensByIndexOfTheCurrentList)
{
    InProcessMidiPorts ports;
    RecordingCallback callback;
    auto a = ports.addDevice ("A in", "A out");
    auto b = ports.addDevice ("B in", "B out");
    a->unplug();

    // Index 0 is now B: the list as it stands, not as it was.
    auto in = ports.openInput (0, &callback);
    auto out = ports.openOutput (0);
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (in->getName(), "B in");
    EXPECT_EQ (out->getName(), "B out");

    struct Case
    {
        int index;
        bool withCallback;
    };
    // Only B is listed at this point, so index 1 is one past the end. The last case has a valid
    // index but no callback, which must be refused as well.
    for (const auto& c : {Case{1, true}, Case{-1, true}, Case{0, false}})
        EXPECT_EQ (ports.openInput (c.index, c.withCallback ? &callback : nullptr), nullptr) << c.index;
    EXPECT_EQ (ports.openOutput (1), nullptr);
    EXPECT_EQ (ports.openOutput (-1), nullptr);
}

TEST (InProcessMidiPorts, ProgramMessagesReachTheReceiverOnlyThroughALivePort)
{
    InProcessMidiPorts ports;
    // Needs neither lock nor wait, because the receiver is called before sendMessageNow returns.
    std::vector<int> received;
    auto device = ports.addDevice ("P in", "P out",
                                   [&] (const juce::MidiMessage& m) { received.push_back (m.getControllerValue()); });

    auto out = ports.openOutput (0);
    ASSERT_NE (out, nullptr);
    EXPECT_TRUE (device->isOutputOpen());
    out->sendMessageNow (cc (1));

    device->unplug();
    out->sendMessageNow (cc (2)); // unplugged: dropped
    EXPECT_FALSE (device->isOutputOpen());

    device->plug();
    out->sendMessageNow (cc (3)); // a port opened before the unplug stays dead
    EXPECT_FALSE (device->isOutputOpen());

    // Re-plugging brings the device back into the list but does not revive earlier ports, so the
    // program has to open a new one.
    auto fresh = ports.openOutput (0);
    ASSERT_NE (fresh, nullptr);
    fresh->sendMessageNow (cc (4));

    EXPECT_EQ (received, (std::vector<int>{1, 4}));
}

TEST (InProcessMidiPorts, SystemPortsOnThisMachineListNothingAndOpenNothing)
{
    SystemMidiPorts ports;
    RecordingCallback callback;
    // Holds only on a machine with no MIDI devices; a connected one would show up in these lists.
    EXPECT_TRUE (ports.getInputNames().isEmpty());
    EXPECT_TRUE (ports.getOutputNames().isEmpty());
    EXPECT_EQ (ports.openInput (0, &callback), nullptr);
    EXPECT_EQ (ports.openOutput (0), nullptr);
}

TEST (InProcessMidiPorts, DefaultLayerIsTheSystemsUnlessReplaced)
{
    EXPECT_NE (dynamic_cast<SystemMidiPorts*> (MidiPortLayer::getDefault().get()), nullptr);

    auto inProcess = std::make_shared<InProcessMidiPorts>();
    MidiPortLayer::setDefault (inProcess);
    EXPECT_EQ (MidiPortLayer::getDefault(), inProcess);

    // Null removes the replacement, and the next call answers with a system layer again. The
    // default is shared by the whole process, so leaving inProcess in place would affect later
    // tests.
    MidiPortLayer::setDefault (nullptr);
    EXPECT_NE (dynamic_cast<SystemMidiPorts*> (MidiPortLayer::getDefault().get()), nullptr);
}

TEST (InProcessMidiPortsThreaded, DeliversInOrderOnItsOwnThreadOnlyWhileStarted)
{
    InProcessMidiPorts ports;
    RecordingCallback first, second;
    auto a = ports.addDevice ("A in", "A out");
    auto b = ports.addDevice ("B in", "B out");
    auto inA = ports.openInput (0, &first);
    auto inB = ports.openInput (1, &second);
    ASSERT_NE (inA, nullptr);
    ASSERT_NE (inB, nullptr);

    a->send (cc (1)); // not started: dropped
    ASSERT_TRUE (ports.waitUntilDelivered (2000));
    EXPECT_FALSE (a->isInputOpen());

    inA->start();
    inB->start();
    EXPECT_TRUE (a->isInputOpen());
    for (int i = 10; i < 60; ++i)
        a->send (cc (i));
    b->send (cc (99));
    ASSERT_TRUE (ports.waitUntilDelivered (2000));

    std::vector<int> expected;
    for (int i = 10; i < 60; ++i)
        expected.push_back (i);
    // Fifty values, 10 to 59, in the order sent. Had the message sent before start() been kept, a
    // 1 would stand in front of them.
    EXPECT_EQ (first.controllerValues(), expected);
    EXPECT_EQ (second.controllerValues(), std::vector<int>{99});

    // One thread of its own, neither the sender's nor the message thread.
    const auto deliveryThread = first.threads.front();
    EXPECT_NE (deliveryThread, std::this_thread::get_id());
    for (auto id : first.threads)
        EXPECT_EQ (id, deliveryThread);
    // Starts as true, so the check below can pass only if the lambda really ran on the message
    // thread.
    bool onMessageThread = true;
    ASSERT_TRUE (
        sonorix::test::runOnMessageThread ([&] { onMessageThread = std::this_thread::get_id() == deliveryThread; }));
    EXPECT_FALSE (onMessageThread);
}

TEST (InProcessMidiPortsThreaded, UnplugDropsUndeliveredMessagesAndKillsOpenPorts)
{
    InProcessMidiPorts ports;
    RecordingCallback callback;
    auto device = ports.addDevice ("P in", "P out");
    auto in = ports.openInput (0, &callback);
    in->start();

    // The first message is sent while the device is unplugged, the second when it is back but the
    // open input still belongs to the earlier connection. Neither may arrive.
    device->unplug();
    device->send (cc (1));
    device->plug();
    device->send (cc (2)); // the old port is dead after the re-plug
    ASSERT_TRUE (ports.waitUntilDelivered (2000));
    EXPECT_EQ (callback.count(), 0u);
    EXPECT_FALSE (device->isInputOpen());

    RecordingCallback fresh;
    auto reopened = ports.openInput (0, &fresh);
    reopened->start();
    device->send (cc (3));
    ASSERT_TRUE (ports.waitUntilDelivered (2000));
    EXPECT_EQ (fresh.controllerValues(), std::vector<int>{3});
    EXPECT_EQ (callback.count(), 0u);
}

TEST (InProcessMidiPortsThreaded, StopWaitsForARunningCallbackAndNoneFollows)
{
    InProcessMidiPorts ports;
    auto device = ports.addDevice ("P in", "P out");

    // Keeps the delivery thread inside the callback until the test sets released, for at most five
    // seconds so that a failing test ends instead of hanging. The wait gives up the lock, which
    // lets the test read calls in the meantime.
    struct BlockingCallback : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            std::unique_lock<std::mutex> guard (lock);
            ++calls;
            entered.notify_all();
            release.wait_for (guard, std::chrono::seconds (5), [this] { return released; });
            // stopped is set only after stop() has returned, so finding it true here means that a
            // callback was still running after that.
            afterStop = afterStop || stopped;
        }

        std::mutex lock;
        std::condition_variable entered, release;
        int calls = 0;
        bool released = false, stopped = false, afterStop = false;
    } callback;

    auto in = ports.openInput (0, &callback);
    in->start();
    device->send (cc (1));
    device->send (cc (2));

    {
        std::unique_lock<std::mutex> guard (callback.lock);
        // stop() has something to wait for only if the callback is already inside, so the test
        // goes no further until it is.
        ASSERT_TRUE (callback.entered.wait_for (guard, std::chrono::seconds (5), [&] { return callback.calls == 1; }));
    }

    std::atomic<bool> stopReturned{false};
    // Needs a thread of its own: stop() blocks until the callback is released, and this thread is
    // the one that releases it.
    std::thread stopper (
        [&]
        {
            in->stop();
            stopReturned = true;
            std::lock_guard<std::mutex> guard (callback.lock);
            callback.stopped = true;
        });

    // stop() must still be waiting: the callback has not returned.
    EXPECT_FALSE (waitUntil ([&] { return stopReturned.load(); }, 100));
    {
        std::lock_guard<std::mutex> guard (callback.lock);
        // Set under the lock with which the waiting side tests it, so the notification cannot fall
        // between its test and its wait.
        callback.released = true;
    }
    callback.release.notify_all();
    stopper.join();

    // Read here and not assumed to be 1, because the test leaves open whether the second message
    // gets through before stop() returns.
    int callsAtStop = 0;
    {
        std::lock_guard<std::mutex> guard (callback.lock);
        callsAtStop = callback.calls;
    }
    for (int i = 0; i < 20; ++i)
        device->send (cc (3));
    ASSERT_TRUE (ports.waitUntilDelivered (2000));

    std::lock_guard<std::mutex> guard (callback.lock);
    EXPECT_EQ (callback.calls, callsAtStop);
    EXPECT_FALSE (callback.afterStop);
}

TEST (InProcessMidiPortsThreaded, ClosingWhileMessagesFlowNeverCallsAClosedPort)
{
    InProcessMidiPorts ports;
    auto device = ports.addDevice ("P in", "P out");

    // The counters are atomic because the delivery thread writes them while the test thread reads
    // them.
    struct CheckingCallback : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            ++calls;
            if (closed.load())
                ++callsAfterClose;
        }
        std::atomic<bool> closed{false};
        std::atomic<int> calls{0}, callsAfterClose{0};
    };

    std::atomic<bool> flooding{true};
    std::thread flood (
        [&]
        {
            while (flooding)
            {
                device->send (cc (5));
                std::this_thread::yield();
            }
        });

    int totalCalls = 0;
    for (int round = 0; round < 200; ++round)
    {
        auto callback = std::make_unique<CheckingCallback>();
        auto in = ports.openInput (0, callback.get());
        ASSERT_NE (in, nullptr);
        in->start();
        // Lets messages flow before the close, so that the two can collide. A round without a call
        // is tolerated, and totalCalls shows at the end that calls did happen.
        waitUntil ([&] { return callback->calls.load() > 0; }, 200);
        in.reset(); // closing stops delivery before it returns
        // Set only after the close has returned, so a call that was running during the close is
        // not held against it.
        callback->closed = true;
        std::this_thread::yield();
        EXPECT_EQ (callback->callsAfterClose.load(), 0) << "round " << round;
        totalCalls += callback->calls.load();
        callback.reset(); // would be a use after free if a call still came
    }

    flooding = false;
    // The thread uses device, so it has to end before the locals of this test are destroyed.
    flood.join();
    EXPECT_GT (totalCalls, 0);
}

TEST (InProcessMidiPortsThreaded, ACallbackMayCloseItsOwnPortWithoutDeadlock)
{
    InProcessMidiPorts ports;
    auto device = ports.addDevice ("P in", "P out");

    // Destroys the port from within that port's own callback. A close that always waited for the
    // running callback to finish would here be waiting for itself.
    struct SelfClosing : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            ++calls;
            port.reset();
        }
        std::unique_ptr<MidiPortLayer::InputPort> port;
        std::atomic<int> calls{0};
    } callback;

    // Stored before start(), because the first callback may come at once and resets this very
    // member.
    callback.port = ports.openInput (0, &callback);
    callback.port->start();
    device->send (cc (1));
    device->send (cc (2));
    ASSERT_TRUE (ports.waitUntilDelivered (2000));
    // The second message finds the port closed, so only the first is counted.
    EXPECT_EQ (callback.calls.load(), 1);
}

TEST (InProcessMidiPortsThreaded, AReceiverMayUnplugItsDeviceAndLaterMessagesAreDropped)
{
    InProcessMidiPorts ports;
    // Declared before it is filled, because the receiver refers to it by name and unplugs it from
    // inside its own call.
    std::shared_ptr<InProcessMidiPorts::Device> device;
    std::atomic<int> received{0};
    device = ports.addDevice ("P in", "P out",
                              [&] (const juce::MidiMessage&)
                              {
                                  if (++received == 3)
                                      device->unplug(); // the pedal vanishes after its third message
                              });

    auto out = ports.openOutput (0);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back (
            [&]
            {
                for (int i = 0; i < 50; ++i)
                    out->sendMessageNow (cc (i));
            });
    for (auto& s : senders)
        s.join();

    // Four threads send 200 messages, yet exactly three get through. That requires the receiver to
    // be called by one thread at a time and unplug() to take effect before the next call.
    EXPECT_EQ (received.load(), 3);
    EXPECT_TRUE (ports.getOutputNames().isEmpty());
}

TEST (InProcessMidiPortsThreaded, RemovedDeviceNeverCallsItsReceiverAgain)
{
    InProcessMidiPorts ports;
    std::atomic<bool> removed{false};
    std::atomic<int> afterRemoval{0};
    auto device = ports.addDevice ("P in", "P out",
                                   [&] (const juce::MidiMessage&)
                                   {
                                       // The pause keeps a receiver call in progress for much of
                                       // the time, so removeDevice() is likely to meet one. If it
                                       // did not wait for that call, the call could wake up, see
                                       // removed set and be counted.
                                       std::this_thread::sleep_for (std::chrono::microseconds (50));
                                       if (removed)
                                           ++afterRemoval;
                                   });
    auto out = ports.openOutput (0);

    std::atomic<bool> sending{true};
    std::thread sender (
        [&]
        {
            while (sending)
                out->sendMessageNow (cc (1));
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ports.removeDevice (device);
    removed = true;
    // The sender carries on through the old output port for a while, which gives a late call time
    // to show up.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    sending = false;
    sender.join();

    EXPECT_EQ (afterRemoval.load(), 0);
    EXPECT_TRUE (ports.getInputNames().isEmpty());
}

TEST (InProcessMidiPortsThreaded, DestroyingThePortSetWhileMessagesFlowIsSafe)
{
    // Callback, port and device handle stand outside the block so that they outlive the port set
    // and can still be used once it is gone.
    RecordingCallback callback;
    std::unique_ptr<MidiPortLayer::InputPort> in;
    std::shared_ptr<InProcessMidiPorts::Device> device;
    {
        InProcessMidiPorts ports;
        device = ports.addDevice ("P in", "P out");
        in = ports.openInput (0, &callback);
        in->start();
        // The remainder keeps the controller value within 0 to 127.
        for (int i = 0; i < 1000; ++i)
            device->send (cc (i % 128));
    }
    // Any number up to 1000, depending on how far delivery had come when the set was destroyed.
    // From then on it must not change, even when the device sends again and the leftover port is
    // closed.
    const auto delivered = callback.count();
    device->send (cc (1)); // the set is gone: dropped, no crash
    in.reset();
    EXPECT_LE (callback.count(), 1000u);
    EXPECT_EQ (callback.count(), delivered);
}
