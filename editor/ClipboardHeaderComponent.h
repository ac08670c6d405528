#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The clipboard's header: one "Clipboard" caption across the full width over a dark band;
    the column names are never shown. Message thread only. */
class ClipboardHeaderComponent : public juce::TableHeaderComponent
{
public:
    void paint (juce::Graphics& g) override;
};
