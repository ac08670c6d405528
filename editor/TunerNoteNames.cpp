/*
 * Looks up the tuner's text for a note in a fixed table, answering "__" for input that has no
 * cell.
 */
#include "editor/TunerNoteNames.h"

const char* const tunerNoteNames[3][13] = {
    {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "__"},
    {"", "1", "2", "3", "4", "5", "6", "7", "", "", "", "", "__"},
    {"", "HC", "1", "2", "3", "4", "LB", "", "", "", "", "", "__"},
};

const char* tunerNoteName (uint8_t tunerType, int64_t instrumentIndex, uint8_t note) noexcept
{
    constexpr uint8_t noNote = 12;

    if (note > noNote)
        return tunerNoteNames[0][noNote];

    if (tunerType == 0)
        return tunerNoteNames[0][note];

    // Checked before the lookup so that index + 1 can only be row 1 or 2.
    if (instrumentIndex != 0 && instrumentIndex != 1)
        return tunerNoteNames[0][noNote];

    return tunerNoteNames[instrumentIndex + 1][note];
}
