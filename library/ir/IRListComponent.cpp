/*
 * Shows the pedal's slots as a table and turns edits and drops into jobs for the pedal. Painting
 * reads only the local slot table, which is refilled from the controller on connection and after
 * an import. A drop is mapped to a first slot, checked on the message thread, then queued on the
 * same serial queue as renames, so the two never overlap. Each job posts its result back to the
 * message thread, where a SafePointer tells whether the list still exists.
 */
#include "library/ir/IRListComponent.h"

#include "library/SonxLibraryController.h"
#include "library/ir/IRPoolComponent.h"

#include "app/DeviceStatusOverlay.h"
#include "app/SonxDialogComponent.h"
#include "app/widgets/SonxEditableLabelCellComponent.h"
#include "device/AppUtils.h"

#include "SonorixPictures.h"

namespace
{
// Column ids must not be 0 in a JUCE table header. The name column has to keep the highest id,
// since paintCell skips everything above it.
enum ColumnId
{
    numberColumn = 1,
    categoryColumn = 2,
    nameColumn = 3
};

constexpr int slotRowHeight = 56;
constexpr int slotHeaderHeight = 35;
constexpr int tileGap = 4;
constexpr int nameMaxLength = 9;

const juce::Colour factoryColour ((juce::uint8)66, (juce::uint8)92, (juce::uint8)113);
const juce::Colour userColour ((juce::uint8)96, (juce::uint8)128, (juce::uint8)154);
const juce::Colour outlineColour ((juce::uint8)246, (juce::uint8)171, (juce::uint8)109);

juce::Image inUseBadge()
{
    // ImageCache keeps the decoded picture, so calling this for each painted row does not decode
    // the PNG every time.
    return juce::ImageCache::getFromMemory (SonorixPictures::ir_in_use_png, SonorixPictures::ir_in_use_pngSize);
}

juce::Font cellFont()
{
    return getAppFont (juce::Font::bold, 27.0f);
}

void showNotice (const juce::String& message, const juce::String& title)
{
    SonxDialogComponent::show (new SonxDialogComponent (message, true, false), title, 352, 124);
}
} // namespace

IRListComponent::IRListComponent()
    : IRListComponent (std::shared_ptr<LibraryController> (std::make_shared<SonxLibraryController>()))
{
}

// The pointer is copied, not moved, because the same argument list also dereferences it.
IRListComponent::IRListComponent (std::shared_ptr<LibraryController> owned) : IRListComponent (owned, *owned) {}

// With no owner, the caller must keep the controller alive beyond the list and its jobs.
IRListComponent::IRListComponent (LibraryController& c) : IRListComponent (nullptr, c) {}

IRListComponent::IRListComponent (std::shared_ptr<LibraryController> owned, LibraryController& c)
    : SonxInlineEditableTableListBox ({}, nullptr), ownedController (std::move (owned)), controller (c)
{
    setRowHeight (slotRowHeight);
    setHeaderHeight (slotHeaderHeight);
    setMultipleSelectionEnabled (false);

    auto& header = getHeader();
    // The first two columns have equal minimum and maximum widths, so stretching changes only the
    // name column.
    header.setStretchToFitActive (true);
    header.addColumn (TRANS ("IR Number"), numberColumn, 128, 128, 128, juce::TableHeaderComponent::visible);
    header.addColumn (TRANS ("IR Category"), categoryColumn, 192, 192, 192, juce::TableHeaderComponent::visible);
    header.addColumn (TRANS ("IR Name"), nameColumn, 400, 200, 4000,
                      juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable);

    // The list is its own model. The base was given nullptr because the model part of this object
    // did not exist yet at that point; the columns are in place before the model is attached.
    setModel (this);
    relay = std::make_unique<MessageThreadRelay> (controller.getBroadcaster(), *this);
}

IRListComponent::~IRListComponent()
{
    // The relay goes first so that no device notice reaches a list that is being taken apart.
    relay.reset();
    closeProgressWindow();

    // A running import is asked to stop between two files and waited for, within the bound;
    // what has not started is dropped.
    pedalJobs.clear();
    workers.close (shutdownWaitMs);
    pedalJobs.shutdown (0);
    // The model part of this object is destroyed before the list box base, which would otherwise
    // be left with a dangling model pointer.
    setModel (nullptr);
}

