/*
 * Drives MidiManager against in-process MIDI ports, so that finding, opening, sending, receiving
 * and closing can be tested without a pedal. Messages sent by the manager end in the function
 * given to a device; messages sent by a device pass through the open input to the registered
 * callbacks. Incoming delivery runs apart from the test, so tests wait for it before they read the
 * results. The first group covers port search, errors and reopening, and the MidiManagerThreaded
 * group covers callbacks and calls that overlap on several threads.
 */
#include "device/MidiManager.h"
#include "device/DebugLog.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortNames.h"
#include "device/SystemMidiPorts.h"
#include "support/LogCapture.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using sonorix::test::LogCapture;

using sonorix::test::waitUntil;

namespace
{
/** A port layer that lists the in-process ports but refuses to open some of them, as the
    system does for a port that another program holds exclusively. */
struct RefusingPorts : MidiPortLayer
{
    // Shares the port set with the test, which can go on adding devices to it after it has been
    // wrapped.
    explicit RefusingPorts (std::shared_ptr<InProcessMidiPorts> p) : inner (std::move (p)) {}

    juce::StringArray getInputNames() override { return inner->getInputNames(); }
    juce::StringArray getOutputNames() override { return inner->getOutputNames(); }

    // A refused port is still listed by name, so the manager finds it and fails only on opening. A
    // null pointer is how the refusal is reported.
    std::unique_ptr<InputPort> openInput (int index, juce::MidiInputCallback* callback) override
    {
        return refuseInputs ? nullptr : inner->openInput (index, callback);
    }

    std::unique_ptr<OutputPort> openOutput (int index) override
    {
        return refuseOutputs ? nullptr : inner->openOutput (index);
    }

    std::shared_ptr<InProcessMidiPorts> inner;
    // Read on each open call, so a test can set them after construction.
    bool refuseInputs = false, refuseOutputs = false;
};

/** A registered callback of the manager: records what arrives. */
struct Listener : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Messages arrive on another thread than the one that calls received(), so both sides take
        // the lock.
        std::lock_guard<std::mutex> guard (lock);
        values.push_back (message.getControllerValue());
        if (order != nullptr)
            order->push_back (this);
    }

    // Returns a copy, so the caller can compare it after the lock is released while more messages
    // arrive.
    std::vector<int> received()
    {
        std::lock_guard<std::mutex> guard (lock);
        return values;
    }

    std::mutex lock;
    std::vector<int> values;
    // Shared by several listeners to record who was called when; null if the test does not ask.
    // Each listener holds only its own lock while adding to it, so this relies on callbacks
    // running one after another.
    std::vector<Listener*>* order = nullptr;
};

// The value serves as the message's label: the tests recognise a message by it on arrival. It must
// stay within 0 to 127.
juce::MidiMessage cc (int value)
{
    return juce::MidiMessage::controllerEvent (1, 0x63, value);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty port set.
struct MidiManagerTest : ::testing::Test
{
    std::shared_ptr<InProcessMidiPorts> ports = std::make_shared<InProcessMidiPorts>();
    // Holds the device handles for the whole test, for tests that only need the names to be
    // listed.
    std::vector<std::shared_ptr<InProcessMidiPorts::Device>> devices;

    void addInputs (std::initializer_list<const char*> names)
    {
        for (auto* n : names)
            devices.push_back (ports->addInputDevice (n));
    }

    void addOutputs (std::initializer_list<const char*> names)
    {
        for (auto* n : names)
            devices.push_back (ports->addOutputDevice (n));
    }
};
} // namespace

