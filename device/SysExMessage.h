#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** One message of the pedal's vocabulary: a template that both recognises incoming MIDI
    messages and produces outgoing ones.

    The template holds the bytes of a message; every byte of value 0xFF is open (a wildcard),
    so a template cannot carry 0xFF as a fixed byte. Matching compares the fixed bytes and, on
    success only, keeps the incoming bytes of the open positions (and, for a variable-length
    template, the incoming tail) so that the typed readers can read them. Building fills the
    open positions from a request's arguments and gives the outgoing message.

    System Exclusive templates hold the message without its F0/F7 framing; channel-message
    templates hold the raw status and data bytes.

    A value type with no lock: each command owns its copies, matched and read on the MIDI input
    thread and built by whichever thread sends the command's messages. The shared table's
    entries are only read and compared.
*/
class SysExMessage
{
public:
    /** Copies the bytes, records every 0xFF position as a wildcard and keeps both flags. */
    SysExMessage (const std::vector<uint8_t>& bytes, bool variableLength, bool isSysEx);

    SysExMessage (const SysExMessage&) = default;
    SysExMessage& operator= (const SysExMessage&) = default;
    SysExMessage (SysExMessage&&) noexcept = default;
    SysExMessage& operator= (SysExMessage&&) noexcept = default;
    virtual ~SysExMessage();

    /** Template identity: the same length, the same wildcard positions and the same fixed bytes.
        Captured bytes and bytes past the template's length are ignored. */
    bool operator== (const SysExMessage& other) const;
    bool operator!= (const SysExMessage& other) const { return !(*this == other); }

    //==============================================================================
    /** Tries an incoming message against the template. A System Exclusive message is compared by
        the bytes between F0 and F7: of exactly the template's length, or at least that long for a
        variable-length template. Any other message is compared by its raw bytes, must be at least
        as long as the template and never matches a System Exclusive template. On success the open
        bytes (and a variable-length template's tail) are captured; a failed match changes nothing. */
    bool matches (const juce::MidiMessage& message);

    /** Compares the fixed bytes with data[0 .. templateSize) and, when they all agree, captures the
        open bytes and, for a variable-length template, everything from templateSize to count.
        Returns false without a change when they differ or when count is below the template's length. */
    bool matchAndCapture (const uint8_t* data, size_t count);

    /** Where a reader starts on the captured message: the template's length for a variable-length
        template, else the first wildcard position, else 0. */
    uint32_t payloadOffset() const;

    //==============================================================================
    /** The message from the bytes as they stand (F0, body, F7 for a System Exclusive template;
        a short message of the template's length, time stamp 0, for a channel template). Bytes past
        the template's length from an earlier match are dropped first. */
    juce::MidiMessage toMidiMessage();

    /** Fills the i-th wildcard with the i-th byte of the text, or 0 past its end; extra bytes of the
        text are ignored. */
    juce::MidiMessage toMidiMessage (const std::string& text);

    /** Fills the i-th wildcard with payload byte i, or 0 past its end. A variable-length template
        carries the payload bytes that no wildcard took after its own bytes. */
    juce::MidiMessage toMidiMessage (const std::vector<uint8_t>& payload);

    /** Fills the first ten wildcards with the ten fixed bytes of a request (further wildcards get 0).
        A null pointer counts as ten zero bytes. */
    juce::MidiMessage toMidiMessage (const uint8_t* fixedBytes);

    //==============================================================================
    // Readers of the captured message. Each takes the read position as a cursor and advances it
    // by the bytes consumed. The guarded readers throw std::runtime_error ("ERROR: Fetching ...
    // from message at pos: <end of the read>, data size: <size>") when the read would pass the end
    // of the body, and then leave the cursor unchanged.

    /** Copies n bytes to dest. */
    void getData (uint32_t& pos, uint32_t n, void* dest) const;

    /** The bytes from pos up to the first 0 byte or n bytes, whichever comes first; pos always
        advances by n. */
    std::string getString (uint32_t& pos, uint32_t n) const;

    /** Four bytes, most significant first. */
    uint32_t getUInt32 (uint32_t& pos) const;

    /** Ten 7-bit groups, least significant first; the last group gives bit 63 only. */
    uint64_t getUInt64L7 (uint32_t& pos) const;

    /** Five 7-bit groups, least significant first; only the low 4 bits of the last one count. */
    uint32_t getUInt32L7 (uint32_t& pos) const;

    /** Two 7-bit groups, least significant first (a 14-bit value). */
    uint16_t getUInt16L7 (uint32_t& pos) const;

    /** The low 7 bits of one byte; 0 (cursor still advanced) at or past the end of the body. */
    uint8_t get7Bit (uint32_t& pos) const;

    /** One byte; 0 (cursor still advanced) at or past the end of the body. */
    uint8_t getByte (uint32_t& pos) const;

    /** The byte at index, without a cursor; 0 at or past the end of the body. */
    uint8_t byteAt (size_t index) const;

    /** The position of the i-th wildcard, or 0 when i is negative or not below the wildcard count. */
    uint32_t wildcardPosition (int i) const;

    //==============================================================================
    /** The message without F0/F7: the template's bytes at construction, the captured message after
        a match, the sent bytes after a build. Never shorter than templateSize. */
    std::vector<uint8_t> body;

    /** The template's length; fixed at construction. */
    size_t templateSize = 0;

    /** Positions of the template's 0xFF bytes, ascending; fixed at construction. */
    std::vector<uint32_t> wildcards;

    /** Matching accepts (and captures) a longer message; building appends the rest of a payload. */
    bool variableLength = false;

    /** A System Exclusive template; clear for channel messages of one to three bytes. */
    bool isSysEx = true;

private:
    void checkRead (uint32_t pos, uint32_t width, const char* what) const;
    juce::MidiMessage buildFromBody();
    void resetToTemplateLength();
};
