#pragma once

#include <juce_core/juce_core.h>

/** The hosts that the news views trust. The web host serves the start pages and the packs;
    the audio and video hosts are outside players whose "/player" and "/embed" pages may be
    shown inside the news pages. Any thread. */
struct NewsHosts
{
    /** The web root: scheme, host and optional port, no trailing "/"
        (e.g. "https://news.example" or "http://127.0.0.1:38451"). */
    juce::String webRoot;

    /** Host names (no scheme, no path), compared exactly with an address's host. */
    juce::String audioHost;
    juce::String videoHost;

    /** The server connection's root (ServerPaths::root()): packs may also come from its host. */
    juce::String serverRoot;

    /** The environment variables that override the built-in values. */
    static constexpr const char* webRootVariable = "SONORIX_WEB_ROOT";
    static constexpr const char* audioHostVariable = "SONORIX_AUDIO_HOST";
    static constexpr const char* videoHostVariable = "SONORIX_VIDEO_HOST";

    /** The program's hosts: the web root defaults to the server root, the audio and video hosts
        to loopback names; each is replaced by its environment variable when that is set and
        not blank. */
    static NewsHosts fromEnvironment();
};

/** The news views' decisions about addresses, as plain functions. Any thread. */
namespace NewsLinks
{
/** What the web view does with an address it is about to load. */
enum class PageAction
{
    load,       // let the web view load it
    refuse,     // not loaded
    importPack, // not loaded: the pack is downloaded and its patches imported
};

/** An address ending exactly in ".zip" (case matters) from an allowed pack origin is a pack;
    a ".zip" anywhere else is refused. Otherwise: "about:blank", the web host exactly, the audio
    host's "/player..." and the video host's "/embed..." pages load; anything else is refused.
    Hosts are parsed from the address (scheme, host, port), never searched for as substrings. */
PageAction classifyPage (const juce::String& url, const NewsHosts& hosts);

/** What happens when a page asks for a new window. */
enum class WindowAction
{
    openHere,            // the web host: the news view goes there
    openInSystemBrowser, // the audio host: the system's browser opens it
    ignore,              // any other host
};

WindowAction classifyNewWindow (const juce::String& url, const NewsHosts& hosts);

/** True when url's host (and port) is the web root's or the server root's. */
bool isAllowedPackOrigin (const juce::String& url, const NewsHosts& hosts);

/** The pack's group name: the text between the address's last "/" and its last ".zip"
    (".../Presets/Heavy.zip" gives "Heavy"). */
juce::String packGroupName (const juce::String& url);

/** The start page for a language setting: webRoot + "/sonorix-news" for "en", else
    webRoot + "/ja/sonorix-news". */
juce::String startPage (const NewsHosts& hosts, const juce::String& language);
} // namespace NewsLinks
