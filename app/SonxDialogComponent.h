#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The short notice of the application: a centred message with an optional "OK" and an
    optional "Cancel" button, shown in a modal dialog window by show(). The window's modal
    result is 1 after "OK", 0 after "Cancel", Escape or a cancel of all modal components.
    Message thread only. */
class SonxDialogComponent : public juce::Component, private juce::Button::Listener
{
public:
    /** A notice with message and the requested buttons (texts translated when made). */
    SonxDialogComponent (const juce::String& message, bool showOkButton, bool showCancelButton);

    ~SonxDialogComponent() override;

    /** Takes ownership of content, sizes it to width x height and shows it in a modal dialog
        window centred on the screen (title bar 24 pixels, no close button, not resizable,
        Escape closes it). Returns as soon as the window is on screen; the window deletes itself
        and the content when dismissed, and onResult (optional) hears the modal result then. */
    static void show (juce::Component* content, const juce::String& title, int width, int height,
                      std::function<void (int)> onResult = {});

    /** The window show() uses, made the same way but not yet modal (the caller decides how it
        runs); null when none could be made. */
    static juce::DialogWindow* createWindow (juce::Component* content, const juce::String& title, int width,
                                             int height);

    /** The background and the message, wrapped to width - 16 and centred line by line. */
    void paint (juce::Graphics& g) override;

    /** Places the buttons on the row 42 pixels above the bottom edge. */
    void resized() override;

    /** The buttons, for the owners' tests. */
    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

    /** The shown message. */
    const juce::String& getMessage() const { return message; }

    /** The message as laid out for a component width: the glyphs painted. */
    static juce::GlyphArrangement layOutMessage (const juce::String& message, int width);

    /** The dialogs' background colour, RGB 28, 32, 38. */
    static juce::Colour backgroundColour();

private:
    void buttonClicked (juce::Button* button) override;

    juce::TextButton okButton, cancelButton;
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonxDialogComponent)
};
