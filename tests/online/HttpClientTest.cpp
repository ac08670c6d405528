/*
 * Exercises HttpClient from address parsing up to whole requests, the latter against a
 * StandInServer that each such test starts for itself. A test attaches a fault to a path as a
 * small JSON text, runs the blocking get with limits based on shortLimits, and checks separately
 * whether an answer was received, whether it is complete and which status it has. The fault has to
 * be set before the request it is meant for. Elapsed-time bounds lie below the next longer limit
 * or delay, which shows what ended the request. One test adds a python3 HTTPS server as a child
 * process.
 */
#include "online/HttpClient.h"

#include "support/MessageThread.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using sonorix::test::StandInServer;
using sonorix::test::waitUntil;

namespace
{
using Clock = std::chrono::steady_clock;

HttpClient::Limits shortLimits()
{
    HttpClient::Limits limits;
    limits.connectTimeoutMs = 1000;
    limits.idleTimeoutMs = 300;
    limits.totalTimeoutMs = 3000;
    return limits;
}

// The explicit size keeps zero bytes in the text; a string built from the pointer alone would stop
// at the first one.
std::string bodyText (const HttpClient::Response& r)
{
    return std::string (static_cast<const char*> (r.body.getData()), r.body.getSize());
}

std::string fileText (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

long long msSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}
} // namespace

TEST (HttpClient, AddressesAreSplitAndEncoded)
{
    struct Case
    {
        std::string address;
        bool ok;
        std::string host;
        int port;
        std::string path;
        std::string hostHeader;
    };
    // The Host header carries the port only where it differs from the scheme's default: port 443
    // gives "h:443" over http but "h" over https. An IPv6 host loses its brackets in host and
    // keeps them in hostHeader. A missing path becomes a slash, so "?q" right after the port turns
    // into "/?q". The fragment is dropped, and spaces and non-ASCII bytes are percent-encoded.
    const Case cases[]{
        {"http://127.0.0.1:38451", true, "127.0.0.1", 38451, "/", "127.0.0.1:38451"},
        {"HTTP://example.test/a/b c.lst#frag", true, "example.test", 80, "/a/b%20c.lst", "example.test"},
        {"http://h/x?v=1&w=\xc3\xa9", true, "h", 80, "/x?v=1&w=%C3%A9", "h"},
        {"http://[::1]:8080/p", true, "::1", 8080, "/p", "[::1]:8080"},
        {"http://h:80?q", true, "h", 80, "/?q", "h"},
        {"http://h:443/", true, "h", 443, "/", "h:443"},
        {"https://h/", true, "h", 443, "/", "h"},
        {"HTTPS://h:443/a?b", true, "h", 443, "/a?b", "h"},
        {"https://h:80/", true, "h", 80, "/", "h:80"},
        {"https://[::1]:8443", true, "::1", 8443, "/", "[::1]:8443"},
        {"file:///tmp/x", false, "", 0, "", ""},
        {"ftp://h/x", false, "", 0, "", ""},
        {"httpx://h/", false, "", 0, "", ""},
        {"https:/h/", false, "", 0, "", ""},
        {"https://user@h/", false, "", 0, "", ""},
        {"http://user:pw@h/", false, "", 0, "", ""},
        {"http://h:0/", false, "", 0, "", ""},
        {"http://h:65536/", false, "", 0, "", ""},
        {"http://h:8x/", false, "", 0, "", ""},
        {"http:///path", false, "", 0, "", ""},
        {"http://a:1:2/", false, "", 0, "", ""},
        {"http://[::1/", false, "", 0, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto a = HttpClient::parseAddress (c.address);
        ASSERT_EQ (a.ok, c.ok);
        if (!c.ok)
            continue;
        // rfind with position 0 matches only at the start. Just these two spellings count as http,
        // so a row beginning with "Http" would be expected to be secure.
        EXPECT_EQ (a.secure, c.address.rfind ("http://", 0) != 0 && c.address.rfind ("HTTP://", 0) != 0);
        EXPECT_EQ (a.host, c.host);
        EXPECT_EQ (a.port, c.port);
        EXPECT_EQ (a.path, c.path);
        EXPECT_EQ (a.hostHeader, c.hostHeader);
    }
}

TEST (HttpClient, RedirectsKeepToHttpAndHttpsAndNeverLeaveHttps)
{
    const auto plain = HttpClient::parseAddress ("http://h:8080/a/b.lst?x=1");
    const auto secure = HttpClient::parseAddress ("https://h/a/b.lst");
    ASSERT_TRUE (plain.ok && secure.ok);

    struct Case
    {
        const HttpClient::Address& from;
        std::string location;
        std::string target; // empty: not followed
    };
    // A relative location replaces everything after the last slash of the path, query included:
    // "c.lst" seen from /a/b.lst?x=1 gives /a/c.lst on the same host and port. A location starting
    // with two slashes inherits only the scheme. From https a plain http target is refused even on
    // the same host, while the step up from http to https is allowed.
    const Case cases[]{
        {plain, "http://o/x", "http://o/x"},
        {plain, "https://o/x", "https://o/x"},
        {plain, "//o/x", "http://o/x"},
        {plain, "/x", "http://h:8080/x"},
        {plain, "c.lst", "http://h:8080/a/c.lst"},
        {secure, "https://o/x", "https://o/x"},
        {secure, "HTTPS://o/x", "HTTPS://o/x"},
        {secure, "//o/x", "https://o/x"},
        {secure, "/x", "https://h/x"},
        {secure, "c.lst", "https://h/a/c.lst"},
        {secure, "http://o/x", ""},
        {secure, "HTTP://h/a/b.lst", ""},
        {plain, "ftp://o/x", ""},
        {plain, "file:///etc/hostname", ""},
        {secure, "javascript:alert(1)", ""},
        {plain, "https://user@o/x", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.from.secure ? "https: " : "http: ") + c.location);
        EXPECT_EQ (HttpClient::redirectTarget (c.from, c.location), c.target);
    }
}

