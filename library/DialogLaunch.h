#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The library's dialogs reach the screen through the program's one dialog launch,
    SonxDialogComponent::show: a modal dialog window centred on the screen with the dialogs'
    background, the framework's own title bar 24 pixels high without a close button, not
    resizable, closed by Escape, holding its content at exactly width x height. Message thread. */
namespace DialogLaunch
{
/** Shows content (owned by the window from now on) that way and returns at once; the window
    deletes itself and its content when dismissed, and onResult (optional) hears the modal
    result then. */
void launch (juce::Component* content, const juce::String& title, int width, int height,
             std::function<void (int)> onResult = {});
} // namespace DialogLaunch
