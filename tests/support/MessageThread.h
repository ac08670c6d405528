#pragma once

#include <functional>

namespace sonorix::test
{
/** Runs fn on the message thread and returns when it has run. Fails the current test
    (and returns false) when the message thread does not run it within timeoutMs. */
bool runOnMessageThread (std::function<void()> fn, int timeoutMs = 5000);

/** Returns once every message posted to the message thread before the call has been
    handled (or timeoutMs passed: then false). */
bool flushMessageThread (int timeoutMs = 5000);

/** Polls pred every millisecond until it holds or timeoutMs passes; the result is the
    last value of pred. For waits on the program's own threads. */
bool waitUntil (const std::function<bool()>& pred, int timeoutMs = 5000);
} // namespace sonorix::test
