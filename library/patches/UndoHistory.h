#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The units that every undo action of the library reports: with the history's limit of as
    many units, each new transaction evicts all older ones. */
constexpr int undoActionUnits = 10;

/** The program-wide undo history: made on the first call (keeping at most 10 units and at
    least 1 transaction, so only the newest edit can be undone), destroyed at exit. The patch
    and impulse-response pools and the device patch list record their edits on it. Message
    thread. */
juce::UndoManager& getUndoManager();
