/*
 * Runs an HTTP GET on a worker thread while the calling thread enforces the time limits and the
 * cancel flag. get checks the address and starts runTransfer, which calls runHop once per address
 * and picks the next one through redirectTarget, so redirects pass this code's own rules. The two
 * threads meet only in a shared Transfer, whose lock guards its fields. get returns either the
 * finished response or, after marking the transfer abandoned and cancelling its stream, a short
 * failure.
 */
#include "online/HttpClient.h"

#include "device/WorkerSet.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The cancel flag does not signal the condition variable, so this slice bounds how long a cancel
// or an expired limit goes unnoticed.
constexpr int waitSliceMs = 10;
constexpr int readBlockBytes = 32768;
constexpr int exitDrainLimitMs = 3000;

std::string lowerCase (std::string text)
{
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be, hence the cast.
    for (auto& c : text)
        c = (char)std::tolower ((unsigned char)c);
    return text;
}

bool startsWithNoCase (const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && lowerCase (text.substr (0, prefix.size())) == prefix;
}

// Percent-encodes byte by byte: a space (0x20) becomes "%20", and the UTF-8 bytes C3 A9 become
// "%C3%A9". A "%" passes unchanged, so an address that is already encoded is not encoded twice.
std::string encodePath (const std::string& path)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    static constexpr const char* unsafe = "\"<>\\^`{|}";
    std::string out;
    for (const char ch : path)
    {
        const auto c = (unsigned char)ch;
        if (c <= 0x20 || c >= 0x7F || std::strchr (unsafe, ch) != nullptr)
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
        {
            out += ch;
        }
    }
    return out;
}

/** The scheme of an address, with its "://". */
std::string schemeOf (const HttpClient::Address& address)
{
    return address.secure ? "https://" : "http://";
}

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** One request as its worker thread runs it. The caller's thread watches the limits and the
    cancel flag; when one of them ends the request it cancels the stream and returns at once,
    and the worker, which owns everything it touches through this shared record, ends on its
    own as soon as the cancelled stream lets it. */
struct Transfer
{
    std::mutex lock;
    std::condition_variable changed;
    juce::WebInputStream* stream = nullptr; // the hop in progress, while the worker holds it
    bool abandoned = false;                 // the caller gave up: the worker stops
    bool done = false;
    bool headersSeen = false; // the current hop's status line arrived
    // Starts at construction, so the time before the worker opens its first stream also counts as
    // silence.
    Clock::time_point lastProgress = Clock::now();
    HttpClient::Response response;
};

/** The transfers' workers. Never destroyed: at exit the process waits a bounded time for them
    (WorkerDrain), so that the framework's transfer library is not torn down under one of them. */
WorkerSet& transferWorkers()
{
    static auto* workers = new WorkerSet ("http transfers");
    return *workers;
}

/** The exit's wait for the workers: made after the first stream, so it is destroyed before the
    framework's own statics. */
struct WorkerDrain
{
    static void arm()
    {
        static WorkerDrain drain;
        (void)drain;
    }

    ~WorkerDrain() { transferWorkers().cancelAndWait (exitDrainLimitMs); }
};

/** One GET of an "http://" or "https://" address without following redirects; fills the
    transfer's response unless the caller abandoned it. Returns the Location header of a
    redirect. Over https the framework's transfer library checks the server's certificate and
    host name against the system's trusted authorities; a peer that fails the check fails the
    request. */
