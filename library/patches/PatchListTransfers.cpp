// The device patch list's transfers on the patch page: drags, drops, the menu and the
// properties dialog.
#include "library/patches/PatchListComponent.h"

#include "library/LibraryNames.h"
#include "library/patches/ChangeDevicePatchNameComment.h"
#include "library/patches/LibraryDialogs.h"
#include "library/patches/PatchListReorder.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/PatchPropertiesComponent.h"
#include "library/patches/ReplaceAllDevicePatchesUndoAction.h"
#include "library/patches/UndoHistory.h"
#include "library/patches/WritePatchesToDeviceUndoAction.h"

#include "app/SonxDialogComponent.h"
#include "device/PatchCodec.h"

namespace
{
// Copies the selection into a plain vector in ascending row order, so a caller can filter it or
// keep it after the list box's selection changes. The rows are not checked against the patch list
// here: reorderSelectedRows and menuItemChosen drop those out of range themselves. No selection
// gives an empty vector.
std::vector<int> selectedRowsOf (juce::ListBox& list)
{
    std::vector<int> selected;
    const auto set = list.getSelectedRows();

    for (int i = 0; i < set.size(); ++i)
        selected.push_back (set[i]);

    return selected;
}

} // namespace

//==============================================================================
std::vector<int> PatchListComponent::getSelectedPatchRows()
{
    return selectedRowsOf (*this);
}

// The returned text decides what a drop does: itemDropped compares it with listRowsDescription to
// choose a reorder. The void value in editor mode keeps the list box from starting a drag at all.
juce::var PatchListComponent::getDragSourceDescription (const juce::SparseSet<int>&)
{
    if (editorMode)
        return {};

    return PatchListRules::listRowsDescription;
}

juce::ScaledImage PatchListComponent::createSnapshotOfRows (const juce::SparseSet<int>& dragged, int& imageX,
                                                            int& imageY)
{
    juce::Rectangle<int> area;
    const int first = getRowContainingPosition (0, getHeaderHeight());
    // With no row under the header the position lookup gives -1, hence the clamp to 0. The 2 extra
    // rows cover those that are partly in view: with row 5 on top and 10 rows on screen, rows 5 to
    // 16 are looked at.
    const int firstRow = juce::jmax (0, first);
    const int lastRow = firstRow + getNumRowsOnScreen() + 2;

    for (int row = firstRow; row < lastRow; ++row)
        if (dragged.contains (row))
            if (auto* component = getComponentForRowNumber (row))
                area = area.getUnion (getLocalArea (component, component->getLocalBounds()));

    // Rows that are partly scrolled out are cut to the visible list. The offsets are taken from
    // the cut area, in the list's own coordinates, and are set even when nothing of the drag is in
    // view.
    area = area.getIntersection (getLocalBounds());
    imageX = area.getX();
    imageY = area.getY();

    if (area.isEmpty())
        return {};

    // The image is made in physical pixels: an area of 300 x 40 at scale 2 needs 600 x 80. The
    // scale is returned with it, so the picture is still shown at 300 x 40.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    juce::Image snapshot (juce::Image::ARGB, juce::roundToInt ((float)area.getWidth() * scale),
                          juce::roundToInt ((float)area.getHeight() * scale), true);

    for (int row = firstRow; row < lastRow; ++row)
    {
        if (!dragged.contains (row))
            continue;

        if (auto* component = getComponentForRowNumber (row))
        {
            const auto position = getLocalPoint (component, juce::Point<int>()) - area.getPosition();
            juce::Graphics g (snapshot);
            g.addTransform (juce::AffineTransform::scale (scale));

            if (g.reduceClipRegion (position.x, position.y, component->getWidth(), component->getHeight()))
            {
                // The layer fades the finished row as a whole to 30 percent; without it,
                // overlapping parts of a row would show through one another.
                g.beginTransparencyLayer (0.3f);
                component->paintEntireComponent (g, false);
                g.endTransparencyLayer();
            }
        }
    }

    return {snapshot, scale};
}

//==============================================================================
bool PatchListComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return PatchListRules::acceptsDrag (controller.getState(), editorMode, details.description.toString());
}

// The count of a pool drag is asked from the pool's selection, not read from the drag itself. A
// drag of the list's own rows, or a list without a pool, counts 0.
void PatchListComponent::itemDragEnter (const SourceDetails& details)
{
    dragOver = true;
    const auto description = details.description.toString();

    if (poolComponent != nullptr &&
        (description == PatchListRules::poolItemDescription || description == PatchListRules::poolGroupDescription))
        dragCount = poolComponent->getNumSelectedPatches();
    else
        dragCount = 0;

    dropRow = getInsertionIndexForPosition (details.localPosition.x, details.localPosition.y);
    repaint();
}

