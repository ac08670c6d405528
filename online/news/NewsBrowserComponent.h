#pragma once

#include "online/PatchPackTarget.h"
#include "online/news/NewsLinkHandler.h"
#include "online/news/NewsNavigator.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The news page's web view. It opens on the start page of the user's language, loads only
    the pages its link policy allows, imports the patch packs its pages link to into the patch
    pool, and sends new windows of the outside audio host to the system's browser.

    It works only in a program started through the framework's application runner, with a
    display (the view runs in a child process that the runner starts). Message thread. */
class NewsBrowserComponent : public juce::WebBrowserComponent, public NewsNavigator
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
