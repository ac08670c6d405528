#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The input filter of group and impulse-response name editors: typed or pasted text loses
    every \ / : * ? " < > | (LibraryNames::removeBlockedCharacters); everything else is taken,
    without a length limit. Owned by the editor it is installed on. Message thread. */
class BlockCharsEditorFilter : public juce::TextEditor::InputFilter
{
public:
    ~BlockCharsEditorFilter() override;

    /** newInput without the blocked characters. */
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;
};
