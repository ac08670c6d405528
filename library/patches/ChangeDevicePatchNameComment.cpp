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
    return true;
}

void ChangeDevicePatchNameComment::swapAndWrite()
{
    auto list = controller.getPatchesCopy();

    if (slot < 0 || (size_t)slot >= list.size())
        return;

    auto& patch = list[(size_t)slot];
    const auto previousName = LibraryNames::fromPatchText (patch.name);
    const auto previousComment = LibraryNames::fromPatchText (patch.comment);
    patch.name = name.toStdString();
    patch.comment = comment.toStdString();
    name = previousName;
    comment = previousComment;

    if (nameOnly)
    {
        // The name edits do not pass through the list: the list learns the name here.
        controller.replacePatches (list);
        auto copy = list[(size_t)slot];
        controller.WritePatch (&copy, true, true, 0, true);
        return;
    }

    auto copy = patch;
    controller.WritePatch (&copy, false, true, 0, true);
}
