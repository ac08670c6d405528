// What the news web view does with the addresses its pages ask for, without the web view:
// which pages load, and where new windows go (the view itself, the system's browser, nowhere).
#include "online/news/NewsLinkHandler.h"
#include "app/ShellLauncher.h"
#include "support/MessageThread.h"
#include "tests/online/NewsTestHosts.h"
#include "tests/online/news/NewsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace sonorix::test;

/** Puts a recorder in place of the system's browser while it lives. */
struct BrowserRecorder
{
    BrowserRecorder()
    {
        previous = ShellLauncher::setUrlOpener (
            [this] (const juce::URL& url)
            {
                opened.add (url.toString (true));
                return true;
            });
    }
    ~BrowserRecorder() { ShellLauncher::setUrlOpener (previous); }

    ShellLauncher::UrlOpener previous;
    juce::StringArray opened;
};

TEST (NewsLinkHandler, PagesOfTheTrustedHostsLoadAndOthersAreRefused)
{
    runOnMessageThread (
        []
        {
            RecordingNewsView view;
            NewsLinkHandler links (newsTestHosts(), nullptr, view);
            struct Case
            {
                const char* url;
                bool load;
            };
            const Case cases[] = {
                {"about:blank", true},
                {"https://news.test/sonorix-news", true},
                {"https://news.test/archive/SONORIX/news/vireo-latest.html", true},
                {"https://audio.test/player/4711", true},
                {"https://video.test/embed/abc", true},
                {"https://audio.test/tracks/4711", false},
                {"https://elsewhere.test/sonorix-news", false},
                {"https://elsewhere.test/?next=https://news.test/", false},
                {"https://elsewhere.test/Heavy.zip", false}, // a pack from a host that may not send packs
            };
            for (const auto& c : cases)
                EXPECT_EQ (links.pageAboutToLoad (c.url), c.load) << c.url;
            EXPECT_TRUE (view.pages.isEmpty());
            EXPECT_FALSE (links.isImporting());
        });
}

TEST (NewsLinkHandler, NewWindowsOfTheWebHostOpenHereOfTheAudioHostInTheBrowserAndOthersNowhere)
{
    runOnMessageThread (
        []
        {
            RecordingNewsView view;
            BrowserRecorder browser;
            NewsLinkHandler links (newsTestHosts(), nullptr, view);

            links.newWindowAttemptingToLoad ("https://news.test/archive/SONORIX/news/vireo-ambient.html");
            links.newWindowAttemptingToLoad ("https://audio.test/tracks/4711");
            links.newWindowAttemptingToLoad ("https://video.test/embed/abc");
            links.newWindowAttemptingToLoad ("https://elsewhere.test/page.html");

            EXPECT_EQ (view.pages, juce::StringArray ({"https://news.test/archive/SONORIX/news/vireo-ambient.html"}));
            EXPECT_EQ (browser.opened, juce::StringArray ({"https://audio.test/tracks/4711"}));
        });
}
} // namespace
