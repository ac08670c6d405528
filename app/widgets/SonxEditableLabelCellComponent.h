#pragma once

#include "app/widgets/SonxInlineEditableTableListBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** An editable table cell: a label that edits on double-click, passes the other mouse actions
    to its table row (so rows are clicked, selected and dragged through it), and limits what
    may be typed by the maximum length. Message thread only. */
class SonxEditableLabelCellComponent : public juce::Label
{
public:
    /** A cell of owner's table. */
    explicit SonxEditableLabelCellComponent (SonxInlineEditableTableListBox& owner);

    ~SonxEditableLabelCellComponent() override;

    /** Stores the row and column and shows the owner's text for them, without notification. */
    void setRowAndColumn (int row, int columnId);

    /** 0 (the default) installs no filter; above 10 the cell edits several lines. Takes effect
        when the next editor is shown. */
    void setMaxLength (int maxLength);

    /** The row and column the cell shows. */
    int getRow() const { return row; }
    int getColumnId() const { return columnId; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** A click outside while editing commits the edit. */
    void inputAttemptWhenModal() override;

protected:
    /** A text editor with the label's font and colours, multi-line above 10 characters. */
    juce::TextEditor* createEditorComponent() override;

    /** Hands the new text to the owner. */
    void textWasEdited() override;

    /** Installs the character filter for the maximum length and the language. */
    void editorShown (juce::TextEditor*) override;

    /** Commits when the focus left the cell. */
    void textEditorTextChanged (juce::TextEditor&) override;

    /** Multi-line cells: a line feed at the caret (nothing with a selection); others commit. */
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

private:
    juce::Component* rowComponent() const;

    SonxInlineEditableTableListBox& owner;
    int row = 0;
    int columnId = 0;
    int maxLength = 0;
};
