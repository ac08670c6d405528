/*
 * Shows the pedal's global settings in controls and turns each user change into writes that leave
 * through one send function. Stored values set up the controls; after that the listener callbacks
 * read a control, let DeviceSettingsRules make the write and pass it to send. With a runner, send
 * queues a controller call for each write; with a caller's own function the dialog needs no
 * runner. Nothing flows back from the pedal, so a write that fails is logged while the control
 * keeps the new value.
 */
#include "app/DeviceSettingsComponent.h"

#include "app/AppPictures.h"
#include "app/DeviceSequenceRunner.h"
#include "app/SonxDialogComponent.h"

#include "controller/Sonx.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/Timing.h"

namespace
{
// Joins the two output choices into one radio group. JUCE compares group ids among the children of
// one parent, so the number only has to be nonzero and unused by other buttons in this dialog.
constexpr int outputSoundGroup = 1234;

juce::Colour textColour()
{
    return juce::Colour ((juce::uint8)212, (juce::uint8)236, (juce::uint8)243);
}

void setUpLabel (juce::Label& label, const juce::String& text, float height, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (getAppFont (juce::Font::plain, height));
    label.setJustificationType (justification);
    label.setEditable (false);
    label.setColour (juce::Label::textColourId, textColour());
}

// Appends without clearing, so a box that already has items must be emptied first, as fillFlatList
// does. The ids must be nonzero and unique within a box, because JUCE uses 0 for "nothing
// selected".
void fill (juce::ComboBox& box, const std::vector<DeviceSettingsRules::Entry>& entries)
{
    for (const auto& entry : entries)
        box.addItem (entry.text, entry.id);
}

} // namespace

// The settings and the product info are two separate copies, so the instrument index can stem from
// a slightly later moment than the other values.
DeviceSettingsRules::Stored DeviceSettingsComponent::readController()
{
    auto& sonx = Sonx::getInstance();
    const auto settings = sonx.getSettingsCopy();

    DeviceSettingsRules::Stored stored;
    stored.calibration = settings.tunerCalibration;
    stored.tunerType = settings.tunerType;
    stored.flat = settings.tunerFlat;
    stored.outputSound = settings.tunerOutput;
    stored.monitorBalance = settings.monitorBalance;
    stored.recordingGain = settings.recordingGain;
    stored.loopback = settings.loopback;
    stored.instrumentIndex = sonx.getProductInfoCopy().tunerVariant;
    return stored;
}

// Delegates with an empty sender and installs the real one afterwards. Calling an empty
// std::function throws, so the delegated constructor must finish without notifying a listener. The
// sender keeps a reference to runner, which must therefore stay alive as long as the dialog can
// send.
DeviceSettingsComponent::DeviceSettingsComponent (DeviceSequenceRunner& runner)
    : DeviceSettingsComponent (readController(), {})
{
    // SetGlobalParam only queues the message, so each sequence is short; the runner keeps the
    // writes in order, and those still queued when the dialog closes are sent all the same.
    send = [this, &runner] (DeviceSettingsRules::Write write)
    {
        // The sequence captures the write by value and uses nothing of the dialog, which is why it
        // can run after the dialog is deleted. The dialog is only the target of the completion, so
        // deleting it loses no more than the log line for a failure.
        const bool posted = runner.post (
            this, Timing::get().defaultCommandTimeoutMs,
            [write] { Sonx::getInstance().SetGlobalParam (write.param, write.value); },
            [write] (DeviceSettingsComponent&, DeviceSequenceRunner::Outcome<std::monostate> outcome)
            {
                if (!outcome.ok())
                    debugLog ("Global setting %d not sent: %s", (int)write.param, outcome.error.toRawUTF8());
            });
        // A refused post runs neither the sequence nor its completion, so the refusal has to be
        // logged here.
        if (!posted)
            debugLog ("Global setting %d not sent: the program is closing", (int)write.param);
    };
}

