#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The process-wide command manager, created on first use. Message thread only. */
juce::ApplicationCommandManager& getCommandManager();

/** Deletes the process-wide command manager (the main window's destructor does); a later
    getCommandManager() makes a fresh one. Message thread only. */
void deleteCommandManager();
