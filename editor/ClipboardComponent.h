#pragma once

#include "controller/PatchClip.h"
#include "controller/SonorixDeviceDelegate.h"
#include "editor/ClipIndexStore.h"
#include "editor/ClipboardFolder.h"
#include "editor/ClipboardLabelCellComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The clipboard list of the editor page: the saved clips of the "Clipboard" folder, in the
    order "Clips.db" records, each row with its number, name, processing load and effect
    pictures. Rows are renamed by double click, deleted through a popup menu, reordered by
    dragging, imported by dropping one ".qpcd" file from outside, and dragged onto the effect
    strip (which reads the clip through the selection queries).

    Message thread only, except the two controller callbacks, which hand their work to the
    message thread. Clip files and "Clips.db" are read and written on the message thread.
*/
class ClipboardComponent : public juce::TableListBox,
                           public juce::TableListBoxModel,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget,
                           public SonorixDeviceDelegate
{
public:
    /** Row and header heights. */
    static constexpr int rowHeight = 67;
    static constexpr int headerHeight = 35;

    /** Column ids. */
    enum Column
    {
        numberColumn = 1,
        nameColumn = 2,
        iconsColumn = 3
    };

    /** The clipboard of the folder (the library's "Clipboard" unless a test gives another);
        reads "Clips.db" and registers with the controller. */
    explicit ClipboardComponent (juce::File folder = getClipboardFolder());
    ~ClipboardComponent() override;

    /** Reads the clip file (in the folder) and appends a row for it; saves "Clips.db". */
    void addClip (const juce::File& file);

    /** Re-reads every row's clip file and renders its pictures. */
    void reload();

    /** Queries on the row clicked last; empty, 0 or false when there is none. */
    juce::String getSelectedFilename();
    juce::String getSelectedName();
    int getSelectedUsage();
    bool isSelectedClipCompatible();
    float getDspUsageWithSelected();

    /** The editing patch's load as a fraction of the pedal's capacity. */
    void setBaseDspUsage (float fraction) { baseDspUsage = fraction; }

    int getNumRows() override;
    void paintOverChildren (juce::Graphics& g) override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e) override;

    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;

    void deviceStateChanged() override;
    void effectListChanged() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** Renames the clip of the row (name column only) and rewrites its file. */
    void renameClip (int columnId, int row, const juce::String& text);

    /** The popup menu's result for the row: 1 deletes the row and its clip file. */
    void deleteItem (int result, int row);

    /** State for the page and tests. */
    const juce::ValueTree& getTree() const noexcept { return tree(); }
    const std::vector<juce::Image>& getImages() const noexcept { return images; }
    const std::vector<PatchClip>& getClips() const noexcept { return clips; }
    ClipIndexStore& getStore() noexcept { return store; }
    int getClickedRow() const noexcept { return selectedRow; }
    int getInsertIndex() const noexcept { return insertIndex; }
    bool isFileDragOver() const noexcept { return fileDragOver; }
    bool isRowDimmed (int row);

    /** The colour of a row's load: dark red when it and the base load pass 100 percent. */
    juce::Colour loadColour (float clipLoadPercent) const;

    std::unique_ptr<ClipboardLabelCellComponent> nameEditor;

private:
    const juce::ValueTree& tree() const noexcept { return const_cast<ClipIndexStore&> (store).getTree(); }
    bool hasRow (int row) const { return row >= 0 && row < store.getNumRows(); }
    juce::Image renderClipIcons (const PatchClip& clip);
    int insertionIndexAt (juce::Point<int> position);
    void serialize();

    juce::File folder;
    ClipIndexStore store;
    std::vector<juce::Image> images;
    std::vector<PatchClip> clips;
    int selectedRow = -1;
    bool itemDragOver = false;
    bool fileDragOver = false;
    int insertIndex = -1;
    float baseDspUsage = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipboardComponent)
};
