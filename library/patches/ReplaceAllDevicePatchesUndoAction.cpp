#include "library/patches/ReplaceAllDevicePatchesUndoAction.h"

ReplaceAllDevicePatchesUndoAction::ReplaceAllDevicePatchesUndoAction (LibraryController& c,
                                                                      std::vector<DevicePatch> order)
    : controller (c), newOrder (std::move (order))
{
}

bool ReplaceAllDevicePatchesUndoAction::perform()
{
    previous = controller.getPatchesCopy();
    controller.replacePatches (newOrder);

    // The old list takes the numbers of the new order, so that its undo marks moved exactly
    // the records that the reorder moved.
    for (size_t i = 0; i < previous.size() && i < newOrder.size(); ++i)
        previous[i].number = newOrder[i].number;

    controller.WritePatch (nullptr, false, true, 0, true);
    return true;
}

bool ReplaceAllDevicePatchesUndoAction::undo()
{
    controller.replacePatches (previous);
    controller.WritePatch (nullptr, false, true, 0, true);
    return true;
}
