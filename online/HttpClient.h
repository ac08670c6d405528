#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <string>

/** The GET client for the server's "http://" and "https://" addresses, with a bound on every
    wait, over the framework's web streams (juce::URL / juce::WebInputStream). Over https the
    server's certificate and host name are checked against the system's trusted authorities
    (the framework's transfer library does this); a server that fails the check fails the
    request. Every other scheme is refused.

    Each request follows redirects itself, to "http://" and "https://" addresses only (from
    https to https only), up to the limit. A body that ends before its announced size, a stalled peer, an oversized body
   and a transfer error all end the request as incomplete, never as a short success.

    Stateless; any thread; several requests may run at once. The transfer runs on a worker
    thread of its own while the calling thread watches the limits and the cancel flag: when
    one of them ends the request, the caller cancels the stream (WebInputStream::cancel) and
    returns within a few milliseconds, and the worker ends on its own shortly after.
*/
class HttpClient
{
public:
    /** The bounds of one request. */
    struct Limits
    {
        int connectTimeoutMs = 3000; // to establish the connection (per hop; whole seconds for the transport)
        int idleTimeoutMs = 10000;   // longest silence of the peer (plus the connect time before the head)
        int totalTimeoutMs = 0;      // the whole request, redirects included; 0 = none
        size_t maxBodyBytes = 64 * 1024 * 1024; // a longer body fails the request
        int maxRedirects = 5;
        bool headersOnly = false; // stop once the status line and headers arrived
    };

    /** What came back. */
    struct Response
    {
        bool received = false; // a status line and headers arrived
        bool complete = false; // and the whole body (always, with headersOnly)
        int statusCode = 0;
        juce::MemoryBlock body;
        std::string error; // why the request is not complete; empty when it is

        /** The whole body of a 2xx response arrived. */
        bool succeeded() const noexcept { return complete && statusCode >= 200 && statusCode < 300; }
    };

    /** GETs the address within the limits. cancel, when not null, is polled while waiting:
        once it is true the request ends incomplete; so it does once the calling job's worker set
        is asked to stop (WorkerSet::stopRequested). */
    static Response get (const std::string& address, const Limits& limits, const std::atomic<bool>* cancel = nullptr);

    /** Waits until no transfer worker of the process runs any more (a request that its caller
        gave up on still ends its transfer on its worker); false when some did not end within
        timeoutMs. For the end of the process. Any thread. */
    static bool waitForWorkers (int timeoutMs);

    /** The parts of an "http://" or "https://" address; ok false when it is neither (another
        scheme, user information, a bad port, an empty host). The port defaults to the
        scheme's (80, 443). The path keeps its query, loses its fragment, and has spaces,
        controls and non-ASCII bytes percent-encoded. */
    struct Address
    {
        bool ok = false;
        bool secure = false; // "https://"
        std::string host;    // without brackets for IPv6
        int port = 80;
        std::string path; // begins with "/"
        std::string hostHeader;
    };
    static Address parseAddress (const std::string& address);

    /** The address to follow for a redirect's Location value, relative to the current
        address; empty when it names neither an "http://" nor an "https://" address, is not a
        valid one, or would lead from https down to plain http (whose answer nobody checks). */
    static std::string redirectTarget (const Address& current, const std::string& location);
};
