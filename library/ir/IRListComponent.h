#pragma once

#include "app/widgets/SonxInlineEditableTableListBox.h"
#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"
#include "device/WorkerSet.h"
#include "library/LibraryController.h"
#include "library/ir/IRImport.h"
#include "library/ir/IRSlotTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class IRPoolComponent;

/** The table of the pedal's impulse-response slots: number, FACTORY or USER, and the name with
    an "IN USE" badge; user slots are renamed in place. It is also the drop target through which
    impulse responses from the pool or WAV files from outside are loaded into user slots.

    Device work never runs on the message thread: renames and imports run as jobs of the list's
    own worker set, which the destructor asks to stop and waits for (bounded); their results come
    back by asynchronous hops that do nothing once the list is gone. Listener notices arrive
    through a MessageThreadRelay. Message thread only, apart from those jobs. */
class IRListComponent : public SonxInlineEditableTableListBox,
                        public juce::TableListBoxModel,
                        public juce::DragAndDropTarget,
                        public juce::FileDragAndDropTarget,
                        public SonorixDeviceDelegate,
                        public juce::ChangeBroadcaster
{
public:
    /** Over the process's controller. */
    IRListComponent();

    /** Over controller, which outlives the list. */
    explicit IRListComponent (LibraryController& controller);

    /** Stops listening, closes its own progress window, asks a running import to stop and waits
        for it (at most shutdownWaitMs). */
    ~IRListComponent() override;

    /** The bound of the destructor's wait for a running import or rename. */
    static constexpr int shutdownWaitMs = 3000;

    /** The pool whose selection a pool drag carries; not owned (the page sets it). */
    void setPool (IRPoolComponent* pool) { irPool = pool; }

    /** Rebuilds the rows from the controller. */
    void reloadRows();

    /** The rows and the drop arithmetic, for tests. */
    const IRSlotTable& getTable() const noexcept { return table; }

    /** The drag state, for tests. */
    bool isDragging() const noexcept { return dragging; }
    int getDragCount() const noexcept { return dragCount; }
    int getDropIndex() const noexcept { return dropIndex; }

    /** Waits up to limitMs until no import or rename job runs. */
    bool waitForJobs (int limitMs);

    /** The progress window's content while an import runs, else null. */
    juce::Component* getProgressContent() const { return progress.getComponent(); }

    //==============================================================================
    juce::String getCellText (int columnId, int row) override;
    void setCellText (int columnId, int row, const juce::String& text) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override;
    void cellClicked (int, int, const juce::MouseEvent&) override {}
    void listBoxItemClicked (int, const juce::MouseEvent&) override {}

    void paintOverChildren (juce::Graphics&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void deviceStateChanged() override;

private:
    explicit IRListComponent (std::shared_ptr<LibraryController> owned);
    IRListComponent (std::shared_ptr<LibraryController> owned, LibraryController& controller);

    /** The insertion index at a point of the list. */
    int insertionIndexAt (juce::Point<int> position) const;

    void beginDrag (int count, juce::Point<int> position);
    void moveDrag (juce::Point<int> position);
    void endDrag();

    /** Checks the job's files and, when all pass, opens the progress window and starts the
        import job; otherwise shows which files were refused and sends nothing. */
    void startImport (IRImportJob job);

    /** Closes the progress window, reloads the rows and reports a failure. */
    void importFinished (bool failed);

    void closeProgressWindow();

    std::shared_ptr<LibraryController> ownedController; // the process's controller, when over it
    LibraryController& controller;
    IRPoolComponent* irPool = nullptr;
    IRSlotTable table;
    bool dragging = false;
    int dragCount = 0;
    int dropIndex = -1;
    juce::Component::SafePointer<juce::Component> progress;
    WorkerSet workers{"IR list"};
    SerialQueue pedalJobs{workers, "IR list"}; // renames and imports, one after another
    std::unique_ptr<MessageThreadRelay> relay; // last: made when the list is complete

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRListComponent)
};