// Here received means that a response head arrived, and complete that the body ended properly. A
// 503 is thus a complete answer that did not succeed, and a dropped or stalled body still reports
// the 200 from its head. Without a head the status stays 0.
TEST (HttpClient, BodiesArriveWholeOrTheRequestIsIncomplete)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    const auto list = StandInServer::archivePath ("AppVersion.lst");
    const auto expected = fileText (server.archiveFile ("AppVersion.lst"));
    ASSERT_FALSE (expected.empty());

    struct Case
    {
        const char* fault; // on the list's path; empty: none
        bool received;
        bool complete;
        int status;
        bool wholeBody;
    };
    const Case cases[]{
        {"", true, true, 200, true},
        {R"({"kind":"chunked"})", true, true, 200, true},
        {R"({"kind":"delay","ms":100})", true, true, 200, true},
        {R"({"kind":"status","code":503})", true, true, 503, false},
        {R"({"kind":"empty"})", true, true, 200, false},
        {R"({"kind":"drop"})", true, false, 200, false},
        {R"({"kind":"stallBody"})", true, false, 200, false},
        {R"({"kind":"stall"})", false, false, 0, false},
        {R"({"kind":"unreachable"})", false, false, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        if (*c.fault != 0)
            server.setFault (list, c.fault);
        else
            server.clearFaults();

        const auto start = Clock::now();
        const auto r = HttpClient::get (server.root() + list, shortLimits());
        EXPECT_EQ (r.received, c.received) << r.error;
        EXPECT_EQ (r.complete, c.complete) << r.error;
        EXPECT_EQ (r.statusCode, c.status);
        EXPECT_EQ (r.succeeded(), c.complete && c.status == 200);
        if (c.wholeBody)
        {
            EXPECT_EQ (bodyText (r), expected);
        }
        if (!c.complete)
        {
            EXPECT_FALSE (r.error.empty());
        }
        // 2000 ms lies between the idle limit of 300 and the total limit of 3000, so a stalled
        // request that ran on to the total limit would fail here.
        EXPECT_LT (msSince (start), 2000) << "a stalled server holds a request for its idle time-out only";
    }

    // The last row leaves the list unreachable, and both redirects lead to that list, so the
    // faults have to go first.
    server.clearFaults();
    server.setFault ("/moved", R"({"kind":"redirect","to":"/archive/SONORIX/AppVersion.lst"})");
    server.setFault ("/moved-relative", R"({"kind":"redirect","to":"archive/SONORIX/AppVersion.lst"})");
    for (const std::string path : {"/moved", "/moved-relative"})
    {
        SCOPED_TRACE (path);
        const auto r = HttpClient::get (server.root() + path, shortLimits());
        EXPECT_TRUE (r.succeeded()) << r.error;
        EXPECT_EQ (bodyText (r), expected);
    }
}

