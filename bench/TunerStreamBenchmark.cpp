// The program's CPU while a tuner view follows the emulated pedal's own stream of readings
// (20 a second, each announced by the controller, handed to the message thread and repainted
// in a real window), beside the same window with the tuner on and no readings. Reported per
// run: cpu_% of one core over the run (user and system time of the whole process), readings
// and repaints. Arg 0: seconds measured (30 for the reference figure); arg 1: 0 the colour view
// (embedded kind), 1 the monochrome view (interface kind); arg 2: 1 with the stream, 0 idle.
// Needs an X display; skipped without one.

#include "controller/CommandCodes.h"
#include "controller/MessageThreadRelay.h"
#include "controller/Sonx.h"
#include "device/InProcessMidiPorts.h"
#include "device/MidiPortLayer.h"
#include "editor/BWTunerComponent.h"
#include "editor/ColorTunerComponent.h"
#include "emulator/EmulatedPedal.h"
#include "emulator/PedalFixture.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Interns the window-manager atoms on the display through a connection of its own, kept open
    until exit: a bare display server without a window manager has none, and the framework's
    window set-up fails on the missing atom. */
void holdWindowManagerAtoms()
{
    static void* display = []() -> void*
    {
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return nullptr;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom> (::dlsym (x11, "XInternAtom"));
        void* d = open != nullptr ? open (nullptr) : nullptr;
        if (d != nullptr && intern != nullptr)
            for (const char* name :
                 {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE"})
                intern (d, name, 0);
        return d;
    }();
    (void)display;
}

/** Runs fn on the message thread and waits for it. */
void onMessageThread (std::function<void()> fn)
{
    std::promise<void> done;
    juce::MessageManager::callAsync (
        [&]
        {
            fn();
            done.set_value();
        });
    done.get_future().wait();
}

/** The controller connected to one emulated pedal of each kind in turn. */
struct Connection
{
    std::shared_ptr<InProcessMidiPorts> ports = std::make_shared<InProcessMidiPorts>();
    std::unique_ptr<EmulatedPedal> pedal;
    PedalProfile::Kind kind = PedalProfile::Kind::embedded;
    bool ready = false;

    Connection() { MidiPortLayer::setDefault (ports); }

    bool connect (PedalProfile::Kind k)
    {
        auto& sonx = Sonx::getInstance();

        if (pedal != nullptr && kind == k && ready)
            return true;

        if (pedal != nullptr)
        {
            sonx.disconnect();
            pedal.reset();
        }

        kind = k;
        ready = false;
        pedal = std::make_unique<EmulatedPedal> (PedalFixture::getDefault().profile (kind), ports);
        sonx.getMidiManager().addListener (&sonx.getCommandManager());
        sonx.QorvDevice::connect (nullptr);

        if (!sonx.getMidiManager().isOpen())
            return false;

        sonx.setState (DeviceState::Connected);

        try
        {
            for (auto code :
                 {CommandCodes::identityCode, CommandCodes::fxGlobalDataCode, CommandCodes::fxProductInfoCode})
            {
                CommandRequest request;
                request.id = code;
                sonx.executeCommand (request);
            }
            ready = true;
        }
        catch (const std::exception&)
        {
        }

        return ready;
    }

    static Connection& get()
    {
        static Connection connection;
        return connection;
    }
};

/** A window that shows the tuner view the pedal's notices ask for, as the editor page does. */
struct TunerWindow : juce::Component, SonorixDeviceDelegate
{
    TunerWindow() : relay (std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this))
    {
        setSize (760, 64);
        addToDesktop (0);
        setVisible (true);
    }

    ~TunerWindow() override { relay.reset(); }

    void deviceModeChanged (int mode) override
    {
        auto& sonx = Sonx::getInstance();

        if (mode != 2 && mode != 3)
            return;

        if (!sonx.isTunerActive())
        {
            tuner.reset();
            return;
        }

        if (tuner != nullptr)
            return;

        if (sonx.getTunerSettings().colourTuner)
            tuner = std::make_unique<ColorTunerComponent>();
        else
            tuner = std::make_unique<BWTunerComponent>();

        tuner->setBounds (getLocalBounds().reduced (9, 2));
        addAndMakeVisible (*tuner);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (26, 30, 36)); }

    std::unique_ptr<TunerComponent> tuner;
    std::unique_ptr<MessageThreadRelay> relay;
};

void tunerFollowingStream (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs an X display");

    const auto seconds = (double)state.range (0);
    const auto kind = state.range (1) == 0 ? PedalProfile::Kind::embedded : PedalProfile::Kind::interface;
    const bool streaming = state.range (2) != 0;
    auto& c = Connection::get();

    if (!c.connect (kind))
        return state.SkipWithError ("the emulated pedal could not be connected");

    auto& sonx = Sonx::getInstance();
    std::unique_ptr<TunerWindow> window;
    onMessageThread ([&] { window = std::make_unique<TunerWindow>(); });
    c.pedal->tunerStream().setEnabled (streaming);
    sonx.setTunerMode (0);

    // Wait for the view (bounded).
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        onMessageThread ([&] { shown = window->tuner != nullptr; });
    }

    if (!shown)
    {
        onMessageThread ([&] { window.reset(); });
        return state.SkipWithError ("the tuner view did not appear");
    }

    double cpu = 0, wall = 0;
    uint64_t readings = 0;
    int repaints = 0;

    for (auto _ : state)
    {
        const auto stepsBefore = c.pedal->tunerStream().getStepsSent();
        int repaintsBefore = 0;
        onMessageThread ([&] { repaintsBefore = window->tuner->getReadingRepaints(); });
        const auto cpuBefore = processCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        wall = std::chrono::duration<double> (Clock::now() - start).count();
        cpu = processCpuSeconds() - cpuBefore;
        readings = c.pedal->tunerStream().getStepsSent() - stepsBefore;
        onMessageThread ([&] { repaints = window->tuner->getReadingRepaints() - repaintsBefore; });
        state.SetIterationTime (wall);
    }

    sonx.setTunerMode (1);
    c.pedal->waitUntilIdle (2000);
    onMessageThread ([&] { window.reset(); });

    state.counters["cpu_%"] = wall > 0 ? cpu / wall * 100.0 : 0;
    state.counters["readings"] = (double)readings;
    state.counters["repaints"] = repaints;
}
BENCHMARK (tunerFollowingStream)
    ->ArgNames ({"seconds", "mono", "stream"})
    ->Args ({30, 0, 0})
    ->Args ({30, 0, 1})
    ->Args ({30, 1, 0})
    ->Args ({30, 1, 1})
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);
} // namespace

// The framework's message loop runs on the main thread; the benchmarks run on a thread of
// their own.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (std::getenv ("DISPLAY") != nullptr)
        holdWindowManagerAtoms();

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();

    std::thread runner (
        [messageManager]
        {
            benchmark::RunSpecifiedBenchmarks();
            Sonx::getInstance().shutdown();
            messageManager->stopDispatchLoop();
        });

    messageManager->runDispatchLoop();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
