#include "support/TestEnvironment.h"

#include "online/ServerPaths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace sonorix::test
{
namespace
{
std::string& homeFolder()
{
    static std::string folder;
    return folder;
}

std::string& serverRoot()
{
    static std::string root;
    return root;
}

int& heldSocket()
{
    static int fd = -1;
    return fd;
}

/** Binds a TCP socket to a free port of 127.0.0.1 and never listens on it: while the process
    holds it, nobody else can listen there and every connection is refused. The port. */
int holdRefusingPort()
{
    const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        std::abort();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
        getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        std::abort();

    heldSocket() = fd;
    return ntohs (address.sin_port);
}
} // namespace

void TestEnvironment::install()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/sonorix-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    homeFolder() = pattern;
    const auto tmp = pattern + "/tmp";
    std::filesystem::create_directories (tmp);
    std::filesystem::create_directories (pattern + "/Documents");
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("TMPDIR", tmp.c_str(), 1);
    setenv ("SONORIX_RESOURCES", SONORIX_SOURCE_DIR "/resources", 1);

    // Whatever the calling shell set: tests never reach a server they did not start.
    serverRoot() = "http://127.0.0.1:" + std::to_string (holdRefusingPort());
    setenv (ServerPaths::rootVariable, serverRoot().c_str(), 1);
}

void TestEnvironment::remove()
{
    if (heldSocket() >= 0)
        close (std::exchange (heldSocket(), -1));

    std::error_code ec;
    if (!homeFolder().empty())
        std::filesystem::remove_all (homeFolder(), ec);
}

const std::string& TestEnvironment::home()
{
    return homeFolder();
}

const std::string& TestEnvironment::refusingServerRoot()
{
    return serverRoot();
}
} // namespace sonorix::test
