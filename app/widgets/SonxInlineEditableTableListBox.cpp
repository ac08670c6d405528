/*
 * Passes name and model to the table base and gives neutral text hooks: a subclass that overrides
 * neither reads empty text and drops edits.
 */
#include "app/widgets/SonxInlineEditableTableListBox.h"

SonxInlineEditableTableListBox::SonxInlineEditableTableListBox (const juce::String& name,
                                                                juce::TableListBoxModel* model)
    : TableListBox (name, model)
{
}

SonxInlineEditableTableListBox::~SonxInlineEditableTableListBox() = default;

juce::String SonxInlineEditableTableListBox::getCellText (int, int)
{
    return {};
}

void SonxInlineEditableTableListBox::setCellText (int, int, const juce::String&) {}
