#pragma once

#include <string>
#include <vector>

/** The built-in port-name table: substrings of the system's MIDI device names by which the
    pedal is found, in search order. The server's port-name list replaces the copy in the
    MIDI manager once it has been downloaded. Read from any thread. */
extern const std::vector<std::string> midiPortNames;