TEST (HttpClient, ABinaryBodyArrivesUnchanged)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // The pattern covers every byte value: 31 is odd, so any 256 positions in a row hold all 256
    // values. It starts 7, 38, 69 and reaches zero at position 231, since 231 * 31 + 7 = 7168 = 28
    // * 256. Handling the body as text would cut or alter it.
    std::string binary (70000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = (char)((i * 31 + 7) & 0xFF);
    const auto file = server.archiveFile ("UXA/big.bin");
    ASSERT_TRUE (file.replaceWithData (binary.data(), binary.size()));

    // This case is about the bytes, not the time-outs: a loaded machine may pause the server
    // between its 10,000 small chunks longer than the short idle bound.
    auto limits = shortLimits();
    limits.idleTimeoutMs = 3000;
    limits.totalTimeoutMs = 20000;

    for (const char* fault : {"{}", R"({"kind":"chunked"})"})
    {
        SCOPED_TRACE (fault);
        server.setFault (StandInServer::archivePath ("UXA/big.bin"), fault);
        const auto r = HttpClient::get (server.root() + StandInServer::archivePath ("UXA/big.bin"), limits);
        ASSERT_TRUE (r.succeeded()) << r.error;
        EXPECT_EQ (bodyText (r), binary);
    }
}

TEST (HttpClient, LimitsEndRequestsThatGoTooFar)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    const auto address = server.root() + StandInServer::archivePath ("AllQMF6.lst");

    auto limits = shortLimits();
    limits.maxBodyBytes = 100;
    // A chunked answer does not announce its full length, so the size limit must also hold while
    // the bytes are counted on arrival.
    for (const char* fault : {"{}", R"({"kind":"chunked"})"})
    {
        SCOPED_TRACE (fault);
        server.setFault (StandInServer::archivePath ("AllQMF6.lst"), fault);
        const auto r = HttpClient::get (address, limits);
        EXPECT_TRUE (r.received);
        EXPECT_FALSE (r.complete);
        EXPECT_TRUE (r.body.isEmpty());
    }

    // A redirect that points at itself ends after the allowed number of hops.
    server.setFault ("/loop", R"({"kind":"redirect","to":"/loop"})");
    server.clearRequests();
    const auto loop = HttpClient::get (server.root() + "/loop", shortLimits());
    EXPECT_EQ (loop.statusCode, 302);
    EXPECT_FALSE (loop.succeeded());
    // The first request and five followed redirects make six.
    EXPECT_EQ (server.requestCount ("/loop"), 6);

    // A redirect to a scheme other than http and https is not followed.
    for (const std::string to : {"ftp://127.0.0.1/x", "file:///etc/hostname"})
    {
        SCOPED_TRACE (to);
        server.setFault ("/away", R"({"kind":"redirect","to":")" + to + R"("})");
        const auto away = HttpClient::get (server.root() + "/away", shortLimits());
        EXPECT_EQ (away.statusCode, 302);
        EXPECT_FALSE (away.succeeded());
    }

    // A whole-request bound cuts a slow answer short.
    server.setFault ("/slow", R"({"kind":"delay","ms":1500})");
    limits = shortLimits();
    limits.idleTimeoutMs = 5000;
    limits.totalTimeoutMs = 200;
    const auto start = Clock::now();
    const auto slow = HttpClient::get (server.root() + "/slow", limits);
    EXPECT_FALSE (slow.received);
    EXPECT_LT (msSince (start), 1000);
}

