#pragma once

#include "app/DeviceSequenceRunner.h"
#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"

#include "device/DevicePatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The editor page's list of the pedal's patches, in editor mode: one row per patch of the
    controller (number label and name). The editor page uses it only through the calls of the
    patch library's device patch list, which replaces it whole: the selected row, the change
    message sent when the user chooses a row, followEditingPatch, clearSelection,
    patchesChanged and showSaveDialog.

    A row chosen by the user asks the controller to edit that patch. Message thread only; it
    hears the controller through a MessageThreadRelay.
*/
class EditorPatchListStandIn : public juce::ListBox,
                               private juce::ListBoxModel,
                               public juce::ChangeBroadcaster,
                               public SonorixDeviceDelegate
{
public:
    /** The list; editorMode is always true on the editor page. */
    explicit EditorPatchListStandIn (bool editorMode = true);
    ~EditorPatchListStandIn() override;

    /** Selects the row of the controller's editing patch (none without one); with
        onlyIfDifferent only when another row (or none) is selected. Sends no change message. */
    void followEditingPatch (bool onlyIfDifferent);

    /** Deselects every row. */
    void clearSelection();

    /** Re-reads the rows from the controller and, in editor mode, has the next selection
        select the patch again on the pedal (reselectPending). */
    void patchesChanged() override;

    /** Asks "Save Changes" (352 x 124): OK saves the editing patch into its own slot
        (Sonx::Save with Store, -1) through the runner, Cancel keeps it. onAnswer (proceed)
        runs on the message thread once the question is answered and, after OK, the save has
        ended: true after a save, false when cancelled (or when this list is gone, nothing
        runs). Returns at once. */
    void showSaveDialog (std::function<void (bool proceed)> onAnswer);

    /** The rows as last read (for the owner's tests). */
    const std::vector<DevicePatch>& getRows() const noexcept { return rows; }

    /** The question's size. */
    static constexpr int dialogWidth = 352;
    static constexpr int dialogHeight = 124;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void deviceStateChanged() override;

    void readRows();

    bool editorMode;
    std::vector<DevicePatch> rows;
    DeviceSequenceRunner runner;
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorPatchListStandIn)
};
