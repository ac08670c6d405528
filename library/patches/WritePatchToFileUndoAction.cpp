/*
 * Exchanges a file's bytes with a kept block, so perform, undo and redo share one routine.
 */
#include "library/patches/WritePatchToFileUndoAction.h"

WritePatchToFileUndoAction::WritePatchToFileUndoAction (juce::File f, const DevicePatch& patch) : file (std::move (f))
{
    if (patch.rawBlock != nullptr)
        pending = *patch.rawBlock;

    inert = pending.isEmpty();
}

bool WritePatchToFileUndoAction::perform()
{
    swap();
    return true;
}

bool WritePatchToFileUndoAction::undo()
{
    swap();
    return true;
}

void WritePatchToFileUndoAction::swap()
{
    if (inert)
        return;

    juce::MemoryBlock present;

    // An empty block would make the replacement delete the file.
    if (!file.existsAsFile() || !file.loadFileAsData (present) || present.isEmpty() ||
        !file.replaceWithData (pending.getData(), pending.getSize()))
    {
        inert = true;
        return;
    }

    // Reached only after a successful write: pending now holds the bytes just replaced, ready for
    // the next swap in the other direction.
    pending.swapWith (present);
}
