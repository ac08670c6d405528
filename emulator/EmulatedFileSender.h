#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

/** The pedal's side of a file that it sends to the program on its own (the embedded kind): it
    announces the file by name ("f_open"), and once the program asks for it ("Rewrite Effects")
    sends it in chunks, each acknowledged by the program with the length it kept, then asks
    with its open message whether the program took the file.

    A sender with nothing offered answers nothing. Tests may make it fall silent after a number
    of chunks. Used by the pedal's responder on the pedal's thread only.
*/
class EmulatedFileSender
{
public:
    /** The most bytes of one chunk. */
    static constexpr uint32_t chunkSize = 760;

    /** Offers a file: the next "Rewrite Effects" from the program receives it. Gives the
        "f_open" message that announces it (value: the message's first number). */
    juce::MidiMessage offer (const std::string& name, const juce::MemoryBlock& data, uint32_t value = 0);

    /** The program's message with the first byte of its body after the command bytes; the
        answer, or nothing. errors collects what the program sent wrongly. */
    std::vector<juce::MidiMessage> handleDataBlock (const std::vector<uint8_t>& body, std::vector<std::string>& errors);

    /** The program's result message (60 03). */
    std::vector<juce::MidiMessage> handleResult (const std::vector<uint8_t>& body, std::vector<std::string>& errors);

    /** Forgets a transfer under way (the link went). */
    void reset();

    /** Whether a file is offered or under way. */
    bool busy() const noexcept { return stage != Stage::idle; }

    /** After this many chunks the pedal sends nothing more (-1: never). */
    int silentAfterChunks = -1;

    /** What the program told about each transfer that ended: 0 taken, 0xFFFFFFFF refused. */
    std::vector<uint32_t> outcomes;

    /** The lengths the program acknowledged for the chunks, in order. */
    std::vector<uint32_t> acknowledgedLengths;

    /** The size of its local file that the program gave when it asked for the file. */
    std::vector<uint32_t> announcedLocalSizes;

private:
    enum class Stage
    {
        idle,
        offered,     // "f_open" sent, waiting for the program's request
        sending,     // the next result fetches the next chunk or the open message
        acknowledge, // a chunk went out, waiting for its acknowledgement
        asking       // the open message went out, waiting for the program's answer
    };

    juce::MidiMessage chunkMessage();

    Stage stage = Stage::idle;
    std::string fileName;
    juce::MemoryBlock content;
    uint32_t sentBytes = 0;
    int chunksSent = 0;
    uint32_t lastChunkLength = 0;
};
