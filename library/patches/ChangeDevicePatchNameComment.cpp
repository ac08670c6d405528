/*
 * An undoable edit that holds one name and comment: the pair that is not in the slot at the
 * moment. Each perform or undo exchanges it with the record's pair and then sends the updated
 * record. The calls therefore have to alternate, as UndoManager makes them; two in a row would
 * cancel out.
 */
#include "library/patches/ChangeDevicePatchNameComment.h"

#include "library/LibraryNames.h"

ChangeDevicePatchNameComment::ChangeDevicePatchNameComment (LibraryController& c, int s, juce::String n,
                                                            juce::String com, bool onlyName)
    : controller (c), slot (s), name (std::move (n)), comment (std::move (com)), nameOnly (onlyName)
{
}

bool ChangeDevicePatchNameComment::perform()
{
    swapAndWrite();
    return true;
}

bool ChangeDevicePatchNameComment::undo()
{
    swapAndWrite();
    // Returned even when no patch was found, because UndoManager clears its history when an undo
    // fails.
    return true;
}

void ChangeDevicePatchNameComment::swapAndWrite()
{
    // A negative slot would turn into a huge index in the cast below.
    if (slot < 0)
        return;

    // The swap happens in the list itself, so that a name sent as edits is in the list too.
    DevicePatch patch;
    const bool found = controller.updatePatch ((uint32_t)slot,
                                               [this, &patch] (DevicePatch& record)
                                               {
                                                   // The old text must be read before it is
                                                   // overwritten, as the next swap needs it.
                                                   const auto previousName = LibraryNames::fromPatchText (record.name);
                                                   const auto previousComment =
                                                       LibraryNames::fromPatchText (record.comment);
                                                   record.name = name.toStdString();
                                                   record.comment = comment.toStdString();
                                                   name = previousName;
                                                   comment = previousComment;
                                                   // Copied after the swap, so the write below sends
                                                   // the new text.
                                                   patch = record;
                                               });

    if (found)
        controller.WritePatch (&patch, nameOnly, true, 0, true);
}
