// The whole program under an X display, as a user meets it: the stand-in server, the emulated
// pedal of each kind, a fresh home folder. It waits for the pedal to connect, clicks every tab,
// drags a knob of the first pedal on the editor page until the pedal holds the new value, and
// quits with Ctrl+Q; the pedal's state report (a JSON file the emulated pedal rewrites after
// every change) shows what the pedal heard. Skipped without a display or xdotool. Screenshots of
// each page go to the build folder (SONORIX_SCREENSHOT_DIR, else the test's temporary home).
#include "editor/EditorPageLayout.h"
#include "emulator/PedalFixture.h"
#include "support/LaunchedProgram.h"
#include "support/ProgramWindow.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#ifdef SONORIX_PROGRAM

namespace
{
using sonorix::test::LaunchedProgram;
using sonorix::test::programMenuBarHeight;
using sonorix::test::runCommand;

constexpr int connectLimitMs = 60000;
constexpr int navBarHeight = 98; // the pages start below the navigation bar

/** The first pedal's bounds on the editor page, in the main content's pixels. */
juce::Rectangle<int> firstPedalBounds (int contentWidth, int pedalCount)
{
    const auto row = EditorPageLayout::pedalRow (contentWidth, pedalCount, false);
    const auto viewport = EditorPageLayout::pedalViewport (contentWidth);
    return row.pedal (0).translated (viewport.getX(), navBarHeight + viewport.getY());
}

/** The centre of knob 0 of the first pedal on the editor page, in the main content's pixels,
    for a content width and the edit buffer's pedal count: the page's pedal row (its viewport and
    the row's arithmetic), then the pedal's own knob place (8 units in, 104 units down, 54 units
    square, in units of the pedal's width / 240). */
juce::Point<int> firstKnobCentre (int contentWidth, int pedalCount)
{
    const auto pedal = firstPedalBounds (contentWidth, pedalCount);
    const double scale = pedal.getWidth() / 240.0;
    const int knobX = (int)(8 * scale);
    const int knobY = (int)(104 * scale);
    const int knobSize = (int)(54 * scale);
    return {pedal.getX() + knobX + knobSize / 2, pedal.getY() + knobY + knobSize / 2};
}

/** The largest value of parameter p of an effect, from the fixture (-1 when unknown). */
int parameterMaximum (uint32_t effectId, int p)
{
    for (const auto& model : PedalFixture::getDefault().models)
        for (const auto& effect : model.effects)
            if (effect.id == effectId && p < effect.paramCount())
                return (int)effect.paramMax[(size_t)p];
    return -1;
}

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
        if (const auto reason = sonorix::test::programWindowSkipReason (false); !reason.empty())
            GTEST_SKIP() << reason;

        home = juce::File (sonorix::test::TestEnvironment::home()).getNonexistentChildFile ("e2e-home-", "");
        home.getChildFile ("Documents").createDirectory();
        stateFile = home.getChildFile ("pedal-state.json");

        wrapper = sonorix::test::writeProgramWrapper (home, SONORIX_PROGRAM);
        screenshots = sonorix::test::screenshotFolder (home);
    }

    void TearDown() override { home.deleteRecursively(); }

    static std::string lastLines (LaunchedProgram& program, size_t count)
    {
        const auto all = program.lines();
        std::string text;
        for (size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i)
            text += all[i] + "\n";
        return text;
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

    /** Presses the mouse at (x, y) of the window's content, moves it by dy in small steps (a
        knob follows vertical drags: up raises it) and lets go. */
    void drag (const std::string& window, juce::Point<int> from, int dy)
    {
        runCommand ("xdotool mousemove --window " + window + " " + std::to_string (from.x) + " " +
                    std::to_string (from.y + programMenuBarHeight) + " sleep 0.2 mousedown 1");
        const int steps = 8;
        for (int i = 0; i < steps; ++i)
            runCommand ("xdotool mousemove_relative -- 0 " + std::to_string (dy / steps) + " sleep 0.05");
        runCommand ("xdotool sleep 0.1 mouseup 1");
    }

    /** The window's width in pixels (0 when it cannot be read). */
    static int windowWidth (const std::string& window)
    {
        const auto geometry = juce::String (runCommand ("xdotool getwindowgeometry " + window));
        return geometry.fromFirstOccurrenceOf ("Geometry: ", false, false)
            .upToFirstOccurrenceOf ("x", false, false)
            .getIntValue();
    }

    juce::File screenshot (const std::string& name)
    {
        const auto file = screenshots.getChildFile (juce::String (GetParam().kind) + "-" + name + ".png");
        sonorix::test::saveScreenshot (file);
        return file;
    }

    /** Whether a screenshot shows something drawn in area (of the window's content; the window
        at the screen's origin): more than a few pixels unlike the area's top-left one. */
    static bool drawnIn (const juce::File& shot, juce::Rectangle<int> area)
    {
        const auto image = juce::ImageFileFormat::loadFrom (shot);
        if (!image.isValid())
            return true; // no picture to judge by
        area = area.translated (0, programMenuBarHeight).getIntersection (image.getBounds());
        if (area.isEmpty())
            return false;
        const auto corner = image.getPixelAt (area.getX(), area.getY());
        int unlike = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - corner.getRed()) + std::abs (p.getGreen() - corner.getGreen()) +
                        std::abs (p.getBlue() - corner.getBlue()) >
                    60)
                    ++unlike;
            }
        return unlike > 50;
    }

    juce::File home, stateFile, wrapper, screenshots;
};

