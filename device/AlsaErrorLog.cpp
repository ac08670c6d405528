/*
 * Swaps ALSA's process-wide error handler for one that logs a single message.
 */
#include "device/AlsaErrorLog.h"

#include "device/DebugLog.h"

#include <alsa/error.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
std::atomic<bool> reported{false};

void logFirstAlsaError (const char* file, int line, const char* function, int, const char* format, ...)
{
    // exchange sets the flag and returns its old value in one atomic step, so of several threads
    // failing at once just one logs.
    if (reported.exchange (true))
        return;

    char text[512] = {};
    va_list args;
    va_start (args, format);
    // Longer messages are cut to 511 characters.
    std::vsnprintf (text, sizeof (text), format, args);
    va_end (args);
    debugLog ("ALSA: %s (%s:%d %s); further ALSA errors are not shown", text, file != nullptr ? file : "?", line,
              function != nullptr ? function : "?");
}
} // namespace

void routeAlsaErrorsToDiagnostics()
{
    static std::once_flag once;
    std::call_once (once, [] { snd_lib_error_set_handler (&logFirstAlsaError); });
}
