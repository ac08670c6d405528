/*
 * Exercises an editable cell inside a working table, from the click that selects a row to the
 * commit that stores the text. EditableTable is both the list box and its own model: it creates
 * the cells, hands them their text and counts each store in edits, so a test can tell a commit
 * from a refresh. The tests then act on the cell or its text editor directly and compare the
 * editor's content with the stored texts. Where a commit arrives through a posted message, the
 * test is split into two message-thread steps and the table outlives the first.
 */
#include "app/widgets/SonxEditableLabelCellComponent.h"
#include "app/widgets/SonxCharacterRestrictionFilter.h"
#include "app/widgets/SonxInlineEditableTableListBox.h"
#include "support/MessageThread.h"
#include "support/ScopedAppLanguage.h"

#include <gtest/gtest.h>

namespace
{
using sonorix::test::runOnMessageThread;

/** A cell whose Return handling the test calls directly: the editor reports Return through a
    posted message, and an off-screen cell, which never has the keyboard focus, commits on the
    next posted text change, so the test stays within one message-thread step. */
struct TestCell : SonxEditableLabelCellComponent
{
    using SonxEditableLabelCellComponent::SonxEditableLabelCellComponent;
    using SonxEditableLabelCellComponent::textEditorReturnKeyPressed;
};

/** A one-column table of editable cells over a vector of texts, laid out off-screen. */
struct EditableTable : SonxInlineEditableTableListBox, juce::TableListBoxModel
{
    explicit EditableTable (int cellMaxLength)
        : SonxInlineEditableTableListBox ("table", nullptr), maxLength (cellMaxLength)
    {
        // The members are initialised before this body runs, so model callbacks made from here on
        // already find the three texts and maxLength.
        setModel (this);
        getHeader().addColumn ("Name", 1, 300);
        setSize (300, 200);
        updateContent();
        // Lays the rows and their cells out.
        resized();
        getViewport()->getViewedComponent()->resized();
    }

    // The cast does no range check, so row must be a valid index into texts.
    juce::String getCellText (int, int row) override { return texts[(size_t)row]; }
    void setCellText (int, int row, const juce::String& text) override
    {
        texts[(size_t)row] = text;
        ++edits;
    }

    int getNumRows() override { return (int)texts.size(); }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    // The table passes in the component it used for this cell before, and the model must either
    // return it or dispose of it. A failed cast covers both a null pointer and a component of
    // another type; deleting null does nothing. The returned cell belongs to the table.
    juce::Component* refreshComponentForCell (int row, int column, bool, juce::Component* existing) override
    {
        auto* cell = dynamic_cast<TestCell*> (existing);
        if (cell == nullptr)
        {
            delete existing;
            cell = new TestCell (*this);
            cell->setMaxLength (maxLength);
        }
        cell->setRowAndColumn (row, column);
        return cell;
    }

    // The 1 is the column id given to addColumn, not a position. The result is null when the row
    // has no TestCell at the moment.
    TestCell* cell (int row) { return dynamic_cast<TestCell*> (getCellComponent (1, row)); }

    std::vector<juce::String> texts{"first", "second", "third"};
    int maxLength;
    int edits = 0;
};

// Builds a left-button event at the centre of the component. The press position and time equal the
// current ones, so the event is a click and not a drag; clicks tells a single click from a double
// one.
juce::MouseEvent clickOn (juce::Component& c, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> centre = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, centre, now, clicks, false);
}

