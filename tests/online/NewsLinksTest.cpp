/*
 * Pins down how the NewsLinks functions sort addresses: which pages may load, which links are zip
 * packs to import, where a new window opens, and which group names and start pages result. The
 * address tables run against the fixed hosts of newsTestHosts and need no network. The last test
 * checks where the hosts come from otherwise, and uses ScopedVariable to hold environment
 * variables at known values while NewsHosts::fromEnvironment reads them.
 */
#include "online/NewsLinks.h"

#include "online/ServerPaths.h"
#include "tests/online/NewsTestHosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
using NewsLinks::PageAction;
using NewsLinks::WindowAction;
using sonorix::test::newsTestHosts;

struct PageCase
{
    const char* url;
    PageAction expected;
};

// Gives words to compare, so a failed row prints "load" or "refuse" instead of a number. Any value
// other than those two reads as "importPack".
const char* name (PageAction a)
{
    return a == PageAction::load ? "load" : a == PageAction::refuse ? "refuse" : "importPack";
}

TEST (NewsLinks, PagesLoadOnlyFromTheTrustedHostsAndPacksComeOnlyFromTheWebOrServerHost)
{
    // The pack rule wins over the page rules: a path ending in lowercase .zip is either imported
    // or refused, even on a host whose pages load. Heavy.zip under /player on the audio host is
    // therefore refused, although /player itself loads. Hosts are compared whole and without
    // regard to case, with the default port filled in: over https, news.test:443 is the web host
    // and news.test:8443 is not.
    const PageCase cases[] = {
        // packs: exact lowercase ".zip" from the web host or the server root's host
        {"https://news.test/Presets/Heavy.zip", PageAction::importPack},
        {"http://127.0.0.1:38451/packs/Heavy.zip", PageAction::importPack},
        {"https://NEWS.test/Presets/Heavy.zip", PageAction::importPack},
        {"https://news.test:443/Presets/Heavy.zip", PageAction::importPack},
        {"https://news.test/Presets/Heavy.ZIP", PageAction::load}, // not a pack: the host test
        {"https://elsewhere.test/Heavy.ZIP", PageAction::refuse},  // not a pack, other host
        {"https://elsewhere.test/Presets/Heavy.zip", PageAction::refuse},
        {"http://127.0.0.1:9999/packs/Heavy.zip", PageAction::refuse}, // another port
        {"http://news.test/Presets/Heavy.zip", PageAction::refuse},    // another scheme, port
        {"https://audio.test/player/Heavy.zip", PageAction::refuse},
        {"https://news.test.evil.test/Heavy.zip", PageAction::refuse},
        {"file:///tmp/Heavy.zip", PageAction::refuse},
        // about:blank, exactly
        {"about:blank", PageAction::load},
        {"about:blank#top", PageAction::load},
        {"https://evil.test/?about:blank", PageAction::refuse},
        // the web host, exactly
        {"https://news.test/sonorix-news", PageAction::load},
        {"https://news.test", PageAction::load},
        {"https://news.test/ja/sonorix-news?x=1#y", PageAction::load},
        {"https://news.test.evil.test/sonorix-news", PageAction::refuse}, // look-alike
        {"https://evilnews.test/", PageAction::refuse},
        {"https://evil.test/?next=https://news.test/", PageAction::refuse}, // host in the query
        {"https://evil.test/news.test/", PageAction::refuse},               // host in the path
        {"https://news.test@evil.test/", PageAction::refuse},               // host as user name
        {"https://evil.test\\@news.test/", PageAction::refuse},             // backslash ends the host
        {"https://news.test:8443/", PageAction::refuse},
        {"https://news.test:443x/", PageAction::refuse},
        {"http://news.test/", PageAction::refuse},
        // the outside players
        {"https://audio.test/player/?id=5", PageAction::load},
        {"https://audio.test/other", PageAction::refuse},
        {"https://audio.test.evil.test/player", PageAction::refuse},
        {"https://evil.test/player?h=audio.test/player", PageAction::refuse},
        {"https://video.test/embed/abc", PageAction::load},
        {"https://video.test/watch?v=abc", PageAction::refuse},
        {"https://video.test/player", PageAction::refuse},
        {"https://audio.test/embed", PageAction::refuse},
        // everything else
        {"https://elsewhere.test/", PageAction::refuse},
        {"javascript:alert(1)", PageAction::refuse},
        {"", PageAction::refuse},
        {"not an address", PageAction::refuse},
    };

    const auto hosts = newsTestHosts();
    for (const auto& c : cases)
        EXPECT_STREQ (name (NewsLinks::classifyPage (c.url, hosts)), name (c.expected)) << c.url;
}

// A page that may load in place does not thereby get a window: about:blank and the video host's
// /embed pages are ignored here. The audio host, in turn, is accepted over plain http and outside
// /player too.
TEST (NewsLinks, NewWindowsOpenHereForTheWebHostInTheSystemBrowserForTheAudioHostElseNowhere)
{
    const struct
    {
        const char* url;
        WindowAction expected;
    } cases[] = {
        {"https://news.test/page", WindowAction::openHere},
        {"https://audio.test/track/1", WindowAction::openInSystemBrowser},
        {"http://audio.test/", WindowAction::openInSystemBrowser},
        {"https://video.test/embed/abc", WindowAction::ignore},
        {"https://news.test.evil.test/page", WindowAction::ignore},
        {"https://evil.test/?u=https://audio.test/", WindowAction::ignore},
        {"about:blank", WindowAction::ignore},
        {"", WindowAction::ignore},
    };

    const auto hosts = newsTestHosts();
    for (const auto& c : cases)
        EXPECT_EQ ((int)NewsLinks::classifyNewWindow (c.url, hosts), (int)c.expected) << c.url;
}

