/*
 * Sorts addresses met by the news views into load, refuse, import, or new-window actions, and
 * builds the hosts and start page those decisions rest on. Each decision reduces the address to
 * scheme, host, port and path with parse, then compares these with the configured hosts. An
 * address that fails to parse stays invalid, and the comparisons treat invalid as no match, so
 * malformed input ends in refusal. The functions keep no state; the hosts come in as a parameter,
 * normally from NewsHosts::fromEnvironment.
 */
#include "online/NewsLinks.h"

#include "online/ServerPaths.h"

#include <cstdlib>

namespace
{
constexpr const char* defaultAudioHost = "audio.localhost";
constexpr const char* defaultVideoHost = "video.localhost";

/** The parts of an address that decide where a web view goes. */
struct Address
{
    // Set last in parse, so an early return may leave some fields filled but never passes for a
    // usable address.
    bool valid = false;
    juce::String scheme; // lower case
    juce::String host;   // lower case; IPv6 literals keep their brackets
    int port = 0;        // the scheme's default port when none is written
    juce::String path;   // from the first "/" up to "?" or "#"; may be empty
};

int defaultPort (const juce::String& scheme)
{
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    return 0;
}

/** The address as a browser reads it: leading and trailing blanks and control characters
    dropped, tabs and line breaks removed anywhere. */
juce::String browserForm (const juce::String& url)
{
    juce::String s;
    for (auto p = url.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c != '\t' && c != '\n' && c != '\r')
            s += juce::String::charToString (c);
    }

    int start = 0, end = s.length();
    while (start < end && (juce::juce_wchar)s[start] <= ' ')
        ++start;
    while (end > start && (juce::juce_wchar)s[end - 1] <= ' ')
        --end;
    return s.substring (start, end);
}

/** Parses "scheme://[user@]host[:port][/path][?query][#fragment]" strictly. The authority ends
    at the first "/", "?", "#" or backslash (browsers read a backslash as "/" in web addresses),
    and the host is what follows its last "@". Only http and https addresses are valid. */
Address parse (const juce::String& url)
{
    Address a;
    const auto s = browserForm (url);
    const auto schemeEnd = s.indexOf ("://");
    // Covers both a missing "://" (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return a;

    a.scheme = s.substring (0, schemeEnd).toLowerCase();
    if (a.scheme != "http" && a.scheme != "https")
        return a;

    const auto rest = s.substring (schemeEnd + 3);
    auto authorityEnd = rest.length();
    for (int i = 0; i < rest.length(); ++i)
    {
        const auto c = rest[i];
        if (c == '/' || c == '?' || c == '#' || c == '\\')
        {
            authorityEnd = i;
            break;
        }
    }

    auto authority = rest.substring (0, authorityEnd);
    const auto at = authority.lastIndexOfChar ('@');
    if (at >= 0)
        authority = authority.substring (at + 1);

    juce::String host, port;
    // An IPv6 literal has colons of its own, so its port is looked for only after the closing
    // bracket.
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return a;
        host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);
        if (after.isNotEmpty())
        {
            if (!after.startsWithChar (':'))
                return a;
            port = after.substring (1);
        }
    }
    else
    {
        const auto colon = authority.lastIndexOfChar (':');
        host = colon >= 0 ? authority.substring (0, colon) : authority;
        port = colon >= 0 ? authority.substring (colon + 1) : juce::String();
    }

    // "%" is among the refused characters, so a percent-encoded host is rejected rather than
    // decoded and compared.
    if (host.isEmpty() || host.containsAnyOf (" %<>^|\"`{}"))
        return a;

    a.port = defaultPort (a.scheme);
    if (port.isNotEmpty())
    {
        // At most five digits keeps the number well inside an int; 99999 gets past this test and
        // is refused by the range test below.
        if (!port.containsOnly ("0123456789") || port.length() > 5)
            return a;
        a.port = port.getIntValue();
        if (a.port <= 0 || a.port > 65535)
            return a;
    }

    a.host = host.toLowerCase();

    // Backslashes become "/" before the path is cut, so "\player" and "/player" give the same path
    // to the prefix tests.
    auto tail = rest.substring (authorityEnd).replaceCharacter ('\\', '/');
    const auto pathEnd = tail.indexOfAnyOf ("?#");
    a.path = pathEnd >= 0 ? tail.substring (0, pathEnd) : tail;
    a.valid = true;
    return a;
}

