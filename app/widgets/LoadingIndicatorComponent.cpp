#include "app/widgets/LoadingIndicatorComponent.h"

LoadingIndicatorComponent::LoadingIndicatorComponent() = default;

LoadingIndicatorComponent::~LoadingIndicatorComponent()
{
    stopTimer();
}

void LoadingIndicatorComponent::visibilityChanged()
{
    if (!isVisible())
        stopTimer();
    else if (!isTimerRunning())
        startTimer (periodMs);
}

void LoadingIndicatorComponent::timerCallback()
{
    angle += 0.1f;
    repaint();
}

void LoadingIndicatorComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::Path arc;
    arc.addCentredArc (bounds.getX() + bounds.getWidth() / 2.0f, bounds.getY() + bounds.getHeight() / 2.0f,
                       (bounds.getWidth() - 10.0f) / 2.0f, (bounds.getHeight() - 10.0f) / 2.0f, 0.0f, angle,
                       angle + 0.1f, true);
    g.setColour (juce::Colour ((juce::uint8)128, (juce::uint8)128, (juce::uint8)128));
    g.strokePath (arc, juce::PathStrokeType (8.0f));
}
