#pragma once

#include "library/effects/EffectListRow.h"

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

class EffectPoolComponent;
class MessageThreadRelay;
class QmfEffect;

/** The table of the effects that the connected pedal lists: category, name and picture, share
    of the processing capacity, comment, use in the pedal's patches and the favourite mark.

    The rows are a copy of the controller's effect list, rebuilt on Connected and on each
    effectListChanged; the controller's notices reach the list on the message thread through a
    MessageThreadRelay. Clicks mark favourites and load effects the pedal lists but no longer
    holds; the row menu (right button) also deletes after a confirmation and opens the
    properties dialog; effects dragged from the pool ("EffectPoolItem") are installed on a drop.
    The device work is the controller's: every call it gets here returns at once.
    Message thread. */
class EffectListComponent : public juce::TableListBox,
                            public juce::TableListBoxModel,
                            public juce::DragAndDropTarget,
                            public SonorixDeviceDelegate
{
public:
    /** Row and header heights. */
    static constexpr int rowHeight = 56;
    static constexpr int headerHeight = 35;

    /** The menu's results. */
    enum MenuResult
    {
        favouriteItem = 1,
        loadItem = 2,
        deleteItem = 3,
        propertiesItem = 4
    };

    /** The list for the pool (not owned; used on drops, may be null). Builds no rows: they
        come with the first Connected or effectListChanged. */
    explicit EffectListComponent (EffectPoolComponent* pool);

    /** Stops the controller's notices before anything else goes. */
    ~EffectListComponent() override;

    /** Builds the rows from a snapshot of the controller's effect list (no impulse-response
        slots, no Bypass, none of categories 0x1A, 0x1E, 0x1F), then updates the table and has
        the header sort them again (asynchronously). */
    void rebuildRows();

    /** The rows in display order. */
    const std::vector<EffectListRow>& getRows() const noexcept { return rows; }

    /** The row of the last click; -1 before the first. */
    int getLastClickedRow() const noexcept { return lastClickedRow; }

    /** Whether an accepted drag hovers over the list. */
    bool isDragHovering() const noexcept { return dragHover; }

    /** The row menu of a row: "Favorite" (ticked when marked), "Load to Device" for an effect
        the pedal lists but does not hold, else "Delete from Device", and "Properties...". */
    juce::PopupMenu buildMenu (int row) const;

    /** The confirmation text of deleting the effect named name, used by count patches. */
    static juce::String deleteConfirmationText (const juce::String& name, uint32_t count, bool english);

    /** Carries out a menu choice for a row; a row that no longer exists does nothing. */
    void menuItemChosen (int result, int row);

    /** The modal callback of the row menu: nothing for 0 (dismissed). */
    static void menuCallback (int result, EffectListComponent* list, int row);

    /** Opens "Effect Properties" for the row of the last click. */
    void showProperties();

    // juce::TableListBox
    int getNumRows() override;
    void paintOverChildren (juce::Graphics& g) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listWasScrolled() override;

    // juce::TableListBoxModel
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent& event) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    // SonorixDeviceDelegate (on the message thread, through the relay)
    void deviceStateChanged() override;
    void effectListChanged() override;

protected:
    /** The seams to the controller and the windows, overridden by tests. */
    virtual void requestFavouriteToggle (uint32_t effectId);
    virtual void requestLoad (QmfEffect* effect);
    virtual void requestDelete (uint32_t effectId);
    virtual void requestPoolLoad();
    virtual void showPopupMenu (int row);
    virtual void confirmDelete (uint32_t effectId, const juce::String& message);
    virtual void openPropertiesDialog (uint32_t effectId);

    /** The controller's descriptor of the effect, or null. */
    static QmfEffect* descriptorOf (uint32_t effectId);

private:
    bool isRow (int row) const noexcept { return row >= 0 && row < static_cast<int> (rows.size()); }
    void toggleFavouriteOf (int row);
    void askToDelete (int row);

    EffectPoolComponent* effectPool = nullptr;
    int lastClickedRow = -1;
    std::vector<EffectListRow> rows;
    bool dragHover = false;
    juce::Image reloadBadge, emptyStar, filledStar;
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectListComponent)
};