TEST (HttpClient, HeadersOnlyStopsAtTheHead)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    // The same fault leaves an ordinary request incomplete. With headersOnly the head is all that
    // is asked for, so the answer counts as complete without waiting for the body.
    server.setFault ("/", R"({"kind":"stallBody"})");
    auto limits = shortLimits();
    limits.headersOnly = true;
    const auto r = HttpClient::get (server.root(), limits);
    EXPECT_TRUE (r.received);
    EXPECT_TRUE (r.complete);
    EXPECT_EQ (r.statusCode, 200);
}

TEST (HttpClient, NothingListeningFailsAtOnce)
{
    // Declared outside the block because the server must be gone before the request: its
    // destruction at the closing brace frees a port that was just in use.
    int port = 0;
    {
        StandInServer server;
        ASSERT_TRUE (server.running());
        port = server.port();
    }
    const auto start = Clock::now();
    const auto r = HttpClient::get ("http://127.0.0.1:" + std::to_string (port) + "/", shortLimits());
    EXPECT_FALSE (r.received);
    EXPECT_FALSE (r.error.empty());
    // Below the connect limit of 1000 ms, so a refused connection has to be reported right away
    // and not waited out.
    EXPECT_LT (msSince (start), 500);
}

TEST (HttpClientThreaded, CancellingEndsAStalledRequestPromptly)
{
    StandInServer server;
    ASSERT_TRUE (server.running());
    server.setFault ("/", R"({"kind":"stall"})");

    std::atomic<bool> cancel{false};
    auto limits = shortLimits();
    // Both limits lie far beyond the 1000 ms checked below, which leaves the flag as the only
    // thing that can end the request in time.
    limits.idleTimeoutMs = 10000;
    limits.totalTimeoutMs = 10000;

    std::thread canceller (
        [&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            cancel = true;
        });
    const auto start = Clock::now();
    const auto r = HttpClient::get (server.root() + "/", limits, &cancel);
    // Taken before the join, so waiting for the thread is not counted. The join precedes the
    // checks, since destroying a std::thread that is still joinable terminates the program.
    const auto elapsed = msSince (start);
    canceller.join();

    EXPECT_FALSE (r.received);
    EXPECT_NE (r.error.find ("cancelled"), std::string::npos) << r.error;
    EXPECT_LT (elapsed, 1000);
}

