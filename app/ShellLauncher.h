#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where the shell hands documents and web addresses to the system: the guide file to its
    default application, the update history to the browser. Tests put recorders in place of
    the system's launchers. Message thread. */
namespace ShellLauncher
{
using FileOpener = std::function<bool (const juce::File&)>;
using UrlOpener = std::function<bool (const juce::URL&)>;

/** Replaces the opener of files (an empty function restores the system's); returns the one
    it replaces. */
FileOpener setFileOpener (FileOpener opener);

/** Replaces the opener of web addresses; returns the one it replaces. */
UrlOpener setUrlOpener (UrlOpener opener);

/** Opens the file with the system's default application. */
bool openFile (const juce::File& file);

/** Opens the address in the system's browser. */
bool openUrl (const juce::URL& url);
} // namespace ShellLauncher
