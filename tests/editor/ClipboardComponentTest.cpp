// The clipboard list over a folder of its own: first start, rows from "Clips.db", moving,
// deleting, importing and renaming rows, the selection queries, the load colour, dimmed rows
// and the warning cell of a missing effect, and a picture of the list.
#include "tests/editor/EditorTestSupport.h"

#include "editor/ClipIconRenderer.h"
#include "editor/ClipboardComponent.h"

#include "controller/PatchClip.h"

#include "device/QmfEffect.h"

#include "support/ConnectedController.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
// Builds a ClipboardComponent over a throwaway folder and checks it from both sides: what the
// component reports and what ends up in the clip files and "Clips.db". A test first puts clip
// files and an index on disk, then calls make() on the message thread, and calls reload() where it
// needs the clip records. Until then the rows exist with blank records, so the order of make() and
// reload() decides what can be expected. Changes are made through the component's own drag, drop,
// click and dialog-result methods, and readIndex() then parses the saved index afresh. The icon
// renderer is tested alone at the end, with hand-made effects and a plain red picture.
class ClipboardComponentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testController(); // the controller over the test ports, made before anything uses it
        // createTempFile only picks an unused path and creates nothing, so neither this folder nor
        // its parent exists yet. The first-start test depends on that.
        folder = juce::File::createTempFile ("clips").getChildFile ("Clipboard");
    }

    void TearDown() override
    {
        // The component goes first and on the message thread, so it no longer exists when its
        // folder is deleted.
        runOnMessageThread ([this] { clipboard.reset(); });
        // The parent is deleted because the import test puts its source files beside the clipboard
        // folder, not in it.
        folder.getParentDirectory().deleteRecursively();
    }

    juce::File db() const { return folder.getChildFile ("Clips.db"); }

    /** A clip file named name.qpcd whose clip is called name, with ids effect ids. */
    juce::File writeClip (const juce::String& name, int ids = 1)
    {
        folder.createDirectory();
        PatchClip clip;
        clip.generationMask = 0x2;
        clip.capabilityMask = 0x1;
        clip.name = name.toStdString();
        // One slotData entry and one effect id are added per pass, which keeps the two lists the
        // same length.
        for (int i = 0; i < ids; ++i)
        {
            clip.slotData.emplace_back (16);
            clip.effectIds.push_back (0x01000010u);
        }
        const auto data = clip.toFileData();
        auto f = folder.getChildFile (name + ".qpcd");
        // An EXPECT, because ASSERT macros need a function that returns void and this one returns
        // the file.
        EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        return f;
    }

    /** "Clips.db" listing the files, as JUCE writes it. */
    void writeIndex (std::initializer_list<const char*> names)
    {
        folder.createDirectory();
        juce::ValueTree root ("root");
        for (auto* n : names)
        {
            // The order of the children is the order of the rows. A name needs no clip file behind
            // it, which is how a test lists a missing clip.
            juce::ValueTree item ("ClipboardItem");
            item.setProperty ("filename", juce::String (n) + ".qpcd", nullptr);
            item.setProperty ("usage", 1, nullptr);
            root.appendChild (item, nullptr);
        }
        // The stream flushes when it goes out of scope, so the index is complete on disk once this
        // method returns.
        juce::FileOutputStream out (db());
        out.truncate();
        root.writeToStream (out);
    }

    // Reads the disk, not the component's tree, so a change that was never saved shows up. A
    // missing or empty index gives an invalid tree, which does not match an empty "root".
    juce::ValueTree readIndex()
    {
        juce::MemoryBlock bytes;
        db().loadFileAsData (bytes);
        return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    }

    // Call it on the message thread after the files and index are written, since the rows are
    // taken from the index during construction. At height 300 three rows fit without scrolling: 35
    // for the header + 3 * 67 = 236.
    void make()
    {
        clipboard = std::make_unique<ClipboardComponent> (folder);
        clipboard->setSize (420, 300);
    }

    // Joins the file names up to their first dot, so a row order compares as one short string:
    // "2.qpcd", "3.qpcd", "1.qpcd" gives "231".
    static juce::String namesOf (const juce::ValueTree& tree)
    {
        juce::String s;
        for (int i = 0; i < tree.getNumChildren(); ++i)
            s << tree.getChild (i).getProperty ("filename").toString().upToFirstOccurrenceOf (".", false, false);
        return s;
    }

    // Joins the names held in the clip records. A blank record adds nothing, so the result can
    // name fewer clips than there are rows.
    juce::String clipNames()
    {
        juce::String s;
        for (const auto& c : clipboard->getClips())
            s << juce::String (c.name);
        return s;
    }

    juce::File folder;
    // Null until make(). TearDown resets it, so a test need not.
    std::unique_ptr<ClipboardComponent> clipboard;
};
} // namespace

