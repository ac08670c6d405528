/*
 * Shows a group node in a form and writes back only its name. The constructor fills the controls
 * from the node, launch() puts the form into a dialog, and on OK accept() leaves the rename to
 * applyEdits(). The entry count and device text are read once, so later changes to the node do not
 * show in an open form.
 */
#include "library/patches/PatchGroupPropertiesComponent.h"

#include "library/patches/BlockCharsEditorFilter.h"
#include "library/patches/UndoHistory.h"

#include "app/SonxDialogComponent.h"
#include "device/AppUtils.h"

namespace
{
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

PatchGroupPropertiesComponent::PatchGroupPropertiesComponent (juce::ValueTree g)
    : OkCancelDialogContent (ReturnKey::clicksOk), group (std::move (g))
{
    setUpCaption (nameCaption, TRANS ("Group Name"));
    setUpCaption (countCaption, TRANS ("# Patches"));
    addAndMakeVisible (nameCaption);
    addAndMakeVisible (countCaption);

    nameEditor.setText (group.getProperty ("name").toString(), false);
    nameEditor.setSelectAllWhenFocused (true);
    // The editor would otherwise keep Return and Escape to itself, and the dialog would not get
    // them.
    nameEditor.setEscapeAndReturnKeysConsumed (false);
    // The editor takes ownership of the filter, so each form needs a new one.
    nameEditor.setInputFilter (new BlockCharsEditorFilter(), true);
    addAndMakeVisible (nameEditor);

    // Counts direct children only: a nested group adds one, whatever it holds.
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
        // addChildComponent leaves the labels invisible but still makes them children, so
        // resized() can place them without asking whether there is a device.
        addChildComponent (deviceCaption);
        addChildComponent (deviceLabel);
    }
}

bool PatchGroupPropertiesComponent::applyEdits()
{
    const auto text = nameEditor.getText();

    // Leaves before the undo manager is touched, so confirming an unchanged name does not disturb
    // the history.
    if (text == group.getProperty ("name").toString())
        return false;

    auto& undo = getUndoManager();
    // Gives the rename an undo step of its own, separate from whatever was recorded before it.
    undo.beginNewTransaction();
    group.setProperty ("name", text, &undo);
    return true;
}

void PatchGroupPropertiesComponent::launch (juce::ValueTree g, std::function<void (int)> onResult)
{
    // The moved handle still refers to the caller's tree data, so OK renames the group in place.
    SonxDialogComponent::show (new PatchGroupPropertiesComponent (std::move (g)), TRANS ("Patch Group Properties"),
                               width, height, std::move (onResult));
}

void PatchGroupPropertiesComponent::resized()
{
    nameCaption.setBounds (6, 26, 90, 14);
    countCaption.setBounds (6, 66, 90, 14);
    deviceCaption.setBounds (6, 106, 90, 14);
    // The editor is taller than its caption (26 against 14), so it starts 5 pixels higher to sit
    // about level with it.
    nameEditor.setBounds (108, 21, 208, 26);
    countLabel.setBounds (108, 66, 208, 14);
    deviceLabel.setBounds (108, 106, 208, 14);
    layOutButtons();
}

int PatchGroupPropertiesComponent::accept()
{
    // The result is not needed here: OK ends the dialog with 1 whether or not the name changed.
    applyEdits();
    return 1;
}