void PatchListComponent::updateDropRow (int x, int y, bool scroll)
{
    // Scrolling comes before the lookup below, because the same mouse position lies over another
    // row once the view has moved. The viewport scrolls when the mouse is within 20 pixels of its
    // edge, and wants the position in its own coordinates.
    if (scroll)
        if (auto* viewport = getViewport())
        {
            const auto inViewport = viewport->getLocalPoint (this, juce::Point<int> (x, y));
            viewport->autoScroll (inViewport.x, inViewport.y, 20, 10);
        }

    const int row = getInsertionIndexForPosition (x, y);

    // Moves arrive for every small mouse step, so the list is repainted only when the insertion
    // index really changes.
    if (row != dropRow)
    {
        dropRow = row;
        repaint();
    }
}

void PatchListComponent::itemDragMove (const SourceDetails& details)
{
    updateDropRow (details.localPosition.x, details.localPosition.y, true);
}

// Unlike endDrop this keeps the selection: a drag of the list's rows may come back, and the drop
// reads the rows to move from that selection.
void PatchListComponent::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    dragCount = 0;
    dropRow = -1;
    repaint();
}

// The insertion index is the one that the last enter or move left in dropRow, not one worked out
// anew from details.
void PatchListComponent::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();

    if (description == PatchListRules::poolItemDescription || description == PatchListRules::poolGroupDescription)
    {
        if (const auto first = PatchListRules::poolDropFirstSlot (dropRow); first && poolComponent != nullptr)
            poolComponent->writeSelectionToDevice (*first);
    }
    else if (description == PatchListRules::listRowsDescription)
    {
        // This ends the drop itself, also when the index is out of range, so the return skips the
        // endDrop below.
        reorderSelectedRows (dropRow);
        return;
    }

    endDrop();
}

void PatchListComponent::reorderSelectedRows (int insertion)
{
    auto list = controller.getPatchesCopy();

    // The index names a gap between rows, so it may equal the size: with 10 patches, 0 to 10 are
    // valid and 10 is the place after the last. The -1 of "no row" changes nothing.
    if (insertion >= 0 && insertion <= (int)list.size())
    {
        // The selection must be read before endDrop clears it. Rows outside the copied list are
        // removed, since the copy may be shorter than the list that the rows were selected in.
        auto selected = selectedRowsOf (*this);
        selected.erase (std::remove_if (selected.begin(), selected.end(),
                                        [&list] (int row) { return row < 0 || row >= (int)list.size(); }),
                        selected.end());

        auto reordered =
            PatchListReorder::apply (std::move (list), selected, insertion, PatchListReorder::writeToStandardOutput);
        // A transaction of its own makes one undo step of the whole reorder. The undo manager owns
        // the action passed to perform, so it is not deleted here.
        auto& undo = getUndoManager();
        undo.beginNewTransaction();
        undo.perform (new ReplaceAllDevicePatchesUndoAction (controller, std::move (reordered)));
    }

    endDrop();
}

// Clears the selection along with the drag state. It resets dropRow to -1, so callers must use
// that value before they call this. refreshRows rather than a plain repaint also updates the row
// components after the patches have changed.
void PatchListComponent::endDrop()
{
    deselectAllRows();
    dragOver = false;
    dragCount = 0;
    dropRow = -1;
    refreshRows();
}

//==============================================================================
bool PatchListComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return PatchListRules::acceptsFiles (controller.getState(), editorMode, files);
}

void PatchListComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    dragOver = true;
    dragCount = files.size();
    dropRow = getInsertionIndexForPosition (x, y);
    repaint();
}

void PatchListComponent::fileDragMove (const juce::StringArray&, int x, int y)
{
    updateDropRow (x, y, true);
}

void PatchListComponent::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    dragCount = 0;
    dropRow = -1;
    repaint();
}

// The mouse position is not needed: dropRow already holds the insertion index from the last enter
// or move.
void PatchListComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dropFiles (files);
}

void PatchListComponent::dropFiles (const juce::StringArray& paths)
{
    // The plan has to be made before endDrop, which resets dropRow to -1. Ending the drop at once
    // also removes the frame when the drop is refused or another import is still running.
    const auto drop = PatchListRules::planFileDrop (dropRow, (int)controller.getPatchesCopy().size(), paths);
    endDrop();

    if (drop.files.isEmpty() || importing)
        return;

    // Every file must be a patch before the pedal hears anything: a file that does not decode
    // would end the write part-way.
    std::vector<juce::File> files;
    juce::StringArray unreadable;

    // The loop goes on after a bad file so that the notice can name them all. One bad file stops
    // the whole drop, and importing is not yet set then, so the next drop is free to start.
    for (const auto& path : drop.files)
    {
        const juce::File file (path);
        DevicePatch patch;

        if (loadPatchFile (file, patch))
            files.push_back (file);
        else
            unreadable.add (file.getFileName());
    }

    if (!unreadable.isEmpty())
    {
        showNotice (TRANS ("These files are not patch files, so nothing was written:") + "\n" +
                    unreadable.joinIntoString (", "));
        return;
    }

    // The flag and the window are set before the action is performed, because finishImport clears
    // both. Until then dropFiles turns further drops away.
    importing = true;
    importWindow = showProgress (TRANS ("Importing patches..."));

    juce::Component::SafePointer<PatchListComponent> safe (this);
    auto& undo = getUndoManager();
    undo.beginNewTransaction();
    undo.perform (new WritePatchesToDeviceUndoAction (controller, std::move (files), (uint32_t)drop.first,
                                                      [safe] (bool written)
                                                      {
                                                          // The result is posted to the message thread,
                                                          // whichever thread the action reports on, since
                                                          // finishImport touches components. The safe pointer
                                                          // is checked there, so a list deleted in the
                                                          // meantime is left alone.
                                                          juce::MessageManager::callAsync (
                                                              [safe, written]
                                                              {
                                                                  if (auto* list = safe.getComponent())
                                                                      list->finishImport (written);
                                                              });
                                                      }));
}

