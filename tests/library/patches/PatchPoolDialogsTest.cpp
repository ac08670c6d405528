// The patch and group properties dialogs off-screen: the name, comment and group-name filters,
// the effect list's lines, the layout, and what OK records.
#include "tests/library/LibraryTestSupport.h"

#include "support/MessageThread.h"
#include "support/ScopedAppLanguage.h"

#include "library/patches/BlockCharsEditorFilter.h"
#include "library/patches/PatchGroupPropertiesComponent.h"
#include "library/patches/PatchPropertiesComponent.h"
#include "library/patches/UndoHistory.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
/** Types text at the caret as the keyboard or a paste does (through the editor's filter). */
void type (juce::TextEditor& editor, const juce::String& text)
{
    // Replaces the selected text, if there is some. setText() does not pass through the filter, so
    // the tests use it to empty an editor or to put in a value directly.
    editor.insertTextAtCaret (text);
}
} // namespace

TEST (PatchPoolDialogs, TheGroupNameFilterDropsTheNineBlockedCharactersOnly)
{
    // JUCE components belong to the message thread, so each test that builds one runs its whole
    // body there.
    runOnMessageThread (
        []
        {
            juce::TextEditor editor;
            // The true hands the filter to the editor, which deletes it.
            editor.setInputFilter (new BlockCharsEditorFilter(), true);
            // Each of the nine blocked characters sits between two letters, so one that slipped
            // through would show in the result.
            type (editor, "a\\b/c:d*e?f\"g<h>i|j");
            EXPECT_EQ (editor.getText(), "abcdefghij");
            // Goes in at the caret, which stands at the end of the text typed before.
            type (editor, " $%~ .. x");
            EXPECT_EQ (editor.getText(), "abcdefghij $%~ .. x") << "no other character and no length limit";
            editor.setText ({});
            // 100 times four letters: all 400 characters must arrive.
            type (editor, juce::String::repeatedString ("long", 100));
            EXPECT_EQ (editor.getTotalNumChars(), 400);
        });
}

TEST (PatchPoolDialogs, NameAndCommentEditorsKeepToTheirSetsAndLimits)
{
    runOnMessageThread (
        []
        {
            // What the comment editor accepts depends on the app's language, so the language is
            // set before the dialog is built.
            ScopedAppLanguage english ("en");
            // The name has ten characters, which is exactly the limit.
            auto patch = makePatch ("ABCDEFGHIJ", "note");
            PatchPropertiesComponent dialog (patch, 9);
            auto& name = dialog.getNameEditor();
            auto& comment = dialog.getCommentEditor();

            EXPECT_EQ (name.getText(), "ABCDEFGHIJ");
            name.moveCaretToEnd();
            type (name, "K");
            EXPECT_EQ (name.getText(), "ABCDEFGHIJ") << "ten characters take no eleventh";
            // Selects "CD", the range from 2 up to but not including 4. The filter has to count
            // the selection as free room: 10 - 2 + 2 is still ten.
            name.setHighlightedRegion ({2, 4});
            type (name, "xy");
            EXPECT_EQ (name.getText(), "ABxyEFGHIJ") << "two selected characters make room for two";

            name.setText ({});
            // Of the five signs only "*" and "?" are dropped. The name set allows "$", "%" and
            // "~", which the comment set below refuses.
            type (name, "a*b?c$d%e~");
            EXPECT_EQ (name.getText(), "abc$d%e~");

            comment.setText ({});
            // The line break is kept, as a comment may have several lines.
            type (comment, "a$b%c~d*e\nf");
            EXPECT_EQ (comment.getText(), "abcde\nf") << "the English comment set";
            comment.setText ({});
            // A text that is too long is cut to the 200 characters that fit and not refused as a
            // whole.
            type (comment, juce::String::repeatedString ("x", 250));
            EXPECT_EQ (comment.getTotalNumChars(), 200);
        });
}

