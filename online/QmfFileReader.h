#pragma once

#include <juce_core/juce_core.h>

#include <string>

class QmfEffect;

/** Reads an effect-module file ("QMFF"; ".QM2" on the pedal, ".qm2" here) into a descriptor.

    The file is little-endian: a fixed header of 0x88 bytes (compatibility masks and minimum
    versions, the effect id, name, type name and colour, the picture length P), the embedded
    BMP picture of P bytes, then tagged chunks found by searching for their tags: the
    description ("TXE1" English, "TXJ1" otherwise, Shift-JIS text), "INFO" (flags and the
    processor load) and the "Parameters" JSON ("PRME" English, "PRMJ" otherwise).

    Every read is bounds-checked: a file without the tag, shorter than its header or its
    picture, or whose description or "INFO" chunk claims more bytes than the file holds (or
    an "INFO" chunk too short for the load) is refused. Stateless; any thread; never waits.
*/
class QmfFileReader
{
public:
    /** The size of the fixed header, where the embedded picture begins. */
    static constexpr int headerSize = 0x88;

    /** Parses data into e: appends the parameters, sets the compatibility fields, id, type
        name, colour, picture and (when found) description, info flags and processor load; the
        name only when e has none. english chooses the language chunks; the other language is
        never tried. Throws std::runtime_error with the text to report when the file is
        refused: "Invalid QMF file: <filePath> (<fileName>)" or, when e announces an id that
        differs, "Invalid QMF effect ID of <fileName>". Does not touch fetchState. */
    static void parse (const juce::MemoryBlock& data, QmfEffect& e, bool english);
};