std::string runHop (const std::shared_ptr<Transfer>& t, const std::string& address, const HttpClient::Limits& limits)
{
    auto stream = std::make_unique<juce::WebInputStream> (juce::URL (juce::String::fromUTF8 (address.c_str())), false);
    // JUCE reads 0 as the system's default timeout and a negative value as no timeout, so the
    // value is kept at 1 or more.
    stream->withConnectionTimeout (std::max (limits.connectTimeoutMs, 1));
    // Redirects must come back as plain responses, because runTransfer counts them and
    // redirectTarget refuses a step from https down to http.
    stream->withNumRedirectsToFollow (0);

    {
        const std::lock_guard<std::mutex> guard (t->lock);
        // Tested under the same lock that publishes the stream. Either the caller gave up earlier
        // and the worker stops here, or it gives up later and finds the pointer to cancel; no gap
        // is left in which a connect could go uncancelled.
        if (t->abandoned)
            return {};
        t->stream = stream.get();
        t->headersSeen = false;
        t->lastProgress = Clock::now();
    }
    // Must run before the unique_ptr destroys the stream: the caller calls cancel on the raw
    // pointer while holding the lock, so clearing it under that lock rules out a dangling call.
    auto release = [&t]
    {
        const std::lock_guard<std::mutex> guard (t->lock);
        t->stream = nullptr;
    };

    HttpClient::Response r;
    std::string location;
    // Connecting and reading block without holding the lock, so the caller can go on checking its
    // limits and cancel the stream meanwhile.
    const bool connected = stream->connect (nullptr);
    const int status = connected ? stream->getStatusCode() : 0;
    if (status <= 0)
    {
        r.error = connected ? "no answer from the server" : "unable to connect";
    }
    else
    {
        r.received = true;
        r.statusCode = status;
        location = stream->getResponseHeaders().getValue ("Location", {}).trim().toStdString();
        {
            const std::lock_guard<std::mutex> guard (t->lock);
            t->headersSeen = true;
            t->lastProgress = Clock::now();
            // Published before the body is read, so that a caller who gives up during the body can
            // still report the status.
            t->response.received = true;
            t->response.statusCode = status;
        }

        // The status alone completes such a request, and runTransfer does not follow redirects for
        // it, so a 301 is itself the answer.
        if (limits.headersOnly)
        {
            r.complete = true;
        }
        else
        {
            // The length is -1 when the server announces none; then this early refusal and the
            // later length comparison are both skipped, and the limit rests on the check inside
            // the loop.
            const auto announced = stream->getTotalLength();
            if (announced > 0 && (uint64_t)announced > limits.maxBodyBytes)
            {
                r.error = "body larger than allowed";
            }
            else
            {
                juce::HeapBlock<char> buffer (readBlockBytes);
                bool tooLarge = false;
                for (;;)
                {
                    const int n = stream->read (buffer.get(), readBlockBytes);
                    if (n <= 0)
                        break;
                    // Checked before appending, so the body never grows past the limit. With a
                    // limit of 40000, a first full block of 32768 fits, and a second would make
                    // 65536 and ends the loop.
                    if (r.body.getSize() + (size_t)n > limits.maxBodyBytes)
                    {
                        tooLarge = true;
                        break;
                    }
                    r.body.append (buffer.get(), (size_t)n);
                    const std::lock_guard<std::mutex> guard (t->lock);
                    if (t->abandoned)
                        break;
                    t->lastProgress = Clock::now();
                }

                if (tooLarge)
                    r.error = "body larger than allowed";
                else if (stream->isError())
                    r.error = "the body ended early";
                else if (announced >= 0 && (int64_t)r.body.getSize() != announced)
                    r.error = "the body is shorter than announced";
                else
                    r.complete = true;
                // A partial body is dropped, so a failed response cannot be mistaken for a short
                // but whole one.
                if (!r.complete)
                    r.body.reset();
            }
        }
    }

    // Has to come before the guard below: release locks the same non-recursive mutex and would
    // deadlock under it.
    release();
    const std::lock_guard<std::mutex> guard (t->lock);
    // Replaces the whole response, including the status of an earlier hop. If a redirect's target
    // cannot be reached, the result is that failure and not the redirect.
    if (!t->abandoned)
        t->response = std::move (r);
    return location;
}

void runTransfer (std::shared_ptr<Transfer> t, std::string current, HttpClient::Limits limits)
{
    for (int hop = 0;; ++hop)
    {
        const auto address = HttpClient::parseAddress (current);
        const auto location = runHop (t, schemeOf (address) + address.hostHeader + address.path, limits);
        if (hop == 0)
            WorkerDrain::arm();

        std::string next;
        {
            const std::lock_guard<std::mutex> guard (t->lock);
            // With maxRedirects 3, hops 0, 1 and 2 may lead on, so at most four requests are made;
            // a redirect from the fourth is returned as the final response. The same happens when
            // redirectTarget refuses the location.
            if (!t->abandoned && t->response.received && !limits.headersOnly && isRedirect (t->response.statusCode) &&
                !location.empty() && hop < limits.maxRedirects)
            {
                next = HttpClient::redirectTarget (address, location);
            }
        }
        if (next.empty())
            break;
        current = next;
    }

    // Runs for an abandoned transfer too. The caller may have returned long ago, but the shared
    // pointer keeps the record alive until the worker lets go.
    const std::lock_guard<std::mutex> guard (t->lock);
    t->done = true;
    t->changed.notify_all();
}
} // namespace

HttpClient::Address HttpClient::parseAddress (const std::string& text)
{
    Address address;
    address.secure = startsWithNoCase (text, "https://");
    if (!address.secure && !startsWithNoCase (text, "http://"))
        return address;

    const int defaultPort = address.secure ? 443 : 80;
    address.port = defaultPort;
    const auto rest = text.substr (address.secure ? 8 : 7);
    const auto authorityEnd = std::min (rest.find_first_of ("/?#"), rest.size());
    const auto authority = rest.substr (0, authorityEnd);
    // An "@" would put user information before the host; such addresses are refused rather than
    // split.
    if (authority.empty() || authority.find ('@') != std::string::npos)
        return address;

    std::string portText;
    if (authority[0] == '[')
    {
        // An IPv6 host contains colons itself, so the port is looked for only after the closing
        // bracket. A close at 1 means "[]", an empty host.
        const auto close = authority.find (']');
        if (close == std::string::npos || close == 1)
            return address;
        address.host = authority.substr (1, close - 1);
        const auto after = authority.substr (close + 1);
        if (!after.empty())
        {
            if (after[0] != ':')
                return address;
            portText = after.substr (1);
        }
    }
    else
    {
        const auto colon = authority.find (':');
        address.host = authority.substr (0, colon);
        if (colon != std::string::npos)
            portText = authority.substr (colon + 1);
        if (address.host.find (':') != std::string::npos)
            return address;
    }
    if (address.host.empty())
        return address;

    // A colon with nothing after it, as in "host:", keeps the default port.
    if (!portText.empty())
    {
        // Five digits at most keep stoi far from overflow; 99999 still gets through and is refused
        // by the range check.
        if (portText.size() > 5 ||
            !std::all_of (portText.begin(), portText.end(), [] (char c) { return std::isdigit ((unsigned char)c); }))
            return address;
        address.port = std::stoi (portText);
        if (address.port < 1 || address.port > 65535)
            return address;
    }

    auto path = rest.substr (authorityEnd);
    // The fragment is cut off because it is meant for the client and is not sent to a server.
    path = path.substr (0, path.find ('#'));
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    address.path = encodePath (path);

    const bool ipv6 = authority[0] == '[';
    address.hostHeader = (ipv6 ? "[" + address.host + "]" : address.host) +
                         (address.port != defaultPort ? ":" + std::to_string (address.port) : std::string());
    address.ok = true;
    return address;
}