TEST (PatchPoolDialogs, AJapaneseCommentIsLimitedTo200ShiftJisBytes)
{
    runOnMessageThread (
        []
        {
            // Under Japanese the comment's limit counts bytes in Shift-JIS, not characters.
            ScopedAppLanguage japanese ("ja");
            auto patch = makePatch ("JP");
            PatchPropertiesComponent dialog (patch, 9);
            auto& comment = dialog.getCommentEditor();

            const juce::String wide = juce::String::fromUTF8 ("\xe3\x81\x82"); // two bytes in Shift-JIS
            // 100 characters of two bytes each fill the 200 bytes exactly.
            type (comment, juce::String::repeatedString (wide, 100));
            EXPECT_EQ (comment.getTotalNumChars(), 100);
            // This one would need bytes 201 and 202.
            type (comment, wide);
            EXPECT_EQ (comment.getTotalNumChars(), 100) << "full: refused";

            comment.setText ({});
            // Single-byte characters, so the same limit now allows 200 of them.
            type (comment, juce::String::repeatedString ("a", 200));
            EXPECT_EQ (comment.getTotalNumChars(), 200);
            type (comment, "$");
            EXPECT_EQ (comment.getTotalNumChars(), 200);
        });
}

// effectLines() is a static function that works on plain data, so this test needs neither a dialog
// nor the message thread.
TEST (PatchPoolDialogs, TheEffectListHasOneLinePerSlot)
{
    using Line = PatchPropertiesComponent::EffectLine;
    const auto units = [] (std::vector<bool> wide)
    {
        std::vector<PatchUnit> list;
        for (const bool w : wide)
        {
            PatchUnit u;
            // Only the width matters here; the other fields keep their defaults.
            u.doubleWidth = w;
            list.push_back (u);
        }
        return list;
    };

    struct Case
    {
        const char* what;
        std::vector<Line> effects;
        // Goes by position with the effects: the unit at index 2 tells the width of the effect at
        // index 2.
        std::vector<PatchUnit> units;
        // The number of lines expected. With 0 the list stays empty even when there are effects.
        int unitCount;
        juce::StringArray lines;
    };
    const Case cases[] = {
        {"double width in unit 3 of 9",
         {{0x01000010, "Comp"}, {0x02000010, "Drive"}, {0x03000010, "Delay"}},
         units ({false, false, true}),
         9,
         {"Comp", "Drive", "Delay", "(Delay)", "(5)", "(6)", "(7)", "(8)", "(9)"}},
        {"empty units show their number",
         {{0x01000010, "Comp"}, {0, "Bypass"}, {0x02000010, "Drive"}},
         units ({false, false, false}),
         4,
         {"Comp", "(2)", "Drive", "(4)"}},
        {"no unit count known", {{0x01000010, "Comp"}}, units ({false}), 0, {}},
        {"eleven slots, no effects",
         {},
         {},
         11,
         {"(1)", "(2)", "(3)", "(4)", "(5)", "(6)", "(7)", "(8)", "(9)", "(10)", "(11)"}},
    };

    // Each list is joined into one string, so a failure prints all its lines at once.
    for (const auto& c : cases)
        EXPECT_EQ (PatchPropertiesComponent::effectLines (c.effects, c.units, c.unitCount).joinIntoString ("|"),
                   c.lines.joinIntoString ("|"))
            << c.what;
}