// The order inside matters: a drop-down gets its items before its selection, because an id without
// a matching item shows as no selection, and a slider gets its range before its value.
DeviceSettingsComponent::DeviceSettingsComponent (const DeviceSettingsRules::Stored& stored, Sender sender)
    : send (std::move (sender))
{
    using J = juce::Justification;
    setUpLabel (tunerHeading, juce::translate ("TUNER"), 17.0f, J::centredLeft);
    setUpLabel (usbAudioHeading, juce::translate ("USB AUDIO"), 17.0f, J::centredLeft);

    setUpLabel (outputSoundCaption, juce::translate ("OUTPUT SOUND"), 15.0f, J::centredRight);
    setUpLabel (calibrationCaption, juce::translate ("CALIBRATION"), 15.0f, J::centredRight);
    setUpLabel (typeCaption, juce::translate ("TYPE"), 15.0f, J::centredRight);
    setUpLabel (flatCaption, juce::translate ("FLAT"), 15.0f, J::centredRight);
    setUpLabel (monitorBalanceCaption, juce::translate ("MONITOR BALANCE"), 15.0f, J::centredRight);
    setUpLabel (recordingGainCaption, juce::translate ("RECORDING GAIN"), 15.0f, J::centredRight);
    setUpLabel (loopbackCaption, juce::translate ("LOOPBACK"), 15.0f, J::centredRight);

    setUpLabel (directMark, juce::translate ("DIRECT"), 13.0f, J::centred);
    setUpLabel (middleMark, juce::translate ("50"), 13.0f, J::centred);
    setUpLabel (dawMark, juce::translate ("DAW"), 13.0f, J::centred);
    setUpLabel (minusSixMark, juce::translate ("-6 dB"), 13.0f, J::centred);
    setUpLabel (zeroMark, juce::translate ("0 dB"), 13.0f, J::centred);
    setUpLabel (plusSixMark, juce::translate ("+6 dB"), 13.0f, J::centred);

    bypassChoice.setButtonText (juce::translate ("Bypass"));
    muteChoice.setButtonText (juce::translate ("Mute"));
    // Exactly one choice starts switched on: a stored outputSound of 1 picks Mute, and any other
    // value picks Bypass. From then on the radio group turns one off when the other is clicked.
    for (auto* choice : {&bypassChoice, &muteChoice})
    {
        choice->setRadioGroupId (outputSoundGroup, juce::dontSendNotification);
        choice->setColour (juce::ToggleButton::textColourId, textColour());
    }
    (stored.outputSound == 1 ? muteChoice : bypassChoice).setToggleState (true, juce::dontSendNotification);

    for (auto* box : {&calibrationBox, &typeBox, &flatBox})
    {
        box->setEditableText (false);
        box->setJustificationType (J::centredLeft);
        box->setColour (juce::ComboBox::backgroundColourId, SonxDialogComponent::backgroundColour());
        box->setColour (juce::ComboBox::textColourId, textColour());
        box->setColour (juce::ComboBox::arrowColourId, textColour());
    }
    fill (calibrationBox, DeviceSettingsRules::calibrationEntries());
    calibrationBox.setSelectedId (DeviceSettingsRules::calibrationId (stored.calibration), juce::dontSendNotification);
    // The types on offer depend on the instrument index, so typeId must get the same index as
    // typeEntries for the stored type to match an item of this list.
    fill (typeBox, DeviceSettingsRules::typeEntries (stored.instrumentIndex));
    typeBox.setSelectedId (DeviceSettingsRules::typeId (stored.instrumentIndex, stored.tunerType),
                           juce::dontSendNotification);
    // fillFlatList takes a type id, here one above the stored type: stored type 0 is passed as id
    // 1. It also selects the first entry, so the stored flat has to be chosen after it.
    fillFlatList (stored.tunerType + 1);
    flatBox.setSelectedId (DeviceSettingsRules::flatId (stored.flat), juce::dontSendNotification);

    monitorBalanceSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // A JUCE slider starts with the range 0 to 10 and clamps to it, so without this line a stored
    // balance of 70 would become 10.
    monitorBalanceSlider.setRange (0.0, 100.0, 1.0);
    recordingGainSlider.setSliderStyle (juce::Slider::LinearBar);
    // Thirteen whole steps lie over marks from -6 dB to +6 dB, so a stored gain of 6 stands in the
    // middle, at the 0 dB mark.
    recordingGainSlider.setRange (0.0, 12.0, 1.0);
    for (auto* slider : {&monitorBalanceSlider, &recordingGainSlider})
    {
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 30, 13);
        slider->setColour (juce::Slider::backgroundColourId, SonxDialogComponent::backgroundColour());
        slider->setColour (juce::Slider::thumbColourId, textColour());
    }
    monitorBalanceSlider.setValue (stored.monitorBalance, juce::dontSendNotification);
    recordingGainSlider.setValue (stored.recordingGain, juce::dontSendNotification);

    const auto off = AppPictures::checkBoxOff();
    const auto on = AppPictures::checkBoxOn();
    loopbackSwitch.setImages (off, off, on, on);
    // A plain JUCE button keeps its toggle state when clicked. buttonClicked reads that state to
    // learn the new loopback value, so the click has to flip it first.
    loopbackSwitch.setClickingTogglesState (true);
    loopbackSwitch.setToggleState (stored.loopback != 0, juce::dontSendNotification);

    // Listeners last: filling the controls notifies nobody.
    bypassChoice.addListener (this);
    muteChoice.addListener (this);
    loopbackSwitch.addListener (this);
    calibrationBox.addListener (this);
    typeBox.addListener (this);
    flatBox.addListener (this);
    monitorBalanceSlider.addListener (this);
    recordingGainSlider.addListener (this);

    // Adding a child takes no ownership; the controls remain members of this component. The list
    // type is spelled out because the pointers have different types, from which no common element
    // type can be deduced.
    for (juce::Component* child : std::initializer_list<juce::Component*>{&tunerHeading,
                                                                          &usbAudioHeading,
                                                                          &outputSoundCaption,
                                                                          &calibrationCaption,
                                                                          &typeCaption,
                                                                          &flatCaption,
                                                                          &monitorBalanceCaption,
                                                                          &recordingGainCaption,
                                                                          &loopbackCaption,
                                                                          &directMark,
                                                                          &middleMark,
                                                                          &dawMark,
                                                                          &minusSixMark,
                                                                          &zeroMark,
                                                                          &plusSixMark,
                                                                          &bypassChoice,
                                                                          &muteChoice,
                                                                          &calibrationBox,
                                                                          &typeBox,
                                                                          &flatBox,
                                                                          &monitorBalanceSlider,
                                                                          &recordingGainSlider,
                                                                          &loopbackSwitch})
        addAndMakeVisible (child);
}

