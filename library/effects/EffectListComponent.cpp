/*
 * Shows the device's effects as a sortable table and turns clicks, menu choices and drops into
 * requests to Sonx. The component is its own table model and paints from rows, a snapshot that
 * rebuildRows() takes from Sonx's effect list; sorting reorders that snapshot in place. Rows carry
 * effect ids instead of descriptor pointers, so an action looks its descriptor up again when it
 * runs. Changes of device state or of the effect list replace, clear or repaint the snapshot.
 * Menus and the delete question are asynchronous, so their callbacks check that the component, and
 * for menus the row, still exists.
 */
#include "library/effects/EffectListComponent.h"

#include "library/effects/EffectListRows.h"
#include "library/effects/EffectPoolComponent.h"
#include "library/effects/EffectPower.h"
#include "library/effects/EffectPropertiesComponent.h"
#include "library/effects/EffectRecord.h"

#include "app/DeviceStatusOverlay.h"
#include "controller/MessageThreadRelay.h"
#include "controller/Sonx.h"
#include "device/AppUtils.h"
#include "online/ServerConnection.h"

#include "SonorixPictures.h"

namespace
{
const juce::Colour oddCellColour (33, 38, 45);
const juce::Colour frameColour (0, 255, 255);
const juce::Colour greyText (153, 153, 153);

// Names the encoding explicitly, since juce::String expects plain ASCII when it is given a bare
// char pointer.
juce::String utf8 (const std::string& text)
{
    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
}

// The cache shares the decoded image between callers that pass the same data. Data that cannot be
// decoded gives an invalid image, which drawScaled leaves out.
juce::Image picture (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Scaling comes before the move, so x and y are in unscaled component pixels. With scale 0.5 at
// (16, 12), image point (20, 20) lands on (26, 22).
void drawScaled (juce::Graphics& g, const juce::Image& image, float x, float y, float scale)
{
    if (image.isValid())
        g.drawImageTransformed (image, juce::AffineTransform::scale (scale).translated (x, y));
}
} // namespace

EffectListComponent::EffectListComponent (EffectPoolComponent* pool)
    : juce::TableListBox ({}, nullptr), effectPool (pool),
      reloadBadge (picture (SonorixPictures::effect_reload_badge_png, SonorixPictures::effect_reload_badge_pngSize)),
      emptyStar (picture (SonorixPictures::star_empty_png, SonorixPictures::star_empty_pngSize)),
      filledStar (picture (SonorixPictures::star_filled_png, SonorixPictures::star_filled_pngSize))
{
    setRowHeight (rowHeight);
    setHeaderHeight (headerHeight);

    auto& header = getHeader();
    header.setStretchToFitActive (true);
    header.setPopupMenuActive (false);
    // The two flag sets differ only in sorting: a click on the comment header leaves the order
    // alone, while the other columns can be sorted by.
    const int sortable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable |
                         juce::TableHeaderComponent::sortable;
    const int fixed = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    // The three numbers are the start, minimum and maximum width. Power, Use and Fav have the same
    // value for all three, so stretching the header to fit changes just the other columns.
    header.addColumn (TRANS ("Category"), EffectListRows::categoryColumn, 160, 160, 256, sortable);
    header.addColumn (TRANS ("Effect"), EffectListRows::effectColumn, 170, 160, 256, sortable);
    header.addColumn (TRANS ("Power"), EffectListRows::powerColumn, 96, 96, 96, sortable);
    header.addColumn (TRANS ("Comment"), EffectListRows::commentColumn, 180, 180, 1000, fixed);
    header.addColumn (TRANS ("Use"), EffectListRows::useColumn, 80, 80, 80, sortable);
    header.addColumn ("Fav", EffectListRows::favouriteColumn, 64, 64, 64, sortable);
    // There are no rows yet; this sets the order that rebuildRows() later has applied to the first
    // snapshot.
    header.setSortColumnId (EffectListRows::categoryColumn, true);

    // The table starts without a model and gets it here, once the columns exist, so no model
    // callback meets a half-built header. The relay follows last, as it is handed a reference to
    // this object.
    setModel (this);
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

EffectListComponent::~EffectListComponent()
{
    // The relay goes first so that it cannot reach a component that is being taken apart. Clearing
    // the model then keeps the base class from calling this object as its model during its own
    // destruction.
    relay.reset();
    setModel (nullptr);
}

// The result can be null when the list no longer has the id, so callers test it before use.
QmfEffect* EffectListComponent::descriptorOf (uint32_t effectId)
{
    return Sonx::getInstance().effectList.getById (effectId);
}

void EffectListComponent::rebuildRows()
{
    auto& sonx = Sonx::getInstance();
    rows = EffectListRows::build (EffectRecord::snapshotOf (sonx.effectList, sonx));

    // Pictures are added in a second pass, straight from the descriptors. A row whose effect is
    // gone or has no image keeps an invalid picture, and paintCell then draws the text alone.
    for (auto& row : rows)
        if (auto* effect = sonx.effectList.getById (row.effectId))
            if (const auto image = effect->getImage())
                row.picture = *image;

    // The list box must hear about the new row count before it is painted again.
    updateContent();
    // The header still knows the chosen column and direction; asking it to sort again makes it
    // call sortOrderChanged for the new rows.
    getHeader().reSortTable();
}

int EffectListComponent::getNumRows()
{
    return static_cast<int> (rows.size());
}

void EffectListComponent::paintOverChildren (juce::Graphics& g)
{
    // The frame and the overlay are drawn here and not in a paint method because the row
    // components are children and would cover them. The device overlay comes last, so it also lies
    // over the drag frame.
    juce::TableListBox::paintOverChildren (g);

    if (dragHover)
    {
        g.setColour (frameColour);
        g.drawRect (getLocalBounds(), 2);
    }

    auto& sonx = Sonx::getInstance();

    if (!sonx.isConnected())
        drawDeviceStatusOverlay (g, getWidth(), getHeight(), sonx.getState());
}

void EffectListComponent::selectedRowsChanged (int) {}

void EffectListComponent::listWasScrolled() {}

void EffectListComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    EffectListRows::sort (rows, newSortColumnId, isForwards);
    repaint();
}

void EffectListComponent::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height,
                                              bool rowIsSelected)
{
    // A list box may ask for rows beyond the end of the data, for example to fill the space below
    // a short list.
    if (!isRow (rowNumber))
        return;

    const bool even = rowNumber % 2 == 0;
    const auto& row = rows[static_cast<size_t> (rowNumber)];
    // Even rows keep 0.74 of the effect colour's brightness and odd rows 0.5, which gives the
    // stripes while the category stays recognisable.
    auto colour = row.colour.withMultipliedSaturation (even ? 0.85f : 0.8f);
    colour = colour.withMultipliedBrightness (even ? 0.74f : 0.5f);
    const auto& header = getHeader();

    g.setColour (colour);

    for (int id : {EffectListRows::categoryColumn, EffectListRows::effectColumn, EffectListRows::powerColumn})
    {
        // The position is read from the header at each paint, so the blocks follow resized
        // columns. A column at x = 0 that is 160 wide is filled from 0 to 156, which leaves a gap
        // of 4 pixels before the next one.
        const auto column = header.getColumnPosition (header.getIndexOfColumnId (id, true));
        g.fillRect (column.getX(), 0, column.getWidth() - 4, height - 4);
    }

    // The last three columns get a background on odd rows only; on even rows the table's own
    // background shows through.
    if (!even)
    {
        g.setColour (oddCellColour);

        for (int id : {EffectListRows::commentColumn, EffectListRows::useColumn, EffectListRows::favouriteColumn})
        {
            const auto column = header.getColumnPosition (header.getIndexOfColumnId (id, true));
            g.fillRect (column.getX(), 0, column.getWidth() - 4, height);
        }
    }

    if (rowIsSelected)
    {
        // Drawn after the fills so that the cell blocks do not cover it.
        g.setColour (frameColour);
        g.drawRect (0, 0, width - 1, height - 4, 2);
    }
}

