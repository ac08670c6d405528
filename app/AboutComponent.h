#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the "About" dialog (700 x 400): the artwork at half size with the
    application version, the connected pedal's model and firmware version and the copyright
    line. The values are read once, when it is made. Message thread only. */
class AboutComponent : public juce::Component
{
public:
    /** Reads the application's version and the controller's device values of this moment
        (through its copy accessors; it never waits for the pedal). */
    AboutComponent();

    ~AboutComponent() override;

    /** The about artwork at scale 0.5 from the top-left corner. */
    void paint (juce::Graphics& g) override;

    /** The lines at (152, H - 140), (152, H - 120), (152, H - 100) and (16, H - 32). */
    void resized() override;

    /** The four lines, for the owners' tests. */
    juce::Label& getApplicationVersionLabel() { return applicationVersion; }
    juce::Label& getDeviceModelLabel() { return deviceModel; }
    juce::Label& getFirmwareVersionLabel() { return firmwareVersion; }
    juce::Label& getCopyrightLabel() { return copyright; }

private:
    juce::Label applicationVersion, deviceModel, firmwareVersion, copyright;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