// This body runs before the member controls are destroyed, so none of them still refers to the
// dialog as a listener during its own destruction.
DeviceSettingsComponent::~DeviceSettingsComponent()
{
    bypassChoice.removeListener (this);
    muteChoice.removeListener (this);
    loopbackSwitch.removeListener (this);
    calibrationBox.removeListener (this);
    typeBox.removeListener (this);
    flatBox.removeListener (this);
    monitorBalanceSlider.removeListener (this);
    recordingGainSlider.removeListener (this);
}

// Leaves the first entry selected and notifies nobody, so a rebuild does not re-enter
// comboBoxChanged and send a flat write of its own. The entries for the given type must include id
// 1 for the selection to show.
void DeviceSettingsComponent::fillFlatList (int typeId)
{
    flatBox.clear (juce::dontSendNotification);
    fill (flatBox, DeviceSettingsRules::flatEntries (typeId));
    flatBox.setSelectedId (1, juce::dontSendNotification);
}

void DeviceSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (SonxDialogComponent::backgroundColour());
}

void DeviceSettingsComponent::resized()
{
    // The rectangles are fixed and ignore the component's real size; a larger dialog only gains
    // empty space at the right and bottom.
    tunerHeading.setBounds (44, 35, 200, 20);
    outputSoundCaption.setBounds (78, 80, 120, 20);
    bypassChoice.setBounds (218, 78, 160, 22);
    muteChoice.setBounds (338, 78, 160, 22);
    calibrationCaption.setBounds (78, 125, 120, 20);
    calibrationBox.setBounds (218, 125, 140, 24);
    typeCaption.setBounds (78, 170, 120, 20);
    typeBox.setBounds (218, 170, 140, 24);
    flatCaption.setBounds (78, 215, 120, 20);
    flatBox.setBounds (218, 215, 140, 24);
    usbAudioHeading.setBounds (44, 255, 200, 20);
    monitorBalanceCaption.setBounds (64, 300, 134, 18);
    monitorBalanceSlider.setBounds (218, 298, 180, 24);
    // The three marks divide the slider's width of 180 into 70, 40 and 70, so the middle one is
    // centred at x 308, the slider's midpoint. The recording gain marks below use the same split.
    directMark.setBounds (218, 325, 70, 16);
    middleMark.setBounds (288, 325, 40, 16);
    dawMark.setBounds (328, 325, 70, 16);
    recordingGainCaption.setBounds (64, 355, 134, 18);
    recordingGainSlider.setBounds (218, 353, 180, 24);
    minusSixMark.setBounds (218, 380, 70, 16);
    zeroMark.setBounds (288, 380, 40, 16);
    plusSixMark.setBounds (328, 380, 70, 16);
    loopbackCaption.setBounds (64, 410, 134, 18);
    loopbackSwitch.setBounds (218, 410, 18, 18);
}