namespace
{
/** An HTTPS server on a free port of 127.0.0.1 whose certificate, made for 127.0.0.1 and
    signed by itself, no authority of the system vouches for. It answers every GET that gets
    through the handshake with "200 secret" and writes each failed handshake into its log.
    Needs openssl and python3; runs until destroyed. Used from the test thread. */
class UntrustedHttpsServer
{
public:
    // Makes the certificate, starts the script, then waits for the port file. Fatal gtest
    // assertions can't be used in a constructor, so a failed step records a failure and returns,
    // leaving serverPort at 0 for the test to notice.
    UntrustedHttpsServer()
    {
        const auto home = juce::File (sonorix::test::TestEnvironment::home());
        // Picks a name not yet in use, so the destructor's recursive delete removes only what this
        // object made.
        folder = home.getNonexistentChildFile ("untrusted-https", "", false);
        folder.createDirectory();
        const auto key = folder.getChildFile ("key.pem"), cert = folder.getChildFile ("cert.pem");
        const auto script = folder.getChildFile ("serve.py"), portFile = folder.getChildFile ("port");
        log = folder.getChildFile ("handshakes.log");

        juce::ChildProcess openssl;
        // The certificate lists the loopback address as its alternative name, so a host mismatch
        // is no ground for refusal. The key has no passphrase, which the script could not enter. A
        // finished process may still have failed, hence the look for the file.
        if (!openssl.start (juce::StringArray{"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                              key.getFullPathName(), "-out", cert.getFullPathName()},
                            0) ||
            !openssl.waitForProcessToFinish (20000) || !cert.existsAsFile())
        {
            ADD_FAILURE() << "openssl made no certificate";
            return;
        }

        // The handshake runs inside get_request. A failed one raises an OSError, which is logged
        // and raised again; Python's server base class drops it there and goes on to the next
        // connection. The system chooses the port, which is written under a temporary name and
        // then renamed, so a port file that exists is already complete. The script must not
        // contain a closing parenthesis followed by a quote, which would end the raw string.
        script.replaceWithText (R"(import http.server, os, ssl, sys
cert, key, port_file, log = sys.argv[1:5]
context = ssl.SSLContext (ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain (cert, key)
class Handler (http.server.BaseHTTPRequestHandler):
    def do_GET (self):
        self.send_response (200)
        self.send_header ("Content-Length", "6")
        self.end_headers()
        self.wfile.write (b"secret")
    def log_message (self, *args):
        pass
class Server (http.server.HTTPServer):
    def get_request (self):
        sock, address = self.socket.accept()
        try:
            return context.wrap_socket (sock, server_side=True), address
        except OSError as e:
            with open (log, "a") as f:
                f.write ("handshake failed: %s\n" % e)
            sock.close()
            raise
server = Server (("127.0.0.1", 0), Handler)
with open (port_file + ".new", "w") as f:
    f.write (str (server.server_address[1]))
os.rename (port_file + ".new", port_file)
server.serve_forever()
)");
        if (!process.start (juce::StringArray{"python3", script.getFullPathName(), cert.getFullPathName(),
                                              key.getFullPathName(), portFile.getFullPathName(), log.getFullPathName()},
                            0))
        {
            ADD_FAILURE() << "python3 did not start";
            return;
        }
        if (!waitUntil ([&] { return portFile.existsAsFile(); }, 10000))
        {
            ADD_FAILURE() << "the https server did not come up";
            return;
        }
        serverPort = portFile.loadFileAsString().trim().getIntValue();
    }

    ~UntrustedHttpsServer()
    {
        if (process.isRunning())
            process.kill();
        // Lets the killed process end before its folder is deleted.
        process.waitForProcessToFinish (5000);
        folder.deleteRecursively();
    }

    int port() const noexcept { return serverPort; }
    // Reads the file anew on each call, so a poll sees later entries. Before the first failed
    // handshake there is no file and the result is empty.
    juce::String handshakes() const { return log.loadFileAsString(); }

private:
    juce::File folder, log;
    juce::ChildProcess process;
    int serverPort = 0;
};
} // namespace

TEST (HttpClient, HttpsNeedsACertificateTheSystemTrustsAndNeverFallsBackToHttp)
{
    // Over https to a server that speaks plain http: the request fails.
    StandInServer plain;
    ASSERT_TRUE (plain.running());
    const auto list = StandInServer::archivePath ("AppVersion.lst");
    // The port belongs to the plain server, so a client that fell back to http would receive the
    // list and be noticed.
    const auto overTls = "https://127.0.0.1:" + std::to_string (plain.port()) + list;
    const auto direct = HttpClient::get (overTls, shortLimits());
    EXPECT_FALSE (direct.received) << direct.error;
    EXPECT_TRUE (direct.body.isEmpty());

    // A redirect from http to https is followed: its hop fails the same way.
    plain.setFault ("/secure", R"({"kind":"redirect","to":")" + overTls + R"("})");
    // The result describes the last hop. Had the client stopped at the redirect, received would be
    // true with status 302.
    const auto redirected = HttpClient::get (plain.root() + "/secure", shortLimits());
    EXPECT_FALSE (redirected.received) << "the redirect was not followed: " << redirected.statusCode;

    // A server whose certificate no authority vouches for is refused in the handshake.
    UntrustedHttpsServer untrusted;
    ASSERT_GT (untrusted.port(), 0);
    const auto refused =
        HttpClient::get ("https://127.0.0.1:" + std::to_string (untrusted.port()) + "/", shortLimits());
    EXPECT_FALSE (refused.received) << refused.statusCode;
    EXPECT_TRUE (refused.body.isEmpty());
    // The client itself ended the handshake over the certificate (OpenSSL's "unknown ca" alert).
    EXPECT_TRUE (waitUntil ([&] { return untrusted.handshakes().containsIgnoreCase ("unknown ca"); }, 5000))
        << "the server saw no refused certificate: " << untrusted.handshakes();
}
