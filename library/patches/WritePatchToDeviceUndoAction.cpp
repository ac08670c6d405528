#include "library/patches/WritePatchToDeviceUndoAction.h"

#include "device/PatchCodec.h"

WritePatchToDeviceUndoAction::WritePatchToDeviceUndoAction (LibraryController& c, juce::File f, int s)
    : controller (c), file (std::move (f)), slot (s < 0 ? 0u : (uint32_t)s)
{
}

bool WritePatchToDeviceUndoAction::perform()
{
    const auto list = controller.getPatchesCopy();
    hasPrevious = slot < list.size();

    if (!hasPrevious)
        return true;

    previous = list[slot];

    // What writePatchFromFile does, with the slot's entry stored by WritePatch under the
    // controller's patch lock (the queued write may already be reading the list).
    DevicePatch patch;

    if (loadPatchFile (file, patch))
    {
        patch.number = previous.number;
        controller.WritePatch (&patch, false, true, 0, true);
    }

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
