#pragma once

#include <juce_core/juce_core.h>

/** The clipboard's folder: the library folder's child "Clipboard", which holds the clip files
    (".qpcd") and their index "Clips.db". Not created here. Any thread. */
juce::File getClipboardFolder();
