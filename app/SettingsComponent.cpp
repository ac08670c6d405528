/*
 * Shows the stored preferences as two switches and a pair of radio buttons, and passes each click
 * on to PreferenceSettings. The constructor sets the states without notification, so that filling
 * in the dialog does not count as a click. After that, control runs through buttonClicked, which
 * reads the button's new state and stores it. Labels are translated once, in the constructor, so
 * they keep their language while the dialog is open.
 */
#include "app/SettingsComponent.h"

#include "app/AppPictures.h"
#include "app/PreferenceSettings.h"
#include "app/SonxDialogComponent.h"

#include "device/AppProperties.h"
#include "device/AppUtils.h"

namespace
{
// Any nonzero number would do, as 0 means no group in JUCE; both choices must share it so that
// switching one on switches the other off.
constexpr int languageGroup = 1234;

juce::Colour textColour()
{
    return juce::Colour ((juce::uint8)212, (juce::uint8)236, (juce::uint8)243);
}

// The application's properties must be set up before the dialog is made, as the pointer is
// dereferenced at once.
juce::PropertySet& userSettings()
{
    return *getAppProperties().getUserSettings();
}

void setUpText (juce::Label& label, const juce::String& text, float height)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (getAppFont (juce::Font::plain, height));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false);
    label.setColour (juce::Label::textColourId, textColour());
}

void setUpSwitch (SonxImageButton& button, bool on)
{
    const auto off = AppPictures::checkBoxOff();
    const auto checked = AppPictures::checkBoxOn();
    button.setImages (off, off, checked, checked);
    // The button flips its own state before it calls its listeners, so buttonClicked can store
    // getToggleState() as it is.
    button.setClickingTogglesState (true);
    button.setToggleState (on, juce::dontSendNotification);
}
} // namespace

SettingsComponent::SettingsComponent()
{
    auto& settings = userSettings();

    setUpText (optionsHeading, juce::translate ("OPTIONS"), 17.0f);
    setUpText (languageHeading, juce::translate ("LANGUAGE"), 17.0f);

    englishChoice.setButtonText ("English");
    japaneseChoice.setButtonText (juce::translate ("Japanese"));
    for (auto* choice : {&englishChoice, &japaneseChoice})
    {
        choice->setRadioGroupId (languageGroup, juce::dontSendNotification);
        choice->setColour (juce::ToggleButton::textColourId, textColour());
        choice->addListener (this);
    }
    // Any stored value other than "ja" selects English. The listeners are already attached here,
    // so a notification from the next line would store the language again and open the restart
    // notice with the dialog.
    const bool japanese = PreferenceSettings::language (settings) == "ja";
    (japanese ? japaneseChoice : englishChoice).setToggleState (true, juce::dontSendNotification);

    setUpSwitch (newAppSwitch, PreferenceSettings::notifyNewApp (settings));
    setUpSwitch (newFirmwareSwitch, PreferenceSettings::notifyNewFirmware (settings));
    newAppSwitch.addListener (this);
    newFirmwareSwitch.addListener (this);

    setUpText (newAppText, juce::translate ("Notify me when a new version of Sonorix is available"), 15.0f);
    setUpText (newFirmwareText, juce::translate ("Notify me when a new version of firmware is available"), 15.0f);

    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&newAppSwitch, &newFirmwareSwitch, &newAppText, &newFirmwareText,
                                                 &languageHeading, &optionsHeading, &englishChoice, &japaneseChoice})
        addAndMakeVisible (child);
}

SettingsComponent::~SettingsComponent()
{
    for (juce::Button* button :
         std::initializer_list<juce::Button*>{&newAppSwitch, &newFirmwareSwitch, &englishChoice, &japaneseChoice})
        button->removeListener (this);
}

void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (SonxDialogComponent::backgroundColour());
}

void SettingsComponent::resized()
{
    // Each 18-pixel switch sits one pixel below the top of its 20-pixel text, which puts both on
    // the same centre line: 71 + 9 = 70 + 10 = 80.
    optionsHeading.setBounds (54, 35, 200, 20);
    newAppSwitch.setBounds (68, 71, 18, 18);
    newAppText.setBounds (88, 70, 320, 20);
    newFirmwareSwitch.setBounds (68, 115, 18, 18);
    newFirmwareText.setBounds (88, 114, 320, 20);
    languageHeading.setBounds (54, 170, 320, 20);
    englishChoice.setBounds (68, 215, 160, 22);
    japaneseChoice.setBounds (198, 215, 160, 22);
}

void SettingsComponent::buttonClicked (juce::Button* button)
{
    auto& settings = userSettings();

    if (button == &newAppSwitch)
    {
        PreferenceSettings::setNotifyNewApp (settings, newAppSwitch.getToggleState());
    }
    else if (button == &newFirmwareSwitch)
    {
        PreferenceSettings::setNotifyNewFirmware (settings, newFirmwareSwitch.getToggleState());
    }
    else if ((button == &englishChoice || button == &japaneseChoice) && button->getToggleState())
    {
        // A choice switched off by its partner does nothing.
        const bool japanese = button == &japaneseChoice;
        // English needs no path: chooseLanguage removes the translation table and returns before
        // it looks at one.
        PreferenceSettings::chooseLanguage (settings, japanese ? "ja" : "en",
                                            japanese ? juce::String (AppUtils::GetLocalisationFile()) : juce::String());
        // Comes after the table has changed, so the notice is looked up in the newly chosen
        // language.
        showRestartNotice();
    }
}

juce::String SettingsComponent::restartNoticeTitle()
{
    return juce::translate ("Language");
}

// The English text is also the lookup key in the translation table, so any change of its spelling
// here must be made there too.
juce::String SettingsComponent::restartNoticeText()
{
    return juce::translate ("Changing language requires application restart to take affect");
}

// Returns at once and leaves the box to the message loop, so the click handler is not held up
// until the user closes it.
void SettingsComponent::showRestartNotice()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, restartNoticeTitle(),
                                            restartNoticeText());
}
