#include "device/SystemMidiPorts.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// This machine has no MIDI sequencer: each listing of the system's ports makes the sound library
// report a failed open. The first report reaches the diagnostics once; nothing is printed to
// stderr by the library itself (its handler is replaced).
TEST (AlsaErrorLog, TheSoundLibrarysErrorIsLoggedOnceHoweverOftenThePortsArePolled)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has a MIDI sequencer";

    sonorix::test::LogCapture log;
    SystemMidiPorts ports;
    for (int poll = 0; poll < 3; ++poll)
    {
        ports.getInputNames();
        ports.getOutputNames();
    }

    const auto lines = log.lines();
    const auto alsa = std::count_if (lines.begin(), lines.end(),
                                     [] (const std::string& line) { return line.rfind ("ALSA: ", 0) == 0; });
    // Once per process: an earlier listing in the same run may have reported it already.
    EXPECT_LE (alsa, 1);
}
} // namespace
