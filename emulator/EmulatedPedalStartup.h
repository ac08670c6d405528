#pragma once

#include "emulator/EmulatedPedal.h"

#include <memory>
#include <optional>

/** The program's start-up choice of an emulated pedal in place of the system's MIDI ports.

    The environment variable SONORIX_EMULATED_PEDAL chooses it: "embedded" or "interface"
    plugs an emulated pedal of that kind (described by the fixture, fixture/pedals.json) into
    an in-process port set and makes that set the default port layer, so the device part finds
    the pedal as it would find a real one. Without the variable (or with an empty one, or
    "none") nothing changes and the program uses the system's ports.

    Made on the main thread before the application starts and destroyed after it has shut down.
*/
class EmulatedPedalStartup
{
public:
    /** Reads the variable and attaches the pedal it names. A value it does not know is
        reported on stderr and leaves the system's ports in place. The re-executed child of the
        web view (argument "--juce-gtkwebkitfork-child") never attaches a pedal. */
    EmulatedPedalStartup (int argc, const char* const* argv);

    /** Restores the system's ports as the default and removes the pedal. */
    ~EmulatedPedalStartup();

    EmulatedPedalStartup (const EmulatedPedalStartup&) = delete;
    EmulatedPedalStartup& operator= (const EmulatedPedalStartup&) = delete;

    /** The kind a value of the variable names: "embedded" or "interface" (case and surrounding
        spaces ignored); nothing for an empty or unknown value. */
    static std::optional<PedalProfile::Kind> parseChoice (const juce::String& value);

    /** The attached pedal, or null. */
    EmulatedPedal* getPedal() const noexcept { return pedal.get(); }

private:
    std::shared_ptr<InProcessMidiPorts> ports;
    std::unique_ptr<EmulatedPedal> pedal;
};
