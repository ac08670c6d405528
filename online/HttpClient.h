#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <string>

/** A small HTTP/1.1 GET client for the server's plain "http://" addresses, with a bound on
    every wait.

    Each request opens its own connection ("Connection: close"), follows redirects to other
    "http://" addresses, and understands bodies sized by Content-Length, chunked bodies and
    bodies that end with the connection. A body that ends before its announced size, a
    stalled peer, an oversized body or header, and a malformed response all end the request
    as incomplete, never as a short success.

    Stateless; any thread; several requests may run at once. A request waits for the server
    at most as the limits allow, and returns within a few milliseconds of its cancel flag
    being set. Host names are resolved by the system resolver, which has no time-out of its
    own; numeric addresses are not looked up.
*/
class HttpClient
{
public:
    /** The bounds of one request. */
    struct Limits
    {
        int connectTimeoutMs = 3000;            // to establish the connection (per hop)
        int idleTimeoutMs = 10000;              // longest silence of the peer once connected
        int totalTimeoutMs = 0;                 // the whole request, redirects included; 0 = none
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
        once it is true the request ends incomplete. */
    static Response get (const std::string& address, const Limits& limits, const std::atomic<bool>* cancel = nullptr);

    /** The parts of an "http://" address; ok false when it is not one (another scheme, user
        information, a bad port, an empty host). The path keeps its query, loses its fragment,
        and has spaces, controls and non-ASCII bytes percent-encoded. */
    struct Address
    {
        bool ok = false;
        std::string host; // without brackets for IPv6
        int port = 80;
        std::string path; // begins with "/"
        std::string hostHeader;
    };
    static Address parseAddress (const std::string& address);
};
