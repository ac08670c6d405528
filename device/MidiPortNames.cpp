/*
 * Defines a constant string table, filled during the program's static initialisation.
 */
#include "device/MidiPortNames.h"

const std::vector<std::string> midiPortNames{"QORV Vireo", "UXA-3", "K9", "vkr", "QORV R17", "VX-DUO"};
