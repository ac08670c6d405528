#pragma once

#include "library/effects/EffectListComponent.h"
#include "library/effects/EffectPoolComponent.h"
#include "library/effects/UsedMemory.h"

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MessageThreadRelay;

/** The effect page: the pedal's effect list on the left, the effect pool on the right with a
    draggable bar between them, and "Used Memory" of the pedal's file system under them. It
    repaints on Connected and Disconnected (through a MessageThreadRelay); the text and the bar
    are brought up to date whenever it paints. Message thread. */
class EffectPageComponent : public juce::Component, public juce::DragAndDropContainer, public SonorixDeviceDelegate
{
public:
    /** The height of the strip under the list and the pool. */
    static constexpr int memoryStripHeight = 40;

    EffectPageComponent();
    ~EffectPageComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void deviceStateChanged() override;

    /** The parts, for tests and the host. */
    EffectListComponent& getList() noexcept { return list; }
    EffectPoolComponent& getPool() noexcept { return pool; }
    const juce::Label& getMemoryLabel() const noexcept { return memoryLabel; }
    juce::StretchableLayoutResizerBar& getResizerBar() noexcept { return *resizerBar; }

private:
    EffectPoolComponent pool;
    EffectListComponent list{&pool};
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    juce::Label memoryLabel;
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPageComponent)
};
