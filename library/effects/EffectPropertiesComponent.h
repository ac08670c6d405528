#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class QmfEffect;

/** The content of the "Effect Properties" dialog: the picture, name and description of one
    installed effect and its parameters with their explanations; "OK" closes the dialog.

    It keeps no copy of the descriptor: each use looks the effect up again in the controller's
    effect list and reads it only once its fetch has ended. Without a descriptor (the pedal was
    disconnected meanwhile) the dialog is empty and "OK" still closes it. Message thread. */
class EffectPropertiesComponent : public juce::Component, public juce::ListBoxModel, private juce::Button::Listener
{
public:
    /** The dialog's content size. */
    static constexpr int dialogWidth = 535;
    static constexpr int dialogHeight = 337;

    /** Reads the effect's texts, picture and the parameter rows' height. */
    explicit EffectPropertiesComponent (uint32_t effectId);
    ~EffectPropertiesComponent() override;

    /** Shows the dialog "Effect Properties" for the effect, modal and asynchronous. */
    static void launch (uint32_t effectId);

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

    /** The parts, for tests. */
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getDescriptionLabel() const noexcept { return descriptionLabel; }
    const juce::ImageComponent& getPicture() const noexcept { return picture; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    const juce::ListBox& getParameterList() const noexcept { return parameterList; }

private:
    void buttonClicked (juce::Button* button) override;

    /** The controller's descriptor of the effect once fetched, or null. */
    QmfEffect* descriptor() const;

    uint32_t effectId;
    juce::ImageComponent picture;
    juce::Label titleLabel;
    juce::Label descriptionLabel;
    juce::TextButton okButton;
    juce::ListBox parameterList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPropertiesComponent)
};
