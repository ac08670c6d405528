/*
 * Joins the slot list and the pool side by side. The constructor hands the list a plain pointer to
 * the pool, and the destructor takes it back before the pool is destroyed. One stretchable layout,
 * shared by resized() and the bar, decides the split.
 */
#include "library/ir/IRPageComponent.h"

IRPageComponent::IRPageComponent()
    : IRPageComponent (std::make_unique<IRListComponent>(), std::make_unique<IRPoolComponent>())
{
}

IRPageComponent::IRPageComponent (LibraryController& controller, const juce::File& libraryRoot)
    : IRPageComponent (std::make_unique<IRListComponent> (controller), std::make_unique<IRPoolComponent> (libraryRoot))
{
}

IRPageComponent::IRPageComponent (std::unique_ptr<IRListComponent> list, std::unique_ptr<IRPoolComponent> pool)
    : irList (std::move (list)), irPool (std::move (pool))
{
    addAndMakeVisible (*irList);
    addAndMakeVisible (*irPool);
    irList->setPool (irPool.get());

    // Negative sizes are fractions of the total width, positive ones are pixels: the list prefers
    // 75% within 50% to 90%, the pool 256 pixels within 256 to 360.
    layout.setItemLayout (0, -0.5, -0.9, -0.75);
    layout.setItemLayout (1, 4, 4, 4);
    layout.setItemLayout (2, 256, 360, 256);

    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);
    addAndMakeVisible (*resizerBar);

    irPool->addChangeListener (this);
}

IRPageComponent::~IRPageComponent()
{
    irPool->removeChangeListener (this);
    irList->setPool (nullptr);
    resizerBar.reset();
    irPool.reset();
    irList.reset();
}

void IRPageComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour ((juce::uint8)26, (juce::uint8)30, (juce::uint8)36));
}

void IRPageComponent::resized()
{
    juce::Component* parts[] = {irList.get(), resizerBar.get(), irPool.get()};
    layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight() - 40, false, true);
}