bool IRListComponent::waitForJobs (int limitMs)
{
    return pedalJobs.waitUntilIdle (limitMs);
}

//==============================================================================
void IRListComponent::reloadRows()
{
    table.reload (controller.getImpulseResponseSlots());
    // updateContent makes the list box ask for the row count again; the repaint covers rows that
    // changed while the count stayed the same.
    updateContent();
    repaint();
}

void IRListComponent::deviceStateChanged()
{
    // Loading keeps the old rows under the status overlay, Connected refills them, and the states
    // that empty the table leave nothing stale to edit or drop on. The last group changes neither
    // rows nor painting.
    switch (controller.getState())
    {
        case DeviceState::Loading:
            repaint();
            break;
        case DeviceState::Connected:
            reloadRows();
            break;
        case DeviceState::Disconnected:
        case DeviceState::Unloading:
        case DeviceState::AllInitializing:
            table.clear();
            updateContent();
            repaint();
            break;
        case DeviceState::Offline:
        case DeviceState::UpgradingFx:
        case DeviceState::Error:
        case DeviceState::UpdatingFirmware:
            break;
    }
}

//==============================================================================
juce::String IRListComponent::getCellText (int columnId, int row)
{
    const auto* r = table.getRow (row);
    return columnId == nameColumn && r != nullptr ? juce::String::fromUTF8 (r->name.c_str()) : juce::String();
}

void IRListComponent::setCellText (int columnId, int row, const juce::String& text)
{
    if (columnId != nameColumn || row < 0)
        return;

    // The pedal is asked on a job; the row then shows what the controller holds for the slot,
    // the new name or, when the rename failed, the old one.
    auto* c = &controller;
    // Holds an owned controller until the job has finished, even if the list's bounded wait runs
    // out first. It is null when the controller was passed in by reference.
    auto keepAlive = ownedController;
    const juce::Component::SafePointer<IRListComponent> self (this);
    const auto name = text.toStdString();

    pedalJobs.post (
        [c, keepAlive, self, row, name]
        {
            auto slotName = name;
            c->analyzeImpulseResponse ((uint32_t)row & 0xFFFF, slotName);

            // The hop captures c without keepAlive: c is used only after self proves the list
            // alive, and a living list implies a living controller.
            juce::MessageManager::callAsync (
                [self, c, row]
                {
                    if (self == nullptr)
                        return;

                    const auto slots = c->getImpulseResponseSlots();

                    // The table may have been cleared by a disconnect while the job ran, so the
                    // row is checked again against both the table and the fresh slots.
                    if (row < self->table.getNumRows() && row < (int)slots.slotNames.size())
                        self->table.setName (row, slots.slotNames[(size_t)row]);

                    self->updateContent();
                    self->repaint();
                });
        });
}

int IRListComponent::getNumRows()
{
    return table.getNumRows();
}

void IRListComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool)
{
    const auto* r = table.getRow (row);

    if (r == nullptr)
        return;

    auto& header = getHeader();
    g.setColour (table.isFactoryRow (row) ? factoryColour : userColour);

    // Each visible column gets its own tile, shortened by the gap on the right and at the bottom:
    // a 128 by 56 cell is filled as 124 by 52.
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const auto column = header.getColumnPosition (i);
        g.fillRect (column.getX(), 0, column.getWidth() - tileGap, height - tileGap);
    }

    const auto nameX = header.getColumnPosition (header.getIndexOfColumnId (nameColumn, true)).getX();
    const auto nameWidth = header.getColumnWidth (nameColumn);

    // The badge is drawn at half its pixel size.
    if (r->inUse)
    {
        const auto badge = inUseBadge();
        g.drawImage (badge, nameX + 256, 15, badge.getWidth() / 2, badge.getHeight() / 2, 0, 0, badge.getWidth(),
                     badge.getHeight());
    }

    // The placeholder belongs to the row background because the name cell above it has only an
    // empty string to show. Its offset of 32 matches the left border given to that cell, so it
    // lines up with real names.
    if (r->name.empty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (cellFont());
        g.drawText (TRANS ("<EMPTY>"), nameX + 32, 0, nameWidth - 48, height, juce::Justification::centredLeft, false);
    }

    if (dragging && table.isOutlined (row, dropIndex, dragCount))
    {
        g.setColour (outlineColour);
        g.drawRect (0, 0, width - 1, height - tileGap, 2);
    }
}

void IRListComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int, bool)
{
    // Nothing is drawn here for the name column, whose text comes from the cell component.
    if (columnId > nameColumn || table.getRow (row) == nullptr)
        return;

    g.setColour (juce::Colours::white);
    g.setFont (cellFont());

    if (columnId == numberColumn)
        g.drawText (IRSlotTable::slotNumberText (row), 8, 0, width - 16, getRowHeight(), juce::Justification::centred,
                    false);
    else if (columnId == categoryColumn)
        g.drawText (table.isFactoryRow (row) ? TRANS ("FACTORY") : TRANS ("USER"), 16, 0, width - 32, getRowHeight(),
                    juce::Justification::centredLeft, false);
}

juce::Component* IRListComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    // JUCE hands over ownership of existing: it must be returned or deleted, or it leaks.
    if (columnId != nameColumn)
    {
        delete existing;
        return nullptr;
    }

    auto* cell = dynamic_cast<SonxEditableLabelCellComponent*> (existing);

    if (cell == nullptr)
    {
        delete existing;
        cell = new SonxEditableLabelCellComponent (*this);
    }

    // Cells are reused for other rows, so everything that depends on the row is set again on each
    // call. Otherwise a cell that last served a user row could leave a factory row editable.
    cell->setRowAndColumn (row, nameColumn);
    cell->setFont (cellFont());
    cell->setColour (juce::Label::textColourId, juce::Colours::white);
    cell->setMaxLength (nameMaxLength);
    // Only a double click starts editing, and only on user rows; losing focus keeps the typed
    // text.
    cell->setEditable (false, !table.isFactoryRow (row), false);
    cell->setBorderSize (juce::BorderSize<int> (10, 32, 10, 32));
    return cell;
}

juce::var IRListComponent::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // A void description tells the list box not to start a drag from its rows.
    return {};
}

void IRListComponent::paintOverChildren (juce::Graphics& g)
{
    SonxInlineEditableTableListBox::paintOverChildren (g);
    const auto state = controller.getState();

    if (state != DeviceState::Connected)
        drawDeviceStatusOverlay (g, getWidth(), getHeight(), state);
}

//==============================================================================
int IRListComponent::insertionIndexAt (juce::Point<int> position) const
{
    const auto* viewport = getViewport();
    const int scroll = viewport != nullptr ? viewport->getViewPositionY() : 0;
    const int rowsTop = viewport != nullptr ? viewport->getY() : getHeaderHeight();
    const bool inside = position.x >= 0 && position.x < getWidth();
    // Converts a point in the list to a distance from the top of the first row. With the viewport
    // at y 35 and scrolled by 56, a point at y 70 gives 91, which lies in row 1 when rows are 56
    // high.
    return table.insertionIndexAt (position.y - rowsTop + scroll, getRowHeight(), inside);
}

void IRListComponent::beginDrag (int count, juce::Point<int> position)
{
    dragging = true;
    dragCount = count;
    dropIndex = insertionIndexAt (position);
    repaint();
}

void IRListComponent::moveDrag (juce::Point<int> position)
{
    // Scrolling comes before the index is worked out, so the index matches the rows now under the
    // pointer.
    if (auto* viewport = getViewport())
    {
        const auto inViewport = viewport->getLocalPoint (this, position);
        viewport->autoScroll (inViewport.x, inViewport.y, 20, 10);
    }

    const int index = insertionIndexAt (position);

    if (index != dropIndex)
    {
        dropIndex = index;
        repaint();
    }
}

