#include "library/ir/IRPropertiesComponent.h"

#include "library/patches/BlockCharsEditorFilter.h"
#include "library/patches/UndoHistory.h"

#include "app/SonxDialogComponent.h"
#include "device/AppUtils.h"

namespace
{
const juce::Identifier nameProperty ("name");
} // namespace

IRPropertiesComponent::IRPropertiesComponent (juce::ValueTree n) : node (std::move (n))
{
    nameLabel.setText (TRANS ("Name"), juce::dontSendNotification);
    nameLabel.setFont (getAppFont (juce::Font::bold, 13.0f));
    nameLabel.setJustificationType (juce::Justification::centredRight);
    nameLabel.setEditable (false, false, false);
    nameLabel.setColour (juce::Label::textColourId,
                         juce::Colour ((juce::uint8)212, (juce::uint8)236, (juce::uint8)243));
    addAndMakeVisible (nameLabel);

    editor.setText (node.getProperty (nameProperty).toString(), juce::dontSendNotification);
    editor.setSelectAllWhenFocused (true);
    editor.setReturnKeyStartsNewLine (false);
    editor.setEscapeAndReturnKeysConsumed (false);
    editor.setInputFilter (new BlockCharsEditorFilter(), true);
    addAndMakeVisible (editor);

    okButton.setButtonText (TRANS ("OK"));
    cancelButton.setButtonText (TRANS ("Cancel"));

    for (auto* button : {&okButton, &cancelButton})
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }
}

IRPropertiesComponent::~IRPropertiesComponent()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

void IRPropertiesComponent::paint (juce::Graphics& g)
{
    g.fillAll (SonxDialogComponent::backgroundColour());
}

bool IRPropertiesComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }

    return false;
}

void IRPropertiesComponent::resized()
{
    nameLabel.setBounds (6, 26, 90, 14);
    editor.setBounds (108, 21, 208, 26);
    okButton.setBounds (108, getHeight() - 42, 44, 26);
    cancelButton.setBounds (198, getHeight() - 42, 80, 26);
}

void IRPropertiesComponent::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        const auto text = editor.getText();

        if (text != node.getProperty (nameProperty).toString())
        {
            auto& undo = getUndoManager();
            undo.beginNewTransaction();
            node.setProperty (nameProperty, text, &undo);
        }

        endDialog (1);
    }
    else if (button == &cancelButton)
    {
        endDialog (0);
    }
}

void IRPropertiesComponent::endDialog (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
