#pragma once

#include "editor/TunerComponent.h"

/** The monochrome tuner view: a meter of picture LEDs for a 15-step position (7 in tune),
    the note name, the reference pitch and, in a string type, the flat tuning. */
class BWTunerComponent : public TunerComponent
{
public:
    using TunerComponent::TunerComponent;

    void paint (juce::Graphics& g) override;
};
