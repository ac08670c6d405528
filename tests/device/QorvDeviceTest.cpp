/*
 * Exercises the poll that watches for the pedal's MIDI ports and connects or tears down by itself,
 * and the command path on top of it. The fixture plugs and unplugs an in-process pedal; the device
 * under test wraps connect, disconnect and setState to count and record calls before passing them
 * to QorvDevice. Work is spread over the message thread, where the timer runs, a connection thread
 * and the test's own thread, so the records sit behind one mutex or in atomics. Tests wait for an
 * expected change with waitUntil, and show that nothing happened by letting a few poll intervals
 * pass.
 */
#include "device/QorvDevice.h"
#include "device/Command.h"
#include "device/DebugLog.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortNames.h"
#include "device/Timing.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using sonorix::test::runOnMessageThread;
using sonorix::test::waitUntil;

namespace
{
constexpr uint64_t pingCode = 0x7001;   // one request, one reply
constexpr uint64_t notifyCode = 0x7002; // one request, no reply

const std::vector<uint8_t> pingRequest{0x52, 0x00, 0x6E, 0x7A, 0x01};
const std::vector<uint8_t> pingReply{0x52, 0x00, 0x6E, 0x7A, 0x02};
const std::vector<uint8_t> notifyRequest{0x52, 0x00, 0x6E, 0x7A, 0x03};

juce::MidiMessage sysEx (const std::vector<uint8_t>& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), static_cast<int> (body.size()));
}

// JUCE reports size and data without the F0 and F7 frame, so they compare directly with a bare
// body. The size test comes first because std::equal reads body.size() bytes from the message and
// would run past the end of a shorter one.
bool isSysEx (const juce::MidiMessage& m, const std::vector<uint8_t>& body)
{
    return m.isSysEx() && m.getSysExDataSize() == static_cast<int> (body.size()) &&
           std::equal (body.begin(), body.end(), m.getSysExData());
}

/** How the scripted handshake ends. */
enum class Handshake
{
    Succeed,
    Fail,
    NeverReport, // returns without calling the completion
};

/** The device part with a handshake that a test controls, recording what the poll did. */
struct ScriptedDevice : QorvDevice
{
    // Ping has a reply template, so it completes when the pedal answers; Notify passes nullptr for
    // the reply and can complete with no answer at all.
    explicit ScriptedDevice (std::shared_ptr<MidiPortLayer> ports) : QorvDevice (midiPortNames, std::move (ports))
    {
        getCommandManager().addCommand (Command ("Ping", pingCode, SysExMessage (pingRequest, false, true),
                                                 SysExMessage (pingReply, false, true), nullptr));
        getCommandManager().addCommand (
            Command ("Notify", notifyCode, SysExMessage (notifyRequest, false, true), nullptr));
    }

    // The connection thread runs the overrides below and uses lock and changed, so it has to end
    // while those members still exist; the base destructor would be too late. release() comes
    // first, or a held handshake would keep the wait going up to its 10 second limit.
    ~ScriptedDevice() override
    {
        release();
        shutdown();
        waitForConnectionThread();
    }

    void connect (Completion completion) override
    {
        ++connects;
        QorvDevice::connect (completion);

        Handshake outcome;
        {
            std::unique_lock<std::mutex> guard (lock);
            // Outcomes are used up from the front and an empty script means success, so Fail, Fail
            // gives two failed connects and then good ones.
            outcome = outcomes.empty() ? Handshake::Succeed : outcomes.front();
            if (!outcomes.empty())
                outcomes.erase (outcomes.begin());
            inHandshake = true;
            changed.notify_all();
            // The wait gives up the lock, so release() and handshakeRunning() can take it
            // meanwhile. Without a hold the predicate is already true and the wait returns at
            // once.
            changed.wait_for (guard, std::chrono::seconds (10), [this] { return !hold; });
            // Cleared before the completion is called, so handshakeRunning() turning false does
            // not yet mean that the outcome was reported. A test that cares has to keep watching
            // for a while.
            inHandshake = false;
        }

        // Called with the lock released: the completion may lead to setState, which takes the same
        // non-recursive mutex.
        if (outcome != Handshake::NeverReport)
            completion (outcome == Handshake::Succeed);
    }

