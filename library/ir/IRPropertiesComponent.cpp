/*
 * Edits one property of a shared ValueTree node through a small form. The constructor copies the
 * current name into the editor, and the node stays untouched until accept() compares the two and
 * writes a difference through the undo manager. A ValueTree handle refers to shared data, so that
 * write also shows in other handles on the same node.
 */
#include "library/ir/IRPropertiesComponent.h"

#include "library/patches/BlockCharsEditorFilter.h"
#include "library/patches/UndoHistory.h"

#include "device/AppUtils.h"

namespace
{
const juce::Identifier nameProperty ("name");
} // namespace

IRPropertiesComponent::IRPropertiesComponent (juce::ValueTree n)
    : OkCancelDialogContent (ReturnKey::clicksOk), node (std::move (n))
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
    // Left unconsumed, Return and Escape pass on from the editor to the dialog's own key handling.
    editor.setEscapeAndReturnKeysConsumed (false);
    // true makes the editor the owner of the filter, which it deletes.
    editor.setInputFilter (new BlockCharsEditorFilter(), true);
    addAndMakeVisible (editor);
}

void IRPropertiesComponent::resized()
{
    nameLabel.setBounds (6, 26, 90, 14);
    editor.setBounds (108, 21, 208, 26);
    layOutButtons();
}

int IRPropertiesComponent::accept()
{
    const auto text = editor.getText();

    if (text != node.getProperty (nameProperty).toString())
    {
        auto& undo = getUndoManager();
        // Without a new transaction the rename would join the undo step before it.
        undo.beginNewTransaction();
        node.setProperty (nameProperty, text, &undo);
    }

    return 1;
}
