#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ClipboardComponent;

/** The hidden label that edits a clip's name in the clipboard: opened by a double click on
    the name cell, restricted to maxLength characters of the names' character set, and
    handing the result to the clipboard's renameClip. Mouse events over it reach the row
    beneath.

    Message thread only.
*/
class ClipboardLabelCellComponent : public juce::Label
{
public:
    /** The characters a clip name may hold (86, beginning with the blank). */
    static constexpr const char* allowedCharacters =
        " !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.";

    explicit ClipboardLabelCellComponent (ClipboardComponent& owner);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void textWasEdited() override;
    void editorShown (juce::TextEditor* editor) override;
    void editorAboutToBeHidden (juce::TextEditor* editor) override;

    ClipboardComponent& owner;
    int row = 0;
    int columnId = 0;
    int maxLength = 0; // 0 leaves the editor unrestricted

private:
    juce::Component* rowComponent() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipboardLabelCellComponent)
};