void EffectListComponent::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (!isRow (rowNumber))
        return;

    const auto& row = rows[static_cast<size_t> (rowNumber)];
    const int h = getRowHeight();

    switch (columnId)
    {
        case EffectListRows::categoryColumn:
            g.setFont (getAppFont (juce::Font::bold, 22.0f));
            g.setColour (juce::Colours::white);
            g.drawText (utf8 (row.categoryName), 32, 0, width - 40, h, juce::Justification::centredLeft, false);
            // A narrow bar in the full effect colour, since the row background shows a dimmed form
            // of it.
            g.setColour (row.colour);
            g.fillRect (12, 6, 8, height - 16);
            break;

        case EffectListRows::effectColumn:
        {
            g.setFont (getAppFont (juce::Font::bold, 22.0f));
            g.setColour (juce::Colours::white);
            g.drawText (utf8 (row.name), 64, 0, width - 40, h, juce::Justification::centredLeft, true);

            if (row.picture.isValid())
            {
                constexpr float scale = 0.375f;
                // The picture is centred on x = 32, to the left of the text at 64. An image 128
                // pixels wide becomes 48 wide and covers 8 to 56. One taller than the row starts
                // at the top edge instead of above it.
                const float w = static_cast<float> (row.picture.getWidth()) * scale;
                const float ph = static_cast<float> (row.picture.getHeight()) * scale;
                drawScaled (g, row.picture, 32.0f - w / 2.0f, std::max (0.0f, (static_cast<float> (h) - ph) / 2.0f),
                            scale);
            }

            // Painted after the picture so that it lies on top. It marks the same state in which a
            // click on this cell loads the effect again.
            if (row.installState == QmfEffect::statusDeleted)
                drawScaled (g, reloadBadge, 16.0f, 12.0f, 0.5f);
            break;
        }

        case EffectListRows::powerColumn:
        {
            // The capacity is fetched from Sonx at paint time and not stored in the row, so the
            // bar and the text always use the current product info.
            const auto share = EffectPower::share (row.power, Sonx::getInstance().getProductInfoCopy().dspCapacity);
            g.setColour (juce::Colours::white.withAlpha (0.23f));
            g.fillRect (4, 16, EffectPower::barWidth (width, share), 20);
            g.setFont (getAppFont (juce::Font::plain, 17.0f));
            g.setColour (juce::Colours::white);
            g.drawText (EffectPower::text (share), 8, 0, width - 20, h, juce::Justification::centredRight, true);
            break;
        }

        case EffectListRows::commentColumn:
            g.setFont (getAppFont (juce::Font::plain, 15.0f));
            g.setColour (greyText);
            // Long comments wrap to at most three lines within the cell's margins.
            g.drawFittedText (EffectListRows::commentText (row.comment), 24, 8, width - 32, h - 16,
                              juce::Justification::centredLeft, 3);
            break;

        case EffectListRows::useColumn:
            g.setFont (getAppFont (juce::Font::plain, 15.0f));
            g.setColour (greyText);
            g.drawText (juce::String (row.useCount), 8, 0, width - 16, h, juce::Justification::centred, true);
            break;

        case EffectListRows::favouriteColumn:
            drawScaled (g, row.favourite ? filledStar : emptyStar, 22.0f, 18.0f, 0.5f);
            break;

        default:
            break;
    }
}

