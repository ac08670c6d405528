/*
 * Checks which part of a typed or pasted text the filter lets into a text editor. A table of cases
 * calls filterNewText directly on an editor with prepared text and selection, and a second test
 * goes through a real insertion. With a character limit the input is cut to the room left; with a
 * byte limit, counted in Shift-JIS, it passes whole or not at all.
 */
#include "app/widgets/SonxCharacterRestrictionFilter.h"
#include "device/ShiftJis.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

namespace
{
using sonorix::test::runOnMessageThread;

// "あ" (2 bytes in Shift-JIS).
const juce::String hiragana = juce::String::fromUTF8 ("\xe3\x81\x82");

juce::String repeated (const juce::String& text, int times)
{
    juce::String result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST (SonxCharacterRestrictionFilter, FiltersAndLimitsAsTheTableSays)
{
    runOnMessageThread (
        []
        {
            const auto& cells = SonxCharacterRestrictionFilter::cellCharacters();
            ASSERT_EQ (cells.length(), 87);

            struct Case
            {
                const char* name;
                juce::String allowed;
                int maxLength;
                bool bytes;
                juce::String present;
                juce::Range<int> selection;
                juce::String input;
                juce::String expected;
            };
            // 99 x 2 + 1 = 199 bytes, one below the limit of 200 used in the cases.
            const juce::String bytes199 = repeated (hiragana, 99) + "a";
            const juce::String bytes200 = repeated (hiragana, 100);
            // Character mode counts the selection as free: 10 - (8 - 2) = 4. Byte mode does not:
            // at 200 bytes even "a" over a selected 2-byte character is refused, and 8 + 3 = 11
            // exceeds 10, so "xyz" is dropped entirely.
            const Case cases[] = {
                {"slash and colon stripped", cells, 10, false, "", {}, "a/b:c", "abc"},
                {"refused characters", cells, 0, false, "", {}, "\"*<>?\\|\tok", "ok"},
                {"line feeds pass", cells, 200, false, "", {}, "a\nb", "a\nb"},
                {"8 present, 2 selected: 4 more", cells, 10, false, "abcdefgh", {0, 2}, "123456", "1234"},
                {"full", cells, 10, false, "abcdefghij", {}, "x", ""},
                {"no limit", {}, 0, false, "abc", {}, "/:", "/:"},
                {"199 bytes: a 1-byte character fits", {}, 200, true, bytes199, {}, "b", "b"},
                {"199 bytes: a 2-byte character is refused", {}, 200, true, bytes199, {}, hiragana, ""},
                {"200 bytes: over a selection is refused", {}, 200, true, bytes200, {0, 1}, "a", ""},
                {"byte mode keeps the input whole",
                 {},
                 200,
                 true,
                 "",
                 {},
                 repeated (hiragana, 50),
                 repeated (hiragana, 50)},
                {"byte mode refuses the input whole", {}, 10, true, "abcdefgh", {}, "xyz", ""},
                {"byte mode filters characters too", cells, 10, true, "", {}, "a/b", "ab"},
            };

            for (const auto& c : cases)
            {
                juce::TextEditor editor;
                editor.setMultiLine (true);
                editor.setText (c.present, false);
                // Set after the text, because the range refers to positions in it.
                editor.setHighlightedRegion (c.selection);
                SonxCharacterRestrictionFilter filter (c.allowed, c.maxLength, c.bytes);
                EXPECT_EQ (filter.filterNewText (editor, c.input), c.expected) << c.name;
            }
            // Confirms with the converter itself that the 199-byte text has the size its cases
            // rely on.
            EXPECT_EQ (convertShiftJis (bytes199.toStdString(), false).size(), 199u);
        });
}

TEST (SonxCharacterRestrictionFilter, AnEditorInsertsOnlyWhatTheFilterLetsThrough)
{
    runOnMessageThread (
        []
        {
            juce::TextEditor editor;
            // The true hands the filter to the editor, which deletes it.
            editor.setInputFilter (
                new SonxCharacterRestrictionFilter (SonxCharacterRestrictionFilter::cellCharacters(), 10, false), true);
            editor.setText ("abcdefgh", false);
            editor.setHighlightedRegion ({0, 2});
            editor.insertTextAtCaret ("12/3:456");
            // "/" and ":" are removed first, leaving "123456"; the room of 4 cuts that to "1234",
            // which replaces "ab" and fills the editor to exactly 10 characters.
            EXPECT_EQ (editor.getText(), "1234cdefgh");
        });
}
} // namespace
