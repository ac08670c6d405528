#include "online/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr size_t maxHeadBytes = 64 * 1024;
constexpr size_t maxChunkLineBytes = 1024;
constexpr int pollSliceMs = 20;

std::string lowerCase (std::string text)
{
    for (auto& c : text)
        c = (char)std::tolower ((unsigned char)c);
    return text;
}

std::string trimmed (const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return text.substr (begin, end - begin);
}

bool startsWithNoCase (const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && lowerCase (text.substr (0, prefix.size())) == prefix;
}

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

/** One request's connection and its waits, bounded by the limits and the cancel flag. */
class Connection
{
public:
    Connection (const HttpClient::Limits& limitsIn, Clock::time_point totalDeadlineIn, bool hasTotalIn,
                const std::atomic<bool>* cancelIn)
        : limits (limitsIn), totalDeadline (totalDeadlineIn), hasTotal (hasTotalIn), cancel (cancelIn)
    {
    }

    ~Connection()
    {
        if (fd >= 0)
            ::close (fd);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    bool open (const HttpClient::Address& address)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const auto port = std::to_string (address.port);
        if (::getaddrinfo (address.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        {
            error = "cannot resolve " + address.host;
            return false;
        }

        bool connected = false;
        for (auto* candidate = found; candidate != nullptr && !connected; candidate = candidate->ai_next)
            connected = tryConnect (*candidate);
        ::freeaddrinfo (found);
        return connected;
    }

    bool sendAll (const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
            {
                sent += (size_t)n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            {
                if (!waitFor (POLLOUT, limits.idleTimeoutMs, "sending the request"))
                    return false;
                continue;
            }
            error = std::string ("send failed: ") + std::strerror (errno);
            return false;
        }
        return true;
    }

    /** Appends what arrives to pending: > 0 bytes read, 0 the peer closed, < 0 failure. */
    long receive (std::string& pending)
    {
        char buffer[16384];
        for (;;)
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n > 0)
            {
                pending.append (buffer, (size_t)n);
                return (long)n;
            }
            if (n == 0)
                return 0;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            {
                if (!waitFor (POLLIN, limits.idleTimeoutMs, "waiting for the server"))
                    return -1;
                continue;
            }
            error = std::string ("receive failed: ") + std::strerror (errno);
            return -1;
        }
    }

    std::string error;

private:
    bool tryConnect (const addrinfo& candidate)
    {
        const int s =
            ::socket (candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, candidate.ai_protocol);
        if (s < 0)
        {
            error = std::string ("socket failed: ") + std::strerror (errno);
            return false;
        }
        if (fd >= 0)
            ::close (fd);
        fd = s;

        if (::connect (fd, candidate.ai_addr, candidate.ai_addrlen) == 0)
            return true;
        if (errno != EINPROGRESS)
        {
            error = std::string ("connect failed: ") + std::strerror (errno);
            return false;
        }
        if (!waitFor (POLLOUT, limits.connectTimeoutMs, "connecting"))
            return false;

        int socketError = 0;
        socklen_t length = sizeof (socketError);
        if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0 || socketError != 0)
        {
            error = std::string ("connect failed: ") + std::strerror (socketError != 0 ? socketError : errno);
            return false;
        }
        return true;
    }

    /** Waits until fd is ready for the events, at most timeoutMs and never past the total
        deadline; false (with error set) on time-out, cancellation or failure. */
    bool waitFor (short events, int timeoutMs, const char* what)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (timeoutMs, 0));
        for (;;)
        {
            if (cancel != nullptr && cancel->load())
            {
                error = std::string ("cancelled while ") + what;
                return false;
            }
            const auto now = Clock::now();
            auto end = deadline;
            if (hasTotal && totalDeadline < end)
                end = totalDeadline;
            if (now >= end)
            {
                error = std::string ("timed out while ") + what;
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - now).count();
            pollfd p{fd, events, 0};
            const int r = ::poll (&p, 1, (int)std::min<long long> (std::max<long long> (left, 1), pollSliceMs));
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
            {
                error = std::string ("poll failed: ") + std::strerror (errno);
                return false;
            }
        }
    }

    const HttpClient::Limits& limits;
    const Clock::time_point totalDeadline;
    const bool hasTotal;
    const std::atomic<bool>* cancel;
    int fd = -1;
};

struct Head
{
    int statusCode = 0;
    bool chunked = false;
    bool hasLength = false;
    unsigned long long contentLength = 0;
    std::string location;
};

