#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The patch library's dialog windows, made by SonxDialogComponent: a modal run of a window
    of SonxDialogComponent::createWindow and the notices titled "QORV Sonorix", 352 x 124.
    Message thread. */
struct LibraryDialogs
{
    /** Makes the window modal (deleted when dismissed) and runs its modal loop; its result. */
    static int runModal (juce::DialogWindow* window);

    /** Shows a notice with "OK", not waited for. */
    static void showNotice (const juce::String& message);

    /** Shows a notice without buttons; the window, for closeProgress. */
    static juce::Component* showProgress (const juce::String& message);

    /** Closes a window of showProgress through the window itself. */
    static void closeProgress (juce::Component* window);
};