TEST_F (MidiManagerTest, PortSearchGoesRowByRowThenInSystemOrder)
{
    // The rows are the name parts to look for, in order of preference; the devices are in the
    // order the system lists them. An empty expected name means that nothing was found.
    struct Case
    {
        const char* what;
        std::vector<std::string> rows;
        std::vector<const char*> devices;
        const char* expected;
    };
    // In the first case "K9 Pedal" is listed first, yet "QORV Vireo MIDI 1" wins because an
    // earlier row matches it. The UTF-8 literals are split before "ber" because b and e are hex
    // digits and would otherwise be read as part of the escape.
    const std::vector<Case> cases{
        {"row order beats system order", midiPortNames, {"K9 Pedal", "QORV Vireo MIDI 1"}, "QORV Vireo MIDI 1"},
        {"same row: first listed wins", midiPortNames, {"UXA-3 B", "UXA-3 A"}, "UXA-3 B"},
        {"a name with two rows is found by the earlier row; the whole name returns",
         midiPortNames,
         {"vkr thing", "VX-DUO K9 port"},
         "VX-DUO K9 port"},
        {"case differs: no match", midiPortNames, {"uxa-3", "qorv vireo"}, ""},
        {"no devices", midiPortNames, {}, ""},
        {"empty list", {}, {"UXA-3"}, ""},
        {"empty device names are skipped; an empty row takes the first non-empty name",
         {""},
         {"", "Other", "UXA-3"},
         "Other"},
        {"code points compared one by one",
         {"\xc3\x9c"
          "ber"},
         {"\xc3\xbc"
          "ber",
          "Mein \xc3\x9c"
          "ber Port"},
         "Mein \xc3\x9c"
         "ber Port"},
        {"substring anywhere in the name", midiPortNames, {"USB QORV R17 MIDI"}, "USB QORV R17 MIDI"},
    };

    for (const auto& c : cases)
    {
        auto set = std::make_shared<InProcessMidiPorts>();
        std::vector<std::shared_ptr<InProcessMidiPorts::Device>> held;
        // Input and output get the same name, so one expected value serves both directions.
        // fromUTF8 is needed because a plain juce::String built from char text expects ASCII.
        for (auto* name : c.devices)
            held.push_back (set->addDevice (juce::String::fromUTF8 (name), juce::String::fromUTF8 (name)));

        MidiManager manager (c.rows, set);
        EXPECT_EQ (manager.findPortName (true), c.expected) << c.what;
        EXPECT_EQ (manager.findPortName (false), c.expected) << c.what;
        // With equal names on both sides, the device is present exactly when a name was found.
        EXPECT_EQ (manager.isDevicePresent(), std::string (c.expected).size() > 0) << c.what;
    }
}

TEST_F (MidiManagerTest, PresenceNeedsAnInputAndAnOutputWhicheverRowsTheyMatch)
{
    // Built before any device exists: the later additions are found, so each search has to read
    // the current port list.
    MidiManager manager (midiPortNames, ports);
    addInputs ({"Some UXA-3 In"});
    EXPECT_EQ (manager.findPortName (true), "Some UXA-3 In");
    EXPECT_FALSE (manager.isDevicePresent()); // only an input matches

    addOutputs ({"Synth Out", "QORV R17 Out"});
    EXPECT_EQ (manager.findPortName (false), "QORV R17 Out");
    EXPECT_TRUE (manager.isDevicePresent()); // input row 2, output row 5

    // New rows count from the next search on, without an open. An empty list matches nothing,
    // although the ports are still there.
    manager.setPortNames ({});
    EXPECT_FALSE (manager.isDevicePresent());
    EXPECT_TRUE (manager.getPortNames().empty());

    // Only the output "Synth Out" contains this text, so the input search comes back empty.
    manager.setPortNames ({"Synth"});
    EXPECT_EQ (manager.findPortName (false), "Synth Out");
    EXPECT_EQ (manager.findPortName (true), "");
}

TEST_F (MidiManagerTest, OpenOpensTheTwoPortsFoundAndSendReachesTheDevice)
{
    std::vector<int> received;
    // Matches no row. It would record -1, so a message sent to the wrong device shows up in the
    // final comparison.
    auto other =
        ports->addDevice ("Keyboard In", "Keyboard Out", [&] (const juce::MidiMessage&) { received.push_back (-1); });
    auto input = ports->addInputDevice ("UXA-3 MIDI In");
    auto output = ports->addOutputDevice ("QORV R17 MIDI Out", [&] (const juce::MidiMessage& m)
                                          { received.push_back (m.getControllerValue()); });

    MidiManager manager (midiPortNames, ports);
    manager.send (cc (1)); // closed: nothing goes out
    manager.open();

    EXPECT_TRUE (manager.isOpen());
    EXPECT_TRUE (input->isInputOpen());
    EXPECT_TRUE (output->isOutputOpen());
    EXPECT_FALSE (other->isInputOpen());
    // A dash stands for no error.
    EXPECT_EQ (manager.lastError(), "-");

    manager.send (cc (2));
    manager.close();
    EXPECT_FALSE (manager.isOpen());
    EXPECT_FALSE (input->isInputOpen());
    EXPECT_FALSE (output->isOutputOpen());
    manager.send (cc (3));
    manager.close(); // on a closed manager: nothing

    // Only the message sent while open arrives; 1 came before the open and 3 after the close.
    EXPECT_EQ (received, std::vector<int>{2});
}