// Needs a valid row. The row's own flag is flipped at once, so the star changes without a new
// snapshot. Repainting is left to the callers: cellClicked gets it through listBoxItemClicked, and
// the menu does it itself.
void EffectListComponent::toggleFavouriteOf (int row)
{
    auto& r = rows[static_cast<size_t> (row)];
    requestFavouriteToggle (r.effectId);
    r.favourite = !r.favourite;
}

void EffectListComponent::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event)
{
    if (!isRow (rowNumber))
        return;

    if (columnId == EffectListRows::favouriteColumn)
        toggleFavouriteOf (rowNumber);

    const auto& row = rows[static_cast<size_t> (rowNumber)];

    // A popup click is left out because it opens the menu, where loading is a separate choice.
    if (columnId == EffectListRows::effectColumn && !event.mods.isPopupMenu() &&
        row.installState == QmfEffect::statusDeleted)
        if (auto* effect = descriptorOf (row.effectId))
            requestLoad (effect);

    // The table reports clicks on cells to cellClicked, so the handling shared by all columns,
    // remembering the row and opening the menu, has to be called from here.
    listBoxItemClicked (rowNumber, event);
}

void EffectListComponent::cellDoubleClicked (int, int columnId, const juce::MouseEvent&)
{
    // Two quick clicks on the star are two toggles and should not open a dialog as well. For the
    // other columns the preceding click has already set lastClickedRow, which showProperties()
    // reads.
    if (columnId != EffectListRows::favouriteColumn)
        showProperties();
}

