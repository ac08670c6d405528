/*
 * Shows the pedal's patches as an editable table and turns clicks, keys and edits into controller
 * calls. The table works from rows, a local copy that refreshRows rebuilds from the controller and
 * that the disconnect states empty; cell text, painting and the isSlot checks rely on it. A
 * selection change ends in selectedRowsChanged, which in editor mode asks about unsaved edits
 * before it switches the editing patch, and otherwise selects the patch on the pedal. Name and
 * comment edits meet in cellTextEdited and become undoable actions. selectedRow is the last row
 * accepted, lastClickedRow the last row clicked or followed; the two can differ.
 */
#include "library/patches/PatchListComponent.h"

#include "library/LibraryNames.h"
#include "library/SonxLibraryController.h"
#include "library/patches/ChangeDevicePatchNameComment.h"
#include "library/patches/LibraryDialogs.h"
#include "library/patches/PatchListReorder.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/PatchPropertiesComponent.h"
#include "library/patches/ReplaceAllDevicePatchesUndoAction.h"
#include "library/patches/SavePatchDialogComponent.h"
#include "library/patches/UndoHistory.h"
#include "library/patches/WritePatchesToDeviceUndoAction.h"

#include "app/DeviceStatusOverlay.h"
#include "app/MessageThreadCall.h"
#include "app/SonxDialogComponent.h"

#include "controller/MessageThreadRelay.h"

#include "device/AppUtils.h"
#include "device/PatchCodec.h"

#include "SonorixPictures.h"

namespace
{
constexpr int listRowHeight = 56;
constexpr int headerHeight = 35;

const juce::Colour markColour ((juce::uint8)246, (juce::uint8)171, (juce::uint8)109);
const juce::Colour commentFill ((juce::uint8)33, (juce::uint8)38, (juce::uint8)45);
const juce::Colour commentText ((juce::uint8)153, (juce::uint8)153, (juce::uint8)153);
const juce::Colour commentEditing ((juce::uint8)200, (juce::uint8)210, (juce::uint8)225);

juce::Image warningBadge()
{
    return juce::ImageCache::getFromMemory (SonorixPictures::badge_warning_png, SonorixPictures::badge_warning_pngSize);
}

} // namespace

//==============================================================================
EditableLabelCellComponent::EditableLabelCellComponent (PatchListComponent& list)
    : SonxEditableLabelCellComponent (list), owner (list)
{
}

//==============================================================================
PatchListComponent::PatchListComponent (bool mode)
    : SonxInlineEditableTableListBox ({}, nullptr), ownedController (std::make_unique<SonxLibraryController>()),
      controller (*ownedController), editorMode (mode)
{
    setUp();
}

PatchListComponent::PatchListComponent (bool mode, LibraryController& c)
    : SonxInlineEditableTableListBox ({}, nullptr), controller (c), editorMode (mode)
{
    setUp();
}

void PatchListComponent::setUp()
{
    setRowHeight (listRowHeight);
    setHeaderHeight (headerHeight);
    setMultipleSelectionEnabled (true);

    auto& header = getHeader();
    header.setStretchToFitActive (true);
    header.addColumn (TRANS ("Patch Number"), 1, 128, 128, 128, juce::TableHeaderComponent::visible);
    header.addColumn (TRANS ("Patch Name"), 2, 192, 192, 192, juce::TableHeaderComponent::visible);
    header.addColumn (TRANS ("Comment"), 3, 400, 200, 4000,
                      juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable);

    // The constructors give the base a null model, because the model part of this object does not
    // exist yet while the base is being built. From here on the table may call back into the list.
    setModel (this);
    // Made last, so a device notice finds the columns and the model in place.
    relay = std::make_unique<MessageThreadRelay> (controller.getBroadcaster(), *this);
}

PatchListComponent::~PatchListComponent()
{
    // The relay goes first so that no notice reaches a list being taken down. The runner follows
    // while the controller is still alive, since a save job holds a reference to it and the list
    // may own it.
    relay.reset();
    runner.shutdown();

    // Calls LibraryDialogs directly, because a virtual closeProgress would not reach an override
    // of a derived class from inside a destructor.
    LibraryDialogs::closeProgress (importWindow.getComponent());
}

