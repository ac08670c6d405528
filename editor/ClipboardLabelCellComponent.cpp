/*
 * Edits one clip name in place over the table. The owner sets row and columnId and opens the
 * editor; a changed text goes back through renameClip with those two values, and closing the
 * editor hides the label. Mouse events are passed to the row beneath in that row's own
 * coordinates.
 */
#include "editor/ClipboardLabelCellComponent.h"

#include "editor/ClipboardComponent.h"

#include "app/widgets/SonxCharacterRestrictionFilter.h"

ClipboardLabelCellComponent::ClipboardLabelCellComponent (ClipboardComponent& o) : juce::Label ({}, {}), owner (o)
{
    // Only a double click opens the editor by mouse, and losing the focus keeps the typed text
    // instead of discarding it.
    setEditable (false, true, false);
    setColour (juce::Label::textColourId, juce::Colours::black);
}

juce::Component* ClipboardLabelCellComponent::rowComponent() const
{
    // Null when the list has no component for the row, which is why each caller tests it.
    return owner.getComponentForRowNumber (row);
}

void ClipboardLabelCellComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* c = rowComponent())
        c->mouseEnter (e.getEventRelativeTo (c));
}

void ClipboardLabelCellComponent::mouseExit (const juce::MouseEvent& e)
{
    if (auto* c = rowComponent())
        c->mouseExit (e.getEventRelativeTo (c));
}

void ClipboardLabelCellComponent::mouseDown (const juce::MouseEvent& e)
{
    if (auto* c = rowComponent())
        c->mouseDown (e.getEventRelativeTo (c));

    juce::Label::mouseDown (e);
}

void ClipboardLabelCellComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* c = rowComponent())
        c->mouseDrag (e.getEventRelativeTo (c));
}

void ClipboardLabelCellComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* c = rowComponent())
        c->mouseUp (e.getEventRelativeTo (c));
}

void ClipboardLabelCellComponent::textWasEdited()
{
    owner.renameClip (columnId, row, getText());
}

void ClipboardLabelCellComponent::editorShown (juce::TextEditor* editor)
{
    juce::Label::editorShown (editor);

    // The editor takes ownership of the filter, so each newly opened editor needs its own.
    if (maxLength > 0 && editor != nullptr)
        editor->setInputFilter (new SonxCharacterRestrictionFilter (allowedCharacters, maxLength, false), true);
}

void ClipboardLabelCellComponent::editorAboutToBeHidden (juce::TextEditor* editor)
{
    juce::Label::editorAboutToBeHidden (editor);
    owner.nameEditor->setVisible (false);
}