TEST (NewsLinks, PackOriginsAreTheWebRootAndTheServerRootOnly)
{
    const auto hosts = newsTestHosts();
    EXPECT_TRUE (NewsLinks::isAllowedPackOrigin ("https://news.test/a/b.zip", hosts));
    EXPECT_TRUE (NewsLinks::isAllowedPackOrigin ("http://127.0.0.1:38451/archive/x.zip", hosts));
    // With no port given http means 80, which is not the server root's 38451.
    EXPECT_FALSE (NewsLinks::isAllowedPackOrigin ("http://127.0.0.1/archive/x.zip", hosts));
    EXPECT_FALSE (NewsLinks::isAllowedPackOrigin ("http://127.0.0.1.evil.test:38451/x.zip", hosts));
    EXPECT_FALSE (NewsLinks::isAllowedPackOrigin ("https://audio.test/x.zip", hosts));

    auto fileRoot = hosts;
    // A file address is refused as a pack origin even when it lies directly below the configured
    // server root.
    fileRoot.serverRoot = "file:///srv/tree";
    EXPECT_FALSE (NewsLinks::isAllowedPackOrigin ("file:///srv/tree/x.zip", fileRoot));
}

// The name is what follows the last slash, less one trailing .zip: Heavy.zip.zip keeps its inner
// one, and a folder called a.zip plays no part.
TEST (NewsLinks, GroupNameIsTheArchiveNameWithoutFolderAndExtension)
{
    EXPECT_EQ (NewsLinks::packGroupName ("https://news.test/Presets/Heavy.zip"), "Heavy");
    EXPECT_EQ (NewsLinks::packGroupName ("https://news.test/Heavy.zip.zip"), "Heavy.zip");
    EXPECT_EQ (NewsLinks::packGroupName ("https://news.test/a.zip/Clean.zip"), "Clean");
    EXPECT_EQ (NewsLinks::packGroupName ("Heavy.zip"), "Heavy");
}

TEST (NewsLinks, StartPagesFollowTheLanguage)
{
    auto hosts = newsTestHosts();
    EXPECT_EQ (NewsLinks::startPage (hosts, "en"), "https://news.test/sonorix-news");
    EXPECT_EQ (NewsLinks::startPage (hosts, "ja"), "https://news.test/ja/sonorix-news");
    // A root that already ends in a slash must not lead to a doubled one.
    hosts.webRoot = "http://127.0.0.1:38451/";
    EXPECT_EQ (NewsLinks::startPage (hosts, "en"), "http://127.0.0.1:38451/sonorix-news");
}

/** Sets or clears an environment variable for one scope and puts the old value back. */
class ScopedVariable
{
public:
    // Copies the old value before changing anything, because the pointer from getenv may become
    // invalid with the next setenv. A null value clears the variable. The environment belongs to
    // the whole process, so no other thread should be reading it meanwhile.
    ScopedVariable (const char* name, const char* value) : variable (name)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous)
            ::setenv (variable.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (variable.c_str());
    }

private:
    std::string variable;
    // Without a value the variable was not set before, which differs from being set to an empty
    // text; the destructor unsets or restores accordingly.
    std::optional<std::string> previous;
};

TEST (NewsLinks, HostsComeFromTheEnvironmentWithLoopbackDefaults)
{
    {
        ScopedVariable web (NewsHosts::webRootVariable, nullptr);
        // Blanks alone count as not set, so the default host applies.
        ScopedVariable audio (NewsHosts::audioHostVariable, "   ");
        ScopedVariable video (NewsHosts::videoHostVariable, nullptr);
        const auto hosts = NewsHosts::fromEnvironment();
        EXPECT_EQ (hosts.serverRoot.toStdString(), ServerPaths::root());
        // Without a variable of its own the web root falls back to the server root.
        EXPECT_EQ (hosts.webRoot, hosts.serverRoot);
        EXPECT_EQ (hosts.audioHost, "audio.localhost");
        EXPECT_EQ (hosts.videoHost, "video.localhost");
    }
    {
        // The surrounding blanks and the closing slash are both taken off the result.
        ScopedVariable web (NewsHosts::webRootVariable, " https://news.test/ ");
        ScopedVariable audio (NewsHosts::audioHostVariable, "audio.test");
        ScopedVariable video (NewsHosts::videoHostVariable, "video.test");
        const auto hosts = NewsHosts::fromEnvironment();
        EXPECT_EQ (hosts.webRoot, "https://news.test");
        EXPECT_EQ (hosts.audioHost, "audio.test");
        EXPECT_EQ (hosts.videoHost, "video.test");
        EXPECT_EQ (hosts.serverRoot.toStdString(), ServerPaths::root());
    }
}
} // namespace