TEST_P (ShellProgramEndToEnd, ConnectsShowsEveryPageAndQuitsCleanly)
{
    sonorix::test::StandInServer server;
    ASSERT_TRUE (server.running());

    EXPECT_TRUE (sonorix::test::waitUntilNoInstanceRuns (30000)) << "another copy of the program keeps running";
    LaunchedProgram program (wrapper.getFullPathName().toStdString(),
                             {{"HOME", home.getFullPathName().toStdString()},
                              {"SONORIX_SERVER_ROOT", server.root()},
                              {"SONORIX_EMULATED_PEDAL", GetParam().kind},
                              {"SONORIX_PEDAL_STATE_FILE", stateFile.getFullPathName().toStdString()},
                              {"SONORIX_DEBUG_LOG", "1"}});
    ASSERT_GT (program.pid(), 0);

    // A sanitizer build on a loaded machine can take a while to show its first window.
    const auto window = sonorix::test::findWindow ("QORV Sonorix", 45);
    ASSERT_FALSE (window.empty()) << "no window; another instance may hold the machine's lock; running "
                                  << program.isRunning() << "; " << sonorix::test::lastWindowSearchReport()
                                  << "; output:\n"
                                  << sonorix::test::outputText (program);
    runCommand ("xdotool windowmove " + window + " 0 0");
    juce::Thread::sleep (500);
    screenshot ("0-start");
    // The busy indicator while the handshake runs (a picture only: the state may pass quickly).
    if (sonorix::test::waitForOutput (program, "State changed to <Loading>!", connectLimitMs))
        screenshot ("0-loading");

    // 1. The pedal connects.
    ASSERT_TRUE (sonorix::test::waitForOutput (program, "State changed to <Connected>!", connectLimitMs))
        << "the pedal did not connect";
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
        sonorix::test::clickInWindow (window, tab.x + 36, 60);
        juce::Thread::sleep (800);
        screenshot (std::string ("2-") + tab.name);
        EXPECT_TRUE (program.isRunning()) << tab.name;
    }
    // The pedal followed the last switch back to the effect page: asynchronous mode is on.
    EXPECT_TRUE (waitForPedal ([] (const juce::var& s) { return (bool)s["asyncMode"]; }, 5000));

    // 3. The editor page again: drag knob 0 of the first pedal; the pedal's edit buffer then
    // holds another value of that effect's first parameter. The page is ready once the pedal has
    // left asynchronous mode (the editor page's entry) and the page has built its pedals; a drag
    // that landed before that is tried once more.
    {
        const auto& editorTab =
            *std::find_if (tabs.begin(), tabs.end(), [] (const Tab& t) { return std::string (t.name) == "editor"; });
        sonorix::test::clickInWindow (window, editorTab.x + 36, 60);
        ASSERT_TRUE (waitForPedal ([] (const juce::var& s) { return !(bool)s["asyncMode"]; }, 10000))
            << "the pedal did not enter editor mode";
        juce::Thread::sleep (1000);

        const auto firstValue = [] (const juce::var& s) { return (int)s["editBuffer"]["slots"][0]["values"][0]; };
        const auto start = pedalState();
        const int before = firstValue (start);
        const auto effectId = (uint32_t)(juce::int64)start["editBuffer"]["slots"][0]["effectId"];
        const int units = (int)start["editBuffer"]["units"];
        ASSERT_GT (units, 0) << "the edit buffer holds no effect";
        const int maximum = parameterMaximum (effectId, 0);
        // Towards the far end of the range, so that the drag always changes the value.
        const int dy = maximum > 0 && 2 * before >= maximum ? 48 : -48;
        const int width = windowWidth (window);
        const auto knob = firstKnobCentre (width > 0 ? width : 1280, units);

        const auto pedalArea = firstPedalBounds (width > 0 ? width : 1280, units);
        bool changed = false, pedalDrawn = false;
        for (int attempt = 0; attempt < 2 && !changed; ++attempt)
        {
            pedalDrawn = drawnIn (screenshot ("3-knob-before-" + std::to_string (attempt)), pedalArea);
            drag (window, knob, dy);
            changed = waitForPedal ([&] (const juce::var& s) { return firstValue (s) != before; }, 5000);
        }
        screenshot ("3-knob");
        EXPECT_TRUE (changed) << "the pedal still holds " << before << " for parameter 0 of effect "
                              << juce::String::toHexString ((juce::int64)effectId) << " (knob at " << knob.x << ", "
                              << knob.y << ", " << units << " units); "
                              << (pedalDrawn ? "the first pedal was drawn before the drag"
                                             : "the editor page showed no pedal: it had not taken up the editing patch")
                              << "; the program's last lines:\n"
                              << lastLines (program, 40);
        if (changed)
        {
            const int after = firstValue (pedalState());
            EXPECT_TRUE (dy < 0 ? after > before : after < before) << before << " -> " << after;
        }

        sonorix::test::clickInWindow (window, tabs.back().x + 36, 60);
        if (changed)
        {
            // The knob edited the patch: unless the pedal saves by itself, leaving the editor
            // page asks "Save Changes" first; Cancel drops the edits and the switch goes on.
            const auto question =
                sonorix::test::searchWindow ("--name '^Save Changes$'", 3000, sonorix::test::WindowPick::last);
            if (!question.empty())
            {
                screenshot ("3-save-changes");
                runCommand ("xdotool windowfocus --sync " + question +
                            " 2>/dev/null; xdotool key --clearmodifiers Escape");
            }
        }
        EXPECT_TRUE (waitForPedal ([] (const juce::var& s) { return (bool)s["asyncMode"]; }, 5000));
    }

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
            sonorix::test::searchWindow ("--name '^Device Settings$'", 5000, sonorix::test::WindowPick::last);
        ASSERT_FALSE (dialog.empty()) << "no device settings dialog; " << sonorix::test::lastWindowSearchReport();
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
    sonorix::test::pressQuit (window);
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
