/*
 * Lays out the dialog at fixed positions and fills it from the effect's descriptor. The
 * constructor copies the texts, the scaled picture and the row height once, whereas the list asks
 * for the descriptor again for its row count and for each row it paints. The rows can therefore
 * vanish while the title and description stay. paint draws the separators behind the list, whose
 * background is transparent so that they show through.
 */
#include "library/effects/EffectPropertiesComponent.h"

#include "library/effects/EffectPropertiesLayout.h"

#include "app/SonxDialogComponent.h"
#include "controller/Sonx.h"
#include "device/AppUtils.h"

namespace
{
const juce::Colour background (28, 32, 38);
const juce::Colour separator (54, 66, 80);
const juce::Colour light (212, 236, 243);

juce::String utf8 (const std::string& text)
{
    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
}
} // namespace

EffectPropertiesComponent::EffectPropertiesComponent (uint32_t id) : effectId (id)
{
    titleLabel.setFont (getAppFont (juce::Font::bold, 30.0f));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setBorderSize ({});
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    titleLabel.setBounds (162, 36, 340, 32);

    descriptionLabel.setFont (getAppFont (juce::Font::plain, 12.0f));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    descriptionLabel.setBorderSize ({});
    descriptionLabel.setColour (juce::Label::textColourId, light);
    descriptionLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    descriptionLabel.setBounds (162, 70, 340, 40);

    okButton.setButtonText (TRANS ("OK"));
    okButton.addListener (this);

    // Stays empty without a descriptor, which gives the list the height of a single text line per
    // row.
    std::vector<QmfEffectParameter> parameters;

    if (auto* effect = descriptor())
    {
        titleLabel.setText (utf8 (effect->getName (true)), juce::dontSendNotification);
        descriptionLabel.setText (utf8 (effect->description), juce::dontSendNotification);
        parameters = effect->parameters;

        if (const auto image = effect->getImage(); image != nullptr && image->isValid())
        {
            // The picture is shown at half size with its right edge fixed at x 124: an image 160
            // wide becomes 80 wide and starts at x 44. Odd sizes are rounded down.
            const int w = image->getWidth() / 2;
            const int h = image->getHeight() / 2;
            picture.setImage (image->rescaled (w, h, juce::Graphics::mediumResamplingQuality));
            picture.setBounds (124 - w, 40, w, h);
        }
    }

    // This height is the one that counts, and it must be set before the list is placed: the label
    // ends at 70 + 36 = 106, so the list starts at 116 and ends at 284.
    descriptionLabel.setBounds (162, 70, 340, 36);

    parameterList.setBounds (73, descriptionLabel.getBottom() + 10, 428, 168);
    parameterList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    parameterList.setRowHeight (EffectPropertiesLayout::rowHeight (parameters));
    parameterList.setModel (this);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    addAndMakeVisible (okButton);

    if (picture.getImage().isValid())
        addAndMakeVisible (picture);

    addAndMakeVisible (parameterList);
}

EffectPropertiesComponent::~EffectPropertiesComponent()
{
    // The list is a member and still exists after this body has run, so it lets go of the model
    // before the parts of that model are destroyed.
    parameterList.setModel (nullptr);
}

void EffectPropertiesComponent::launch (uint32_t effectId)
{
    SonxDialogComponent::show (new EffectPropertiesComponent (effectId), TRANS ("Effect Properties"), dialogWidth,
                               dialogHeight);
}

QmfEffect* EffectPropertiesComponent::descriptor() const
{
    auto* effect = Sonx::getInstance().effectList.getById (effectId);
    return effect != nullptr && effect->isFetchDone() ? effect : nullptr;
}

void EffectPropertiesComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (separator);
    // Must match the list's top in the constructor. With y at 116 the horizontal line covers 115
    // to 117 and spans the list's width, from 73 to 501. The vertical line at x 144 is at 71
    // inside the list, between the names, which end at 58, and the explanations, which start at
    // 90.
    const int y = descriptionLabel.getBottom() + 10;
    g.fillRect (73, y - 1, 501 - 73, 2);
    g.fillRect (144 - 1, 29, 2, 278 - 29);
}

void EffectPropertiesComponent::resized()
{
    okButton.setBounds (getWidth() / 2 - 22, getHeight() - 42, 44, 26);
}

int EffectPropertiesComponent::getNumRows()
{
    const auto* effect = descriptor();
    return effect != nullptr ? static_cast<int> (effect->parameters.size()) : 0;
}

void EffectPropertiesComponent::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    const auto* effect = descriptor();

    // Checked again because the descriptor may have gone since getNumRows was asked.
    if (effect == nullptr || rowNumber < 0 || rowNumber >= static_cast<int> (effect->parameters.size()))
        return;

    const auto& p = effect->parameters[static_cast<size_t> (rowNumber)];

    // A parameter with blackback set has its name in the background colour on a light box, and
    // gets no "P" mark even if pedal is set.
    if (!p.blackback)
    {
        if (p.pedal)
        {
            g.setColour (light);
            g.fillRect (0, 2, 10, 14);
            g.setColour (background);
            g.drawFittedText ("P", 0, 3, 10, 12, juce::Justification::centred, 1);
        }

        g.setFont (getAppFont (juce::Font::bold, 13.0f));
        g.setColour (light);
        g.drawFittedText (utf8 (p.name), 13, 3, 45, 12, juce::Justification::topRight, 1);
    }
    else
    {
        g.setColour (light);
        g.fillRect (2, 2, 54, 14);
        g.setColour (background);
        g.drawFittedText (utf8 (p.name), 2, 3, 54, 12, juce::Justification::centredTop, 1);
    }

    g.setFont (getAppFont (juce::Font::plain, 13.0f));
    g.setColour (juce::Colours::white);
    g.drawFittedText (utf8 (p.explanation), 90, 3, width - 90, 40, juce::Justification::topLeft, 2);

    g.setColour (separator);
    g.fillRect (0, height - 1, width, 1);
}

void EffectPropertiesComponent::buttonClicked (juce::Button* button)
{
    if (button != &okButton)
        return;

    // Ends the modal state of the enclosing dialog window with result 1; outside such a window the
    // click does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (1);
}
