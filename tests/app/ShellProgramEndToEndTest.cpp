// The whole program under an X display, as a user meets it: the stand-in server, the emulated
// pedal of each kind, a fresh home folder. It waits for the pedal to connect, clicks every tab,
// and quits with Ctrl+Q; the pedal's state report (a JSON file the emulated pedal rewrites after
// every change) shows what the pedal heard. Skipped without a display or xdotool. Screenshots of
// each page go to the build folder (SONORIX_SCREENSHOT_DIR, else the test's temporary home).
#include "support/LaunchedProgram.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

#ifdef SONORIX_PROGRAM

namespace
{
using sonorix::test::LaunchedProgram;
using sonorix::test::runCommand;

constexpr int connectLimitMs = 60000;
constexpr int menuBarHeight = 24; // the window's content starts below the in-window menu bar

struct KindCase
{
    const char* kind;
    bool irTab; // the IR tab is shown for this kind's effect generation
};

class ShellProgramEndToEnd : public testing::TestWithParam<KindCase>
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display";
        if (runCommand ("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is missing (scripts/setup.sh installs it)";

        home = juce::File (sonorix::test::TestEnvironment::home()).getNonexistentChildFile ("e2e-home-", "");
        home.getChildFile ("Documents").createDirectory();
        stateFile = home.getChildFile ("pedal-state.json");

        // The diagnostics go to standard error; the test reads standard output.
        wrapper = home.getChildFile ("run-program.sh");
        wrapper.replaceWithText ("#!/bin/sh\nexec \"" + juce::String (SONORIX_PROGRAM) + "\" 2>&1\n", false, false,
                                 "\n");
        wrapper.setExecutePermission (true);

        const char* shots = std::getenv ("SONORIX_SCREENSHOT_DIR");
        screenshots = shots != nullptr && *shots != 0 ? juce::File (juce::String (shots)) : home;
        screenshots.createDirectory();
    }

    void TearDown() override { home.deleteRecursively(); }

    bool logSays (LaunchedProgram& program, const std::string& text)
    {
        for (const auto& line : program.lines())
            if (line.find (text) != std::string::npos)
                return true;
        return false;
    }

    bool waitForLog (LaunchedProgram& program, const std::string& text, int limitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (logSays (program, text))
                return true;
            if (!program.isRunning())
                return false;
            juce::Thread::sleep (50);
        }
        return false;
    }

    juce::var pedalState() const { return juce::JSON::parse (stateFile.loadFileAsString()); }

