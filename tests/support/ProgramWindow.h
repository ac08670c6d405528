#pragma once

#include "support/LaunchedProgram.h"

#include <juce_core/juce_core.h>

#include <string>

namespace sonorix::test
{
/** What the tests that drive the whole program's window under an X display share: the checks
    that they can run, the program's home and output, and its window through xdotool and
    ImageMagick. Test thread. */

/** The window's content starts below its in-window menu bar, this many pixels high. */
constexpr int programMenuBarHeight = 24;

/** Why a window test cannot run here: no X display, no xdotool, or (with screenshots) no
    ImageMagick's import. Empty when it can run. */
std::string programWindowSkipReason (bool needsScreenshots);

/** Writes folder/run-program.sh, which runs programPath with its diagnostics (standard error)
    joined to standard output, where a LaunchedProgram reads them. Returns the script. */
juce::File writeProgramWrapper (const juce::File& folder, const juce::String& programPath);

/** The folder for screenshots: SONORIX_SCREENSHOT_DIR when set, else fallback; made when
    missing. */
juce::File screenshotFolder (const juce::File& fallback);

/** True when a line of the program's output so far contains text. */
bool outputContains (const LaunchedProgram& program, const std::string& text);

/** Waits up to limitMs for a line of the output that contains text; false on time-out or
    when the program ends first. */
bool waitForOutput (LaunchedProgram& program, const std::string& text, int limitMs);

/** The program's output so far, one line each. */
std::string outputText (const LaunchedProgram& program);

/** Which of the windows a search finds it returns: the first or the last (the newest). */
enum class WindowPick
{
    first,
    last
};

/** The X id of a visible window that xdotool's search options find (for instance
    "--name '^Save Changes$'" or "--pid 42"), waiting up to limitMs for one; empty when none
    appears. */
std::string searchWindow (const std::string& options, int limitMs, WindowPick pick = WindowPick::first);

/** The X id of the first visible window titled exactly title that stays open for a moment,
    waiting up to limitSeconds for one; empty when none appears. */
std::string findWindow (const std::string& title, int limitSeconds);

/** What the last search that found nothing saw: xdotool's own error text, if it wrote one,
    and the titles of the visible windows. For a failure's message. */
std::string lastWindowSearchReport();

/** A left click at (x, y) of the window's content (below the menu bar). */
void clickInWindow (const std::string& window, int x, int y);

/** Focuses the window and presses Ctrl+Q, the program's quit command. */
void pressQuit (const std::string& window);

/** Saves the whole screen to file (a PNG). */
void saveScreenshot (const juce::File& file);
} // namespace sonorix::test
