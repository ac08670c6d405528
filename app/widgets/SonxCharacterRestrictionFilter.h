#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text-editor input filter that keeps only allowed characters and limits the length,
    counted in characters or in bytes of the text's Shift-JIS form. Owned by the editor it is
    installed on. Message thread. */
class SonxCharacterRestrictionFilter : public juce::TextEditor::InputFilter
{
public:
    /** allowedCharacters empty allows every character; maxLength below 1 sets no limit;
        byteMode counts the editor's whole text plus the input in Shift-JIS bytes. */
    SonxCharacterRestrictionFilter (const juce::String& allowedCharacters, int maxLength, bool byteMode);

    ~SonxCharacterRestrictionFilter() override;

    /** The input without refused characters, shortened to the room left (character mode; the
        selection counts as room), or refused whole when the editor's text and the input would
        pass the limit (byte mode: the selection is not subtracted). */
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

    /** The characters the editable cells allow: 86 printable ones and the line feed. */
    static const juce::String& cellCharacters();

private:
    juce::String allowedCharacters;
    int maxLength;
    bool byteMode;
};