    // The state is noted before the base call, which changes it; afterwards it would read
    // Disconnected whatever it had been.
    void disconnect() override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            // The controller talks to the pedal on disconnect only while Connected.
            statesAtDisconnect.push_back (getState());
        }
        ++disconnects;
        QorvDevice::disconnect();
    }

    // A state that QorvDevice stores without calling setState does not show up in the record,
    // which is how the tests tell a silent change from an announced one.
    void setState (DeviceState s) override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            announced.push_back (s);
        }
        QorvDevice::setState (s);
    }

    void script (std::vector<Handshake> next)
    {
        std::lock_guard<std::mutex> guard (lock);
        outcomes = std::move (next);
    }

    void holdHandshake()
    {
        std::lock_guard<std::mutex> guard (lock);
        hold = true;
    }

    bool handshakeRunning()
    {
        std::lock_guard<std::mutex> guard (lock);
        return inHandshake;
    }

    // Needs a hold in place, because otherwise inHandshake can go true and false again before this
    // thread looks. Returns false after 5 seconds.
    bool waitInHandshake()
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (5), [this] { return inHandshake; });
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            hold = false;
        }
        changed.notify_all();
    }

    std::vector<DeviceState> announcements()
    {
        std::lock_guard<std::mutex> guard (lock);
        return announced;
    }

    std::vector<DeviceState> disconnectStates()
    {
        std::lock_guard<std::mutex> guard (lock);
        return statesAtDisconnect;
    }

    void clearRecords()
    {
        std::lock_guard<std::mutex> guard (lock);
        announced.clear();
        statesAtDisconnect.clear();
    }

    std::mutex lock;
    // Serves two waits with different predicates: connect waits for hold to clear, waitInHandshake
    // for inHandshake to be set. Hence notify_all, as notify_one could wake the wrong one.
    std::condition_variable changed;
    std::vector<Handshake> outcomes;
    std::vector<DeviceState> announced, statesAtDisconnect;
    bool hold = false, inHandshake = false;
    std::atomic<int> connects{0}, disconnects{0};
};

/** Whether the poll's timer runs, read on the message thread (which starts and stops it). */
bool timerRunning (QorvDevice& device)
{
    bool running = false;
    runOnMessageThread ([&] { running = device.isTimerRunning(); });
    return running;
}

/** A few poll intervals: long enough for polls to have run, to show that they did nothing. */
int somePolls()
{
    return 5 * Timing::get().portPollIntervalMs;
}

// Member order matters. The device is built last and so destroyed first, which ends its connection
// thread while the ports, the pedal and the atomics used by the pedal's callback still exist. The
// callback reads answerPings, declared after the pedal; that works because it runs when a message
// arrives, and the device that sends them comes later still.
struct QorvDeviceThreaded : ::testing::Test
{
    std::shared_ptr<InProcessMidiPorts> ports = std::make_shared<InProcessMidiPorts>();
    std::atomic<int> toPedal{0};
    std::shared_ptr<InProcessMidiPorts::Device> pedal =
        ports->addDevice ("QORV Vireo MIDI In", "QORV Vireo MIDI Out",
                          [this] (const juce::MidiMessage& m)
                          {
                              ++toPedal;
                              if (isSysEx (m, pingRequest) && answerPings)
                                  pedal->send (sysEx (pingReply));
                          });
    std::atomic<bool> answerPings{true};
    std::unique_ptr<ScriptedDevice> device = std::make_unique<ScriptedDevice> (ports);

    bool waitForState (DeviceState s, int timeoutMs = 5000)
    {
        return waitUntil ([&] { return device->getState() == s; }, timeoutMs);
    }
};
} // namespace

