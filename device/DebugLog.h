#pragma once

#include <functional>
#include <string>

/** The program's single diagnostic output, printf-style.

    Callable from any thread. The shipped configuration discards the text; with the
    environment variable SONORIX_DEBUG_LOG set to 1 (read once, at the first call) each
    text goes to stderr as one line. Nothing may depend on what is logged.
*/
void debugLog (const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

/** Receives every text that debugLog formats, exactly as formatted (no newline added). */
using DebugLogSink = std::function<void (const std::string& text)>;

/** Installs a sink that sees every logged text, whether or not stderr output is on, and
    returns the sink it replaces (empty for none). The sink runs on the logging thread
    under the log's lock, so texts reach it one at a time, and once this call returns the
    previous sink is never called again. The sink must not call debugLog itself.
    For tests and developer tools; the program installs none.
*/
DebugLogSink setDebugLogSink (DebugLogSink sink);
