/*
 * Remembers the patches in a run of slots and hands the controller the files to write there; undo
 * hands it the remembered patches instead.
 */
#include "library/patches/WritePatchesToDeviceUndoAction.h"

WritePatchesToDeviceUndoAction::WritePatchesToDeviceUndoAction (LibraryController& c, std::vector<juce::File> f,
                                                                uint32_t firstSlot,
                                                                LibraryController::WriteCompletion done)
    : controller (c), files (std::move (f)), first (firstSlot), onPerformed (std::move (done))
{
}

bool WritePatchesToDeviceUndoAction::perform()
{
    const auto list = controller.getPatchesCopy();
    std::vector<uint32_t> slots;
    // A redo runs perform again, so copies from the earlier run must go first.
    previous.clear();

    for (size_t i = 0; i < files.size(); ++i)
    {
        // With first at 5, three files go to slots 5, 6 and 7.
        const auto slot = first + (uint32_t)i;

        if (slot < list.size())
            previous.push_back (list[slot]);

        slots.push_back (slot);
    }

    controller.WritePatch (files, slots, onPerformed);
    return true;
}

bool WritePatchesToDeviceUndoAction::undo()
{
    controller.WritePatch (previous);
    return true;
}
