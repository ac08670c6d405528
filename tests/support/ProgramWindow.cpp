/*
 * Drives a program's window from outside by running xdotool and ImageMagick through runCommand,
 * and searches the output a LaunchedProgram has collected. A window is passed around as the id
 * text xdotool prints, with an empty string for none: findWindow repeats searchWindow until a hit
 * proves lasting, and the click and quit helpers take that id. A failed search leaves its
 * explanation in lastSearchReport, which the searches share without a lock.
 */
#include "support/ProgramWindow.h"

#include <algorithm>
#include <cstdlib>

namespace sonorix::test
{
std::string programWindowSkipReason (bool needsScreenshots)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return "no X display";
    // "command -v" prints where a command is found and nothing when it is missing, so empty output
    // means not installed.
    if (runCommand ("command -v xdotool").empty())
        return "xdotool is missing (scripts/setup.sh installs it)";
    if (needsScreenshots && runCommand ("command -v import").empty())
        return "ImageMagick is missing (scripts/setup.sh installs it)";
    return {};
}

juce::File writeProgramWrapper (const juce::File& folder, const juce::String& programPath)
{
    const auto wrapper = folder.getChildFile ("run-program.sh");
    // exec replaces the shell and keeps its process id, so signals and the exit code seen by
    // LaunchedProgram are the program's own.
    wrapper.replaceWithText ("#!/bin/sh\nexec \"" + programPath + "\" 2>&1\n", false, false, "\n");
    wrapper.setExecutePermission (true);
    return wrapper;
}

juce::File screenshotFolder (const juce::File& fallback)
{
    const char* shots = std::getenv ("SONORIX_SCREENSHOT_DIR");
    const auto folder = shots != nullptr && *shots != 0 ? juce::File (juce::String (shots)) : fallback;
    folder.createDirectory();
    return folder;
}

bool outputContains (const LaunchedProgram& program, const std::string& text)
{
    for (const auto& line : program.lines())
        if (line.find (text) != std::string::npos)
            return true;
    return false;
}

bool waitForOutput (LaunchedProgram& program, const std::string& text, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (outputContains (program, text))
            return true;
        if (!program.isRunning())
            return false;
        juce::Thread::sleep (50);
    }
    return false;
}

std::string outputText (const LaunchedProgram& program)
{
    std::string all;
    for (const auto& line : program.lines())
        all += line + "\n";
    return all;
}

namespace
{
// Written only when a search fails; a later success leaves the old text in place.
std::string lastSearchReport;
}

std::string searchWindow (const std::string& options, int limitMs, WindowPick pick)
{
    // One search after another rather than xdotool's own waiting search (--sync), which gives
    // up at once on an X error, as from a window that closes while it is being looked at.
    const auto errors = juce::File::createTempFile (".xdotool");
    // Each try is cut off after 5 seconds, so a hanging xdotool can overrun limitMs by about that
    // much. Its errors go to a file, apart from the ids, and every try overwrites those of the one
    // before.
    const auto command = "timeout 5 xdotool search --onlyvisible " + options + " 2>'" +
                         errors.getFullPathName().toStdString() + "' | " +
                         (pick == WindowPick::first ? "head" : "tail") + " -n 1";
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)std::max (0, limitMs);
    std::string found;
    for (;;)
    {
        found = runCommand (command);
        // Tested after the search, so a limit of 0 still gets one try.
        if (!found.empty() || juce::Time::getMillisecondCounter() >= end)
            break;
        juce::Thread::sleep (100);
    }
    if (found.empty())
        lastSearchReport =
            "xdotool said: \"" + errors.loadFileAsString().trim().toStdString() +
            "\"; visible windows: " + runCommand ("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
    errors.deleteFile();
    return found;
}

std::string findWindow (const std::string& title, int limitSeconds)
{
    // A window found is taken once it is still there a moment later: on a loaded machine the
    // search has met a window of that title that closed at once, and every later step went to
    // the closed window.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)std::max (0, limitSeconds * 1000);
    for (;;)
    {
        // std::min keeps the unsigned difference from wrapping: with end at 1000 and the clock at
        // 1200 it gives 1000 - 1000 = 0, not a huge number.
        const auto remaining = (int)(end - std::min (end, juce::Time::getMillisecondCounter()));
        const auto window = searchWindow ("--name '^" + title + "$'", remaining);
        if (window.empty())
            return {};
        juce::Thread::sleep (300);
        // An id whose window has closed yields no title here, and the loop searches again with the
        // time that remains.
        if (runCommand ("xdotool getwindowname " + window + " 2>/dev/null") == title)
            return window;
        if (juce::Time::getMillisecondCounter() >= end)
        {
            // Replaces any earlier report, because searchWindow did find something and so wrote
            // none.
            lastSearchReport = "the window found, " + window + ", closed at once";
            return {};
        }
    }
}

std::string lastWindowSearchReport()
{
    return lastSearchReport;
}

void clickInWindow (const std::string& window, int x, int y)
{
    // Callers count y from below the menu bar: y = 10 is sent as 10 + 24 = 34.
    runCommand ("xdotool mousemove --window " + window + " " + std::to_string (x) + " " +
                std::to_string (y + programMenuBarHeight) + " click 1");
}

void pressQuit (const std::string& window)
{
    // The key press names no window and goes to whichever has the focus, so focusing must finish
    // first, which --sync waits for.
    runCommand ("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers ctrl+q");
}

void saveScreenshot (const juce::File& file)
{
    runCommand ("import -window root '" + file.getFullPathName().toStdString() + "' 2>/dev/null");
}
} // namespace sonorix::test
