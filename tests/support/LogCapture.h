#pragma once

#include "device/DebugLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sonorix::test
{
/** Collects what debugLog formats while it lives; any thread may log meanwhile.
    The previous sink is put back on destruction. */
class LogCapture
{
public:
    LogCapture()
    {
        previous = setDebugLogSink (
            [this] (const std::string& text)
            {
                const std::lock_guard<std::mutex> guard (lock);
                captured.push_back (text);
            });
    }

    ~LogCapture() { setDebugLogSink (std::move (previous)); }

    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    /** A copy of every line captured so far. */
    std::vector<std::string> lines() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return captured;
    }

    /** The lines captured so far; the capture starts empty again. */
    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (captured, {});
    }

    /** Whether a line equal to text was captured. */
    bool contains (const std::string& text) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::find (captured.begin(), captured.end(), text) != captured.end();
    }

    /** The captured lines that begin with prefix. */
    std::vector<std::string> startingWith (const std::string& prefix) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<std::string> out;
        for (const auto& line : captured)
            if (line.rfind (prefix, 0) == 0)
                out.push_back (line);
        return out;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> captured;
    DebugLogSink previous;
};
} // namespace sonorix::test