TEST_F (MidiManagerTest, AFailedOpenLeavesNeitherPortAndKeepsTheReason)
{
    struct Case
    {
        const char* what;
        bool withInput, withOutput, refuseInput, refuseOutput;
        // The text ends with the name of the port that was found, so an empty ending means no name
        // matched, as opposed to a port that was found but could not be opened.
        std::string error;
    };
    // With nothing connected the output is the one reported, and the missing input is not.
    const std::vector<Case> cases{
        {"no input port matches", false, true, false, false, "Error opening input MIDI port: "},
        {"the input port cannot be opened", true, true, true, false, "Error opening input MIDI port: UXA-3 In"},
        {"no output port matches", true, false, false, false, "Error opening output MIDI port: "},
        {"the output port cannot be opened", true, true, false, true, "Error opening output MIDI port: UXA-3 Out"},
        {"nothing at all", false, false, false, false, "Error opening output MIDI port: "},
    };

    for (const auto& c : cases)
    {
        auto set = std::make_shared<InProcessMidiPorts>();
        // The manager sees only the wrapper, but devices added to the inner set below still show
        // up through it.
        auto refusing = std::make_shared<RefusingPorts> (set);
        refusing->refuseInputs = c.refuseInput;
        refusing->refuseOutputs = c.refuseOutput;

        std::shared_ptr<InProcessMidiPorts::Device> in, out;
        std::vector<int> received;
        if (c.withInput)
            in = set->addInputDevice ("UXA-3 In");
        if (c.withOutput)
            out = set->addOutputDevice ("UXA-3 Out", [&] (const juce::MidiMessage&) { received.push_back (1); });

        MidiManager manager (midiPortNames, refusing);
        // Created just before open(), so that both log lines, the exact reason and the general
        // one, fall within the capture.
        LogCapture log;
        manager.open();

        EXPECT_FALSE (manager.isOpen()) << c.what;
        EXPECT_EQ (manager.lastError(), c.error) << c.what;
        EXPECT_TRUE (log.contains (c.error)) << c.what;
        EXPECT_TRUE (log.contains ("ERROR opening Midi port!")) << c.what;
        if (out != nullptr)
        {
            EXPECT_FALSE (out->isOutputOpen()) << c.what << ": the output was closed again";
        }
        if (in != nullptr)
        {
            EXPECT_FALSE (in->isInputOpen()) << c.what;
        }

        // Matters most when only the input failed: the output had a usable port, yet a failed open
        // must leave no way to send.
        manager.send (cc (1));
        EXPECT_TRUE (received.empty()) << c.what;
    }
}

TEST_F (MidiManagerTest, EachOpenStartsWithAnEmptyErrorList)
{
    addInputs ({"UXA-3 In"});
    MidiManager manager (midiPortNames, ports);
    // Fails twice in a row for lack of an output. If the list were not emptied at each open, the
    // second reason would be printed with index 1.
    manager.open();
    manager.open();
    // Only the second failure is listed: printErrors shows one entry.
    LogCapture log;
    manager.printErrors ("Midi Manager");
    EXPECT_TRUE (log.contains ("\t0: Error opening output MIDI port: "));
    EXPECT_FALSE (log.contains ("\t1: Error opening output MIDI port: "));

    addOutputs ({"UXA-3 Out"});
    // A successful open clears the earlier reason as well.
    manager.open();
    EXPECT_TRUE (manager.isOpen());
    EXPECT_EQ (manager.lastError(), "-");
}

TEST_F (MidiManagerTest, DevicesWithEmptyNamesAreNeverOpenedForANameThatDidNotMatch)
{
    std::vector<int> received;
    // A search without a match returns an empty name, which equals the name of this device. The
    // open must therefore take an empty name as not found and not look it up.
    auto unnamed = ports->addDevice ("", "", [&] (const juce::MidiMessage&) { received.push_back (1); });
    MidiManager manager ({"UXA-3"}, ports);
    manager.open();
    EXPECT_FALSE (manager.isOpen());
    EXPECT_FALSE (unnamed->isOutputOpen());
    manager.send (cc (1));
    EXPECT_TRUE (received.empty());
}