void PatchListComponent::finishImport (bool written)
{
    importing = false;

    // The pointer is null when the window has already gone, and then there is nothing to close.
    if (auto* window = importWindow.getComponent())
        closeProgress (window);
    importWindow = nullptr;

    refreshRows();

    if (!written)
        showNotice (TRANS ("Not every patch could be written to the device."));
}

//==============================================================================
void PatchListComponent::showContextMenu (int row)
{
    juce::PopupMenu menu;
    // Reading from the pool is offered only when the pool has something selected; the ids 1 to 4
    // are the cases of menuItemChosen.
    const bool poolHasSelection = poolComponent != nullptr && poolComponent->getNumSelectedPatches() > 0;

    menu.addItem (1, TRANS ("Save to Patch Pool"), true, false);
    menu.addItem (2, TRANS ("Read from Patch Pool"), poolHasSelection, false);
    menu.addItem (3, TRANS ("Undo"), getUndoManager().canUndo(), false);
    menu.addItem (4, TRANS ("Properties..."), true, false);
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        juce::ModalCallbackFunction::forComponent (menuCallback, this, row));
}

void PatchListComponent::menuCallback (int result, PatchListComponent* list, int row)
{
    // Result 0 means that the menu was dismissed without a choice. The list is null when it was
    // deleted while the menu was open.
    if (result == 0 || list == nullptr)
        return;

    list->menuItemChosen (result, row);
}

void PatchListComponent::menuItemChosen (int result, int row)
{
    switch (result)
    {
        case 1:
        {
            if (poolComponent == nullptr)
                return;

            // Copies taken under the controller's lock: a write may replace the list meanwhile.
            auto list = controller.getPatchesCopy();
            std::vector<DevicePatch*> patches;

            // The pointers lead into the local copy, which must therefore stay alive and unchanged
            // in size until addGroup has returned.
            for (const auto selected : selectedRowsOf (*this))
                if (selected >= 0 && selected < (int)list.size())
                    patches.push_back (&list[(size_t)selected]);

            if (patches.empty())
                return;

            juce::String name;
            const auto saved = poolComponent->addGroup (patches, -1, false, name);
            if (saved.failed())
                showNotice (saved.getErrorMessage());
            return;
        }

        case 2:
            if (poolComponent == nullptr)
                return;

            // The clicked row takes the place that the first slot has in itemDropped: the pool's
            // selection is written from there.
            poolComponent->writeSelectionToDevice (row);
            refreshRows();
            return;

        case 3:
            // The page uses the same history, so this takes back its latest transaction, which
            // need not come from this list.
            getUndoManager().undo();
            refreshRows();
            return;

        case 4:
            showPatchProperties();
            return;

        default:
            return;
    }
}

void PatchListComponent::showPatchProperties()
{
    auto list = controller.getPatchesCopy();

    if (lastClickedRow < 0 || lastClickedRow >= (int)list.size())
        return;

    // The slot is kept before the dialog runs, because lastClickedRow can change while it is open.
    // The dialog edits a separate copy of the patch, so cancelling leaves the device's list as it
    // was.
    const int slot = lastClickedRow;
    auto edited = std::make_shared<DevicePatch> (list[(size_t)slot]);

    auto* window = SonxDialogComponent::createWindow (
        new PatchPropertiesComponent (*edited, controller.getPatchUnitCount()), TRANS ("Patch Properties"), 352, 347);
    if (window == nullptr)
        return;

    // A result of 0 means that the dialog was left without accepting. Otherwise just the name and
    // the comment of the edited copy go into the undoable change; nothing else in the copy is
    // used.
    if (LibraryDialogs::runModal (window) == 0)
        return;

    auto& undo = getUndoManager();
    undo.beginNewTransaction();
    undo.perform (new ChangeDevicePatchNameComment (controller, slot, juce::String::fromUTF8 (edited->name.c_str()),
                                                    juce::String::fromUTF8 (edited->comment.c_str()), false));
    refreshRows();
}

//==============================================================================
void PatchListComponent::showNotice (const juce::String& message)
{
    LibraryDialogs::showNotice (message);
}

juce::Component* PatchListComponent::showProgress (const juce::String& message)
{
    return LibraryDialogs::showProgress (message);
}

void PatchListComponent::closeProgress (juce::Component* window)
{
    LibraryDialogs::closeProgress (window);
}