//==============================================================================
bool PatchListComponent::isSlot (int row)
{
    // Measures against the local rows, not the controller's list. The table's -1 for "no row"
    // fails here, and so does every row once a disconnect has emptied the list.
    return row >= 0 && row < (int)rows.size();
}

void PatchListComponent::refreshRows()
{
    // Rows are rebuilt from scratch in the controller's order, which keeps row i equal to slot i;
    // the other methods pass row numbers to the controller as slots.
    rows.clear();

    for (const auto& patch : controller.getPatchesCopy())
    {
        Row row;
        row.name = patch.name;
        row.comment = patch.comment;
        row.hasFlaggedEffects = !patch.flaggedEffectIds.empty();
        // The row is not yet in the vector, so rows.size() is its own index: with two rows stored,
        // the third patch asks for the summary of slot 2.
        row.number = juce::String::fromUTF8 (controller.getPatchSummary ((uint32_t)rows.size()).c_str());
        rows.push_back (std::move (row));
    }

    // The table caches its row count, so it has to be told before the width is measured below.
    updateContent();

    // A scroll bar that came or went with the rows changes the width the columns stretch to.
    if (getHeader().isStretchToFitActive())
        getHeader().resizeAllColumnsToFit (getVisibleRowWidth());

    repaint();
}

int PatchListComponent::getNumRows()
{
    return (int)rows.size();
}

juce::String PatchListComponent::getCellText (int columnId, int row)
{
    // The table can still ask for a row that has just been cleared. The number column also yields
    // empty text, since paintCell draws it from Row::number.
    if (!isSlot (row))
        return {};

    if (columnId == 2)
        return LibraryNames::fromPatchText (rows[(size_t)row].name);
    if (columnId == 3)
        return LibraryNames::fromPatchText (rows[(size_t)row].comment);
    return {};
}

void PatchListComponent::setCellText (int columnId, int row, const juce::String& text)
{
    cellTextEdited (columnId, row, text);
}

//==============================================================================
void PatchListComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (!isSlot (row))
        return;

    auto& header = getHeader();
    g.setColour (PatchListRules::rowColour (row, controller.getPatchesPerRow()));

    // These are column positions, not ids: 0 and 1 are the number and name columns, whose ids are
    // 1 and 2. The fill stops 4 pixels short on the right and below, which leaves gaps between the
    // tiles.
    for (const int index : {0, 1})
    {
        const auto column = header.getColumnPosition (index);
        g.fillRect (column.getX(), 0, column.getWidth() - 4, height - 4);
    }

    // Scaling comes before the move, so the offset is in row pixels: the number column is 128
    // wide, and x = 144 puts the half-size badge 16 pixels into the name column.
    if (rows[(size_t)row].hasFlaggedEffects)
        g.drawImageTransformed (warningBadge(), juce::AffineTransform::scale (0.5f).translated (144.0f, 20.0f));

    // Comments are striped instead of tiled: odd rows get a fill of the full height, even rows
    // keep the table's background.
    if (row % 2 == 1)
    {
        const auto column = header.getColumnPosition (2);
        g.setColour (commentFill);
        g.fillRect (column.getX(), 0, column.getWidth() - 4, height);
    }

    g.setColour (markColour);

    if (selected)
        g.drawRect (0, 0, width - 1, height - 4, 2);

    if (!dragOver)
        return;

    // A drag with a positive count frames the rows it would cover; otherwise a line marks the gap
    // where rows would be inserted. With dropRow 3 the line lies at the bottom of row 2; dropRow 0
    // has no row above it, so row 0 draws the line at its top.
    if (dragCount > 0)
    {
        if (PatchListRules::isFramedRow (row, dropRow, dragCount))
            g.drawRect (0, 0, width - 1, height - 4, 2);
    }
    else if (row == dropRow - 1)
    {
        g.fillRect (0, height - 3, width, 2);
    }
    else if (dropRow == 0 && row == 0)
    {
        g.fillRect (0, 0, width, 2);
    }
}

void PatchListComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int, bool)
{
    // Only the number is painted here; the name and comment columns hold label components that
    // draw themselves.
    if (columnId != 1 || !isSlot (row))
        return;

    g.setFont (getAppFont (juce::Font::bold, 27.0f));
    g.setColour (juce::Colours::white);
    g.drawText (rows[(size_t)row].number, 8, 0, width - 16, listRowHeight, juce::Justification::centred, false);
}

// The table hands over ownership of existing: it must be returned for reuse or deleted here.
// Returning null for the number column leaves that cell to paintCell.
juce::Component* PatchListComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != 2 && columnId != 3)
    {
        delete existing;
        return nullptr;
    }

    auto* cell = dynamic_cast<EditableLabelCellComponent*> (existing);

    // The cast gives null both for a missing component and for one of another type; deleting null
    // does nothing, so one branch covers both.
    if (cell == nullptr)
    {
        delete existing;
        cell = new EditableLabelCellComponent (*this);
    }

    // A reused cell may have served another row while scrolling, so its position is set on each
    // call, as are the font, colour and limits below.
    cell->setRowAndColumn (row, columnId);

    if (columnId == 2)
    {
        cell->setFont (getAppFont (juce::Font::bold, 27.0f));
        cell->setColour (juce::Label::textColourId, juce::Colours::white);
        cell->setMaxLength (10);
        cell->setBorderSize ({10, 32, 10, 32});
    }
    else
    {
        cell->setFont (getAppFont (juce::Font::plain, 15.0f));
        cell->setColour (juce::Label::textColourId, commentText);
        cell->setColour (juce::Label::backgroundWhenEditingColourId, commentEditing);
        cell->setMaxLength (200);
        cell->setBorderSize ({10, 16, 10, 16});
    }

    return cell;
}

void PatchListComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the cells, so the status overlay covers the labels too. It appears in each state
    // but Connected, including Loading, when old rows may still be in the table.
    SonxInlineEditableTableListBox::paintOverChildren (g);

    const auto state = controller.getState();
    if (state != DeviceState::Connected)
        drawDeviceStatusOverlay (g, getWidth(), getHeight(), state);
}

//==============================================================================
void PatchListComponent::selectedRowsChanged (int row)
{
    // While a refused switch puts the selection back, selectRow calls in here again, and the flag
    // stops a second question. A deselection arrives as -1 and also ends here, so selectedRow
    // keeps its last accepted value. The controller's list is checked as well, because it may have
    // become shorter than rows.
    if (restoringSelection || !isSlot (row) || row >= (int)controller.getPatchesCopy().size())
        return;

    if (editorMode)
    {
        // With auto-save on there is no question and no reset; the switch goes straight ahead.
        if (controller.isEditingPatchModified() && !controller.isAutoSave())
        {
            const auto answer = askToSave();

            if (answer == SaveAnswer::notShown)
            {
                // Nothing was asked, so nothing is dropped: the edited patch stays chosen.
                const juce::ScopedValueSetter<bool> restoring (restoringSelection, true);
                // Before any row has been accepted selectedRow is -1, and then the way back is an
                // empty selection.
                if (isSlot (selectedRow))
                    selectRow (selectedRow, true, true);
                else
                    deselectAllRows();
                return;
            }

            // Only a real "Cancel" drops the edits, and it does so before the switch, while the
            // edited patch is still the current one.
            if (answer == SaveAnswer::notSaved)
                controller.ResetCurrentPatchToUnedited();
        }

        controller.SelectEditingPatch ((uint32_t)row);
        repaint();
    }
    else
    {
        controller.selectPatchOnDevice ((uint32_t)row);
    }

    // The editor page follows its list's choice (its modified mark) through this too.
    sendChangeMessage();

    // Set only after the switch: until here it names the slot being left, which askToSave hands to
    // the dialog. Change messages are delivered later, so their listeners already see the new row.
    selectedRow = row;

    if (poolComponent != nullptr)
        poolComponent->selectedDeviceSlot = row;
}