bool sameOrigin (const Address& a, const Address& b)
{
    return a.valid && b.valid && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// The configured name is trimmed and lower-cased to match the form parse gives a host; a blank
// name matches no address.
bool isHost (const Address& a, const juce::String& hostName)
{
    const auto name = hostName.trim().toLowerCase();
    return a.valid && name.isNotEmpty() && a.host == name;
}

/** The address's path begins with prefix ("/player" takes "/player", "/player/1", "/player2"). */
bool pathStartsWith (const Address& a, const char* prefix)
{
    return a.path.startsWith (prefix);
}

// Needs its own test because parse accepts only http and https. The text after "blank" must be
// nothing, "#" or "?", so "about:blankpage" does not match.
bool isAboutBlank (const juce::String& url)
{
    const auto s = browserForm (url);
    return s == "about:blank" || s.startsWith ("about:blank#") || s.startsWith ("about:blank?");
}

bool isWebHost (const juce::String& url, const NewsHosts& hosts)
{
    return sameOrigin (parse (url), parse (hosts.webRoot));
}

// A variable that is set but blank counts as unset and yields the fallback.
juce::String fromVariable (const char* name, const juce::String& fallback)
{
    const auto* value = std::getenv (name);
    const auto text = value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
    return text.isNotEmpty() ? text : fallback;
}

juce::String withoutTrailingSlashes (juce::String s)
{
    while (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);
    return s;
}
} // namespace

NewsHosts NewsHosts::fromEnvironment()
{
    NewsHosts hosts;
    hosts.serverRoot = juce::String (ServerPaths::root());
    // Depends on serverRoot being filled just before, as it is the fallback here.
    hosts.webRoot = withoutTrailingSlashes (fromVariable (webRootVariable, hosts.serverRoot));
    hosts.audioHost = fromVariable (audioHostVariable, defaultAudioHost);
    hosts.videoHost = fromVariable (videoHostVariable, defaultVideoHost);
    return hosts;
}

namespace NewsLinks
{
PageAction classifyPage (const juce::String& url, const NewsHosts& hosts)
{
    // Tested before the page rules, since a pack on the web host would otherwise match isWebHost
    // and be loaded as a page.
    if (url.endsWith (".zip"))
        return isAllowedPackOrigin (url, hosts) ? PageAction::importPack : PageAction::refuse;

    if (isAboutBlank (url) || isWebHost (url, hosts))
        return PageAction::load;

    const auto address = parse (url);
    if (isHost (address, hosts.audioHost) && pathStartsWith (address, "/player"))
        return PageAction::load;
    if (isHost (address, hosts.videoHost) && pathStartsWith (address, "/embed"))
        return PageAction::load;
    return PageAction::refuse;
}

WindowAction classifyNewWindow (const juce::String& url, const NewsHosts& hosts)
{
    if (isWebHost (url, hosts))
        return WindowAction::openHere;
    // The path plays no part here, unlike in classifyPage: any page of the audio host qualifies.
    if (isHost (parse (url), hosts.audioHost))
        return WindowAction::openInSystemBrowser;
    return WindowAction::ignore;
}

bool isAllowedPackOrigin (const juce::String& url, const NewsHosts& hosts)
{
    const auto address = parse (url);
    return sameOrigin (address, parse (hosts.webRoot)) || sameOrigin (address, parse (hosts.serverRoot));
}

juce::String packGroupName (const juce::String& url)
{
    // Without a "/" this is -1, so start becomes 0 and the name begins at the start of the text.
    const auto slash = url.lastIndexOfChar ('/');
    const auto zip = url.lastIndexOf (".zip");
    const auto start = slash + 1;
    // No ".zip" after the last slash: the whole last segment is the name, so "a.zip/b" gives "b".
    if (zip < start)
        return url.substring (start);
    return url.substring (start, zip);
}

juce::String startPage (const NewsHosts& hosts, const juce::String& language)
{
    // Stripped again because a NewsHosts filled by hand, not by fromEnvironment, may still end in
    // "/", which would double the slash.
    const auto root = withoutTrailingSlashes (hosts.webRoot);
    return language == "en" ? root + "/sonorix-news" : root + "/ja/sonorix-news";
}
} // namespace NewsLinks
