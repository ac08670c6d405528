/*
 * Keeps a table of saved clips whose data sits in three parallel places: the index store decides
 * how many rows exist and which file each one names, while clips and images hold the parsed record
 * and the rendered pictures at the same position. Adding, deleting or moving a row changes all
 * three and saves the index before updateContent lets the table ask for its rows again. News from
 * the controller leads to reload, which rebuilds clips and images from disk. The row last clicked
 * is remembered in selectedRow, apart from the list box's own selection.
 */
#include "editor/ClipboardComponent.h"

#include "editor/ClipIconRenderer.h"
#include "editor/ClipboardHeaderComponent.h"

#include "controller/Sonx.h"

#include "device/AppUtils.h"
#include "device/QmfEffect.h"

#include <cmath>

namespace
{
const juce::Colour cellColour (113, 137, 152);
const juce::Colour frameColour (246, 171, 109);
const juce::Colour loadColourNormal (51, 64, 75);
const juce::Colour loadColourOver (139, 0, 0);
} // namespace

// The path is moved into folder first and the store is then built from that member, so folder must
// stay declared before store.
ClipboardComponent::ClipboardComponent (juce::File f) : folder (std::move (f)), store (folder)
{
    nameEditor = std::make_unique<ClipboardLabelCellComponent> (*this);
    nameEditor->setFont (getAppFont (juce::Font::bold, 20.0f));
    nameEditor->setColour (juce::Label::textColourId, juce::Colour (0, 0, 0));
    nameEditor->setColour (juce::Label::backgroundColourId, cellColour);
    // The label's text editor takes these while it is open.
    nameEditor->setColour (juce::Label::textWhenEditingColourId, juce::Colour (0, 0, 0));
    nameEditor->setColour (juce::Label::backgroundWhenEditingColourId, cellColour);
    nameEditor->maxLength = 10;
    nameEditor->setBorderSize ({10, 12, 10, 12});
    addChildComponent (*nameEditor);

    setRowHeight (rowHeight);
    setHeaderHeight (headerHeight);
    setMultipleSelectionEnabled (false);
    setHeader (std::make_unique<ClipboardHeaderComponent>());
    getHeader().setStretchToFitActive (true);

    const int visible = juce::TableHeaderComponent::visible;
    // Ids start at 1, while getColumnPosition counts visible columns from 0, so the icons column
    // with id 3 is looked up as index 2. Reordering or hiding columns here would shift those
    // lookups.
    getHeader().addColumn ("Number", numberColumn, 50, 50, 50, visible);
    getHeader().addColumn ("Name", nameColumn, 124, 124, 124, visible);
    getHeader().addColumn ("Icons", iconsColumn, 233, 233, 233, visible | juce::TableHeaderComponent::resizable);

    // deserialize: the rows exist at once, their records are read at the next reload.
    store.load();
    // One blank entry per stored row keeps the queries that index clips by row within bounds until
    // reload fills in the records.
    images.assign ((size_t)store.getNumRows(), juce::Image());
    clips.assign ((size_t)store.getNumRows(), PatchClip());

    Sonx::getInstance().addListener (this);
    setModel (this);
}

ClipboardComponent::~ClipboardComponent()
{
    Sonx::getInstance().removeListener (this);
    // The list base outlives this class's members during destruction, so it is detached while the
    // store can still answer for its rows.
    setModel (nullptr);
}

void ClipboardComponent::serialize()
{
    store.save();
}

//==============================================================================
juce::Image ClipboardComponent::renderClipIcons (const PatchClip& clip)
{
    const auto column = getHeader().getColumnPosition (2);
    auto& sonx = Sonx::getInstance();

    auto isMissing = [&sonx] (const QmfEffect& effect)
    {
        auto* installed = sonx.effectList.getById (effect.id);
        return installed == nullptr || installed->status != QmfEffect::statusOnDevice;
    };

    // The pictures follow the module-support record, not the patch-support one.
    return ClipIconRenderer::render (clip.effects, column.getWidth(), rowHeight, sonx.moduleGenerationIndex(),
                                     isMissing, ClipIconRenderer::effectPicture);
}

