/*
 * Runs a Python web server as a child process, so that tests can make real requests over the
 * loopback address. The constructor creates a temporary folder, lets the generator script finish,
 * then starts the server and learns its port through a pipe. From then on both sides meet in
 * files: the fault file is rewritten whole from the fault map on each change, and the request log
 * is read afresh for each query. The process id doubles as the running state, and stopping resets
 * it, so the destructor can follow an explicit stop.
 */
#include "support/StandInServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sonorix::test
{
namespace
{
constexpr int startTimeoutMs = 10000;
constexpr int generateTimeoutMs = 20000;
constexpr int stopTimeoutMs = 3000;

std::string scriptPath (const char* name)
{
    return std::string (SONORIX_SOURCE_DIR) + "/testserver/" + name;
}

/** Starts argv with stdout to outFd (or inherited when -1) and stderr appended to errPath. */
int spawn (const std::vector<std::string>& args, int outFd, const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The duplicate on stdout does not carry the close-on-exec flag, while the pipe's own
    // descriptors do. The child therefore keeps the write end as its stdout only.
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, outFd, STDOUT_FILENO);
    // Generator and server share one error file, so appending keeps the generator's output when
    // the server opens it later.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call.
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    pid_t child = -1;
    const int rc = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return rc == 0 ? (int)child : -1;
}

/** Waits for the child to end, at most timeoutMs; its exit status, or -1 when it did not end. */
int waitForExit (int child, int timeoutMs)
{
    // waitpid has no timeout, so this polls with WNOHANG every 5 ms. A child killed by a signal
    // and a failed waitpid both give 128, which leaves -1 to mean only that the child is still
    // running at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        int status = 0;
        const auto r = waitpid (child, &status, WNOHANG);
        if (r == child)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128;
        if (r < 0)
            return 128;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

std::string readAll (const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString().toStdString() : std::string();
}
} // namespace

StandInServer::StandInServer()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("standin", "");
    folder.createDirectory();
    treeFolder = folder.getChildFile ("tree");
    faultsFile = folder.getChildFile ("faults.json");
    logFile = folder.getChildFile ("requests.log");
    const auto errors = folder.getChildFile ("server.err").getFullPathName().toStdString();
    // With no faults set yet this writes an empty object, so the file exists before the server is
    // given its path.
    writeFaults();

    const int generator = spawn (
        {"python3", scriptPath ("generate.py"), "--out", treeFolder.getFullPathName().toStdString()}, -1, errors);
    if (generator < 0 || waitForExit (generator, generateTimeoutMs) != 0)
    {
        if (generator > 0)
            kill (generator, SIGKILL), waitForExit (generator, stopTimeoutMs);
        ADD_FAILURE() << "the server tree could not be generated: " << readAll (juce::File (errors));
        return;
    }

    int pipeFds[2];
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "no pipe for the stand-in server";
        return;
    }
    pid = spawn ({"python3", scriptPath ("serve.py"), "--tree", treeFolder.getFullPathName().toStdString(), "--port",
                  "0", "--faults", faultsFile.getFullPathName().toStdString(), "--log",
                  logFile.getFullPathName().toStdString(), "--parent-pid", std::to_string (getpid())},
                 pipeFds[1], errors);
    // Once the parent's copy of the write end is closed, a server that dies early leaves the pipe
    // without a writer. The read below then returns 0 and ends the loop instead of waiting out the
    // deadline.
    close (pipeFds[1]);

    // The first line of the server's output is its port.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (startTimeoutMs);
    while (pid > 0 && line.find ('\n') == std::string::npos)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{pipeFds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again and decides whether to go on.
        if (poll (&p, 1, (int)left) <= 0)
            continue;
        char buffer[64];
        const auto n = read (pipeFds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        line.append (buffer, (size_t)n);
    }
    close (pipeFds[0]);

    // The newline shows that the number is complete: if "401" of "40123" arrived before the
    // deadline and the rest did not, the result is 0 and not port 401.
    serverPort = line.find ('\n') != std::string::npos ? std::atoi (line.c_str()) : 0;
    if (serverPort <= 0)
    {
        ADD_FAILURE() << "the stand-in server did not start: " << readAll (juce::File (errors));
        stop();
    }
}

StandInServer::~StandInServer()
{
    stop();
    folder.deleteRecursively();
}

void StandInServer::stop()
{
    // Besides making a second call harmless, this keeps -1 away from kill, which would signal
    // every process the user may signal.
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    // SIGTERM comes first, and SIGKILL follows only when the wait timed out. Both waits are
    // bounded, so stopping takes about 6 seconds at most.
    if (waitForExit (pid, stopTimeoutMs) < 0)
    {
        kill (pid, SIGKILL);
        waitForExit (pid, stopTimeoutMs);
    }
    pid = -1;
}

std::string StandInServer::root() const
{
    return "http://127.0.0.1:" + std::to_string (serverPort);
}

std::string StandInServer::archivePath (const std::string& name)
{
    return "/archive/SONORIX/" + name;
}

juce::File StandInServer::archiveFile (const std::string& name) const
{
    return treeFolder.getChildFile ("archive/SONORIX").getChildFile (juce::String::fromUTF8 (name.c_str()));
}

void StandInServer::writeArchiveFile (const std::string& name, const juce::String& text)
{
    const auto file = archiveFile (name);
    file.getParentDirectory().createDirectory();
    // A failed assertion marks the test as failed but returns only from this method, so the
    // calling test carries on.
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
}

void StandInServer::removeArchiveFile (const std::string& name)
{
    archiveFile (name).deleteFile();
}

void StandInServer::setFault (const std::string& path, const std::string& faultJson)
{
    faults[path] = faultJson;
    writeFaults();
}

void StandInServer::clearFault (const std::string& path)
{
    faults.erase (path);
    writeFaults();
}

void StandInServer::clearFaults()
{
    faults.clear();
    writeFaults();
}

void StandInServer::writeFaults()
{
    // The path is quoted and escaped as a JSON string, but the fault goes in as it is, so it must
    // be valid JSON itself. One stall on the root gives {"/":{"kind":"stall"}}.
    juce::String text ("{");
    bool first = true;
    for (const auto& [path, fault] : faults)
    {
        text << (first ? "" : ",") << juce::JSON::toString (juce::String (path)) << ":" << juce::String (fault);
        first = false;
    }
    text << "}";
    // replaceWithText writes a temporary file and renames it, so the server never reads half a file.
    faultsFile.replaceWithText (text);
}

std::vector<std::string> StandInServer::requests() const
{
    std::vector<std::string> paths;
    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    // Lines with another start are left out, and what follows the four characters is taken whole:
    // "GET /a" gives "/a".
    for (const auto& line : lines)
        if (line.startsWith ("GET "))
            paths.push_back (line.substring (4).toStdString());
    return paths;
}

int StandInServer::requestCount (const std::string& path) const
{
    int count = 0;
    for (const auto& p : requests())
        count += p == path ? 1 : 0;
    return count;
}

void StandInServer::clearRequests()
{
    logFile.replaceWithText ({});
}
} // namespace sonorix::test
