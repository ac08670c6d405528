#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sonorix::test
{
/** A program started by a test, in a process group of its own, with its standard output read
    line by line on a thread of the test's own. Every wait is bounded. The destructor kills a
    program still running, and the processes of its group that outlive it. */
class LaunchedProgram
{
public:
    /** Starts path with the test process's environment plus extraEnvironment. */
    LaunchedProgram (const std::string& path, const std::map<std::string, std::string>& extraEnvironment = {});
    ~LaunchedProgram();

    LaunchedProgram (const LaunchedProgram&) = delete;
    LaunchedProgram& operator= (const LaunchedProgram&) = delete;

    /** The process id (0 when it could not start). */
    int pid() const { return childPid; }

    /** Waits up to timeoutMs for a line starting with prefix; returns it, or "" on time-out. */
    std::string waitForLine (const std::string& prefix, int timeoutMs);

    /** Every line read so far. */
    std::vector<std::string> lines() const;

    /** Sends a signal. */
    void signal (int signalNumber);

    /** Sends a signal to every process of the program's group, as a terminal's Ctrl+C does. */
    void signalGroup (int signalNumber);

    /** Waits up to timeoutMs for the program to end; its exit code, or -1 on time-out (then it
        keeps running), or 128 + signal when a signal ended it. */
    int waitForExit (int timeoutMs);

    /** Whether the program still runs. */
    bool isRunning();

private:
    int childPid = 0;
    int outputFd = -1;
    int exitCode = -1;
    bool exited = false;
    std::atomic<bool> stopReading{false};
    std::atomic<bool> readerDone{false};
    std::thread reader;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> output;
};

/** The value a line "<event> <milliseconds>" carries (-1 when there is none). */
int millisecondsOf (const std::string& line);

/** Runs a shell command and returns its standard output (trimmed). */
std::string runCommand (const std::string& command);

/** Waits up to timeoutMs until no copy of the program holds its single-instance lock (a copy
    of an earlier test may still be on its way out); true when the lock is free. */
bool waitUntilNoInstanceRuns (int timeoutMs);
} // namespace sonorix::test