/** Parses a response head (without its blank line); an empty text on success, else why not. */
std::string parseHead (const std::string& text, Head& head)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();
        auto line = text.substr (start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
        start = end + 1;
    }
    if (lines.empty())
        return "empty response head";

    const auto& status = lines.front();
    if (status.size() < 12 || status.compare (0, 7, "HTTP/1.") != 0 || status[8] != ' ' ||
        !std::isdigit ((unsigned char)status[9]) || !std::isdigit ((unsigned char)status[10]) ||
        !std::isdigit ((unsigned char)status[11]) || (status.size() > 12 && status[12] != ' '))
        return "malformed status line";
    head.statusCode = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');

    for (size_t i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.empty() || line[0] == ' ' || line[0] == '\t')
            continue;
        const auto colon = line.find (':');
        if (colon == std::string::npos || colon == 0)
            return "malformed header line";
        const auto name = lowerCase (trimmed (line.substr (0, colon)));
        const auto value = trimmed (line.substr (colon + 1));

        if (name == "content-length")
        {
            if (value.empty() || value.size() > 18 ||
                !std::all_of (value.begin(), value.end(), [] (char c) { return std::isdigit ((unsigned char)c); }))
                return "malformed Content-Length";
            const auto length = std::stoull (value);
            if (head.hasLength && length != head.contentLength)
                return "conflicting Content-Length";
            head.hasLength = true;
            head.contentLength = length;
        }
        else if (name == "transfer-encoding")
        {
            if (lowerCase (value).find ("chunked") != std::string::npos)
                head.chunked = true;
        }
        else if (name == "location")
        {
            head.location = value;
        }
    }
    return {};
}

/** The address that a Location value names, relative to the current one; empty when it is
    not an "http://" address. */
std::string resolveLocation (const HttpClient::Address& current, const std::string& location)
{
    if (startsWithNoCase (location, "http://"))
        return location;
    if (location.rfind ("//", 0) == 0)
        return "http:" + location;

    const auto origin = "http://" + current.hostHeader;
    if (!location.empty() && location[0] == '/')
        return origin + location;

    const auto schemeEnd = location.find (':');
    const auto firstSlash = location.find ('/');
    if (schemeEnd != std::string::npos && (firstSlash == std::string::npos || schemeEnd < firstSlash))
        return {}; // another scheme

    auto base = current.path.substr (0, current.path.find ('?'));
    base = base.substr (0, base.rfind ('/') + 1);
    return origin + base + location;
}

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** Reads the body that follows the head; false (with the error set) when it is incomplete. */
bool readBody (Connection& connection, std::string& pending, const Head& head, const HttpClient::Limits& limits,
               std::string& body, std::string& error)
{
    if (head.statusCode == 204 || head.statusCode == 304)
        return true;

    if (head.chunked)
    {
        for (;;)
        {
            size_t lineEnd;
            while ((lineEnd = pending.find ("\r\n")) == std::string::npos)
            {
                if (pending.size() > maxChunkLineBytes)
                {
                    error = "malformed chunk size";
                    return false;
                }
                const auto n = connection.receive (pending);
                if (n <= 0)
                {
                    error = n == 0 ? "connection closed inside a chunked body" : connection.error;
                    return false;
                }
            }
            const auto sizeText = trimmed (pending.substr (0, pending.find_first_of ("; \t\r")));
            if (sizeText.empty() || sizeText.size() > 15 ||
                !std::all_of (sizeText.begin(), sizeText.end(),
                              [] (char c) { return std::isxdigit ((unsigned char)c); }))
            {
                error = "malformed chunk size";
                return false;
            }
            const auto size = std::stoull (sizeText, nullptr, 16);
            pending.erase (0, lineEnd + 2);

            if (size == 0)
            {
                // Trailers end with an empty line.
                for (;;)
                {
                    const auto end = pending.find ("\r\n");
                    if (end == 0)
                        return true;
                    if (end != std::string::npos)
                    {
                        pending.erase (0, end + 2);
                        continue;
                    }
                    if (pending.size() > maxHeadBytes)
                    {
                        error = "trailers too long";
                        return false;
                    }
                    const auto n = connection.receive (pending);
                    if (n <= 0)
                    {
                        error = n == 0 ? "connection closed inside the trailers" : connection.error;
                        return false;
                    }
                }
            }

            if (size > limits.maxBodyBytes || body.size() + size > limits.maxBodyBytes)
            {
                error = "body too long";
                return false;
            }
            while (pending.size() < size + 2)
            {
                const auto n = connection.receive (pending);
                if (n <= 0)
                {
                    error = n == 0 ? "connection closed inside a chunk" : connection.error;
                    return false;
                }
            }
            if (pending.compare (size, 2, "\r\n") != 0)
            {
                error = "malformed chunk end";
                return false;
            }
            body.append (pending, 0, size);
            pending.erase (0, size + 2);
        }
    }

    if (head.hasLength)
    {
        if (head.contentLength > limits.maxBodyBytes)
        {
            error = "body too long";
            return false;
        }
        const auto length = (size_t)head.contentLength;
        while (pending.size() < length)
        {
            const auto n = connection.receive (pending);
            if (n <= 0)
            {
                error = n == 0 ? "connection closed after " + std::to_string (pending.size()) + " of " +
                                     std::to_string (length) + " body bytes"
                               : connection.error;
                return false;
            }
        }
        body.assign (pending, 0, length);
        return true;
    }

    // No size given: the body ends with the connection.
    for (;;)
    {
        if (pending.size() > limits.maxBodyBytes)
        {
            error = "body too long";
            return false;
        }
        const auto n = connection.receive (pending);
        if (n == 0)
        {
            body = std::move (pending);
            return true;
        }
        if (n < 0)
        {
            error = connection.error;
            return false;
        }
    }
}
} // namespace