TEST_F (QorvDeviceThreaded, PortsAppearingConnectAndVanishingTearDownSilently)
{
    pedal->unplug();
    device->Initialize();
    EXPECT_EQ (device->getState(), DeviceState::Offline);
    EXPECT_FALSE (waitUntil ([&] { return device->connects.load() > 0; }, somePolls()));

    pedal->plug();
    ASSERT_TRUE (waitForState (DeviceState::Connected));
    EXPECT_EQ (device->announcements(), (std::vector<DeviceState>{DeviceState::Loading, DeviceState::Connected}));
    EXPECT_TRUE (pedal->isInputOpen());
    EXPECT_TRUE (pedal->isOutputOpen());

    // Cleared here so the lists below hold the teardown alone. The counters keep running, which is
    // why the re-plug is awaited as a second connect.
    device->clearRecords();
    const int sentBefore = toPedal.load();
    pedal->unplug();
    ASSERT_TRUE (waitForState (DeviceState::Disconnected));
    // Unloading was stored without an announcement; the disconnect saw it, so it sent nothing.
    EXPECT_EQ (device->announcements(), std::vector<DeviceState>{DeviceState::Disconnected});
    EXPECT_EQ (device->disconnectStates(), std::vector<DeviceState>{DeviceState::Unloading});
    EXPECT_EQ (toPedal.load(), sentBefore);

    // While the pedal stays away the polls do nothing.
    EXPECT_FALSE (waitUntil (
        [&] { return device->connects.load() > 1 || device->getState() != DeviceState::Disconnected; }, somePolls()));

    pedal->plug();
    ASSERT_TRUE (waitUntil ([&] { return device->connects.load() == 2; }));
    ASSERT_TRUE (waitForState (DeviceState::Connected));
    EXPECT_TRUE (pedal->isOutputOpen()); // ports opened afresh after the re-plug
}

// An eject leaves the device Disconnected with the pedal still present, a pair that makes a poll
// connect in the decision table further down. Something besides the state must therefore hold the
// poll back. It is lifted once the pedal is seen to be gone, which also moves the state to
// Offline; after a pulled cable the state stays Disconnected instead.
TEST_F (QorvDeviceThreaded, AfterEjectNothingConnectsUntilThePedalHasGoneAndComeBack)
{
    device->Initialize();
    ASSERT_TRUE (waitForState (DeviceState::Connected));

    device->disconnect(); // "Eject"
    EXPECT_EQ (device->getState(), DeviceState::Disconnected);
    EXPECT_FALSE (pedal->isOutputOpen());
    EXPECT_FALSE (waitUntil ([&] { return device->connects.load() > 1; }, somePolls()));

    pedal->unplug();
    ASSERT_TRUE (waitForState (DeviceState::Offline));
    EXPECT_EQ (device->connects.load(), 1);

    pedal->plug();
    ASSERT_TRUE (waitUntil ([&] { return device->connects.load() == 2; }));
    ASSERT_TRUE (waitForState (DeviceState::Connected));
}

// resetErrors lifts the hold that the eject put on the poll, so a second connect follows although
// the pedal was not unplugged.
TEST_F (QorvDeviceThreaded, ReloadAfterEjectConnectsThePedalStillPresent)
{
    device->Initialize();
    ASSERT_TRUE (waitForState (DeviceState::Connected));
    device->disconnect();
    EXPECT_FALSE (waitUntil ([&] { return device->connects.load() > 1; }, somePolls()));

    std::thread reload ([&] { device->resetErrors(); }); // "Reload" runs on a thread of its own
    reload.join();
    ASSERT_TRUE (waitUntil ([&] { return device->connects.load() == 2; }));
    ASSERT_TRUE (waitForState (DeviceState::Connected));
}

// The Error states may be too short to catch by waiting, so the test waits for the end and reads
// the recorded order: three connects, each announcing Loading and then its result, make six
// entries.
TEST_F (QorvDeviceThreaded, AFailedHandshakeEndsInErrorAndIsRetriedWhileThePedalIsPresent)
{
    device->script ({Handshake::Fail, Handshake::Fail, Handshake::Succeed});
    device->Initialize();
    ASSERT_TRUE (waitForState (DeviceState::Connected));
    EXPECT_EQ (device->connects.load(), 3);
    EXPECT_EQ (device->announcements(),
               (std::vector<DeviceState>{DeviceState::Loading, DeviceState::Error, DeviceState::Loading,
                                         DeviceState::Error, DeviceState::Loading, DeviceState::Connected}));
}