void ClipboardComponent::reload()
{
    images.clear();
    clips.clear();

    for (int i = 0; i < store.getNumRows(); ++i)
    {
        const auto name = store.filenameOf (i);
        const auto file = folder.getChildFile (name);
        PatchClip clip;

        // A row whose file is gone gets a blank image and clip instead of being skipped. With
        // three rows and the file of row 1 absent, the last clip still lands at index 2; skipping
        // would pair it with the filename of row 1.
        if (name.isEmpty() || !file.existsAsFile())
        {
            images.emplace_back();
            clips.push_back (std::move (clip));
            continue;
        }

        // A record the reader leaves incomplete stays in the list (drawn dimmed).
        Sonx::getInstance().readClipFile (file, clip);
        images.push_back (renderClipIcons (clip));
        clips.push_back (std::move (clip));
    }

    repaint();
}

void ClipboardComponent::addClip (const juce::File& file)
{
    // Only the file's name goes into the index and later reads resolve it against folder, so the
    // file must already lie there. The clip is read first because the index entry also takes its
    // effect count.
    PatchClip clip;
    Sonx::getInstance().readClipFile (file, clip);
    store.addItem (file.getFileName(), (int)clip.effectIds.size());
    images.push_back (renderClipIcons (clip));
    clips.push_back (std::move (clip));
    serialize();
    updateContent();
    scrollToEnsureRowIsOnscreen (getNumRows() - 1);
}

//==============================================================================
juce::String ClipboardComponent::getSelectedFilename()
{
    return hasRow (selectedRow) ? store.filenameOf (selectedRow) : juce::String();
}

juce::String ClipboardComponent::getSelectedName()
{
    return hasRow (selectedRow) ? juce::String::fromUTF8 (clips[(size_t)selectedRow].name.c_str()) : juce::String();
}

int ClipboardComponent::getSelectedUsage()
{
    return hasRow (selectedRow) ? store.usageOf (selectedRow) : 0;
}

bool ClipboardComponent::isSelectedClipCompatible()
{
    return hasRow (selectedRow) && Sonx::getInstance().isClipCompatible (clips[(size_t)selectedRow]);
}

float ClipboardComponent::getDspUsageWithSelected()
{
    // Without a clicked row the result is 0, not the base load alone. Otherwise it is a
    // percentage: a base fraction of 0.5 and a clip load of 20 give 70.
    if (!hasRow (selectedRow))
        return 0.0f;

    return Sonx::getInstance().getClipDspUsage (clips[(size_t)selectedRow]) + baseDspUsage * 100.0f;
}

int ClipboardComponent::getNumRows()
{
    return store.getNumRows();
}

bool ClipboardComponent::isRowDimmed (int row)
{
    return hasRow (row) && Sonx::getInstance().isClipUnsupported (clips[(size_t)row]);
}

juce::Colour ClipboardComponent::loadColour (float clipLoadPercent) const
{
    // Exactly 100 still has the normal colour: with a base of 0.5, a clip load of 50 stays normal
    // and 51 turns dark red.
    return baseDspUsage * 100.0f + clipLoadPercent > 100.0f ? loadColourOver : loadColourNormal;
}

//==============================================================================
void ClipboardComponent::paintOverChildren (juce::Graphics& g)
{
    juce::TableListBox::paintOverChildren (g);

    if (fileDragOver)
    {
        g.setColour (frameColour);
        g.drawRect (getViewport()->getBounds(), 2);
    }
}

void ClipboardComponent::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    g.setColour (cellColour);

    for (int c = 1; c <= 3; ++c)
    {
        const auto column = getHeader().getColumnPosition (c - 1);
        g.fillRect (column.getX(), 0, column.getWidth() - 1, height - 1);
    }

    g.setColour (frameColour);

    if (selected)
        g.drawRect (0, 0, width - 1, height - 1, 2);

    // An insertion index names the gap above the row of that number, so the mark goes at the
    // bottom edge of the row before it: index 3 draws under row 2.
    if (itemDragOver && insertIndex - 1 == row)
        g.fillRect (0, height - 3, width, 2);
}

void ClipboardComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (!hasRow (row) || (size_t)row >= clips.size())
        return;

    const bool dimmed = isRowDimmed (row);
    const auto textColour = dimmed ? juce::Colours::black.withAlpha (0.3f) : juce::Colours::black;
    const auto& clip = clips[(size_t)row];

    if (columnId == numberColumn)
    {
        g.setFont (getAppFont (juce::Font::bold, 20.0f));
        g.setColour (textColour);
        g.drawText (juce::String (row + 1).paddedLeft ('0', 3), 8, 0, width - 16, rowHeight,
                    juce::Justification::centred);
    }
    else if (columnId == nameColumn)
    {
        g.setFont (getAppFont (juce::Font::bold, 20.0f));
        g.setColour (textColour);
        g.drawFittedText (juce::String::fromUTF8 (clip.name.c_str()), 12, 0, width - 24, rowHeight,
                          juce::Justification::centredLeft, 1, 0.7f);

        const float p = Sonx::getInstance().getClipDspUsage (clip);
        g.setFont (getAppFont (juce::Font::bold, 13.0f));
        g.setColour (loadColour (p));
        g.drawText (juce::String (juce::roundToInt (p)) + "%", 12, 42, 80, 16, juce::Justification::centredLeft, true);
    }
    else if (columnId == iconsColumn && (size_t)row < images.size() && images[(size_t)row].isValid())
    {
        g.setOpacity (dimmed ? 0.3f : 1.0f);
        g.drawImageAt (images[(size_t)row], 0, 0);
    }

    juce::ignoreUnused (height);
}

juce::var ClipboardComponent::getDragSourceDescription (const juce::SparseSet<int>&)
{
    return "ClipboardItem";
}

void ClipboardComponent::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    const int previous = selectedRow;
    selectedRow = row;
    repaintRow (row);
    repaintRow (previous);

    if (!e.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, juce::translate ("Delete"));

    // The menu answers later, when this component may already be gone, hence the safe pointer. The
    // row number is the one from the click, and deleteItem checks it against the store again.
    juce::Component::SafePointer<ClipboardComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [self, row] (int result)
                        {
                            if (self != nullptr)
                                self->deleteItem (result, row);
                        });
}

void ClipboardComponent::deleteItem (int result, int row)
{
    if (result != 1 || !hasRow (row))
        return;

    // The filename has to be fetched before removeItem, after which this index no longer stands
    // for the deleted clip.
    const auto name = store.filenameOf (row);
    const auto file = folder.getChildFile (name);

    if (name.isNotEmpty() && file.existsAsFile())
        file.deleteFile();

    if ((size_t)row < clips.size())
        clips.erase (clips.begin() + row);
    if ((size_t)row < images.size())
        images.erase (images.begin() + row);

    store.removeItem (row);

    // Rows below the deleted one move up, and the remembered row follows: after deleting row 2, a
    // clicked row 4 becomes 3, row 2 becomes -1 and row 1 stays.
    if (selectedRow == row)
        selectedRow = -1;
    else if (selectedRow > row)
        --selectedRow;

    serialize();
    updateContent();
    repaint();
}

void ClipboardComponent::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (columnId != nameColumn || !hasRow (row))
        return;

    // The label passes these two back to renameClip when the edit ends, so they must be set before
    // the editor opens.
    nameEditor->row = row;
    nameEditor->columnId = nameColumn;
    nameEditor->setText (juce::String::fromUTF8 (clips[(size_t)row].name.c_str()), juce::dontSendNotification);

    const auto column = getHeader().getColumnPosition (1);
    const auto rowArea = getRowPosition (row, true);
    nameEditor->setBounds (column.getX(), rowArea.getY(), column.getWidth() - 1, rowHeight - 1);
    nameEditor->setVisible (true);
    nameEditor->toFront (false);
    nameEditor->showEditor();
}