HttpClient::Address HttpClient::parseAddress (const std::string& text)
{
    Address address;
    if (!startsWithNoCase (text, "http://"))
        return address;

    const auto rest = text.substr (7);
    const auto authorityEnd = std::min (rest.find_first_of ("/?#"), rest.size());
    const auto authority = rest.substr (0, authorityEnd);
    if (authority.empty() || authority.find ('@') != std::string::npos)
        return address;

    std::string portText;
    if (authority[0] == '[')
    {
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

    if (!portText.empty())
    {
        if (portText.size() > 5 ||
            !std::all_of (portText.begin(), portText.end(), [] (char c) { return std::isdigit ((unsigned char)c); }))
            return address;
        address.port = std::stoi (portText);
        if (address.port < 1 || address.port > 65535)
            return address;
    }

    auto path = rest.substr (authorityEnd);
    path = path.substr (0, path.find ('#'));
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    address.path = encodePath (path);

    const bool ipv6 = authority[0] == '[';
    address.hostHeader = (ipv6 ? "[" + address.host + "]" : address.host) +
                         (address.port != 80 ? ":" + std::to_string (address.port) : std::string());
    address.ok = true;
    return address;
}

HttpClient::Response HttpClient::get (const std::string& startAddress, const Limits& limits,
                                      const std::atomic<bool>* cancel)
{
    Response response;
    const bool hasTotal = limits.totalTimeoutMs > 0;
    const auto totalDeadline = Clock::now() + std::chrono::milliseconds (std::max (limits.totalTimeoutMs, 0));

    std::string current = startAddress;
    for (int hop = 0;; ++hop)
    {
        const auto address = parseAddress (current);
        if (!address.ok)
        {
            response.error = "not an http address: " + current;
            return response;
        }

        Connection connection (limits, totalDeadline, hasTotal, cancel);
        if (!connection.open (address))
        {
            response.error = connection.error;
            return response;
        }

        const auto request = "GET " + address.path + " HTTP/1.1\r\nHost: " + address.hostHeader +
                             "\r\nUser-Agent: Sonorix\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                             "Connection: close\r\n\r\n";
        if (!connection.sendAll (request))
        {
            response.error = connection.error;
            return response;
        }

        std::string pending;
        Head head;
        for (;;)
        {
            size_t headEnd;
            while ((headEnd = pending.find ("\r\n\r\n")) == std::string::npos)
            {
                if (pending.size() > maxHeadBytes)
                {
                    response.error = "response head too long";
                    return response;
                }
                const auto n = connection.receive (pending);
                if (n <= 0)
                {
                    response.error = n == 0 ? "connection closed before the response" : connection.error;
                    return response;
                }
            }
            head = Head();
            if (auto problem = parseHead (pending.substr (0, headEnd), head); !problem.empty())
            {
                response.error = problem;
                return response;
            }
            pending.erase (0, headEnd + 4);
            if (head.statusCode >= 200 || head.statusCode < 100)
                break; // interim 1xx responses are skipped
        }

        response = Response();
        response.received = true;
        response.statusCode = head.statusCode;

        if (isRedirect (head.statusCode) && !head.location.empty() && hop < limits.maxRedirects)
        {
            if (auto next = resolveLocation (address, head.location); !next.empty())
            {
                current = next;
                continue;
            }
        }

        if (limits.headersOnly)
        {
            response.complete = true;
            return response;
        }

        std::string body;
        if (!readBody (connection, pending, head, limits, body, response.error))
            return response;
        response.body.append (body.data(), body.size());
        response.complete = true;
        return response;
    }
}
