#pragma once

#include "device/MidiPortLayer.h"

/** The system's MIDI ports, through juce::MidiInput and juce::MidiOutput: what users get.
    Incoming messages arrive on the framework's MIDI input thread. */
class SystemMidiPorts final : public MidiPortLayer
{
public:
    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<InputPort> openInput (int index, juce::MidiInputCallback* callback) override;
    std::unique_ptr<OutputPort> openOutput (int index) override;
};
