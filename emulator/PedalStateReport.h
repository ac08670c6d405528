#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>

class PedalResponder;

/** The emulated pedal's state as a small JSON file, for tests that drive the whole program from
    outside: the edit buffer (name, unit count and each slot's effect id, on flag and parameter values), the
    global settings, the selected patch, the tuner, the async and sync modes, the app screen and
    the protocol errors found so far. The file is replaced atomically (a temporary file beside it,
    then a rename), so a reader never sees half of it. */
class PedalStateReport
{
public:
    /** The environment variable that names the report file. */
    static constexpr const char* fileVariable = "SONORIX_PEDAL_STATE_FILE";

    /** A report written to file. */
    explicit PedalStateReport (juce::File file);

    /** The JSON text of the responder's state. Called with the pedal's state lock held. */
    static std::string describe (const PedalResponder& responder);

    /** Writes text unless it equals the last text written. Any thread. */
    void write (const std::string& text);

    const juce::File& getFile() const noexcept { return file; }

private:
    const juce::File file;
    std::mutex writeLock;
    std::string lastWritten;
};
