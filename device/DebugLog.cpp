/*
 * Formats printf-style text and hands it to stderr, to an installed sink, or to both. debugLog
 * first tests two flags without the lock and returns when neither output is on; otherwise it
 * formats outside the lock and writes under it, so texts from several threads do not interleave.
 * setDebugLogSink swaps the sink under the same lock and keeps the atomic flag in step with it.
 */
#include "device/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
struct LogState
{
    std::mutex lock;
    DebugLogSink sink;
    std::atomic<bool> hasSink{false};
    const bool toStderr = []
    {
        const char* value = std::getenv ("SONORIX_DEBUG_LOG");
        return value != nullptr && std::strcmp (value, "1") == 0;
    }();
};

LogState& logState()
{
    static LogState state;
    return state;
}

std::string formatText (const char* format, va_list args)
{
    if (format == nullptr)
        return {};

    char small[512];
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays unread
    // for the second pass.
    va_list copy;
    va_copy (copy, args);
    const int needed = std::vsnprintf (small, sizeof (small), format, copy);
    va_end (copy);

    if (needed < 0)
        return {};

    // needed leaves out the terminating zero: 511 characters still fit the 512-byte buffer, 512
    // take the second pass.
    if (static_cast<size_t> (needed) < sizeof (small))
        return std::string (small, static_cast<size_t> (needed));

    std::vector<char> large (static_cast<size_t> (needed) + 1);
    std::vsnprintf (large.data(), large.size(), format, args);
    return std::string (large.data(), static_cast<size_t> (needed));
}
} // namespace

void debugLog (const char* format, ...)
{
    auto& state = logState();

    // The shipped configuration: nothing listens, so nothing is formatted.
    if (!state.toStderr && !state.hasSink.load())
        return;

    va_list args;
    va_start (args, format);
    const auto text = formatText (format, args);
    va_end (args);

    std::lock_guard<std::mutex> guard (state.lock);

    if (state.toStderr)
    {
        std::fputs (text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc ('\n', stderr);
        std::fflush (stderr);
    }

    if (state.sink)
        state.sink (text);
}

DebugLogSink setDebugLogSink (DebugLogSink sink)
{
    auto& state = logState();
    std::lock_guard<std::mutex> guard (state.lock);
    std::swap (state.sink, sink);
    state.hasSink = static_cast<bool> (state.sink);
    return sink;
}
