/*
 * Starts a program with fork and execve, its standard output on a pipe, and lets a test follow it
 * until it ends. A reader thread cuts the bytes into lines and appends them to output under lock;
 * waitForLine sleeps on changed until one matches. The exit is tracked apart from the output:
 * waitForExit polls waitpid and caches the result, and isRunning and the destructor build on it.
 * The free functions read a number from a line, run shell commands and probe the single-instance
 * lock.
 */
#include "support/LaunchedProgram.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonorix::test
{
LaunchedProgram::LaunchedProgram (const std::string& path, const std::map<std::string, std::string>& extra)
{
    // Everything the child needs is built before the fork: after it only async-signal-safe calls.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        // Inherited entries that extra redefines are left out, so no name appears twice:
        // "HOME=/root" is looked up as "HOME".
        const std::string text (*entry);
        if (extra.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }
    for (const auto& [name, value] : extra)
        environment.push_back (name + "=" + value);
    // These pointers lead into the strings of environment, which must not change or grow from here
    // until execve.
    std::vector<char*> envp;
    for (auto& text : environment)
        envp.push_back (text.data());
    envp.push_back (nullptr);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};

    int fds[2];
    if (pipe (fds) != 0)
        return;

    const pid_t pid = fork();
    if (pid == 0)
    {
        // A group of its own, so that what it starts (the web view's helper process) can be
        // ended with it.
        setpgid (0, 0);
        // Descriptor 1 is now a copy of the write end, so both originals can be closed without
        // cutting the output.
        dup2 (fds[1], STDOUT_FILENO);
        close (fds[0]);
        close (fds[1]);
        execve (program.c_str(), argv, envp.data());
        // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process; waitForExit then reports 127.
        _exit (127);
    }

    // While the parent kept this write end open, the reader would never see the end of the output.
    close (fds[1]);
    if (pid < 0)
    {
        close (fds[0]);
        return;
    }
    // Both are set before the thread starts, since the reader uses outputFd without taking lock.
    childPid = pid;
    outputFd = fds[0];
    reader = std::thread (
        [this]
        {
            std::string pending;
            char buffer[256];
            for (;;)
            {
                // The 100 ms limit lets a quiet reader notice stopReading; output that is already
                // waiting gets read first.
                pollfd ready{outputFd, POLLIN, 0};
                const int polled = poll (&ready, 1, 100);
                if (polled < 0 && errno == EINTR)
                    continue;
                if (polled == 0)
                {
                    if (stopReading)
                        break;
                    continue;
                }
                if (polled < 0)
                    break;

                const auto n = read (outputFd, buffer, sizeof (buffer));
                if (n <= 0)
                    break;
                pending.append (buffer, (size_t)n);
                // Only text ended by a newline is published: "ab\ncd" yields "ab" and keeps "cd"
                // for the next read.
                for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
                {
                    {
                        const std::lock_guard<std::mutex> guard (lock);
                        output.push_back (pending.substr (0, end));
                    }
                    changed.notify_all();
                    pending.erase (0, end + 1);
                }
            }
            readerDone = true;
        });
}

// After a failed start childPid is 0, outputFd is -1 and there is no thread, so every step here is
// passed over.
LaunchedProgram::~LaunchedProgram()
{
    if (childPid > 0 && isRunning())
    {
        kill (childPid, SIGKILL);
        waitForExit (5000);
    }

    // The output ends when every process holding it has gone. A process the program started
    // and left behind still holds it, and still keeps the program's group alive: end that group.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (reader.joinable() && !readerDone && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // A negative id addresses the whole group, whose number is childPid because the child called
    // setpgid on itself.
    if (!readerDone && childPid > 0)
        kill (-childPid, SIGKILL);

    // The reader is joined before outputFd is closed, as it may still be polling that descriptor.
    stopReading = true;
    if (reader.joinable())
        reader.join();
    if (outputFd >= 0)
        close (outputFd);
}

std::string LaunchedProgram::waitForLine (const std::string& prefix, int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    std::string found;
    // Lines already read are checked before any waiting, and the earliest match wins, so repeating
    // a call returns the same line.
    changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                      [&]
                      {
                          for (const auto& line : output)
                              if (line.rfind (prefix, 0) == 0)
                              {
                                  found = line;
                                  return true;
                              }
                          return false;
                      });
    return found;
}

std::vector<std::string> LaunchedProgram::lines() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return output;
}

void LaunchedProgram::signal (int signalNumber)
{
    if (childPid > 0)
        kill (childPid, signalNumber);
}

void LaunchedProgram::signalGroup (int signalNumber)
{
    if (childPid > 0)
        kill (-childPid, signalNumber);
}

// A child's status can be collected only once, hence the cached exitCode for later calls. A
// timeout of 0 makes a single check.
int LaunchedProgram::waitForExit (int timeoutMs)
{
    if (exited)
        return exitCode;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (childPid > 0)
    {
        int status = 0;
        if (waitpid (childPid, &status, WNOHANG) == childPid)
        {
            exited = true;
            // A program ended by SIGKILL (9) gives 128 + 9 = 137.
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return -1;
}

bool LaunchedProgram::isRunning()
{
    // Exit codes are never negative, so -1 can only mean that no end was seen. The check also
    // collects the status if the program has just ended.
    return childPid > 0 && !exited && waitForExit (0) == -1;
}

int millisecondsOf (const std::string& line)
{
    // "ready 120" gives 120; a last word that is not a number gives 0, not -1.
    const auto space = line.find_last_of (' ');
    if (space == std::string::npos)
        return -1;
    return std::atoi (line.c_str() + space + 1);
}

std::string runCommand (const std::string& command)
{
    std::string result;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char buffer[512];
        // A line longer than 511 characters comes in several pieces, which are simply joined
        // again.
        while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            result += buffer;
        pclose (pipe);
    }
    while (!result.empty() && (result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}
bool waitUntilNoInstanceRuns (int timeoutMs)
{
    // The framework's lock of a single-instance application: "juceAppLock_" and its name.
    juce::InterProcessLock appLock ("juceAppLock_QORV Sonorix");
    // The lock is taken only to learn that it is free, and released at once so that the next
    // program can have it.
    if (!appLock.enter (timeoutMs))
        return false;
    appLock.exit();
    return true;
}
} // namespace sonorix::test
