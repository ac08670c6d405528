#include "app/widgets/SonxEditableLabelCellComponent.h"

#include "app/widgets/SonxCharacterRestrictionFilter.h"
#include "device/AppProperties.h"
#include "device/SharedConstants.h"

namespace
{
constexpr int singleLineLimit = 10;

void copyColourIfSpecified (juce::Label& label, juce::TextEditor& editor, int labelColourId, int editorColourId)
{
    if (label.isColourSpecified (labelColourId) || label.getLookAndFeel().isColourSpecified (labelColourId))
        editor.setColour (editorColourId, label.findColour (labelColourId));
}
} // namespace

SonxEditableLabelCellComponent::SonxEditableLabelCellComponent (SonxInlineEditableTableListBox& table) : owner (table)
{
    setEditable (false, true, false);
    setColour (juce::Label::textColourId, juce::Colours::black);
}

SonxEditableLabelCellComponent::~SonxEditableLabelCellComponent() = default;

void SonxEditableLabelCellComponent::setRowAndColumn (int newRow, int newColumnId)
{
    row = newRow;
    columnId = newColumnId;
    setText (owner.getCellText (columnId, row), juce::dontSendNotification);
}

void SonxEditableLabelCellComponent::setMaxLength (int newMaxLength)
{
    maxLength = newMaxLength;
}

juce::Component* SonxEditableLabelCellComponent::rowComponent() const
{
    return owner.getComponentForRowNumber (row);
}

// The row component reads the event's position (which column was hit), so it gets the event
// in its own coordinates.
void SonxEditableLabelCellComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* rowComp = rowComponent())
        rowComp->mouseEnter (e.getEventRelativeTo (rowComp));
}

void SonxEditableLabelCellComponent::mouseExit (const juce::MouseEvent& e)
{
    if (auto* rowComp = rowComponent())
        rowComp->mouseExit (e.getEventRelativeTo (rowComp));
}

void SonxEditableLabelCellComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* rowComp = rowComponent())
        rowComp->mouseDown (e.getEventRelativeTo (rowComp));
    Label::mouseDown (e);
}

void SonxEditableLabelCellComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* rowComp = rowComponent())
        rowComp->mouseDrag (e.getEventRelativeTo (rowComp));
}

void SonxEditableLabelCellComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* rowComp = rowComponent())
        rowComp->mouseUp (e.getEventRelativeTo (rowComp));
}

void SonxEditableLabelCellComponent::inputAttemptWhenModal()
{
    if (auto* editor = getCurrentTextEditor())
        Label::textEditorReturnKeyPressed (*editor);
}

juce::TextEditor* SonxEditableLabelCellComponent::createEditorComponent()
{
    auto* editor = new juce::TextEditor (getName());
    editor->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
    copyAllExplicitColoursTo (*editor);

    copyColourIfSpecified (*this, *editor, textWhenEditingColourId, juce::TextEditor::textColourId);
    copyColourIfSpecified (*this, *editor, backgroundWhenEditingColourId, juce::TextEditor::backgroundColourId);
    copyColourIfSpecified (*this, *editor, outlineWhenEditingColourId, juce::TextEditor::focusedOutlineColourId);

    if (maxLength > singleLineLimit)
        editor->setMultiLine (true, true);
    return editor;
}

void SonxEditableLabelCellComponent::textWasEdited()
{
    owner.setCellText (columnId, row, getText());
}

void SonxEditableLabelCellComponent::editorShown (juce::TextEditor* editor)
{
    Label::editorShown (editor);

    if (maxLength <= 0 || editor == nullptr)
        return;

    const auto language = getAppProperties().getUserSettings()->getValue (SettingsKeys::language, "en");
    if (language == "en" || maxLength <= singleLineLimit)
        editor->setInputFilter (
            new SonxCharacterRestrictionFilter (SonxCharacterRestrictionFilter::cellCharacters(), maxLength, false),
            true);
    else
        editor->setInputFilter (new SonxCharacterRestrictionFilter ({}, maxLength, true), true);
}

void SonxEditableLabelCellComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    if (getCurrentTextEditor() != nullptr && !(hasKeyboardFocus (true) || isCurrentlyBlockedByAnotherModalComponent()))
        Label::textEditorReturnKeyPressed (editor);
}

void SonxEditableLabelCellComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (maxLength <= singleLineLimit)
    {
        Label::textEditorReturnKeyPressed (editor);
        return;
    }

    if (editor.getHighlightedRegion().isEmpty())
        editor.insertTextAtCaret ("\n");
}