void IRListComponent::endDrag()
{
    dragging = false;
    dragCount = 0;
    dropIndex = -1;
    repaint();
}

bool IRListComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    return controller.isConnected() && (description == "IRPoolItem" || description == "IRPoolGroup");
}

void IRListComponent::itemDragEnter (const SourceDetails& details)
{
    beginDrag (irPool != nullptr ? irPool->getNumSelectedIRs() : 0, details.localPosition);
}

void IRListComponent::itemDragMove (const SourceDetails& details)
{
    moveDrag (details.localPosition);
}

void IRListComponent::itemDragExit (const SourceDetails&)
{
    endDrag();
}

void IRListComponent::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();
    const int index = insertionIndexAt (details.localPosition);
    // The slot is worked out from the drop point itself, not from the dropIndex of the last move.
    // A negative result means there is no slot to load into, and the drop is ignored.
    const int first = table.firstTargetSlot (index);

    if (first >= 0 && irPool != nullptr && (description == "IRPoolItem" || description == "IRPoolGroup"))
    {
        IRImportJob job;
        job.firstSlot = first;
        // The limit keeps the import within the table: with 128 rows and first at 120, at most 8
        // files are taken.
        irPool->getSelectedIRFiles (job.files, job.names, table.getNumRows() - first);
        startImport (std::move (job));
    }

    deselectAllRows();
    endDrag();
}

bool IRListComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return controller.isConnected() && IRImport::allWavFiles (files);
}

void IRListComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    beginDrag (files.size(), {x, y});
}

void IRListComponent::fileDragMove (const juce::StringArray&, int x, int y)
{
    moveDrag ({x, y});
}

void IRListComponent::fileDragExit (const juce::StringArray&)
{
    endDrag();
}

void IRListComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    const int first = table.firstTargetSlot (insertionIndexAt ({x, y}));

    if (first >= 0)
    {
        IRImportJob job;
        job.firstSlot = first;
        job.files = IRImport::filesOfDrop (files, table.getNumRows() - first);
        startImport (std::move (job));
    }

    deselectAllRows();
    endDrag();
}

//==============================================================================
void IRListComponent::startImport (IRImportJob job)
{
    // Nothing of a drop reaches the pedal unless every one of its files passes.
    const auto refusals = IRImport::check (job.files);

    if (!refusals.empty())
    {
        showNotice (IRImport::describe (refusals), TRANS ("Error"));
        return;
    }

    // Only one window is tracked, so one left from an earlier import is closed before its pointer
    // is overwritten.
    closeProgressWindow();
    auto* content = new SonxDialogComponent (TRANS ("Importing IRs..."), false, false);
    progress = content;
    SonxDialogComponent::show (content, "QORV Sonorix", 352, 124);

    auto* c = &controller;
    auto keepAlive = ownedController;
    const juce::Component::SafePointer<IRListComponent> self (this);

    const bool started = pedalJobs.post (
        [c, keepAlive, self, job = std::move (job)]
        {
            const auto outcome = IRImport::run (job, *c, [] { return WorkerSet::stopRequested(); });

            // The stop request comes from closing the worker set, which the destructor does, so
            // there is no list left to report to.
            if (outcome.stopped)
                return;

            juce::MessageManager::callAsync (
                [self, failed = outcome.failed]
                {
                    if (self != nullptr)
                        self->importFinished (failed);
                });
        });

    // A job that was not accepted never posts its result, so the window is closed and the failure
    // shown from here.
    if (!started)
        importFinished (true);
}

void IRListComponent::importFinished (bool failed)
{
    closeProgressWindow();
    // Rows are reloaded after a failure too: if the third of five files fails, the first two are
    // already in their slots.
    reloadRows();

    if (failed)
        showNotice (TRANS ("Invalid IR data."), TRANS ("Error"));
}

void IRListComponent::closeProgressWindow()
{
    if (auto* content = progress.getComponent())
        if (auto* window = content->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);

    // Cleared at once, so the content no longer counts as open even if the window is deleted
    // later.
    progress = nullptr;
}