TEST_F (MidiManagerTest, OpenOnTheMessageThreadRunsInPlace)
{
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out");
    MidiManager manager (midiPortNames, ports);
    // An open that queued its work for the message thread and waited for it would wait for the
    // very thread it is blocking, so it has to run directly here.
    ASSERT_TRUE (sonorix::test::runOnMessageThread ([&] { manager.open(); }));
    EXPECT_TRUE (manager.isOpen());
}

TEST_F (MidiManagerTest, ReopeningAfterAReplugUsesFreshPorts)
{
    std::vector<int> received;
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out",
                                    [&] (const juce::MidiMessage& m) { received.push_back (m.getControllerValue()); });
    MidiManager manager (midiPortNames, ports);
    manager.open();
    // The device comes back under the same name, but the manager still holds the ports from
    // before. Only another open() connects it again.
    device->unplug();
    device->plug();
    manager.send (cc (1)); // the ports opened before the unplug are dead
    EXPECT_FALSE (device->isOutputOpen());

    manager.open(); // open while open replaces both ports
    EXPECT_TRUE (device->isOutputOpen());
    EXPECT_TRUE (device->isInputOpen());
    manager.send (cc (2));
    // Message 1 went to the dead port and is lost; it is not kept and sent after the reopening.
    EXPECT_EQ (received, std::vector<int>{2});
}

TEST_F (MidiManagerTest, SystemPortsGiveNoDeviceAndAFailedOpen)
{
    // Uses the system's port layer in place of the in-process one. After the failed open, send and
    // close must simply return.
    MidiManager manager (midiPortNames, std::make_shared<SystemMidiPorts>());
    EXPECT_FALSE (manager.isDevicePresent());
    manager.open();
    EXPECT_FALSE (manager.isOpen());
    EXPECT_EQ (manager.lastError(), "Error opening output MIDI port: ");
    manager.send (cc (1));
    manager.close();
}

//==============================================================================

struct MidiManagerThreaded : MidiManagerTest
{
};

TEST_F (MidiManagerThreaded, IncomingMessagesReachEveryCallbackInRegistrationOrder)
{
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out");
    MidiManager manager (midiPortNames, ports);
    manager.open();
    ASSERT_TRUE (device->isInputOpen());

    device->send (cc (1)); // no callback registered: dropped
    // Without this wait, message 1 could still be on its way when the listeners are added and
    // would then reach them.
    ASSERT_TRUE (ports->waitUntilDelivered (2000));

    std::vector<Listener*> order;
    Listener first, second;
    first.order = second.order = &order;
    EXPECT_TRUE (manager.addListener (&first));
    EXPECT_TRUE (manager.addListener (&second));
    // A second registration is refused, so the first listener still gets each message only once.
    EXPECT_FALSE (manager.addListener (&first));

    device->send (cc (2));
    device->send (cc (3));
    ASSERT_TRUE (ports->waitUntilDelivered (2000));
    EXPECT_EQ (first.received(), (std::vector<int>{2, 3}));
    EXPECT_EQ (second.received(), (std::vector<int>{2, 3}));
    // Message 2 goes to both listeners before message 3 goes to either.
    EXPECT_EQ (order, (std::vector<Listener*>{&first, &second, &first, &second}));

    EXPECT_TRUE (manager.removeListener (&first));
    device->send (cc (4));
    ASSERT_TRUE (ports->waitUntilDelivered (2000));
    EXPECT_EQ (first.received(), (std::vector<int>{2, 3}));
    EXPECT_EQ (second.received(), (std::vector<int>{2, 3, 4}));
}

TEST_F (MidiManagerThreaded, ACallbackMayRemoveItselfWithoutBlocking)
{
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out");
    MidiManager manager (midiPortNames, ports);
    manager.open();

    // Removes itself from inside its own call. If removeListener waited for running callbacks to
    // end, it would wait for itself here.
    struct SelfRemoving : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            ++calls;
            manager->removeListener (this);
        }
        MidiManager* manager = nullptr;
        // Counted on the delivering thread and read by the test, hence atomic.
        std::atomic<int> calls{0};
    } callback;
    callback.manager = &manager;
    Listener after;
    manager.addListener (&callback);
    // Registered behind the one that removes itself: a removal in the middle of a delivery must
    // not make message 1 skip the next callback.
    manager.addListener (&after);

    device->send (cc (1));
    device->send (cc (2));
    ASSERT_TRUE (ports->waitUntilDelivered (2000));
    EXPECT_EQ (callback.calls.load(), 1);
    EXPECT_EQ (after.received(), (std::vector<int>{1, 2}));
}

