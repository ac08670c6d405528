#pragma once

#include "editor/TunerComponent.h"

/** The colour tuner view: nine fading lights and a pair of arrows driven by the deviation of
    the pedal's fine position (64 in tune), the note name, the reference pitch and, in a string
    type, the flat tuning. */
class ColorTunerComponent : public TunerComponent
{
public:
    using TunerComponent::TunerComponent;

    void paint (juce::Graphics& g) override;
};
