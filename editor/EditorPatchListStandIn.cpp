/*
 * Shows the controller's patches as rows and turns a click into a request to edit that patch. The
 * rows are a local copy, replaced when the controller announces a patch or device-state change,
 * and painting and selection are checked against that copy. Saving first asks the user in a modal
 * window, then runs the save on the sequence runner and reports back through a callback.
 */
#include "editor/EditorPatchListStandIn.h"

#include "app/SonxDialogComponent.h"
#include "controller/Sonx.h"

#include "device/AppUtils.h"
#include "device/Timing.h"

EditorPatchListStandIn::EditorPatchListStandIn (bool mode) : juce::ListBox ("Patch List", nullptr), editorMode (mode)
{
    setModel (this);
    setRowHeight (24);
    setColour (juce::ListBox::backgroundColourId, juce::Colour (28, 32, 38));
    // The relay is in place before the first read, so a change that comes during the read is still
    // announced.
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
    readRows();
}

EditorPatchListStandIn::~EditorPatchListStandIn()
{
    // Notices stop first, then the runner, so neither works with a half-destroyed list. The model
    // is cleared last because the ListBoxModel base is destroyed before the ListBox base, which
    // would otherwise keep a dangling pointer.
    relay.reset();
    runner.shutdown();
    setModel (nullptr);
}

void EditorPatchListStandIn::readRows()
{
    rows = Sonx::getInstance().getPatchesCopy();
    updateContent();
    // updateContent reacts to the row count; the repaint shows new names when the count is
    // unchanged.
    repaint();
}

void EditorPatchListStandIn::followEditingPatch (bool onlyIfDifferent)
{
    const int row = Sonx::getInstance().editingPatchIndex.load();

    // With no selection getSelectedRow gives -1, so an editing index of -1 also counts as
    // unchanged.
    if (onlyIfDifferent && getSelectedRow() == row)
        return;

    // The index comes from the controller and may lie outside the rows last read; such an index
    // clears the selection.
    if (row >= 0 && row < (int)rows.size())
        selectRow (row, false, true);
    else
        deselectAllRows();
}

void EditorPatchListStandIn::clearSelection()
{
    // Outside editor mode the selection is left as it is.
    if (editorMode)
        deselectAllRows();
}

void EditorPatchListStandIn::patchesChanged()
{
    readRows();

    if (editorMode)
        Sonx::getInstance().reselectPending = true;
}

void EditorPatchListStandIn::deviceStateChanged()
{
    readRows();
}

void EditorPatchListStandIn::showSaveDialog (std::function<void (bool)> onAnswer)
{
    // Ends any open modal window with result 0, so an earlier save question still open is answered
    // as cancelled.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    auto* question = new SonxDialogComponent (TRANS ("The patch has been edited. Save the changes?"), true, true);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = TRANS ("Save Changes");
    options.dialogBackgroundColour = SonxDialogComponent::backgroundColour();
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    question->setSize (dialogWidth, dialogHeight);
    options.content.setOwned (question);

    // The window deletes itself when dismissed, through the last argument of enterModalState, and
    // takes the question it owns with it.
    auto* window = options.create();
    window->setTitleBarHeight (24);
    window->setTitleBarButtonsRequired (0, false);
    window->setContentComponentSize (dialogWidth, dialogHeight); // the new title bar height kept it

    // The answer arrives after this method has returned, when the list may already be deleted.
    juce::Component::SafePointer<EditorPatchListStandIn> self (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [self, onAnswer = std::move (onAnswer)] (int result)
                                 {
                                     if (self == nullptr)
                                         return;
                                     // Escape or being cancelled by another modal window also ends
                                     // here, not just the Cancel button.
                                     if (result == 0)
                                     {
                                         onAnswer (false);
                                         return;
                                     }
                                     // The save job captures nothing of the list; only the
                                     // completion lambda gets it, and onAnswer waits for that.
                                     self->runner.post (
                                         self.getComponent(), Timing::get().defaultCommandTimeoutMs * 4,
                                         [] { Sonx::getInstance().Save (Sonx::SaveCommand::Store, -1); },
                                         [onAnswer] (EditorPatchListStandIn&, auto) { onAnswer (true); });
                                 }),
                             true);
}

int EditorPatchListStandIn::getNumRows()
{
    return (int)rows.size();
}

void EditorPatchListStandIn::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // ListBox may ask for rows past the end to fill its visible area.
    if (row < 0 || row >= (int)rows.size())
        return;

    if (selected)
        g.fillAll (juce::Colour (54, 66, 80));

    g.setColour (juce::Colour (212, 236, 243));
    g.setFont (getAppFont (juce::Font::plain, 14.0f));
    const auto number = juce::String (Sonx::getInstance().getPatchNumberLabel ((uint32_t)row));
    g.drawText (number, 8, 0, 56, height, juce::Justification::centredLeft, false);
    // The name starts after the number column and leaves 8 pixels free on the right: at width 300
    // it spans 72 to 292.
    g.drawText (juce::String::fromUTF8 (rows[(size_t)row].name.c_str()), 72, 0, width - 80, height,
                juce::Justification::centredLeft, true);
}

void EditorPatchListStandIn::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int)rows.size())
        return;

    // The selection job copies what it needs from the row under the controller's lock.
    if (editorMode)
        Sonx::getInstance().SelectEditingPatch (&rows[(size_t)row], false);

    // Sent outside editor mode as well, and also when the clicked row was already selected.
    // Listeners are called later from the message loop.
    sendChangeMessage();
}
