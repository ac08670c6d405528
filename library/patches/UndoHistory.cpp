/*
 * Shares one undo manager, a function-local static, among all callers.
 */
#include "library/patches/UndoHistory.h"

juce::UndoManager& getUndoManager()
{
    static juce::UndoManager manager (undoActionUnits, 1);
    return manager;
}
