/*
 * Saves the pool on undo, while perform succeeds without touching it.
 */
#include "library/patches/SerializeAction.h"

SerializeAction::SerializeAction (Serializable& p) : pool (p) {}

bool SerializeAction::perform()
{
    return true;
}

bool SerializeAction::undo()
{
    // Returning false from undo would make the undo manager clear its history.
    pool.serialize();
    return true;
}
