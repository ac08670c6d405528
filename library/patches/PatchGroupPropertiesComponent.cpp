#include "library/patches/PatchGroupPropertiesComponent.h"

#include "library/patches/BlockCharsEditorFilter.h"
#include "library/patches/UndoHistory.h"

#include "device/AppUtils.h"

namespace
{
const juce::Colour background (28, 32, 38);
const juce::Colour captionColour (212, 236, 243);

void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (getAppFont (juce::Font::bold, 13.0f));
    label.setColour (juce::Label::textColourId, captionColour);
    label.setJustificationType (juce::Justification::centredRight);
    label.setEditable (false);
}
} // namespace

PatchGroupPropertiesComponent::PatchGroupPropertiesComponent (juce::ValueTree g) : group (std::move (g))
{
    setUpCaption (nameCaption, TRANS ("Group Name"));
    setUpCaption (countCaption, TRANS ("# Patches"));
    addAndMakeVisible (nameCaption);
    addAndMakeVisible (countCaption);

    nameEditor.setText (group.getProperty ("name").toString(), false);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setEscapeAndReturnKeysConsumed (false);
    nameEditor.setInputFilter (new BlockCharsEditorFilter(), true);
    addAndMakeVisible (nameEditor);

    countLabel.setText (juce::String (group.getNumChildren()), juce::dontSendNotification);
    countLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (countLabel);

    if (group.hasProperty ("device"))
    {
        setUpCaption (deviceCaption, TRANS ("Device"));
        deviceLabel.setText (group.getProperty ("device").toString(), juce::dontSendNotification);
        deviceLabel.setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (deviceCaption);
        addAndMakeVisible (deviceLabel);
    }
    else
    {
        addChildComponent (deviceCaption);
        addChildComponent (deviceLabel);
    }

    okButton.setButtonText (TRANS ("OK"));
    cancelButton.setButtonText (TRANS ("Cancel"));
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    okButton.addListener (this);
    cancelButton.addListener (this);
}

PatchGroupPropertiesComponent::~PatchGroupPropertiesComponent()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

bool PatchGroupPropertiesComponent::applyEdits()
{
    const auto text = nameEditor.getText();

    if (text == group.getProperty ("name").toString())
        return false;

    auto& undo = getUndoManager();
    undo.beginNewTransaction();
    group.setProperty ("name", text, &undo);
    return true;
}

void PatchGroupPropertiesComponent::launch (juce::ValueTree g, std::function<void (int)> onResult)
{
    juce::DialogWindow::LaunchOptions options;
    auto* content = new PatchGroupPropertiesComponent (std::move (g));
    content->setSize (width, height);
    options.content.setOwned (content);
    options.dialogTitle = TRANS ("Patch Group Properties");
    options.dialogBackgroundColour = background;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;

    // The title bar is set up before the window turns modal: changing its buttons rebuilds the
    // window, and a modal window hidden even for a moment is dismissed.
    auto* window = options.create();
    window->setTitleBarHeight (24);
    window->setTitleBarButtonsRequired (0, false);
    window->setContentComponentSize (width, height); // the lower title bar would have grown it
    window->enterModalState (true, onResult ? juce::ModalCallbackFunction::create (onResult) : nullptr, true);
}

void PatchGroupPropertiesComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void PatchGroupPropertiesComponent::resized()
{
    const int h = getHeight();
    nameCaption.setBounds (6, 26, 90, 14);
    countCaption.setBounds (6, 66, 90, 14);
    deviceCaption.setBounds (6, 106, 90, 14);
    nameEditor.setBounds (108, 21, 208, 26);
    countLabel.setBounds (108, 66, 208, 14);
    deviceLabel.setBounds (108, 106, 208, 14);
    okButton.setBounds (108, h - 42, 44, 26);
    cancelButton.setBounds (198, h - 42, 80, 26);
}

bool PatchGroupPropertiesComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }

    return juce::Component::keyPressed (key);
}

void PatchGroupPropertiesComponent::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        applyEdits();
        finish (1);
    }
    else if (button == &cancelButton)
    {
        finish (0);
    }
}

void PatchGroupPropertiesComponent::finish (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