void EffectListComponent::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    const int previous = lastClickedRow;
    lastClickedRow = row;
    // Both rows are repainted, as the mark of the last click moves from one to the other.
    repaintRow (row);
    repaintRow (previous);

    if (event.mods.isPopupMenu())
        showPopupMenu (row);
}

juce::PopupMenu EffectListComponent::buildMenu (int row) const
{
    juce::PopupMenu menu;

    // An invalid row gives an empty menu, which can only end with result 0, and menuCallback
    // ignores that.
    if (!isRow (row))
        return menu;

    const auto& r = rows[static_cast<size_t> (row)];
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (favouriteItem, TRANS ("Favorite"), true, r.favourite);

    // Loading and deleting exclude each other: an effect with statusDeleted can be loaded, one in
    // another state can be deleted.
    if (r.installState == QmfEffect::statusDeleted)
        menu.addItem (loadItem, TRANS ("Load to Device"));
    else
        menu.addItem (deleteItem, TRANS ("Delete from Device"));

    menu.addItem (propertiesItem, TRANS ("Properties..."));
    return menu;
}

void EffectListComponent::showPopupMenu (int row)
{
    // forComponent watches the list and passes a null pointer to menuCallback if it was deleted
    // while the menu was open.
    buildMenu (row).showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (
                                                                   &EffectListComponent::menuCallback, this, row));
}

void EffectListComponent::menuCallback (int result, EffectListComponent* list, int row)
{
    if (result != 0 && list != nullptr)
        list->menuItemChosen (result, row);
}

void EffectListComponent::menuItemChosen (int result, int row)
{
    // The snapshot may have shrunk while the menu was open, so the row number is checked again.
    if (!isRow (row))
        return;

    switch (result)
    {
        case favouriteItem:
            toggleFavouriteOf (row);
            repaintRow (row);
            break;

        case loadItem:
            if (auto* effect = descriptorOf (rows[static_cast<size_t> (row)].effectId))
                requestLoad (effect);
            break;

        case deleteItem:
            askToDelete (row);
            break;

        case propertiesItem:
            showProperties();
            break;

        default:
            break;
    }
}

juce::String EffectListComponent::deleteConfirmationText (const juce::String& name, uint32_t count, bool english)
{
    const auto question = TRANS ("Are you sure you want to delete");
    // The word order depends on the language: English puts the name after the question, others
    // before it. For "Plate" with 3 uses, the English text is "Are you sure you want to delete
    // Plate?" and below it "Plate Usage: 3 Patches".
    const auto first = english ? question + " " + name + "?" : name + " " + question;
    const auto second = name + " " + TRANS ("Usage:") + " " + juce::String (count) + " " + TRANS ("Patches");
    return first + "\n" + second;
}

