#pragma once

#include <cstdint>

/** The tuner's note names: row 0 the chromatic notes from A upwards, row 1 the guitar
    strings, row 2 the bass strings; column 12 is "no note" ("__") in every row. */
extern const char* const tunerNoteNames[3][13];

/** The name the tuner shows: the row is 0 for the chromatic type (tunerType 0) and
    instrumentIndex + 1 for a string type. A note above 12, or a string type whose instrument
    index is not 0 or 1, has no cell in the table and shows "__". Any thread. */
const char* tunerNoteName (uint8_t tunerType, int64_t instrumentIndex, uint8_t note) noexcept;