// The poll stops for a handshake and is started again once the completion reports. With no report
// it stays stopped and the state stays at Loading, so a connect override has to call its
// completion on each path, failures included.
TEST_F (QorvDeviceThreaded, AHandshakeThatNeverReportsLeavesThePollStopped)
{
    device->script ({Handshake::NeverReport});
    device->Initialize();
    ASSERT_TRUE (waitUntil ([&] { return device->connects.load() == 1; }));
    ASSERT_TRUE (waitUntil ([&] { return !timerRunning (*device); }));
    pedal->unplug(); // would be a teardown, if anything still polled
    EXPECT_FALSE (
        waitUntil ([&] { return device->disconnects.load() > 0 || device->connects.load() > 1; }, somePolls()));
    EXPECT_EQ (device->getState(), DeviceState::Loading);
}

// The hold is set before Initialize so that the first connect is caught inside its handshake.
// shutdown() then sets Disconnected at once, without waiting for that thread, and the late success
// must neither set Connected nor start the timer again.
TEST_F (QorvDeviceThreaded, ShutdownWhileTheConnectionThreadRunsLeavesStateAndPollAlone)
{
    device->holdHandshake();
    device->Initialize();
    ASSERT_TRUE (device->waitInHandshake());

    device->shutdown();
    EXPECT_EQ (device->getState(), DeviceState::Disconnected);
    device->release(); // the handshake reports success, too late
    ASSERT_TRUE (waitUntil ([&] { return !device->handshakeRunning(); }));

    EXPECT_FALSE (waitUntil ([&] { return device->getState() != DeviceState::Disconnected || timerRunning (*device); },
                             somePolls()));
    EXPECT_EQ (device->connects.load(), 1);
}

TEST_F (QorvDeviceThreaded, DestroyingTheDeviceWhileAHandshakeWaitsForThePedalIsSafe)
{
    answerPings = false;
    struct WaitingDevice : ScriptedDevice
    {
        using ScriptedDevice::ScriptedDevice;
        // Repeats the shutdown and the wait of the base destructor, because the connection thread
        // is inside this class's connect and uses entered. Once this destructor has finished,
        // entered is gone and the object is a mere ScriptedDevice.
        ~WaitingDevice() override
        {
            shutdown();
            waitForConnectionThread();
        }
        void connect (Completion completion) override
        {
            QorvDevice::connect (completion);
            entered = true;
            try
            {
                CommandRequest ping;
                ping.id = pingCode;
                ping.timeoutMs = 10000; // ends early: the destruction fails the command in flight
                executeCommand (ping);
                completion (true);
            }
            catch (const std::exception&)
            {
                // executeCommand reports a failed command by throwing. An exception that escaped
                // the connection thread would end the program, so it is turned into a failed
                // handshake here.
                completion (false);
            }
        }
        std::atomic<bool> entered{false};
    };

    auto waiting = std::make_unique<WaitingDevice> (ports);
    waiting->Initialize();
    ASSERT_TRUE (waitUntil ([&] { return waiting->entered.load(); }));
    // entered is set before the ping is sent, so on its own it would let the destruction come too
    // early to find a command in flight.
    ASSERT_TRUE (waitUntil ([&] { return toPedal.load() > 0; })); // the ping is out
    const auto started = std::chrono::steady_clock::now();
    waiting.reset();
    // Half of the ping's 10 second timeout, so finishing earlier shows that the destruction ended
    // the command.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
}

