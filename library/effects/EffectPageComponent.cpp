/*
 * Lays out the effect list, a draggable bar and the pool side by side, and draws the memory use in
 * the strip below them. The memory figures are not stored: paint reads them from the controller,
 * so a state change only has to request a repaint. The relay is created after the child components
 * and destroyed before them, so notices arrive only while the page is complete.
 */
#include "library/effects/EffectPageComponent.h"

#include "controller/MessageThreadRelay.h"
#include "controller/Sonx.h"
#include "device/AppUtils.h"

#include <cmath>

EffectPageComponent::EffectPageComponent()
{
    // Negative sizes are shares of the total width: the list takes 50 to 90 percent, preferably
    // 75. Positive ones are pixels: the bar is fixed at 4, the pool takes 256 to 360.
    layout.setItemLayout (0, -0.5, -0.9, -0.75);
    layout.setItemLayout (1, 4, 4, 4);
    layout.setItemLayout (2, 256, 360, 256);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);

    memoryLabel.setJustificationType (juce::Justification::topLeft);
    memoryLabel.setEditable (false, false);
    memoryLabel.setColour (juce::Label::textColourId, juce::Colour (225, 248, 254));
    memoryLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    memoryLabel.setFont (getAppFont (juce::Font::plain, 13.0f));

    addAndMakeVisible (list);
    addAndMakeVisible (pool);
    addAndMakeVisible (*resizerBar);
    addAndMakeVisible (memoryLabel);

    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

EffectPageComponent::~EffectPageComponent()
{
    relay.reset();
}

void EffectPageComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (26, 30, 36));

    auto& sonx = Sonx::getInstance();
    const auto [total, free] = sonx.getFileSpaceCopy();
    const auto memory = UsedMemory::of (sonx.isConnected(), total, free);

    // With unknown figures no bar is drawn and the label keeps its last text.
    if (!memory.known)
        return;

    // A fraction of 0.426 gives 42.6 and shows as 43%.
    const auto percent = static_cast<int> (std::nearbyint (memory.fraction * 100.0f));
    memoryLabel.setText (TRANS ("Used Memory") + " " + juce::String (percent) + "%", juce::dontSendNotification);

    const int x = memoryLabel.getX();
    const int y = memoryLabel.getBottom() + 4;
    const int used = memory.usedWidth();
    g.setColour (juce::Colour (33, 145, 175));
    g.fillRect (x, y, used, 7);
    g.setColour (juce::Colour (30, 97, 134));
    g.fillRect (x + used, y, memory.freeWidth(), 7);
}

void EffectPageComponent::resized()
{
    juce::Component* parts[] = {&list, resizerBar.get(), &pool};
    // The false lays the parts out from left to right; the true also stretches each to the full
    // height above the strip.
    layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight() - memoryStripHeight, false, true);
    memoryLabel.setBounds (getWidth() - 150, getHeight() - 32, 120, 13);
}

void EffectPageComponent::deviceStateChanged()
{
    const auto state = Sonx::getInstance().getState();

    if (state == DeviceState::Connected || state == DeviceState::Disconnected)
        repaint();
}
