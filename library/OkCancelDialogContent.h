#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The body that the library's small edit dialogs share: "OK" and "Cancel" on the row 42
    pixels above the bottom, the dialogs' background, and the keys: Escape clicks Cancel and,
    unless the content keeps Return for its text, Return clicks OK. OK ends the dialog window's
    modal state with what accept() answers, Cancel with 0. Message thread. */
class OkCancelDialogContent : public juce::Component, public juce::Button::Listener
{
public:
    ~OkCancelDialogContent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* button) override;

    // The buttons, for tests.
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

protected:
    enum class ReturnKey
    {
        clicksOk,
        keptForText
    };

    /** Adds the two buttons (their texts translated) and listens to them. */
    explicit OkCancelDialogContent (ReturnKey returnKey);

    /** Takes the edits when OK is clicked; the dialog's result. */
    virtual int accept() = 0;

    /** OK at x 108 (44 wide), Cancel at x 198 (80 wide), both 26 high, 42 above the bottom. */
    void layOutButtons();

    juce::TextButton okButton, cancelButton;

private:
    void finish (int result);

    const ReturnKey returnKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OkCancelDialogContent)
};
