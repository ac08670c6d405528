/*
 * Hands a file or address to the installed opener if there is one, otherwise to the system through
 * JUCE.
 */
#include "app/ShellLauncher.h"

namespace ShellLauncher
{
namespace
{
// Created empty at first use, so it is ready even for a call during static initialisation.
FileOpener& fileOpener()
{
    static FileOpener opener;
    return opener;
}

UrlOpener& urlOpener()
{
    static UrlOpener opener;
    return opener;
}
} // namespace

FileOpener setFileOpener (FileOpener opener)
{
    // Passing the returned opener back in later restores the earlier state.
    return std::exchange (fileOpener(), std::move (opener));
}

UrlOpener setUrlOpener (UrlOpener opener)
{
    return std::exchange (urlOpener(), std::move (opener));
}

bool openFile (const juce::File& file)
{
    if (fileOpener())
        return fileOpener() (file);
    return file.startAsProcess();
}

bool openUrl (const juce::URL& url)
{
    if (urlOpener())
        return urlOpener() (url);
    return url.launchInDefaultBrowser();
}
} // namespace ShellLauncher
