#pragma once

#include "library/LibraryController.h"

#include "app/DeviceSequenceRunner.h"
#include "app/widgets/SonxImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the "Save Changes" dialog: the edited patch's slot on the left, the slot to
    save into on the right (stepped with "Next" and "Prev", wrapping round the pedal's list),
    "OK" to save and "Cancel". OK runs both saves ("Patch Save" into the target, then the edit
    buffer read back) off the message thread and ends the dialog with 1 only when both
    succeeded; otherwise the dialog stays open with the failure shown and nothing is dropped.
    "Cancel" and Escape end it with 0 (not while a save runs). Message thread. */
class SavePatchDialogComponent : public juce::Component, private juce::Button::Listener
{
public:
    /** The dialog for the edited patch in slot, over controller (which outlives it). */
    SavePatchDialogComponent (LibraryController& controller, int slot);
    ~SavePatchDialogComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    int getSourceSlot() const { return sourceSlot; }
    int getTargetSlot() const { return targetSlot; }

    /** The failure of the last OK, empty while none. */
    const juce::String& getFailure() const { return failure; }

    /** A save runs. */
    bool isSaving() const { return saving; }

    /** The texts the dialog paints, in order: the two lines of the left column, then of the
        right one. */
    juce::StringArray getTexts();

    SonxImageButton& getNextButton() { return nextButton; }
    SonxImageButton& getPrevButton() { return prevButton; }
    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

    /** Waits until no save runs (for tests). Any thread. */
    bool waitUntilIdle (int limitMs) { return runner.waitUntilIdle (limitMs); }

    /** How long a save may take: two requests at the controller's default time-out. */
    static constexpr int saveTimeoutMs = 2 * 5000;

private:
    void buttonClicked (juce::Button* button) override;
    void close (int result);
    void saved (bool ok, const juce::String& error);

    LibraryController& controller;
    const int sourceSlot;
    int targetSlot;
    SonxImageButton nextButton{"Next"}, prevButton{"Prev"};
    juce::TextButton okButton, cancelButton;
    juce::String failure;
    bool saving = false;
    DeviceSequenceRunner runner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePatchDialogComponent)
};
