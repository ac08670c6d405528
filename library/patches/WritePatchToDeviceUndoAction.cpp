#include "library/patches/WritePatchToDeviceUndoAction.h"

WritePatchToDeviceUndoAction::WritePatchToDeviceUndoAction (LibraryController& c, juce::File f, int s)
    : controller (c), file (std::move (f)), slot (s < 0 ? 0u : (uint32_t)s)
{
}

bool WritePatchToDeviceUndoAction::perform()
{
    const auto list = controller.getPatchesCopy();
    hasPrevious = slot < list.size();

    if (hasPrevious)
        previous = list[slot];

    controller.writePatchFromFile (file, slot, true, 0);
    return true;
}

bool WritePatchToDeviceUndoAction::undo()
{
    if (hasPrevious)
    {
        auto copy = previous;
        controller.WritePatch (&copy, false, true, 0, true);
    }

    return true;
}
