#pragma once

#include "controller/SonorixDeviceDelegate.h"
#include "library/ir/IRListComponent.h"
#include "library/ir/IRPoolComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The impulse-response page: the pedal's slot table on the left, the pool on the right, a
    vertical bar between them that moves the split, and a 40-pixel strip of background along the
    bottom. Its host gives it its bounds and shows it; the page itself does no device work.
    Message thread only. */
class IRPageComponent : public juce::Component,
                        public juce::Button::Listener,
                        public juce::DragAndDropContainer,
                        public juce::ChangeListener,
                        public SonorixDeviceDelegate
{
public:
    /** Over the process's controller and the program's library folder. */
    IRPageComponent();

    /** Over controller (which outlives the page) and libraryRoot, for tests. */
    IRPageComponent (LibraryController& controller, const juce::File& libraryRoot);

    ~IRPageComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void deviceStateChanged() override {}

    IRListComponent& getList() noexcept { return *irList; }
    IRPoolComponent& getPool() noexcept { return *irPool; }
    juce::StretchableLayoutResizerBar& getResizerBar() noexcept { return *resizerBar; }

private:
    IRPageComponent (std::unique_ptr<IRListComponent> list, std::unique_ptr<IRPoolComponent> pool);

    std::unique_ptr<IRListComponent> irList;
    std::unique_ptr<IRPoolComponent> irPool;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRPageComponent)
};