// Resolves a Location value against the address that sent it, returning an empty string when it
// must not be followed. From the path "/a/b?x=1", the location "c.zip" drops the query, keeps
// "/a/" and gives "/a/c.zip".
std::string HttpClient::redirectTarget (const Address& current, const std::string& location)
{
    std::string next;
    if (startsWithNoCase (location, "https://"))
        next = location;
    else if (startsWithNoCase (location, "http://"))
        next = current.secure ? std::string() : location; // never from https down to http
    else if (location.rfind ("//", 0) == 0)
        next = (current.secure ? "https:" : "http:") + location;
    else
    {
        const auto origin = schemeOf (current) + current.hostHeader;
        // A colon before the first slash marks a scheme, as in "mailto:x"; in "a/b:c" it comes
        // later and is part of a relative path.
        const auto schemeEnd = location.find (':');
        const auto firstSlash = location.find ('/');
        if (!location.empty() && location[0] == '/')
            next = origin + location;
        else if (schemeEnd != std::string::npos && (firstSlash == std::string::npos || schemeEnd < firstSlash))
            next.clear(); // another scheme
        else
        {
            auto base = current.path.substr (0, current.path.find ('?'));
            base = base.substr (0, base.rfind ('/') + 1);
            next = origin + base + location;
        }
    }
    return !next.empty() && parseAddress (next).ok ? next : std::string();
}

bool HttpClient::waitForWorkers (int timeoutMs)
{
    return transferWorkers().waitForAll (timeoutMs);
}

HttpClient::Response HttpClient::get (const std::string& startAddress, const Limits& limits,
                                      const std::atomic<bool>* cancel)
{
    Response failed;
    if (!parseAddress (startAddress).ok)
    {
        failed.error = "not an http or https address: " + startAddress;
        return failed;
    }

    auto t = std::make_shared<Transfer>();
    // The lambda copies the address and the limits because the worker can outlive this call. The
    // cancel pointer is not passed on, so the flag need only live until get returns.
    if (!transferWorkers().start ("http transfer",
                                  [t, startAddress, limits] { runTransfer (t, startAddress, limits); }))
    {
        failed.error = "unable to start the request";
        return failed;
    }

    const auto start = Clock::now();
    const auto totalDeadline = start + std::chrono::milliseconds (std::max (limits.totalTimeoutMs, 0));
    // Extra silence allowed until a hop's headers arrive. With a connect limit of 5000 and an idle
    // limit of 10000, the server may be silent for 15000 ms before the headers and 10000 ms after;
    // runHop resets headersSeen, so each redirect gets the grace again.
    const auto firstByteGrace = std::chrono::milliseconds (std::max (limits.connectTimeoutMs, 0));
    const auto idle = std::chrono::milliseconds (std::max (limits.idleTimeoutMs, 1));

    std::unique_lock<std::mutex> guard (t->lock);
    for (;;)
    {
        // Tested before the limits, so a response that is already finished wins over a deadline
        // that has just passed.
        if (t->done)
            return std::move (t->response);

        const auto now = Clock::now();
        std::string reason;
        if ((cancel != nullptr && cancel->load()) || WorkerSet::stopRequested())
            reason = "cancelled";
        else if (limits.totalTimeoutMs > 0 && now >= totalDeadline)
            reason = "timed out";
        else if (now - t->lastProgress >= idle + (t->headersSeen ? std::chrono::milliseconds (0) : firstByteGrace))
            reason = "the server went silent";

        if (!reason.empty())
        {
            // Flag and cancel happen under one lock, so the worker can neither destroy the stream
            // in between nor publish its response afterwards.
            t->abandoned = true;
            if (t->stream != nullptr)
                t->stream->cancel();
            Response r;
            r.received = t->response.received;
            r.statusCode = t->response.statusCode;
            r.error = reason;
            return r;
        }
        // Waiting releases the lock, which the worker needs to record progress; its notify ends
        // the wait early.
        t->changed.wait_for (guard, std::chrono::milliseconds (waitSliceMs));
    }
}