void EffectListComponent::askToDelete (int row)
{
    const auto id = rows[static_cast<size_t> (row)].effectId;
    auto& sonx = Sonx::getInstance();
    auto* effect = sonx.effectList.getById (id);

    // Without a fully fetched descriptor there is no dependable name or use count to show, so no
    // question is asked.
    if (effect == nullptr || !effect->isFetchDone())
        return;

    // The use count is read from a copy that Sonx hands out and not from the shared descriptor.
    // front() relies on one copy coming back for the one effect passed in.
    const auto count = sonx.getEffectStandingCopies ({effect}).front().useCount;
    confirmDelete (
        id, deleteConfirmationText (utf8 (effect->getName (true)), count, ServerConnection::getInstance().IsEnglish()));
}

void EffectListComponent::confirmDelete (uint32_t effectId, const juce::String& message)
{
    // Asynchronous, so no nested message loop runs inside the menu's callback; the id is
    // carried, since the rows may be rebuilt while the box is open.
    juce::Component::SafePointer<EffectListComponent> self (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, "QORV Sonorix", message, {}, {}, nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [self, effectId] (int result)
                                            {
                                                // Result 0 means cancelled. The safe pointer turns
                                                // null when the list is deleted while the box is
                                                // open.
                                                if (result != 0 && self != nullptr)
                                                    self->requestDelete (effectId);
                                            }));
}

void EffectListComponent::showProperties()
{
    // Works on the row clicked last, not on the table's selection; before a valid click nothing
    // opens.
    if (isRow (lastClickedRow))
        openPropertiesDialog (rows[static_cast<size_t> (lastClickedRow)].effectId);
}

void EffectListComponent::openPropertiesDialog (uint32_t effectId)
{
    EffectPropertiesComponent::launch (effectId);
}

void EffectListComponent::requestFavouriteToggle (uint32_t effectId)
{
    Sonx::getInstance().toggleEffectFavorite (effectId);
}

void EffectListComponent::requestLoad (QmfEffect* effect)
{
    Sonx::getInstance().loadEffect (effect);
}

void EffectListComponent::requestDelete (uint32_t effectId)
{
    Sonx::getInstance().deleteEffect (effectId);
}

void EffectListComponent::requestPoolLoad()
{
    if (effectPool != nullptr)
        effectPool->loadSelectedToDevice();
}

bool EffectListComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // The text is the agreement with the drag source: other drags get no frame and cannot be
    // dropped here.
    return details.description.toString() == "EffectPoolItem";
}

void EffectListComponent::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void EffectListComponent::itemDragMove (const SourceDetails&) {}

void EffectListComponent::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void EffectListComponent::itemDropped (const SourceDetails& details)
{
    if (details.description.toString() != "EffectPoolItem" || effectPool == nullptr)
        return;

    // The drag carries only its kind, so the effects to load are taken from the pool's own
    // selection.
    requestPoolLoad();
    deselectAllRows();
    // JUCE does not call itemDragExit after a drop, so the frame has to be switched off here.
    dragHover = false;
    updateContent();
    repaint();
}

void EffectListComponent::deviceStateChanged()
{
    switch (EffectListRows::reactionTo (Sonx::getInstance().getState()))
    {
        // Keeps the snapshot and only updates what is drawn over it, such as the device overlay.
        case EffectListRows::StateReaction::repaint:
            repaint();
            break;

        case EffectListRows::StateReaction::rebuild:
            rebuildRows();
            break;

        case EffectListRows::StateReaction::clear:
            // Emptied before updateContent(), which makes the table ask for the row count again.
            rows.clear();
            updateContent();
            repaint();
            break;

        case EffectListRows::StateReaction::none:
            break;
    }
}

void EffectListComponent::effectListChanged()
{
    rebuildRows();
    // updateContent() is about the number of rows; when that stays the same, the changed texts and
    // stars still need a repaint.
    repaint();
}