TEST (SonxEditableLabelCellComponent, AClickSelectsTheRowAndADoubleClickEdits)
{
    // Declared outside both steps so that the table and its open editor survive while the posted
    // Return is delivered between them. The second step destroys the table itself, which keeps
    // that on the message thread too.
    std::unique_ptr<EditableTable> owned;
    runOnMessageThread (
        [&]
        {
            owned = std::make_unique<EditableTable> (10);
            auto& table = *owned;
            auto* cell = table.cell (1);
            ASSERT_NE (cell, nullptr);
            EXPECT_EQ (cell->getText(), "second");

            cell->mouseDown (clickOn (*cell, 1));
            cell->mouseUp (clickOn (*cell, 1));
            EXPECT_TRUE (table.isRowSelected (1)) << "the click reached the row through the cell";
            EXPECT_FALSE (cell->isBeingEdited()) << "a single click does not edit";

            // The call goes through juce::Component, where this method is public, and virtual
            // dispatch still reaches the cell's own handler.
            static_cast<juce::Component*> (cell)->mouseDoubleClick (clickOn (*cell, 2));
            ASSERT_TRUE (cell->isBeingEdited());
            auto* editor = cell->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            EXPECT_NE (dynamic_cast<SonxCharacterRestrictionFilter*> (editor->getInputFilter()), nullptr);
            // A maximum of 10 gives a single-line editor, whereas the cell with 200 in the next
            // test gets a multi-line one.
            EXPECT_FALSE (editor->isMultiLine());

            // Typing over the selected text goes through the filter; Return ends the edit.
            editor->insertTextAtCaret ("ab/cdefghijkl");
            // The slash is dropped before the length is cut: 13 characters become 12 letters, and
            // the first 10 remain. Cutting first would have left only 9.
            EXPECT_EQ (editor->getText(), "abcdefghij");
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        });
    runOnMessageThread (
        [&]
        {
            auto& table = *owned;
            auto* cell = table.cell (1);
            EXPECT_FALSE (cell->isBeingEdited());
            EXPECT_EQ (table.edits, 1);
            EXPECT_EQ (table.texts[1], "abcdefghij");

            // A reused cell shows its new row's text without an edit.
            cell->setRowAndColumn (2, 1);
            EXPECT_EQ (cell->getText(), "third");
            // The count stays at 1, so loading another row's text into the cell is not written
            // back to the model as an edit.
            EXPECT_EQ (table.edits, 1);
            owned.reset();
        });
}

TEST (SonxEditableLabelCellComponent, ReturnInALongCellStartsANewLineAndAClickOutsideCommits)
{
    runOnMessageThread (
        []
        {
            EditableTable table (200);
            auto* cell = table.cell (0);
            ASSERT_NE (cell, nullptr);
            cell->showEditor();
            auto* editor = cell->getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            EXPECT_TRUE (editor->isMultiLine());

            // With text selected, Return does nothing.
            cell->textEditorReturnKeyPressed (*editor);
            // showEditor leaves the whole text selected, so a line feed inserted at this point
            // would have replaced "first".
            EXPECT_EQ (editor->getText(), "first");
            EXPECT_TRUE (cell->isBeingEdited());

            editor->setText ("one", false);
            // Leaves the caret after "one" with nothing selected, so the next Return inserts a
            // line feed instead of being ignored.
            editor->moveCaretToEnd();
            cell->textEditorReturnKeyPressed (*editor);
            editor->insertTextAtCaret ("two");
            EXPECT_EQ (editor->getText(), "one\ntwo");
            EXPECT_TRUE (cell->isBeingEdited()) << "still editing after Return";
            // The model hears nothing while the editor is open; the text is stored when the edit
            // is committed below.
            EXPECT_EQ (table.edits, 0);

            // JUCE calls this on a modal component when the user clicks elsewhere, so calling it
            // directly plays the outside click.
            cell->inputAttemptWhenModal();
            EXPECT_FALSE (cell->isBeingEdited());
            EXPECT_EQ (table.texts[0], "one\ntwo");
        });
}

TEST (SonxEditableLabelCellComponent, TheFilterFollowsTheLanguageAndTheMaximumLength)
{
    runOnMessageThread (
        []
        {
            // Three UTF-8 bytes forming a single character outside ASCII.
            const juce::String japanese = juce::String::fromUTF8 ("\xe3\x81\x82");
            struct Case
            {
                const char* language;
                int maxLength;
                juce::String input;
                juce::String inserted;
            };
            const Case cases[] = {
                {"en", 200, "a/b\nc" + japanese, "ab\nc"},       // English comment: cell characters, line feeds pass
                {"ja", 200, "a/b" + japanese, "a/b" + japanese}, // Japanese comment: bytes, no character rule
                {"ja", 10, "a/b" + japanese, "ab"},              // a name cell keeps the character rule
                {"ja", 0, "a/b" + japanese, "a/b" + japanese},   // no filter at all
            };
            for (const auto& c : cases)
            {
                // The language is set before the table and editor exist, so the filter is made
                // under it. Being declared first, it is also destroyed after the table.
                sonorix::test::ScopedAppLanguage language (c.language);
                EditableTable table (c.maxLength);
                auto* cell = table.cell (0);
                cell->showEditor();
                auto* editor = cell->getCurrentTextEditor();
                // Empties the editor of "first", so the old text neither uses up the length limit
                // nor shows in the result.
                editor->setText ({}, false);
                editor->insertTextAtCaret (c.input);
                EXPECT_EQ (editor->getText(), c.inserted) << c.language << " " << c.maxLength;
                // Passing true discards the typed text, which closes the editor without a commit
                // before the table goes away.
                cell->hideEditor (true);
            }
        });
}
} // namespace