// Clicking one radio choice can also notify for the one it turns off. Testing that the button is
// on drops that second call: with Bypass on, a click on Mute sends one write, for Mute. Clicking a
// choice that is already on sends its value again.
void DeviceSettingsComponent::buttonClicked (juce::Button* button)
{
    if (button == &loopbackSwitch)
        send (DeviceSettingsRules::loopbackToggled (loopbackSwitch.getToggleState()));
    else if ((button == &bypassChoice || button == &muteChoice) && button->getToggleState())
        send (DeviceSettingsRules::outputSoundChosen (button == &muteChoice));
}

void DeviceSettingsComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &calibrationBox)
    {
        send (DeviceSettingsRules::calibrationChanged (calibrationBox.getSelectedId()));
    }
    else if (box == &flatBox)
    {
        send (DeviceSettingsRules::flatChanged (flatBox.getSelectedId()));
    }
    else if (box == &typeBox)
    {
        const int typeId = typeBox.getSelectedId();
        // The item count tells typeChanged which form the flat list has now, so it must be read
        // before fillFlatList replaces the items.
        const auto change = DeviceSettingsRules::typeChanged (typeId, flatBox.getNumItems());

        // The flat list changes form before its reset is sent, so the dialog shows what the
        // pedal now holds.
        if (change.rebuildFlatList)
            fillFlatList (typeId);
        // One type change can give several writes. They are sent singly in the order the rules
        // list them, and the runner keeps that order.
        for (const auto& write : change.writes)
            send (write);
    }
}

// The slider's identity picks the rule, so both callbacks below handle either slider with the same
// code.
void DeviceSettingsComponent::sendSlider (juce::Slider* slider)
{
    if (slider == &monitorBalanceSlider)
        send (DeviceSettingsRules::monitorBalanceChanged (slider->getValue()));
    else if (slider == &recordingGainSlider)
        send (DeviceSettingsRules::recordingGainChanged (slider->getValue()));
}

// Runs during a drag at each new value, and the step of 1 limits those to whole numbers: moving
// the balance slowly from 40 to 43 sends 41, 42 and 43.
void DeviceSettingsComponent::sliderValueChanged (juce::Slider* slider)
{
    sendSlider (slider);
}

// Sends the value once more on release, even when the drag ended where it began, so a drag closes
// with a write of the value the slider shows.
void DeviceSettingsComponent::sliderDragEnded (juce::Slider* slider)
{
    sendSlider (slider);
}