TEST_F (ClipboardComponentTest, FirstStartMakesTheFolderAndAnEmptyRoot)
{
    // JUCE components belong to the message thread. A failed ASSERT in the lambda leaves only the
    // lambda, not the test body around it.
    runOnMessageThread (
        [this]
        {
            make();
            EXPECT_TRUE (folder.isDirectory());
            ASSERT_TRUE (db().existsAsFile());
            // Equivalence covers type, properties and children, so a stray child or property on
            // the root would fail here.
            EXPECT_TRUE (readIndex().isEquivalentTo (juce::ValueTree ("root")));
            EXPECT_EQ (clipboard->getNumRows(), 0);
            EXPECT_EQ (clipboard->getRowHeight(), 67);
            EXPECT_EQ (clipboard->getHeader().getNumColumns (true), 3);
        });
}

TEST_F (ClipboardComponentTest, RowsExistBeforeTheirRecordsAreRead)
{
    writeClip ("a");
    writeClip ("b");
    // "gone" is in the index but has no file, to show that the row count comes from the index.
    writeIndex ({"a", "b", "gone"});

    runOnMessageThread (
        [this]
        {
            make();
            ASSERT_EQ (clipboard->getNumRows(), 3);
            EXPECT_EQ (clipboard->getClips().size(), 3u);
            EXPECT_EQ (clipboard->getImages().size(), 3u);
            // Three records exist but none has been read, so the joined names are empty.
            EXPECT_EQ (clipNames(), "");
            EXPECT_TRUE (clipboard->isRowDimmed (0)) << "an empty record is dimmed";

            clipboard->reload();
            EXPECT_EQ (clipNames(), "ab") << "the missing file keeps its row with an empty record";
            EXPECT_TRUE (clipboard->isRowDimmed (2));

            // The pixel read below is at y = 35 + 67 + 4 = 106, four pixels inside the row with
            // index 1, the one for clip "b".
            const auto image = snapshot (*clipboard, "clipboard-rows");
            // Row 2 starts at the header's 35 + 67: its number column is the cell colour.
            EXPECT_EQ (image.getPixelAt (4, 35 + 67 + 4).getARGB(), juce::Colour (113, 137, 152).getARGB());
        });
}

TEST_F (ClipboardComponentTest, MovingTheFirstOfThreeRowsToTheEnd)
{
    writeClip ("1");
    writeClip ("2");
    writeClip ("3");
    writeIndex ({"1", "2", "3"});

    runOnMessageThread (
        [this]
        {
            make();
            clipboard->reload();
            // The drag details below carry no row number; this selection is what marks row 0 as
            // the one to move.
            clipboard->selectRow (0);

            // y is 35 + 201 - 2 = 234, two pixels above the end of the last row at 236, so the
            // insert position is 3, after the last row.
            const juce::DragAndDropTarget::SourceDetails details ("ClipboardItem", clipboard.get(),
                                                                  {100, 35 + 3 * 67 - 2});
            ASSERT_TRUE (clipboard->isInterestedInDragSource (details));
            clipboard->itemDragEnter (details);
            EXPECT_EQ (clipboard->getInsertIndex(), 3);
            clipboard->itemDropped (details);

            // Position 3 counts the rows before the move. Once row 0 is taken out two rows remain,
            // and the item lands at index 2, giving "231".
            EXPECT_EQ (namesOf (clipboard->getTree()), "231");
            // The records must move with the tree, or a row would show another clip's name. The
            // saved index is compared as well.
            EXPECT_EQ (clipNames(), "231");
            EXPECT_EQ (clipboard->getImages().size(), 3u);
            EXPECT_EQ (namesOf (readIndex()), "231");
            EXPECT_EQ (clipboard->getNumSelectedRows(), 0);
            EXPECT_EQ (clipboard->getInsertIndex(), -1);
        });
}

TEST_F (ClipboardComponentTest, DeletingTheOnlyRow)
{
    const auto file = writeClip ("only");
    writeIndex ({"only"});

    runOnMessageThread (
        [this, file]
        {
            make();
            // The first argument is the dialog's result and the second the row, so this is a
            // declined question about row 0.
            clipboard->deleteItem (0, 0);
            EXPECT_EQ (clipboard->getNumRows(), 1) << "only result 1 deletes";
            clipboard->deleteItem (1, 0);
            EXPECT_EQ (clipboard->getNumRows(), 0);
            EXPECT_TRUE (clipboard->getClips().empty());
            EXPECT_TRUE (clipboard->getImages().empty());
            // No reload() has run and the record is still blank, so the file to delete is found
            // through the index's file name.
            EXPECT_FALSE (file.exists());
            EXPECT_TRUE (readIndex().isEquivalentTo (juce::ValueTree ("root")));
        });
}