void PatchListComponent::cellClicked (int row, int, const juce::MouseEvent& event)
{
    listBoxItemClicked (row, event);
}

void PatchListComponent::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    const int previous = lastClickedRow;
    lastClickedRow = row;
    // Both rows are repainted, the new one and the one clicked before it; lastClickedRow is
    // already updated at this point.
    repaintRow (row);
    repaintRow (previous);

    if (!editorMode && event.mods.isPopupMenu())
        showContextMenu (row);
}

void PatchListComponent::clearSelection()
{
    // On another thread the call is posted and this one ends; the posted call comes back here on
    // the message thread and goes on.
    if (postedToMessageThread (this, [] (PatchListComponent& list) { list.clearSelection(); }))
        return;

    if (!editorMode)
        return;

    lastClickedRow = -1;
    // Selects no row and deselects the others. selectedRow is left as it was, so the save dialog
    // still proposes the slot handled last.
    selectRow (-1, false, true);
}

void PatchListComponent::followEditingPatch (bool reselectIfUnchanged)
{
    if (postedToMessageThread (this, [reselectIfUnchanged] (PatchListComponent& list)
                               { list.followEditingPatch (reselectIfUnchanged); }))
        return;

    if (!editorMode)
        return;

    const int editing = controller.getEditingPatchIndex();
    if (!isSlot (editing))
        return;

    // The table calls back only when its selection changes. If the last clicked row is already the
    // selected one, the handler is called directly so that the editing patch is chosen again.
    if (reselectIfUnchanged && lastClickedRow >= 0 && getSelectedRow (0) == lastClickedRow)
    {
        selectedRowsChanged (editing);
        return;
    }

    lastClickedRow = juce::jmin ((int)rows.size() - 1, editing);
    // A changed selection runs selectedRowsChanged, so unsaved edits can raise the save question
    // from here as well.
    selectRow (lastClickedRow, false, true);
}

//==============================================================================
bool PatchListComponent::showSaveDialog()
{
    // "Cancel" and a dialog that could not be shown both come out as false; a caller that must
    // tell them apart uses askToSave.
    return askToSave() == SaveAnswer::saved;
}

void PatchListComponent::showSaveDialog (std::function<void (bool saved)> onAnswer)
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    const int source = PatchListRules::saveSourceSlot (selectedRow, controller.getEditingPatchIndex(),
                                                       (int)controller.getPatchesCopy().size());
    if (source < 0)
    {
        // With no slot to save, the answer is given before this method returns, so callers must be
        // ready for onAnswer to run inside their own call.
        if (onAnswer)
            onAnswer (false);
        return;
    }

    // The dialog can outlast the list; the callback then finds a null pointer and drops the
    // answer.
    juce::Component::SafePointer<PatchListComponent> safe (this);
    SonxDialogComponent::show (new SavePatchDialogComponent (controller, source), TRANS ("Save Changes"), 352, 124,
                               [safe, onAnswer = std::move (onAnswer)] (int result)
                               {
                                   if (safe != nullptr && onAnswer)
                                       onAnswer (result != 0);
                               });
}

PatchListComponent::SaveAnswer PatchListComponent::askToSave()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    const int source = PatchListRules::saveSourceSlot (selectedRow, controller.getEditingPatchIndex(),
                                                       (int)controller.getPatchesCopy().size());
    if (source < 0)
        return SaveAnswer::notShown;

    auto* window = SonxDialogComponent::createWindow (new SavePatchDialogComponent (controller, source),
                                                      TRANS ("Save Changes"), 352, 124);
    if (window == nullptr)
        return SaveAnswer::notShown;

    // Blocks in the dialog's modal loop, where other messages are still handled. Result 0 is
    // "Cancel"; any other value means saved.
    return LibraryDialogs::runModal (window) != 0 ? SaveAnswer::saved : SaveAnswer::notSaved;
}

bool PatchListComponent::keyPressed (const juce::KeyPress& key)
{
    // A key that comes too soon is reported as handled, so it neither moves the selection nor
    // travels on to a parent component.
    if (editorMode && !keyThrottle.allow (juce::Time::getMillisecondCounter()))
        return true;

    return SonxInlineEditableTableListBox::keyPressed (key);
}

