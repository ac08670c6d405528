#include "support/ProgramWindow.h"

#include <cstdlib>

namespace sonorix::test
{
std::string programWindowSkipReason (bool needsScreenshots)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return "no X display";
    if (runCommand ("command -v xdotool").empty())
        return "xdotool is missing (scripts/setup.sh installs it)";
    if (needsScreenshots && runCommand ("command -v import").empty())
        return "ImageMagick is missing (scripts/setup.sh installs it)";
    return {};
}

juce::File writeProgramWrapper (const juce::File& folder, const juce::String& programPath)
{
    const auto wrapper = folder.getChildFile ("run-program.sh");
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

std::string findWindow (const std::string& title, int limitSeconds)
{
    return runCommand ("timeout " + std::to_string (limitSeconds) + " xdotool search --sync --onlyvisible --name '^" +
                       title + "$' 2>/dev/null | head -n 1");
}

void clickInWindow (const std::string& window, int x, int y)
{
    runCommand ("xdotool mousemove --window " + window + " " + std::to_string (x) + " " +
                std::to_string (y + programMenuBarHeight) + " click 1");
}

void pressQuit (const std::string& window)
{
    runCommand ("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers ctrl+q");
}

void saveScreenshot (const juce::File& file)
{
    runCommand ("import -window root '" + file.getFullPathName().toStdString() + "' 2>/dev/null");
}
} // namespace sonorix::test