TEST_F (ClipboardComponentTest, ImportTakesExactlyOneClipFile)
{
    // Only the parent is made here, to hold the source files; the clipboard folder itself is left
    // for the component to create.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    const auto outside = folder.getParentDirectory().getChildFile ("mine.qpcd");
    {
        PatchClip clip;
        clip.name = "Mine";
        clip.slotData.emplace_back (16);
        clip.effectIds = {0x01000010u, 0x02000020u};
        const auto data = clip.toFileData();
        ASSERT_TRUE (outside.replaceWithData (data.getData(), data.getSize()));
    }
    const auto wav = folder.getParentDirectory().getChildFile ("sound.wav");
    wav.replaceWithText ("RIFF");

    runOnMessageThread (
        [&]
        {
            make();
            const juce::StringArray one{outside.getFullPathName()};
            // The same good clip file twice: either entry alone would be accepted, so the refusal
            // is due to the count.
            const juce::StringArray two{outside.getFullPathName(), outside.getFullPathName()};

            EXPECT_FALSE (clipboard->isInterestedInFileDrag (two));
            EXPECT_FALSE (clipboard->isInterestedInFileDrag ({wav.getFullPathName()}));
            EXPECT_TRUE (clipboard->isInterestedInFileDrag (one));

            // Entering with a refused list still sets the drag-over state. The drop therefore has
            // to check the files again itself and clear the state even when it takes nothing.
            clipboard->fileDragEnter (two, 10, 10);
            EXPECT_TRUE (clipboard->isFileDragOver());
            clipboard->filesDropped (two, 10, 10);
            EXPECT_EQ (clipboard->getNumRows(), 0);
            EXPECT_FALSE (clipboard->isFileDragOver());

            clipboard->filesDropped (one, 10, 10);
            ASSERT_EQ (clipboard->getNumRows(), 1);
            // The stored file gets a new name that starts with the source's file name and an
            // underscore, while the clip keeps the name "Mine" from its own data.
            const auto name = clipboard->getStore().filenameOf (0);
            EXPECT_TRUE (name.startsWith ("mine_")) << name;
            EXPECT_TRUE (name.endsWith (".qpcd"));
            EXPECT_TRUE (folder.getChildFile (name).existsAsFile());
            // The clip has two effect ids, and its new index entry records a usage of 2.
            EXPECT_EQ (clipboard->getStore().usageOf (0), 2);
            // The new record is filled in by the drop itself, with no reload() in between.
            EXPECT_EQ (clipboard->getClips()[0].name, "Mine");
            EXPECT_TRUE (outside.existsAsFile()) << "the source stays";
            EXPECT_EQ (namesOf (readIndex()), name.upToFirstOccurrenceOf (".", false, false));
            EXPECT_EQ (clipboard->getClickedRow(), -1) << "the new row is not selected";
        });
}

TEST_F (ClipboardComponentTest, QueriesWithoutASelectionAndTheLoadColour)
{
    // Three effect ids against a usage of 1 in the index, so the usage check further down can tell
    // which of the two is reported.
    writeClip ("a", 3);
    writeIndex ({"a"});

    runOnMessageThread (
        [this]
        {
            make();
            EXPECT_EQ (clipboard->getSelectedFilename(), "");
            EXPECT_EQ (clipboard->getSelectedName(), "");
            EXPECT_EQ (clipboard->getSelectedUsage(), 0);
            EXPECT_FALSE (clipboard->isSelectedClipCompatible());
            EXPECT_EQ (clipboard->getDspUsageWithSelected(), 0.0f);

            clipboard->reload();
            // The queries follow the clicked row, so a click is simulated here. The event only has
            // to be well formed; the row and column are passed separately.
            clipboard->cellClicked (0, 2,
                                    juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1, 0,
                                                      0, 0, 0, clipboard.get(), clipboard.get(), {}, {}, {}, 1, false));
            EXPECT_EQ (clipboard->getSelectedFilename(), "a.qpcd");
            EXPECT_EQ (clipboard->getSelectedName(), "a");
            EXPECT_EQ (clipboard->getSelectedUsage(), 1) << "the index's usage";

            clipboard->setBaseDspUsage (0.9f);
            // The base is a fraction and the result a percentage: 0.9 becomes 90, with nothing
            // added for the clip in this test.
            EXPECT_FLOAT_EQ (clipboard->getDspUsageWithSelected(), 90.0f);
            // The argument is a percentage added to the base: 90 + 10.5 = 100.5 is over 100 and
            // gives dark red, while 90 + 10 = 100 on the next line keeps the normal colour.
            EXPECT_EQ (clipboard->loadColour (10.5f), juce::Colour (139, 0, 0));
            EXPECT_EQ (clipboard->loadColour (10.0f), juce::Colour (51, 64, 75));

            // A row index out of the list answers as no selection.
            clipboard->deleteItem (1, 0);
            EXPECT_EQ (clipboard->getSelectedFilename(), "");
        });
}

