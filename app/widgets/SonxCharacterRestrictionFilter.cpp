#include "app/widgets/SonxCharacterRestrictionFilter.h"

#include "device/ShiftJis.h"

SonxCharacterRestrictionFilter::SonxCharacterRestrictionFilter (const juce::String& allowed, int maximum, bool bytes)
    : allowedCharacters (allowed), maxLength (maximum), byteMode (bytes)
{
}

SonxCharacterRestrictionFilter::~SonxCharacterRestrictionFilter() = default;

const juce::String& SonxCharacterRestrictionFilter::cellCharacters()
{
    static const juce::String characters =
        juce::String (" !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.") + "\n";
    return characters;
}

juce::String SonxCharacterRestrictionFilter::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    auto kept = allowedCharacters.isNotEmpty() ? newInput.retainCharacters (allowedCharacters) : newInput;

    if (maxLength < 1)
        return kept;

    if (!byteMode)
    {
        const int room = maxLength - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength());
        return room > 0 ? kept.substring (0, room) : juce::String();
    }

    const auto whole = (editor.getText() + kept).toStdString();
    if ((int)convertShiftJis (whole, false).size() > maxLength)
        return {};
    return kept;
}