TEST_F (MidiManagerThreaded, NoCallbackAfterCloseReturnsWhileThePedalKeepsSending)
{
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out");
    MidiManager manager (midiPortNames, ports);

    // Counts the calls that find closed already set. The test sets it only once close() has
    // returned, so each such call came too late.
    struct Checking : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            ++calls;
            if (closed.load())
                ++late;
        }
        std::atomic<bool> closed{false};
        std::atomic<int> calls{0}, late{0};
    } callback;
    manager.addListener (&callback);

    std::atomic<bool> sending{true};
    // Sends without pause whether the ports are open or not, so that each close is likely to meet
    // a message in flight.
    std::thread pedal (
        [&]
        {
            while (sending)
            {
                device->send (cc (7));
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 50; ++round)
    {
        // Cleared before open(), because callbacks may start before open() returns and would be
        // counted as late.
        callback.closed = false;
        const int before = callback.calls.load();
        manager.open();
        ASSERT_TRUE (manager.isOpen());
        // Gives the round a chance to see traffic before closing. The result is ignored, so a slow
        // machine does not fail here.
        waitUntil ([&] { return callback.calls.load() > before; }, 500);
        manager.close();
        callback.closed = true;
        std::this_thread::yield();
        EXPECT_EQ (callback.late.load(), 0) << "round " << round;
    }

    // The thread uses the device and this flag, so it must stop and be joined before they go out
    // of scope.
    sending = false;
    pedal.join();
    // Shows that messages did arrive; with no calls at all the check for late ones would prove
    // nothing.
    EXPECT_GT (callback.calls.load(), 0);
}

TEST_F (MidiManagerThreaded, SendOpenCloseAndRenamingFromManyThreads)
{
    // Three threads send at the same time, so the receiving function may run on several of them.
    std::atomic<int> received{0};
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out", [&] (const juce::MidiMessage&) { ++received; });
    MidiManager manager (midiPortNames, ports);
    manager.open();

    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back (
            [&]
            {
                while (running)
                    manager.send (cc (1));
            });
    threads.emplace_back (
        [&]
        {
            while (running)
            {
                // The list is replaced while the main thread searches it in open(). The new row
                // still matches the device, so the search succeeds whichever list it sees.
                manager.setPortNames ({"UXA-3"});
                (void)manager.isDevicePresent();
            }
        });

    // Close comes first in each pass, so the loop ends with the ports open, as the final check
    // needs.
    for (int i = 0; i < 30; ++i)
    {
        manager.close();
        manager.open();
    }
    // On a loaded machine the senders may not have run yet: the ports stay open until they have.
    EXPECT_TRUE (waitUntil ([&] { return received.load() > 0; }, 5000));
    running = false;
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (manager.isOpen());
    EXPECT_GT (received.load(), 0);
}

TEST_F (MidiManagerThreaded, DestroyingAnOpenManagerWhileThePedalSendsIsSafe)
{
    auto device = ports->addDevice ("UXA-3 In", "UXA-3 Out");
    // Lives outside the loop and so outlasts each manager that it is registered with.
    Listener listener;
    std::atomic<bool> sending{true};
    std::thread pedal (
        [&]
        {
            while (sending)
                device->send (cc (9));
        });

    for (int round = 0; round < 20; ++round)
    {
        auto manager = std::make_unique<MidiManager> (midiPortNames, ports);
        manager->addListener (&listener);
        manager->open();
        // The listener is not emptied between rounds. Once a message has arrived, later rounds
        // pass at once and destroy the manager right after opening it.
        waitUntil ([&] { return !listener.received().empty(); }, 200);
        // Destroyed while open, with no close() or removeListener() before it, so the destructor
        // alone must stop the callbacks. The test has no explicit check: it passes by ending
        // without a crash or a hang.
        manager.reset();
    }
    sending = false;
    pedal.join();
}