TEST_F (ClipboardComponentTest, RenameRewritesTheClipFileWithinTheNameRules)
{
    const auto file = writeClip ("old");
    writeIndex ({"old"});

    runOnMessageThread (
        [this, file]
        {
            make();
            clipboard->reload();

            auto& editor = *clipboard->nameEditor;
            EXPECT_EQ (editor.maxLength, 10);
            juce::TextEditor text;
            // Installs the length and character limits on the editor it is given, so a local
            // TextEditor can stand in for the cell's own.
            editor.editorShown (&text);
            // insertTextAtCaret runs the input filter, which setText would bypass. The literal is
            // split because a hex escape takes in the hex digits after it: joined up, the last one
            // would swallow "ef".
            text.insertTextAtCaret ("Ab*c/d\xc3\xa9"
                                    "efghijklmn");
            EXPECT_EQ (text.getText(), "Abcdefghij") << "at most 10 of the allowed characters";

            // Here result 1 does nothing and 2 renames, unlike deleteItem, where 1 is the result
            // that acts.
            clipboard->renameClip (1, 0, "ignored");
            clipboard->renameClip (2, 0, "New name");
            EXPECT_EQ (clipboard->getClips()[0].name, "New name");

            // Parsing the file again proves that the new name reached the disk and not just the
            // record in memory.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            PatchClip back;
            std::string error;
            ASSERT_TRUE (back.fromFileData (bytes.getData(), bytes.getSize(), error)) << error;
            EXPECT_EQ (back.name, "New name");
            EXPECT_EQ (namesOf (readIndex()), "old") << "the index does not change";
        });
}

TEST (ClipIconRenderer, MissingEffectsGetTheWarningCell)
{
    runOnMessageThread (
        []
        {
            QmfEffect missing, empty, present;
            missing.id = 0xFFFFFFFF;
            empty.id = 0;
            present.id = 0x01000010;
            juce::Image face (juce::Image::ARGB, 80, 100, true);
            // Solid red makes the picture easy to find: counting red pixels tells whether it was
            // drawn.
            face.clear (face.getBounds(), juce::Colours::red);

            // Answers whether the pedal lacks an effect; false for all of them means that none is
            // lacking.
            auto none = [] (const QmfEffect&) { return false; };
            auto pictures = [&face] (QmfEffect& e) { return e.id == 0x01000010 ? face : juce::Image(); };

            const auto image = ClipIconRenderer::render ({&missing}, 233, 67, 1, none, pictures);
            ASSERT_TRUE (image.isValid());
            // total 99, so the cell starts at (233 - 99) / 2 = 67 and is 46 wide: bars at 67 and 67 + 34.
            const juce::Colour bar (40, 47, 57);
            // The sample points are x = 72 and x = 107, inside the bars that start at 67 and 101.
            // The cell ends at 67 + 46 = 113, so x = 114 must stay transparent.
            EXPECT_EQ (image.getPixelAt (67 + 5, 31).getARGB(), bar.getARGB());
            EXPECT_EQ (image.getPixelAt (67 + 40, 31).getARGB(), bar.getARGB());
            EXPECT_EQ (image.getPixelAt (67 + 47, 31).getAlpha(), 0) << "nothing past the 46-pixel cell";

            // The same two effects are drawn twice with only the fourth argument changed. The red
            // picture appears for 2 and not for 1.
            const auto own = ClipIconRenderer::render ({&empty, &present}, 233, 67, 2, none, pictures);
            const auto masked = ClipIconRenderer::render ({&empty, &present}, 233, 67, 1, none, pictures);
            EXPECT_GT (countPixels (own, juce::Colours::red, 2), 1000);
            EXPECT_EQ (countPixels (masked, juce::Colours::red, 2), 0);

            // An installed effect that the pedal lacks is drawn as missing too.
            const auto lacking = ClipIconRenderer::render (
                {&present}, 233, 67, 2, [] (const QmfEffect&) { return true; }, pictures);
            EXPECT_EQ (countPixels (lacking, juce::Colours::red, 2), 0);

            // A width of zero gives a null image, so a caller has to check the result before using
            // it.
            EXPECT_TRUE (ClipIconRenderer::render ({&present}, 0, 67, 2, none, pictures).isNull());
        });
}
