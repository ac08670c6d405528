#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A table whose cells the user edits in place: the cells read and write their text through
    the two operations below, which the deriving table implements. Message thread only. */
class SonxInlineEditableTableListBox : public juce::TableListBox
{
public:
    /** A table named name, filled by model. */
    SonxInlineEditableTableListBox (const juce::String& name, juce::TableListBoxModel* model);

    ~SonxInlineEditableTableListBox() override;

    /** The text the cell of columnId and row shows; empty here. */
    virtual juce::String getCellText (int columnId, int row);

    /** Called when the user has finished editing the cell; does nothing here. */
    virtual void setCellText (int columnId, int row, const juce::String& newText);
};