//==============================================================================
void PatchListComponent::cellTextEdited (int columnId, int row, const juce::String& text)
{
    if (!isSlot (row))
        return;

    if (columnId == 2)
    {
        auto& undo = getUndoManager();
        // Each edit opens its own transaction, so one undo takes back one edit. The action takes
        // name and comment together, hence the unchanged comment is passed along from the row.
        undo.beginNewTransaction();
        undo.perform (new ChangeDevicePatchNameComment (
            controller, row, text, LibraryNames::fromPatchText (rows[(size_t)row].comment), editorMode));
        return;
    }

    if (columnId != 3)
        return;

    // A comment edit on a modified patch needs that patch saved first: by the runner with
    // auto-save on, through the dialog otherwise.
    if (editorMode && controller.isEditingPatchModified())
    {
        if (controller.isAutoSave())
        {
            // The save waits for the pedal: it runs off the message thread, and the comment
            // follows once the edited patch is safe.
            auto& target = controller;
            // The job captures the controller and not the list, because it runs on another thread.
            // Its time limit is half the dialog's save timeout.
            runner.post (
                this, SavePatchDialogComponent::saveTimeoutMs / 2, [&target] { return target.Save (1, -1); },
                [row, text] (PatchListComponent& list, DeviceSequenceRunner::Outcome<bool> outcome)
                {
                    // ok() is tested first, because a sequence that did not finish properly has no
                    // value to read. A finished save can still report false.
                    if (outcome.ok() && *outcome.value)
                    {
                        list.applyComment (row, text);
                        return;
                    }

                    // The cell still shows the typed text; rebuilding the rows puts the stored
                    // comment back.
                    list.refreshRows();
                    list.showNotice (TRANS ("The patch could not be saved. Your edits are kept."));
                });
            return;
        }

        // Anything but a completed save gives up the new comment and restores the old one in the
        // cell.
        if (!showSaveDialog())
        {
            refreshRows();
            return;
        }
    }

    applyComment (row, text);
}

void PatchListComponent::applyComment (int row, const juce::String& text)
{
    // The row is checked again, since after a background save the list may have been emptied by a
    // disconnect or rebuilt with fewer patches.
    if (!isSlot (row))
        return;

    auto& undo = getUndoManager();
    undo.beginNewTransaction();
    undo.perform (new ChangeDevicePatchNameComment (controller, row,
                                                    LibraryNames::fromPatchText (rows[(size_t)row].name), text, false));
}

//==============================================================================
void PatchListComponent::deviceStateChanged()
{
    switch (controller.getState())
    {
        // Rows stay while loading; the repaint only brings up the status overlay.
        case DeviceState::Loading:
            repaint();
            break;
        case DeviceState::Connected:
            refreshRows();
            break;
        case DeviceState::Disconnected:
        case DeviceState::Unloading:
        case DeviceState::AllInitializing:
            // Emptying rows makes isSlot fail for each row, so late clicks and edits do nothing
            // until Connected fills the list again.
            rows.clear();
            updateContent();
            repaint();
            break;
        default:
            break;
    }
}

void PatchListComponent::effectListChanged()
{
    // Reads flaggedEffectIds again, which decides the warning badges.
    refreshRows();
}

void PatchListComponent::editingPatchChanged()
{
    refreshRows();
    keyThrottle.reset();
}

void PatchListComponent::patchesChanged()
{
    refreshRows();

    if (editorMode)
        controller.setReselectPending();
}

void PatchListComponent::editorPageLeft()
{
    if (!editorMode || !isSlot (lastClickedRow) || !controller.isEditingPatchModified() || controller.isAutoSave())
        return;

    // When no dialog appeared, nothing is switched and the edits stay. After "saved" and after
    // "Cancel" alike, the last clicked row is chosen as the editing patch again.
    if (askToSave() == SaveAnswer::notShown)
        return;

    controller.SelectEditingPatch ((uint32_t)lastClickedRow);
}
