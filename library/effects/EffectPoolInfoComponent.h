#pragma once

#include "library/effects/EffectInfoState.h"

#include "app/widgets/SonxImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EffectPoolComponent;

/** The lower part of the effect pool: the module selected last, with its name and category as
    the header, its description and version, and "Load to Device", which loads the pool's
    whole selection. It keeps only the module's id and reads the texts again from the device
    description's records each time it shows the module (EffectInfoState). Message thread. */
class EffectPoolInfoComponent : public juce::Component, public juce::Button::Listener
{
public:
    /** The panel's height under the pool's tree. */
    static constexpr int panelHeight = 188;

    /** A panel of the pool (may be null: the button then does nothing). */
    explicit EffectPoolInfoComponent (EffectPoolComponent* owner);
    ~EffectPoolInfoComponent() override;

    /** Shows the module with the effect id, or none for -1. A module the device description
        does not hold keeps the texts shown, with the new id stored. */
    void setEffect (int effectId);

    /** Shows the module again while it is still selected in the pool, else none. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** What the panel shows, for tests. */
    const EffectInfoState& getState() const noexcept { return state; }
    const juce::Label& getDescriptionLabel() const noexcept { return descriptionLabel; }
    const juce::Label& getVersionLabel() const noexcept { return versionLabel; }
    SonxImageButton& getLoadButton() noexcept { return loadButton; }

private:
    /** A snapshot of the module's record in the device description; none without either. */
    static std::optional<EffectRecord> lookUp (int effectId);
    void apply();

    EffectInfoState state;
    EffectPoolComponent* owner;
    juce::Label descriptionLabel;
    juce::Label versionLabel;
    SonxImageButton loadButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPoolInfoComponent)
};