// setState puts the device in each state directly, with no handshake. Notify needs no answer, so
// Completed means that the request was queued and processed, while the dropped one runs into its
// own 300 ms limit.
TEST_F (QorvDeviceThreaded, RequestsAreDroppedWhileOfflineAndQueuedInAnyOtherState)
{
    struct Case
    {
        DeviceState state;
        CommandState expected;
    };
    const Case cases[] = {
        {DeviceState::Offline, CommandState::Timeout}, // never queued, never answered
        {DeviceState::Disconnected, CommandState::Completed},
        {DeviceState::Error, CommandState::Completed},
        {DeviceState::Loading, CommandState::Completed},
    };
    for (const auto& c : cases)
    {
        device->setState (c.state);
        CommandRequest request;
        request.id = notifyCode;
        request.timeoutMs = 300;
        device->queueCommand (request);
        EXPECT_EQ (request.waitResult(), c.expected) << deviceStateName (c.state);
    }

    // The state is still Loading from the last case, so being Offline cannot be what stops this
    // request. The error text prints the code in decimal: 0xDEAD is 57005.
    CommandRequest unknown;
    unknown.id = 0xDEAD;
    try
    {
        device->queueCommand (unknown);
        ADD_FAILURE() << "an unknown code was queued";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), "ERROR enqueuing: unknown command - 57005");
    }
}

TEST_F (QorvDeviceThreaded, ExecuteCommandReachesThePedalAndReportsFailuresAsErrors)
{
    device->Initialize();
    ASSERT_TRUE (waitForState (DeviceState::Connected));

    CommandRequest ping;
    ping.id = pingCode;
    auto command = device->executeCommand (ping);
    ASSERT_NE (command, nullptr);
    EXPECT_EQ (command->name, "Ping");
    EXPECT_EQ (command->state.load(), CommandState::Completed);

    answerPings = false;
    CommandRequest silent;
    silent.id = pingCode;
    silent.timeoutMs = 100;
    try
    {
        device->executeCommand (silent);
        ADD_FAILURE() << "a silent pedal completed the command";
    }
    catch (const std::runtime_error& e)
    {
        // The command's own state at that moment ends the text: Timeout, or still Processing
        // when the caller's wait ended first.
        const std::string text = e.what();
        EXPECT_TRUE (text == "ERROR executing command : Ping - Timeout" ||
                     text == "ERROR executing command : Ping - Processing")
            << text;
    }

    // "Eject" fails the command in flight at once.
    std::atomic<bool> threw{false};
    std::string text;
    std::thread caller (
        [&]
        {
            CommandRequest waiting;
            waiting.id = pingCode;
            waiting.timeoutMs = 10000;
            try
            {
                device->executeCommand (waiting);
            }
            catch (const std::runtime_error& e)
            {
                text = e.what();
                threw = true;
            }
        });
    // The two earlier pings are messages one and two, so a third means that the waiting ping has
    // gone out and is in flight. This relies on connecting sending nothing of its own.
    ASSERT_TRUE (waitUntil ([&] { return toPedal.load() >= 3; }));
    device->disconnect();
    caller.join();
    EXPECT_TRUE (threw.load());
    EXPECT_EQ (text, "ERROR executing command : Ping - Error");
}

TEST_F (QorvDeviceThreaded, ConnectWhileConnectedOnlyLogs)
{
    device->Initialize();
    ASSERT_TRUE (waitForState (DeviceState::Connected));
    device->clearRecords();

    std::vector<std::string> logged;
    std::mutex logLock;
    auto old = setDebugLogSink (
        [&] (const std::string& t)
        {
            std::lock_guard<std::mutex> g (logLock);
            logged.push_back (t);
        });
    // The qualified call skips ScriptedDevice::connect, so it is not counted and no scripted
    // outcome is played.
    device->QorvDevice::connect ([] (bool) {});
    // The sink refers to locals of this test, so the old one goes back before they are read
    // without the lock and before they are destroyed.
    setDebugLogSink (std::move (old));

    EXPECT_EQ (device->getState(), DeviceState::Connected);
    EXPECT_TRUE (device->announcements().empty());
    EXPECT_NE (std::find (logged.begin(), logged.end(), "Error connecting: already connected!"), logged.end());
}