    /** Waits until the pedal's state report satisfies pred. */
    bool waitForPedal (const std::function<bool (const juce::var&)>& pred, int limitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto state = pedalState();
            if (state.isObject() && pred (state))
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    void click (const std::string& window, int x, int y)
    {
        runCommand ("xdotool mousemove --window " + window + " " + std::to_string (x) + " " +
                    std::to_string (y + menuBarHeight) + " click 1");
    }

    void screenshot (const std::string& name)
    {
        const auto file = screenshots.getChildFile (juce::String (GetParam().kind) + "-" + name + ".png");
        runCommand ("import -window root '" + file.getFullPathName().toStdString() + "' 2>/dev/null");
    }

    juce::File home, stateFile, wrapper, screenshots;
};

TEST_P (ShellProgramEndToEnd, ConnectsShowsEveryPageAndQuitsCleanly)
{
    sonorix::test::StandInServer server;
    ASSERT_TRUE (server.running());

    LaunchedProgram program (wrapper.getFullPathName().toStdString(),
                             {{"HOME", home.getFullPathName().toStdString()},
                              {"SONORIX_SERVER_ROOT", server.root()},
                              {"SONORIX_EMULATED_PEDAL", GetParam().kind},
                              {"SONORIX_PEDAL_STATE_FILE", stateFile.getFullPathName().toStdString()},
                              {"SONORIX_DEBUG_LOG", "1"}});
    ASSERT_GT (program.pid(), 0);

    const auto window =
        runCommand ("timeout 20 xdotool search --sync --onlyvisible --name '^QORV Sonorix$' 2>/dev/null | head -n 1");
    ASSERT_FALSE (window.empty()) << "no window; another instance may hold the machine's lock; running "
                                  << program.isRunning() << "; output:\n"
                                  << [&]
    {
        std::string all;
        for (const auto& line : program.lines())
            all += line + "\n";
        return all;
    }();
    runCommand ("xdotool windowmove " + window + " 0 0");
    juce::Thread::sleep (500);
    screenshot ("0-start");

    // 1. The pedal connects.
    ASSERT_TRUE (waitForLog (program, "State changed to <Connected>!", connectLimitMs)) << "the pedal did not connect";
    juce::Thread::sleep (1000);
    screenshot ("1-connected");

    // 2. Every tab, in the bar's layout for a 1280-wide window (x of each tab, then its centre).
    struct Tab
    {
        const char* name;
        int x;
    };
    const std::vector<Tab> withIr{{"patch", 492}, {"ir", 604}, {"editor", 716}, {"news", 828}, {"effect", 380}};
    const std::vector<Tab> withoutIr{{"patch", 548}, {"editor", 660}, {"news", 772}, {"effect", 436}};
    const auto& tabs = GetParam().irTab ? withIr : withoutIr;

    for (const auto& tab : tabs)
    {
        click (window, tab.x + 36, 60);
        juce::Thread::sleep (800);
        screenshot (std::string ("2-") + tab.name);
        EXPECT_TRUE (program.isRunning()) << tab.name;
    }
    // The pedal followed the last switch back to the effect page: asynchronous mode is on.
    EXPECT_TRUE (waitForPedal ([] (const juce::var& s) { return (bool)s["asyncMode"]; }, 5000));

    // 4. The interface kind: "Device Settings..." from the Edit menu (its second item), then
    // another CALIBRATION; the pedal holds the new global setting 12.
    if (std::string (GetParam().kind) == "interface")
    {
        const auto calibration = [] (const juce::var& s) { return (int)s["globals"]["12"]; };
        const int before = calibration (pedalState());
        runCommand ("xdotool mousemove --window " + window + " 20 12 click 1");
        juce::Thread::sleep (400);
        runCommand ("xdotool mousemove --window " + window + " 60 60 click 1");
        const auto dialog =
            runCommand ("timeout 5 xdotool search --sync --onlyvisible --name '^Device Settings$' | tail -n 1");
        ASSERT_FALSE (dialog.empty()) << "no device settings dialog";
        juce::Thread::sleep (400);
        screenshot ("4-device-settings");

        // The content (535 x 475) sits below the dialog's title bar, inside its border.
        const auto geometry = runCommand ("xdotool getwindowgeometry " + dialog);
        const auto size = juce::String (geometry).fromFirstOccurrenceOf ("Geometry: ", false, false);
        const int width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        const int height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        const int border = (width - 535) / 2;
        const int top = height - 475 - border;
        // The calibration box is at (218, 125, 140, 24); its list opens below it.
        runCommand ("xdotool mousemove --window " + dialog + " " + std::to_string (border + 288) + " " +
                    std::to_string (top + 137) + " click 1");
        juce::Thread::sleep (400);
        screenshot ("4-calibration-list");
        runCommand ("xdotool mousemove --window " + dialog + " " + std::to_string (border + 288) + " " +
                    std::to_string (top + 149 + 4 + 22 * 2 + 11) + " click 1");
        EXPECT_TRUE (waitForPedal ([&] (const juce::var& s) { return calibration (s) != before; }, 5000))
            << "the pedal still holds calibration " << before;
        runCommand ("xdotool windowfocus --sync " + dialog + " 2>/dev/null; xdotool key --clearmodifiers Escape");
        juce::Thread::sleep (300);
    }

    // 5. Ctrl+Q ends the program within 5 s with code 0; the pedal found no protocol error.
    runCommand ("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers ctrl+q");
    const auto started = juce::Time::getMillisecondCounter();
    const int code = program.waitForExit (5000);
    EXPECT_EQ (code, 0) << "after " << (juce::Time::getMillisecondCounter() - started) << " ms";

    const auto state = pedalState();
    ASSERT_TRUE (state.isObject()) << stateFile.loadFileAsString();
    const auto* errors = state["protocolErrors"].getArray();
    ASSERT_NE (errors, nullptr);
    EXPECT_TRUE (errors->isEmpty()) << juce::JSON::toString (state["protocolErrors"]);
    for (const auto& line : program.lines())
        EXPECT_TRUE (line.find ("at exit") == std::string::npos && line.find ("at shutdown") == std::string::npos)
            << "a bounded wait at exit ran out: " << line;
}

INSTANTIATE_TEST_SUITE_P (ShellProgramKinds, ShellProgramEndToEnd,
                          testing::Values (KindCase{"embedded", true}, KindCase{"interface", false}),
                          [] (const testing::TestParamInfo<KindCase>& info) { return std::string (info.param.kind); });
} // namespace

#endif
