#pragma once

#include "online/PatchPackTarget.h"
#include "online/news/NewsLinkHandler.h"
#include "online/news/NewsNavigator.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <signal.h>

/** Blocks SIGINT and SIGTERM on the calling thread from its construction until release(). The
    web view's helper process, started meanwhile, keeps the block: an interrupt sent to the
    program's whole process group (Ctrl+C in a terminal) reaches the program alone, which quits
    and ends the helper itself. A helper killed under the framework's web view would leave the
    view's reader spinning on the closed pipe and the view's destruction waiting for ever. Signals
    that arrive meanwhile wait, and are taken when the block ends. */
class HelperSignalBlock
{
protected:
    HelperSignalBlock();
    ~HelperSignalBlock();
    void release();

private:
    sigset_t previous;
    bool held = false;
};

/** The news page's web view. It opens on the start page of the user's language, loads only
    the pages its link policy allows, imports the patch packs its pages link to into the patch
    pool, and sends new windows of the outside audio host to the system's browser.

    It works only in a program started through the framework's application runner, with a
    display (the view runs in a child process that the runner starts). Message thread. */
class NewsBrowserComponent : private HelperSignalBlock, public juce::WebBrowserComponent, public NewsNavigator
{
public:
    /** A view that unloads its page while hidden and puts packs into pool (may be null). */
    explicit NewsBrowserComponent (PatchPackTarget* pool);
    ~NewsBrowserComponent() override;

    /** True when the view may load newURL; a pack is imported instead (false). */
    bool pageAboutToLoad (const juce::String& newURL) override;

    /** The web host's pages open here, the audio host's in the system's browser. */
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

    /** Loads url. */
    void goToNewsPage (const juce::String& url) override;

private:
    NewsLinkHandler links; // holds the pool

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsBrowserComponent)
};
