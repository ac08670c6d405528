/*
 * Paints the whole header as a single translated caption above a dark strip of at most 5 pixels,
 * whatever columns the table has.
 */
#include "editor/ClipboardHeaderComponent.h"

void ClipboardHeaderComponent::paint (juce::Graphics& g)
{
    const int band = juce::jmin (getHeight(), 5);
    g.fillAll (juce::Colour (54, 66, 79));
    g.setColour (juce::Colour (40, 47, 57));
    g.fillRect (0, getHeight() - band, getWidth(), band);

    getLookAndFeel().drawTableHeaderColumn (g, *this, juce::translate ("Clipboard"), 1, getWidth(), getHeight() - band,
                                            false, false, 0);
}
