/*
 * Turns the environment variable into a running pedal: the constructor reads it, parseChoice maps
 * it to a kind, and the port set is built before the pedal that plugs into it. The set becomes the
 * default port layer last, so a failure on the way leaves the system's ports in use. The
 * destructor first withdraws that default, then drops the pedal and the ports.
 */
#include "emulator/EmulatedPedalStartup.h"

#include <cstdlib>
#include <iostream>

std::optional<PedalProfile::Kind> EmulatedPedalStartup::parseChoice (const juce::String& value)
{
    auto v = value.trim().toLowerCase();

    if (v == "embedded")
        return PedalProfile::Kind::embedded;

    if (v == "interface")
        return PedalProfile::Kind::interface;

    return std::nullopt;
}

EmulatedPedalStartup::EmulatedPedalStartup (int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--juce-gtkwebkitfork-child")
            return;

    auto value = juce::SystemStats::getEnvironmentVariable ("SONORIX_EMULATED_PEDAL", {});

    if (value.trim().isEmpty() || value.trim().equalsIgnoreCase ("none"))
        return;

    auto kind = parseChoice (value);

    if (!kind)
    {
        std::cerr << "SONORIX_EMULATED_PEDAL=" << value << ": expected \"embedded\" or \"interface\"; "
                  << "using the system's MIDI ports\n";
        return;
    }

    try
    {
        ports = std::make_shared<InProcessMidiPorts>();
        pedal = EmulatedPedal::create (*kind, ports);
        // The state report lets a test that drives the program see what the pedal holds.
        if (const char* report = std::getenv (PedalStateReport::fileVariable); report != nullptr && *report != 0)
            pedal->setStateReportFile (juce::File (juce::String (report)));
        MidiPortLayer::setDefault (ports);
    }
    catch (const std::exception& e)
    {
        // The pedal goes before the ports it was plugged into. Both end up null, so getPedal
        // returns null and the destructor leaves the default layer alone.
        std::cerr << "SONORIX_EMULATED_PEDAL: " << e.what() << "; using the system's MIDI ports\n";
        pedal.reset();
        ports.reset();
    }
}

EmulatedPedalStartup::~EmulatedPedalStartup()
{
    if (pedal != nullptr)
        MidiPortLayer::setDefault (nullptr);

    pedal.reset();
    ports.reset();
}
