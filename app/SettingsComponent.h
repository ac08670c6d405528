#pragma once

#include "app/widgets/SonxImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the "Preferences" dialog (535 x 350): the two update-notice switches and the
    interface language. It reads the user settings once, when it is made, and writes a setting
    at each click; a language change shows the restart notice. Message thread only. */
class SettingsComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    /** Builds the controls from the user settings ("en", true and true when missing), without
        notification. */
    SettingsComponent();

    ~SettingsComponent() override;

    /** Fills with RGB 28, 32, 38. */
    void paint (juce::Graphics& g) override;

    /** The fixed positions of the headings, switches, texts and choices. */
    void resized() override;

    /** Writes the clicked control's setting; a language switched on also changes the
        translation table and shows the restart notice. */
    void buttonClicked (juce::Button* button) override;

    /** The restart notice's title and text (translated). */
    static juce::String restartNoticeTitle();
    static juce::String restartNoticeText();

    /** The controls, for the owners' tests. */
    SonxImageButton& getNewAppSwitch() { return newAppSwitch; }
    SonxImageButton& getNewFirmwareSwitch() { return newFirmwareSwitch; }
    juce::ToggleButton& getEnglishChoice() { return englishChoice; }
    juce::ToggleButton& getJapaneseChoice() { return japaneseChoice; }

private:
    void showRestartNotice();

    SonxImageButton newAppSwitch{"notifyNewApp"};
    SonxImageButton newFirmwareSwitch{"notifyNewFirmware"};
    juce::Label newAppText, newFirmwareText, languageHeading, optionsHeading;
    juce::ToggleButton englishChoice, japaneseChoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