// Runs one poll for each pairing of presence and state. An absent pedal matters in Connected
// alone. A present one connects in Offline, Disconnected, Error and UpdatingFirmware; UpgradingFx,
// by contrast, is left alone either way.
TEST_F (QorvDeviceThreaded, OnePollFollowsTheDecisionTable)
{
    enum class Action
    {
        None,
        Connect,
        Teardown
    };
    struct Case
    {
        bool present;
        DeviceState state;
        Action action;
    };
    const Case cases[] = {
        {true, DeviceState::Offline, Action::Connect},     {true, DeviceState::Disconnected, Action::Connect},
        {true, DeviceState::Error, Action::Connect},       {true, DeviceState::UpdatingFirmware, Action::Connect},
        {false, DeviceState::Connected, Action::Teardown}, {true, DeviceState::Connected, Action::None},
        {false, DeviceState::Offline, Action::None},       {false, DeviceState::Disconnected, Action::None},
        {false, DeviceState::Error, Action::None},         {false, DeviceState::UpdatingFirmware, Action::None},
        {true, DeviceState::Loading, Action::None},        {true, DeviceState::UpgradingFx, Action::None},
        {true, DeviceState::Unloading, Action::None},      {true, DeviceState::AllInitializing, Action::None},
        {false, DeviceState::Loading, Action::None},       {false, DeviceState::UpgradingFx, Action::None},
        {false, DeviceState::Unloading, Action::None},     {false, DeviceState::AllInitializing, Action::None},
    };

    for (const auto& c : cases)
    {
        const auto what = std::string (c.present ? "present, " : "absent, ") + deviceStateName (c.state);
        // Fresh ports and a fresh device for each row, so no eject hold, timer or state carries
        // over. These port names differ from the fixture's; midiPortNames has to know both pairs.
        auto set = std::make_shared<InProcessMidiPorts>();
        auto thePedal = set->addDevice ("UXA-3 In", "UXA-3 Out");
        if (!c.present)
            thePedal->unplug();

        ScriptedDevice d (set);
        // Freezes a Connect row after its first step: a completion would start the poll again and
        // upset the stopped-timer check and the count of one.
        d.script ({Handshake::NeverReport});
        d.setState (c.state);
        d.clearRecords();

        ASSERT_TRUE (runOnMessageThread ([&] { d.timerCallback(); })) << what;

        switch (c.action)
        {
            case Action::None:
                // The timer goes on, so further polls fall inside the wait below and must leave
                // the state alone too.
                EXPECT_TRUE (timerRunning (d)) << what << ": the poll goes on";
                EXPECT_FALSE (waitUntil ([&] { return d.connects.load() + d.disconnects.load() > 0; }, somePolls()))
                    << what;
                EXPECT_EQ (d.getState(), c.state) << what;
                break;
            case Action::Connect:
                EXPECT_TRUE (waitUntil ([&] { return d.connects.load() == 1; })) << what;
                EXPECT_FALSE (timerRunning (d)) << what << ": the poll waits for the handshake";
                break;
            case Action::Teardown:
                EXPECT_TRUE (waitUntil ([&] { return d.getState() == DeviceState::Disconnected; })) << what;
                EXPECT_EQ (d.disconnectStates(), std::vector<DeviceState>{DeviceState::Unloading}) << what;
                EXPECT_EQ (d.connects.load(), 0) << what;
                break;
        }
    }
}

TEST_F (QorvDeviceThreaded, DumpErrorsPrintsTheThreeListsUnderTheirLabels)
{
    std::vector<std::string> logged;
    std::mutex logLock;
    auto old = setDebugLogSink (
        [&] (const std::string& t)
        {
            std::lock_guard<std::mutex> g (logLock);
            logged.push_back (t);
        });
    pedal->unplug();
    device->getMidiManager().open(); // fails: its list gets the reason
    device->report ("device failure");
    // Drops whatever the failed open and the report logged as they happened, leaving just the dump
    // to compare.
    logged.clear();
    device->dumpErrors();
    setDebugLogSink (std::move (old));

    // Each list counts from 0 on its own, and an empty list gives a single line instead of a
    // heading.
    const std::vector<std::string> expected{
        "Qorv Device errors:",        "\t0: device failure",
        "Midi Manager errors:",       "\t0: Error opening output MIDI port: ",
        "Command Manager: no errors",
    };
    EXPECT_EQ (logged, expected);
}