void ClipboardComponent::renameClip (int columnId, int row, const juce::String& text)
{
    if (columnId != nameColumn || !hasRow (row) || (size_t)row >= clips.size())
        return;

    // The index is given only a filename and an effect count, so a new name goes into the clip
    // file and needs no serialize.
    auto& clip = clips[(size_t)row];
    clip.name = text.toStdString();

    const auto name = store.filenameOf (row);
    const auto file = folder.getChildFile (name);

    if (name.isNotEmpty() && file.existsAsFile())
        Sonx::getInstance().writeClipFile (file, clip);

    repaintRow (row);
}

//==============================================================================
bool ClipboardComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ClipIndexStore::acceptsImport (files);
}

void ClipboardComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (ClipIndexStore::acceptsImport (files))
    {
        const auto copy = store.importClip (juce::File (files[0]));

        if (copy.existsAsFile())
            addClip (copy);
    }

    // This clears the list box's selection only. The value of selectedRow is kept and stays
    // correct, because an import appends its row at the end.
    deselectAllRows();
    fileDragOver = false;
    insertIndex = -1;
    repaint();
}

void ClipboardComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void ClipboardComponent::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void ClipboardComponent::fileDragMove (const juce::StringArray&, int, int) {}

//==============================================================================
int ClipboardComponent::insertionIndexAt (juce::Point<int> position)
{
    return getInsertionIndexForPosition (position.x, position.y);
}

bool ClipboardComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == "ClipboardItem";
}

void ClipboardComponent::itemDragEnter (const SourceDetails& details)
{
    itemDragOver = true;
    insertIndex = insertionIndexAt (details.localPosition);
    repaint();
}

void ClipboardComponent::itemDragMove (const SourceDetails& details)
{
    const int index = insertionIndexAt (details.localPosition);

    if (index != insertIndex)
    {
        insertIndex = index;
        repaint();
    }
}

void ClipboardComponent::itemDragExit (const SourceDetails&)
{
    itemDragOver = false;
    insertIndex = -1;
    repaint();
}

void ClipboardComponent::itemDropped (const SourceDetails&)
{
    // The dragged row is taken from the list box's own selection, which holds one row at most, and
    // not from selectedRow; -1 means that nothing is selected.
    const int from = juce::ListBox::getSelectedRow (0);
    const int to = insertIndex;

    if (from < 0 || !hasRow (from) || to < 0)
    {
        itemDragOver = false;
        insertIndex = -1;
        repaint();
        return;
    }

    store.moveItem (from, to);

    // Inserted before to, then the old entry removed.
    auto moveEntry = [from, to] (auto& entries)
    {
        if ((size_t)from >= entries.size())
            return;

        // This is a copy, so the original stays in place until the erase. Moving 1 to 3 in A B C D
        // gives A B C B D, and erasing 1 leaves A C B D. Moving 3 to 1 gives A D B C D, where the
        // original has shifted to 4 and is erased there.
        auto entry = entries[(size_t)from];
        const auto at = (size_t)juce::jlimit (0, (int)entries.size(), to);
        entries.insert (entries.begin() + (long)at, std::move (entry));
        entries.erase (entries.begin() + (from < to ? from : from + 1));
    };

    moveEntry (images);
    moveEntry (clips);

    serialize();
    deselectAllRows();
    selectedRow = -1;
    itemDragOver = false;
    insertIndex = -1;
    updateContent();
    repaint();
}

//==============================================================================
void ClipboardComponent::deviceStateChanged()
{
    // The state is tested when the posted call runs, not when it is posted, so a device that has
    // disconnected by then causes no reload.
    juce::Component::SafePointer<ClipboardComponent> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self != nullptr && Sonx::getInstance().getState() == DeviceState::Connected)
                self->reload();
        });
}

void ClipboardComponent::effectListChanged()
{
    // No connection test here: which effects count as missing depends on the effect list itself,
    // so the pictures are rendered again in any state.
    juce::Component::SafePointer<ClipboardComponent> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self != nullptr)
            {
                self->reload();
                self->repaint();
            }
        });
}
