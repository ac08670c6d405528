/*
 * Hands an editor's incoming text to the library's shared name rule, keeping no state itself.
 */
#include "library/patches/BlockCharsEditorFilter.h"

#include "library/LibraryNames.h"

BlockCharsEditorFilter::~BlockCharsEditorFilter() = default;

juce::String BlockCharsEditorFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    return LibraryNames::removeBlockedCharacters (newInput);
}
