// The program's real window under an X display: the shell around the tests' command target
// (tests/probe), launched as its own process and driven with xdotool. Skipped without a
// display. These tests share one machine-wide single-instance lock, so CTest runs them one at
// a time (resource lock).
#include "support/LaunchedProgram.h"
#include "support/ProgramWindow.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace
{
using sonorix::test::LaunchedProgram;
using sonorix::test::millisecondsOf;
using sonorix::test::runCommand;

constexpr int startLimitMs = 20000;

class ShellProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display";
        if (runCommand ("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is missing (scripts/setup.sh installs it)";

        home = juce::File (sonorix::test::TestEnvironment::home()).getNonexistentChildFile ("probe-home-", "");
        home.getChildFile ("Documents").createDirectory();
    }

    void TearDown() override { home.deleteRecursively(); }

    std::unique_ptr<LaunchedProgram> launch (std::map<std::string, std::string> environment = {})
    {
        environment["HOME"] = home.getFullPathName().toStdString();
        environment["SONORIX_SERVER_ROOT"] = "http://127.0.0.1:9";
        return std::make_unique<LaunchedProgram> (SONORIX_SHELL_PROBE, environment);
    }

    /** Launches the probe and waits until its window is up; "" when that failed. */
    std::string launchAndFindWindow (std::unique_ptr<LaunchedProgram>& program,
                                     std::map<std::string, std::string> environment = {})
    {
        EXPECT_TRUE (sonorix::test::waitUntilNoInstanceRuns (30000)) << "another copy of the program keeps running";
        program = launch (std::move (environment));
        if (program->waitForLine ("ready", startLimitMs).empty())
        {
            ADD_FAILURE() << "the program did not start; another instance may hold the machine's lock";
            return {};
        }
        const auto id = sonorix::test::searchWindow ("--pid " + std::to_string (program->pid()), 10000);
        EXPECT_FALSE (id.empty()) << "no visible window of the program; " << sonorix::test::lastWindowSearchReport();
        return id;
    }

    static void key (const std::string& window, const std::string& keys)
    {
        runCommand ("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers " + keys);
    }

    juce::File home;
};

TEST_F (ShellProgram, TheWindowKeepsItsMinimumSizeAndShowsItsMenusInside)
{
    std::unique_ptr<LaunchedProgram> program;
    const auto window = launchAndFindWindow (program);
    ASSERT_FALSE (window.empty());

    // The framework rewrites the size hints without the limits whenever it moves the window and
    // puts them back at the next configure event, which a window manager sends when it places the
    // window; without one, move it as it would.
    runCommand ("xdotool windowmove " + window + " 150 130");
    juce::Thread::sleep (300);
    const auto hints = runCommand ("xprop -id " + window + " WM_NORMAL_HINTS");
    EXPECT_NE (hints.find ("minimum size: 1140 by 640"), std::string::npos) << hints;
    const auto geometry = runCommand ("xdotool getwindowgeometry " + window);
    EXPECT_NE (geometry.find ("Geometry: 1280x724"), std::string::npos)
        << "the content at 1280 x 700 below a menu bar of 24: " << geometry;

    // The "Edit" menu opens inside the window; its first item is "Undo".
    runCommand ("xdotool mousemove --window " + window + " 20 12 click 1");
    juce::Thread::sleep (300);
    runCommand ("xdotool mousemove --window " + window + " 40 38 click 1");
    EXPECT_FALSE (program->waitForLine ("performed 0x3100", 3000).empty()) << "Edit > Undo";

    // "Help" > "About" (third item, after a separator).
    runCommand ("xdotool mousemove --window " + window + " 60 12 click 1");
    juce::Thread::sleep (300);
    runCommand ("xdotool mousemove --window " + window + " 90 90 click 1");
    EXPECT_FALSE (program->waitForLine ("performed 0x2100", 3000).empty()) << "Help > About";

    program->signal (SIGTERM);
    EXPECT_EQ (program->waitForExit (10000), 0);
}

TEST_F (ShellProgram, CommandKeysReachTheCommandsAndCtrlQQuits)
{
    std::unique_ptr<LaunchedProgram> program;
    const auto window = launchAndFindWindow (program);
    ASSERT_FALSE (window.empty());

    // A key can be lost while another test's window takes the focus for a moment (seen under
    // the address checker with the suite in parallel): each is sent again until its command is
    // performed. A retry happens only when the command was not, so none runs twice.
    auto press = [&] (const std::string& keys, const std::string& line)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            key (window, keys);
            if (!program->waitForLine (line, 2000).empty())
                return true;
        }
        return false;
    };

    EXPECT_TRUE (press ("ctrl+z", "performed 0x3100")) << "Ctrl+Z: Undo";
    EXPECT_TRUE (press ("ctrl+h", "performed 0x2102")) << "Ctrl+H: the manual";
    EXPECT_TRUE (press ("ctrl+comma", "performed 0x2101")) << "Ctrl+,: Preferences";

    // Preferences opened a dialog: Escape closes it with 0, then Ctrl+Q quits.
    EXPECT_FALSE (program->waitForLine ("dialog 1 opened", 3000).empty());
    const auto dialog = sonorix::test::searchWindow ("--name '^QORV Sonorix$'", 5000, sonorix::test::WindowPick::last);
    key (dialog, "Escape");
    EXPECT_FALSE (program->waitForLine ("dialog 1 closed 0", 3000).empty()) << "Escape gives 0";

    key (window, "ctrl+q");
    EXPECT_FALSE (program->waitForLine ("content destroyed", 5000).empty());
    EXPECT_EQ (program->waitForExit (10000), 0);
}

