#pragma once

#include "app/DeviceSequenceRunner.h"
#include "app/PageSet.h"
#include "app/widgets/SonxImageButton.h"
#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"
#include "editor/ClipboardComponent.h"
#include "editor/EditorModes.h"
#include "editor/EffectOverviewComponent.h"
#include "editor/EffectPedalComponent.h"
#include "editor/TempoRules.h"

#include "library/patches/PatchListComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TunerComponent;

/** The editor page: while a pedal is connected, the header with the patch number and name, the
    processor load, the tempo, the level knob, the effect strip and the page buttons; below it
    one effect pedal per device unit of the patch; at the bottom the device patch list beside
    the clipboard of clips. Without a connected pedal it paints the device-status notice and
    hides its children.

    It hears the controller through a MessageThreadRelay, so every SonorixDeviceDelegate
    override runs on the message thread and reads the controller through its copy accessors.
    Controller calls that wait for the pedal (the name write, the save before a clip is made or
    inserted, the clip insertion) run on the page's DeviceSequenceRunner; the page buttons stay
    disabled until their result is applied.

    Message thread only.
*/
class EditorPageComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public juce::Slider::Listener,
                            public juce::ChangeListener,
                            public juce::DragAndDropContainer,
                            public EffectOverviewComponent::Listener,
                            public SonorixDeviceDelegate,
                            public MainContentPage,
                            public juce::Timer
{
public:
    /** Builds the page and registers it with the controller. */
    EditorPageComponent();

    /** Leaves the controller, waits (bounded) for a running device sequence and deletes the
        pedals. */
    ~EditorPageComponent() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void effectsChanged (EffectOverviewComponent* strip) override;
    void effectMoved (EffectOverviewComponent* strip, int from, int to) override;
    void effectSlotClicked (int value) override;
    void clipRangeSelected (int first, int end) override;
    void clipDropped (int index) override;

    void deviceStateChanged() override;
    void editingPatchChanged() override;
    void displayParamsChanged (DevicePatch* patch) override;
    void deviceEvent (int code) override;
    void deviceModeChanged (int mode) override;
    void patchesChanged() override;

    void timerCallback() override;

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    //==============================================================================
    /** Rebuilds the strip, the pedals and the header from the patch at the patch list's
        selected row. */
    void refreshFromDevice();

    /** Shows the SAVE button's unsaved-edit state when the controller's answer changed. */
    void updateModifiedIndicator();

    /** Posts a click to the toggled mode button (add, delete, clip: the first that is on). */
    void endActiveMode();

    /** Deletes every pedal. */
    void removeAllPedals();

    /** Opens "Effect Type List" for the pedal at index i (asynchronous modal window). */
    void showEffectPicker (int i);

    /** Shows a tuner view in place of the strip (true) or removes it (false). */
    void setTunerVisible (bool show);

    /** The patch list's selection follows the controller's editing patch, and the page is
        rebuilt when it shows another row than the list has then chosen. Message thread (other
        threads hand it over). */
    void followEditingPatch (bool onlyIfDifferent) override;

    /** The patch list's selection is cleared. */
    void clearPatchSelection() override;

    //==============================================================================
    // For the page's tests.

    /** Replaces the tap tempo's clock. */
    void setTapClock (TapTempo::Clock clock) { tapTempo = TapTempo (std::move (clock)); }

    /** Waits (any thread) until no device sequence is queued or running. */
    bool waitUntilIdle (int limitMs) { return runner.waitUntilIdle (limitMs); }

    /** The processor load as last computed; nothing when the capacity was unknown. */
    std::optional<float> getDspLoad() const { return dspLoadKnown ? std::optional<float> (dspLoad) : std::nullopt; }

    bool isBusy() const noexcept { return busy; }
    const EditorModes& getModes() const noexcept { return modes; }
    /** The tuner view on show, or null. */
    juce::Component* getTuner() const noexcept;
    const std::vector<std::unique_ptr<EffectPedalComponent>>& getPedals() const noexcept { return pedals; }

    /** The empty-amp-slot picture, rendered on first use. */
    juce::Image emptyAmpSlotPicture();

    juce::Slider levelKnob;
    PatchListComponent patchList{true};
    ClipboardComponent clipboard;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    std::vector<std::unique_ptr<EffectPedalComponent>> pedals;
    juce::Component pedalArea;
    juce::Viewport pedalViewport;
    EffectOverviewComponent overview;
    std::unique_ptr<TunerComponent> tuner;
    SonxImageButton fullSizeButton{"fullSize"};
    SonxImageButton addButton{"ADD"};
    SonxImageButton deleteButton{"DELETE"};
    SonxImageButton clipButton{"CLIP"};
    SonxImageButton saveButton{"SAVE"};
    SonxImageButton tapButton{"TAP"};
    SonxImageButton tunerButton{"TUNER"};
    juce::Label bpmLabel;
    juce::Label patchNumberLabel;
    juce::Label patchNameLabel;
    juce::Label processorLabel;

private:
    void handleDeviceState();
    void setChildrenVisible (bool visible);
    void applyModes();
    void endModesForTuner();
    void showPatchLevel();
    void showTempo();
    void showSelectedPatchName();
    void startClipMode();
    /** Runs then on the message thread once the controller's running jobs and the notices they
        announced have reached the page (waited for off the message thread). */
    void afterControllerNotices (std::function<void()> then);
    void setBusy (bool isBusy);
    void whenSavedIfEdited (std::function<void()> then);
    void exportClip (int first, int end);
    void insertSelectedClip (int index);
    void renameSelectedPatch (const juce::String& name);
    void addPedal (const EffectPedalComponent::Actions& actions, uint32_t effectIndex, uint32_t unitIndex, int half,
                   int picked);
    bool pedalInTuner() const;

    int64_t lastTapTime() const noexcept { return tapTempo.getLastTapTime(); }

    float dspLoad = 0.0f;
    bool dspLoadKnown = true;
    bool patchModified = false;
    juce::Image ampSlotPicture;

    TapTempo tapTempo;
    EditorModes modes;
    int generationIndex = 0;
    int shownRow = -1; // the patch list row the page was last rebuilt from
    bool busy = false;
    DeviceSequenceRunner runner;
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorPageComponent)
};
