#pragma once

#include "online/NewsLinks.h"
#include "online/PatchPackImport.h"
#include "online/PatchPackTarget.h"
#include "online/news/NewsNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** What the news web view does with the addresses its pages ask for: pages of the trusted
    hosts load, patch packs are imported into the patch pool (off the message thread, behind a
    notice that closes when the import ends), the audio host's new windows open in the system's
    browser and the web host's open in the view itself. Everything else is refused.
    Message thread. */
class NewsLinkHandler
{
public:
    /** Decides by hosts; packs go into pool (may be null: downloaded and unpacked only); new
        windows of the web host go to view. */
    NewsLinkHandler (NewsHosts hosts, PatchPackTarget* pool, NewsNavigator& view);

    /** Drops a running import (its outcome is not shown). */
    ~NewsLinkHandler();

    /** True when the view may load url. A pack starts its import and gives false: the view
        stays on its page. */
    bool pageAboutToLoad (const juce::String& url);

    /** A page asks for a new window showing url. */
    void newWindowAttemptingToLoad (const juce::String& url);

    const NewsHosts& getHosts() const noexcept { return hosts; }

    /** An import is running (tests). */
    bool isImporting() const;

private:
    void importPack (const juce::String& url);
    void packImported (const PatchPackImport::Outcome& outcome);
    void closeBusyNotice();

    NewsHosts hosts;
    PatchPackTarget* pool;
    NewsNavigator& view;
    std::unique_ptr<PatchPackImport> importer;
    juce::Component::SafePointer<juce::Component> busyNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsLinkHandler)
};
