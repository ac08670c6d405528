/*
 * Shows the description and version of one pool effect, with a button that loads the pool's
 * selection. The state object decides what is visible and enabled: setEffect and refresh look the
 * effect up and update it, then apply carries it over to the child components. An effect id of -1
 * means that no effect is shown. The owner pool is used to test the selection and to start the
 * load.
 */
#include "library/effects/EffectPoolInfoComponent.h"

#include "library/effects/EffectPoolComponent.h"

#include "controller/Sonx.h"
#include "device/AppUtils.h"
#include "online/ServerModelRecord.h"

#include "SonorixPictures.h"

namespace
{
const juce::Colour labelText (166, 166, 166);

// The image cache keys on the data's address, so further panels can reuse a picture that is
// already decoded.
juce::Image picture (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

EffectPoolInfoComponent::EffectPoolInfoComponent (EffectPoolComponent* ownerPool)
    : owner (ownerPool), loadButton ("Load to Device")
{
    descriptionLabel.setText (TRANS ("Description"), juce::dontSendNotification);
    descriptionLabel.setFont (getAppFont (juce::Font::plain, 15.0f));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    descriptionLabel.setMinimumHorizontalScale (0.8f);
    descriptionLabel.setEditable (false, false);
    descriptionLabel.setColour (juce::Label::textColourId, labelText);
    // Added hidden, like the version label and the button; apply makes all three visible together,
    // so the text set here is only a placeholder.
    addChildComponent (descriptionLabel);

    versionLabel.setText (TRANS ("Version"), juce::dontSendNotification);
    versionLabel.setFont (getAppFont (juce::Font::plain, 15.0f));
    versionLabel.setJustificationType (juce::Justification::centredLeft);
    versionLabel.setEditable (false, false);
    versionLabel.setColour (juce::Label::textColourId, labelText);
    addChildComponent (versionLabel);

    loadButton.setButtonText (TRANS ("Load to Device"));
    loadButton.showLabel = true;
    loadButton.setFont (getAppFont (juce::Font::bold, 15.0f));
    loadButton.setImages (
        picture (SonorixPictures::effect_load_normal_png, SonorixPictures::effect_load_normal_pngSize),
        picture (SonorixPictures::effect_load_over_png, SonorixPictures::effect_load_over_pngSize),
        picture (SonorixPictures::effect_load_down_png, SonorixPictures::effect_load_down_pngSize),
        picture (SonorixPictures::effect_load_disabled_png, SonorixPictures::effect_load_disabled_pngSize));
    // The button's place does not depend on the panel's size, so it is set once here and resized
    // leaves it alone.
    loadButton.setBounds (16, 144, 127, 23);

    for (int id : {0x1005010, 0x1005011, 0x1005012, 0x1005013})
        loadButton.setColour (id, juce::Colour (42, 50, 63));

    addChildComponent (loadButton);
    loadButton.addListener (this);
}

EffectPoolInfoComponent::~EffectPoolInfoComponent()
{
    loadButton.removeListener (this);
}

std::optional<EffectRecord> EffectPoolInfoComponent::lookUp (int effectId)
{
    auto& sonx = Sonx::getInstance();
    auto* description = sonx.getDeviceDescription();

    if (description == nullptr)
        return std::nullopt;

    // The cast turns -1 into 0xFFFFFFFF, which would be looked up like an ordinary id; both
    // callers rule out -1 beforehand.
    return EffectRecord::snapshotOf (description->effects.getById (static_cast<uint32_t> (effectId)), sonx);
}

void EffectPoolInfoComponent::setEffect (int effectId)
{
    state.show (effectId, effectId == -1 ? std::nullopt : lookUp (effectId));
    apply();
}

void EffectPoolInfoComponent::refresh()
{
    if (state.effectId == -1)
        return;

    // Without an owner the effect counts as not selected. The lookup is made only for a selected
    // effect; otherwise the state is given no record.
    const bool selected = owner != nullptr && owner->isEffectSelected (state.effectId);
    state.refresh (selected, selected ? lookUp (state.effectId) : std::nullopt);
    apply();
}

void EffectPoolInfoComponent::apply()
{
    // When the details are hidden the labels keep their old texts, which nobody sees until the
    // next visible state overwrites them.
    if (state.detailsVisible)
    {
        descriptionLabel.setText (state.description, juce::dontSendNotification);
        versionLabel.setText (state.version, juce::dontSendNotification);
    }

    descriptionLabel.setVisible (state.detailsVisible);
    versionLabel.setVisible (state.detailsVisible);
    loadButton.setVisible (state.detailsVisible);
    // Visibility and enabling are separate: the button can be shown with the details and still be
    // greyed out.
    loadButton.setEnabled (state.loadEnabled);
    repaint();
}

void EffectPoolInfoComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (41, 47, 57));
    g.setColour (juce::Colour (54, 66, 79));
    g.fillRect (0, 0, getWidth(), 30);
    juce::TableHeaderComponent header;
    // noEffectTitle acts as a marker that is replaced by translated text when painting; other
    // titles are drawn as they are.
    const auto title = state.title == EffectInfoState::noEffectTitle ? TRANS ("Effect Info") : state.title;
    getLookAndFeel().drawTableHeaderColumn (g, header, title, 1, getWidth(), 35, false, false, 0);
}

void EffectPoolInfoComponent::resized()
{
    // The parts stack without overlap: the description covers 40 to 120, the version 120 to 135,
    // and the button starts at 144.
    descriptionLabel.setBounds (14, 40, getWidth() - 22, 80);
    versionLabel.setBounds (16, 120, getWidth() - 24, 15);
}

void EffectPoolInfoComponent::buttonClicked (juce::Button* button)
{
    // The state is told whether there is a pool and decides if the click counts. What loads is the
    // pool's whole selection, which can be more than the effect shown.
    if (button == &loadButton && state.loadClickLoads (owner != nullptr))
        owner->loadSelectedToDevice();
}
