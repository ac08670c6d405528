#pragma once

#include "app/DeviceSettingsRules.h"
#include "app/widgets/SonxImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DeviceSequenceRunner;

/** The content of the "Device Settings" dialog (535 x 475): the pedal's tuner and USB-audio
    global settings. Every change is sent at once; there is no OK or Cancel. It reads the
    controller's stored values once, when it is made, and does not listen to the controller.
    Message thread only; it never waits for the pedal. */
class DeviceSettingsComponent : public juce::Component,
                                public juce::ComboBox::Listener,
                                public juce::Slider::Listener,
                                public juce::Button::Listener,
                                public juce::TextEditor::Listener
{
public:
    /** Where the changes go, one write at a time, in order. */
    using Sender = std::function<void (DeviceSettingsRules::Write)>;

    /** Builds the controls from the controller's stored values (getSettingsCopy and the
        instrument index) without notification; each change runs Sonx::SetGlobalParam as a
        sequence of runner, which must outlive the sequences it is given (the shell's runner). */
    explicit DeviceSettingsComponent (DeviceSequenceRunner& runner);

    /** Builds the controls from stored and hands each change to send, on the message thread. */
    DeviceSettingsComponent (const DeviceSettingsRules::Stored& stored, Sender send);

    ~DeviceSettingsComponent() override;

    /** Fills with RGB 28, 32, 38. */
    void paint (juce::Graphics& g) override;

    /** The fixed rectangles of the headings, captions, controls and scale marks. */
    void resized() override;

    /** Bypass or Mute switched on, or the loopback check box clicked. */
    void buttonClicked (juce::Button* button) override;

    /** A drop-down changed: calibration, type (which may rebuild the flat list) or flat. */
    void comboBoxChanged (juce::ComboBox* box) override;

    /** A slider moved, or (below) was let go: its value is sent. */
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

    /** The controls, for the owners' tests. */
    juce::ToggleButton& getBypassChoice() { return bypassChoice; }
    juce::ToggleButton& getMuteChoice() { return muteChoice; }
    juce::ComboBox& getCalibrationBox() { return calibrationBox; }
    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::ComboBox& getFlatBox() { return flatBox; }
    juce::Slider& getMonitorBalanceSlider() { return monitorBalanceSlider; }
    juce::Slider& getRecordingGainSlider() { return recordingGainSlider; }
    SonxImageButton& getLoopbackSwitch() { return loopbackSwitch; }

    /** The stored values of the controller now (copies; never waits). */
    static DeviceSettingsRules::Stored readController();

private:
    void fillFlatList (int typeId);
    void sendSlider (juce::Slider* slider);

    Sender send;

    juce::Label tunerHeading, usbAudioHeading;
    juce::Label outputSoundCaption, calibrationCaption, typeCaption, flatCaption, monitorBalanceCaption,
        recordingGainCaption, loopbackCaption;
    juce::Label directMark, middleMark, dawMark, minusSixMark, zeroMark, plusSixMark;
    juce::ToggleButton bypassChoice, muteChoice;
    juce::ComboBox calibrationBox{"Calibration Dropdown"}, typeBox{"Type Dropdown"}, flatBox{"Flat Dropdown"};
    juce::Slider monitorBalanceSlider, recordingGainSlider;
    SonxImageButton loopbackSwitch{"loopback"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};
