#pragma once

#include "library/LibraryController.h"
#include "library/patches/PatchListRules.h"
#include "library/patches/PatchRowsDragSource.h"

#include "app/DeviceSequenceRunner.h"
#include "app/widgets/SonxEditableLabelCellComponent.h"
#include "app/widgets/SonxInlineEditableTableListBox.h"

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MessageThreadRelay;
class PatchListComponent;
class PatchPoolComponent;

/** The editable name or comment cell of the device patch list: edits on double-click, passes
    the other mouse actions to its row, and hands the edited text to the list. Message thread. */
class EditableLabelCellComponent : public SonxEditableLabelCellComponent
{
public:
    explicit EditableLabelCellComponent (PatchListComponent& owner);

    /** The list it belongs to. */
    PatchListComponent& owner;
};

/** The table of the connected pedal's patches: row i is slot i. On the patch page (editor mode
    off) selecting a row selects the patch on the pedal, rows are dragged to reorder or into the
    pool, pool patches and ".qptc" files are dropped onto it, and a menu offers the transfers. On
    the editor page (editor mode on) selecting a row makes it the editing patch, after offering
    to save unsaved edits, and the keyboard is throttled. Names and comments are edited in place.

    Device notices arrive on the message thread through a MessageThreadRelay; pedal sequences
    that wait (the saves) run on a DeviceSequenceRunner. Message thread, except clearSelection
    and followEditingPatch, which any thread may call. */
class PatchListComponent : public SonxInlineEditableTableListBox,
                           public juce::TableListBoxModel,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget,
                           public SonorixDeviceDelegate,
                           public juce::ChangeBroadcaster,
                           public PatchRowsDragSource
{
public:
    /** One patch as the list shows it. */
    struct Row
    {
        std::string name;
        std::string comment;
        bool hasFlaggedEffects = false;
        juce::String number; // the number text the pedal shows for the slot
    };

    /** The answer of the "Save Changes" dialog. */
    enum class SaveAnswer
    {
        saved,    // the edited patch was saved
        notSaved, // "Cancel": the edits may be dropped
        notShown  // no dialog could be shown: the edits stay and nothing is switched
    };

    /** Over the process's controller. */
    explicit PatchListComponent (bool editorMode);

    /** Over controller, which outlives the list. */
    PatchListComponent (bool editorMode, LibraryController& controller);

    ~PatchListComponent() override;

    //==============================================================================
    /** The pool panel of the same page (set by the patch page; null on the editor page). */
    PatchPoolComponent* poolComponent = nullptr;

    /** Rebuilds the rows from the controller's patch list. */
    void refreshRows();

    /** Applies the edit of a name (column 2) or comment (column 3) cell. */
    void cellTextEdited (int columnId, int row, const juce::String& text);

    /** Editor mode: deselects every row. Any thread (another thread's call is posted). */
    void clearSelection();

    /** Editor mode: shows the controller's editing patch. Any thread (another thread's call is
        posted). */
    void followEditingPatch (bool reselectIfUnchanged);

    /** The modal "Save Changes" dialog: true when the edited patch was saved. Runs the
        dialog's modal loop. */
    bool showSaveDialog();

    /** The same dialog without a modal loop: returns at once; onAnswer (saved) runs on the
        message thread when the dialog has ended (false after "Cancel", or when no dialog could
        be shown), unless the list is gone by then. */
    void showSaveDialog (std::function<void (bool saved)> onAnswer);

    /** The dialog's three answers; the list asks through this before it switches patches.
        Runs the dialog's modal loop. */
    virtual SaveAnswer askToSave();

    /** The row the selection last handled (the slot the "Save Changes" dialog proposes);
        getSelectedRow is the table's first selected row. */
    int getSelectedSlot() const { return selectedRow; }
    int getLastClickedRow() const { return lastClickedRow; }
    const std::vector<Row>& getRows() const { return rows; }
    bool isEditorMode() const { return editorMode; }

    //==============================================================================
    // The transfers of the patch page

    /** The context menu for row. */
    void showContextMenu (int row);

    /** The menu's callback: nothing for result 0 or a deleted list. */
    static void menuCallback (int result, PatchListComponent* list, int row);

    /** Carries out menu item result (1 "Save to Patch Pool", 2 "Read from Patch Pool",
        3 "Undo", 4 "Properties...") for row. */
    void menuItemChosen (int result, int row);

    /** The "Patch Properties" dialog for the row the menu was opened on. */
    void showPatchProperties();

    /** The selected rows, ascending (what the pool saves when rows are dropped on it). */
    std::vector<int> getSelectedPatchRows() override;

    /** The drop of the list's own selected rows at insertion index dropRow. */
    void reorderSelectedRows (int insertion);

    /** The drop of files at the last insertion index (the pointer's position is not used). */
    void dropFiles (const juce::StringArray& paths);

    /** The drag state, for the page and tests. */
    bool isDragOver() const { return dragOver; }
    int getDragCount() const { return dragCount; }
    int getDropRow() const { return dropRow; }
    bool isImporting() const { return importing; }

    /** The "Importing patches..." window while it is open. */
    juce::Component* getImportWindow() const { return importWindow.getComponent(); }

    /** Shows a notice with "OK" ("QORV Sonorix", 352 x 124), not waited for. */
    virtual void showNotice (const juce::String& message);

    /** Shows a notice without buttons that the list closes itself; the window. */
    virtual juce::Component* showProgress (const juce::String& message);

    /** Closes a window that showProgress made (through the window itself). */
    virtual void closeProgress (juce::Component* window);

    /** The controller the list works on. */
    LibraryController& getController() { return controller; }

    //==============================================================================
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override;

    int getNumRows() override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listWasScrolled() override {}

    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& event) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void deviceStateChanged() override;
    void effectListChanged() override;
    void patchesChanged() override;
    void editingPatchChanged() override;
    void editorPageLeft() override;

    // The cells' text.
    juce::String getCellText (int columnId, int row) override;
    void setCellText (int columnId, int row, const juce::String& text) override;

    /** The key throttle of the editor page (for tests). */
    PatchListRules::KeyThrottle& getKeyThrottle() { return keyThrottle; }

    /** Waits until no save sequence runs (results may still be on their way). Any thread. */
    bool waitUntilIdle (int limitMs) { return runner.waitUntilIdle (limitMs); }

private:
    void setUp();
    bool isSlot (int row);
    void switchEditingPatch (int row);
    void endDrop();
    void updateDropRow (int x, int y, bool scroll);
    void applyComment (int row, const juce::String& text);
    void finishImport (bool written);

    std::unique_ptr<LibraryController> ownedController;
    LibraryController& controller;

    PatchListRules::KeyThrottle keyThrottle; // lastKeyTime
    int selectedRow = -1;
    int lastClickedRow = -1;
    std::vector<Row> rows;
    bool dragOver = false;
    int dragCount = 0;
    int dropRow = -1;
    const bool editorMode;
    bool importing = false;

    bool restoringSelection = false; // a refused switch puts the selection back
    juce::Component::SafePointer<juce::Component> importWindow;
    DeviceSequenceRunner runner;
    std::unique_ptr<MessageThreadRelay> relay; // last: it calls into the members above

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchListComponent)
};
