#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Where the command manager sends its messages: the device part implements it by passing them
    to the pedal's MIDI output. */
class CommandDelegate
{
public:
    virtual ~CommandDelegate() = default;

    /** Sends this message to the pedal now. Called by the command manager's worker and its
        follow-up threads, one message at a time (under the manager's delegate lock), so it must
        not wait for a thread that may be sending or for the manager's delegate list, and the
        pedal's replies must reach the manager from another thread (as the MIDI input does),
        never from inside this call. */
    virtual void sendMidi (const juce::MidiMessage& message) = 0;
};