TEST_F (ShellProgram, QuitWithADialogOpenClosesItAtOnceAndEndsAPassLater)
{
    std::unique_ptr<LaunchedProgram> program;
    const auto window = launchAndFindWindow (program, {{"SONORIX_PROBE_SECOND_DIALOG", "1"}});
    ASSERT_FALSE (window.empty());

    key (window, "ctrl+comma");
    ASSERT_FALSE (program->waitForLine ("dialog 1 opened", 3000).empty());

    // SIGTERM takes the same path as the Quit command.
    program->signal (SIGTERM);
    const auto firstClosed = program->waitForLine ("dialog 1 closed", 3000);
    const auto secondOpened = program->waitForLine ("dialog 2 opened", 3000);
    const auto secondClosed = program->waitForLine ("dialog 2 closed", 3000);
    const auto destroyed = program->waitForLine ("content destroyed", 3000);
    ASSERT_FALSE (firstClosed.empty());
    ASSERT_FALSE (secondOpened.empty());
    ASSERT_FALSE (secondClosed.empty()) << "the dialog opened during the wait is closed by the next pass";
    ASSERT_FALSE (destroyed.empty());
    EXPECT_EQ (firstClosed.substr (0, 17), "dialog 1 closed 0");
    EXPECT_EQ (secondClosed.substr (0, 17), "dialog 2 closed 0");

    const int pass1 = millisecondsOf (firstClosed), pass2 = millisecondsOf (secondClosed),
              end = millisecondsOf (destroyed);
    EXPECT_GE (pass2 - pass1, 100) << "the next pass comes about 200 ms later";
    EXPECT_LE (pass2 - pass1, 600);
    EXPECT_GE (end - pass2, 100) << "and the program ends a pass after the last dialog";
    EXPECT_LE (end - pass2, 600);
    EXPECT_EQ (program->waitForExit (10000), 0);

    // The settings were saved on the way out.
    const auto settings = home.getChildFile (".config/Application Support/QORV Sonorix.settings");
    ASSERT_TRUE (settings.existsAsFile());
    EXPECT_TRUE (settings.loadFileAsString().contains ("name=\"language\" val=\"en\""));
}

TEST_F (ShellProgram, ASecondLaunchEndsWhileTheFirstKeepsRunning)
{
    std::unique_ptr<LaunchedProgram> first;
    const auto window = launchAndFindWindow (first);
    ASSERT_FALSE (window.empty());

    auto second = launch();
    EXPECT_EQ (second->waitForExit (10000), 0) << "the second instance ends";
    EXPECT_TRUE (second->waitForLine ("ready", 0).empty()) << "without opening a window";

    EXPECT_TRUE (first->isRunning());
    key (window, "ctrl+z");
    EXPECT_FALSE (first->waitForLine ("performed 0x3100", 3000).empty()) << "the first one still answers";

    first->signal (SIGINT);
    EXPECT_EQ (first->waitForExit (10000), 0) << "SIGINT quits cleanly";
    EXPECT_FALSE (first->waitForLine ("content destroyed", 0).empty());
}
// The start-up benchmark's signal (scripts/shell-bench.sh): the window's first paint prints its
// line once, and "quit" then ends the program through its own quit path.
TEST_F (ShellProgram, TheFirstPaintIsSignalledOnceAndQuitEndsTheProgram)
{
    auto program = launch ({{"SONORIX_FIRST_PAINT", "quit"}});
    EXPECT_FALSE (program->waitForLine ("first paint", startLimitMs).empty()) << "no first-paint line";
    EXPECT_EQ (program->waitForExit (10000), 0);
    const auto lines = program->lines();
    EXPECT_EQ (std::count (lines.begin(), lines.end(), std::string ("first paint")), 1);
    EXPECT_FALSE (program->waitForLine ("content destroyed", 0).empty()) << "the shutdown ran";
}
} // namespace