TEST (PatchPoolDialogs, ControlsSitWhereTheLayoutPutsThem)
{
    runOnMessageThread (
        []
        {
            auto patch = makePatch ("P");
            PatchPropertiesComponent dialog (patch, 9);
            // Setting the size is what lays out the controls; the bounds checked below depend on
            // it.
            dialog.setSize (PatchPropertiesComponent::width, PatchPropertiesComponent::height);
            EXPECT_EQ (dialog.getNameEditor().getBounds(), juce::Rectangle<int> (108, 21, 208, 26));
            EXPECT_EQ (dialog.getCommentEditor().getBounds(), juce::Rectangle<int> (108, 61, 208, 68));
            EXPECT_EQ (dialog.getEffectList().getBounds(), juce::Rectangle<int> (108, 143, 208, 145));
            // The buttons' top is 347 - 42 = 305 here and 176 - 42 = 134 in the group dialog.
            // Their x, width and height are the same in both.
            EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (108, 347 - 42, 44, 26));
            EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (198, 347 - 42, 80, 26));
            EXPECT_TRUE (dialog.getEffectList().isReadOnly());
            // Renders the dialog into an image without a window on the desktop.
            const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds());
            // The point lies left of and above the controls checked here, so it shows the
            // background colour.
            EXPECT_EQ (image.getPixelAt (4, 4).getARGB(), juce::Colour (28, 32, 38).getARGB());

            juce::ValueTree group ("PatchGroup");
            PatchGroupPropertiesComponent groupDialog (group);
            groupDialog.setSize (PatchGroupPropertiesComponent::width, PatchGroupPropertiesComponent::height);
            EXPECT_EQ (groupDialog.getNameEditor().getBounds(), juce::Rectangle<int> (108, 21, 208, 26));
            EXPECT_EQ (groupDialog.getOkButton().getBounds(), juce::Rectangle<int> (108, 176 - 42, 44, 26));
            EXPECT_EQ (groupDialog.getCancelButton().getBounds(), juce::Rectangle<int> (198, 176 - 42, 80, 26));
        });
}

TEST (PatchPoolDialogs, PatchEditsReachTheRecordOnlyWhenTheyChangedIt)
{
    runOnMessageThread (
        []
        {
            // The dialog writes its edits into this object, so the patch is declared first and
            // outlives it.
            auto patch = makePatch ("Before", "old");
            PatchPropertiesComponent dialog (patch, 9);
            EXPECT_FALSE (dialog.applyEdits()) << "nothing changed";
            dialog.getCommentEditor().setText ("new");
            // The result tells whether the record changed. Only the comment differs, so the name
            // must stay as it was.
            EXPECT_TRUE (dialog.applyEdits());
            EXPECT_EQ (patch.name, "Before");
            EXPECT_EQ (patch.comment, "new");
            dialog.getNameEditor().setText ("After");
            // The comparison is with the record as the last call left it: the comment is already
            // stored and the name alone makes this a change.
            EXPECT_TRUE (dialog.applyEdits());
            EXPECT_EQ (patch.name, "After");
        });
}

TEST (PatchPoolDialogs, AGroupShowsItsCountAndDeviceAndARenameIsOneUndoableStep)
{
    runOnMessageThread (
        []
        {
            // A ValueTree is a handle to a shared node, so what the dialog changes is visible
            // through this variable.
            juce::ValueTree group ("PatchGroup");
            group.setProperty ("name", "Live", nullptr);
            for (int i = 0; i < 12; ++i)
                group.appendChild (juce::ValueTree ("Patch"), nullptr);

            {
                PatchGroupPropertiesComponent dialog (group);
                EXPECT_EQ (dialog.getCountLabel().getText(), "12");
                EXPECT_FALSE (dialog.getDeviceLabel().isVisible()) << "no \"device\": no row";
                EXPECT_FALSE (dialog.getDeviceCaption().isVisible());

                // The dialog records its rename in this shared undo manager. It is cleared first,
                // so canUndo() tells only about this dialog.
                auto& undo = getUndoManager();
                undo.clearUndoHistory();
                EXPECT_FALSE (dialog.applyEdits()) << "the same name records nothing";
                EXPECT_FALSE (undo.canUndo());

                dialog.getNameEditor().setText ("Studio");
                EXPECT_TRUE (dialog.applyEdits());
                EXPECT_EQ (group.getProperty ("name").toString(), "Studio");
                // One undo is enough to bring the old name back.
                ASSERT_TRUE (undo.undo());
                EXPECT_EQ (group.getProperty ("name").toString(), "Live");
            }

            group.setProperty ("device", "Test Pedal", nullptr);
            // The first dialog was built while the group had no "device", so a new one is built to
            // show the row.
            PatchGroupPropertiesComponent withDevice (group);
            EXPECT_TRUE (withDevice.getDeviceLabel().isVisible());
            EXPECT_EQ (withDevice.getDeviceLabel().getText(), "Test Pedal");
            EXPECT_EQ (withDevice.getDeviceLabel().findColour (juce::Label::textColourId), juce::Colours::white);
        });
}
