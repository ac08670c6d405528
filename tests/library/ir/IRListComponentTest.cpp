// The impulse-response slot table off-screen, over the core's fake: rows after each device
// state, the painted tiles, badge, "<EMPTY>" and drop outlines at the layout's positions, the
// name cells (FACTORY rows not editable), renames on the pedal, and which drags it accepts.
#include "tests/library/LibraryTestSupport.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/FakeLibraryController.h"
#include "library/ir/IRListComponent.h"

#include "app/widgets/SonxEditableLabelCellComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
constexpr int headerHeight = 35, rowHeight = 56;
// The first two columns are 128 and 192 pixels wide, so the name column starts at x 320.
constexpr int nameColumnX = 128 + 192;

// Each channel may differ by the tolerance on its own. getRed and the others return bytes, which
// are widened to int before the subtraction, so a negative difference is handled.
bool near (juce::Colour c, int r, int g, int b, int tolerance = 3)
{
    return std::abs (c.getRed() - r) <= tolerance && std::abs (c.getGreen() - g) <= tolerance &&
           std::abs (c.getBlue() - b) <= tolerance;
}

std::string rgb (juce::Colour c)
{
    return std::to_string (c.getRed()) + "," + std::to_string (c.getGreen()) + "," + std::to_string (c.getBlue());
}

class IRListComponentTest : public testing::Test
{
protected:
    // Rows 0 and 1 are factory rows and 2 to 11 user rows; row 3 has no name and row 4 is in use.
    // The pixel and cell checks below depend on these rows.
    void SetUp() override
    {
        auto slots = slotTable (12, 2);
        slots.slotNames[3].clear();
        slots.records[4].useCount = 2;
        controller.setImpulseResponseSlots (slots);

        runOnMessageThread (
            [this]
            {
                list = std::make_unique<IRListComponent> (controller);
                list->setBounds (0, 0, 1000, 600);
                list->reloadRows();
            });
    }

    // The list must be destroyed on the message thread and while the controller it refers to still
    // exists, so this is not left to the members' destructors.
    void TearDown() override
    {
        runOnMessageThread ([this] { list.reset(); });
    }

    // Drawn on the message thread at scale 1, so a pixel of the image has the same coordinates as
    // a point in the list.
    juce::Image snapshot()
    {
        juce::Image image;
        runOnMessageThread ([&] { image = list->createComponentSnapshot (list->getLocalBounds(), true, 1.0f); });
        return image;
    }

    static int rowTop (int row) { return headerHeight + row * rowHeight; }

    /** Settles the state announcement that setState relays to the list. */
    void setState (DeviceState state)
    {
        // Two steps in this order: the broadcaster first delivers the new state, then the flush
        // lets the message thread handle what that delivery posted. Reading the rows earlier could
        // still see the old state.
        controller.setState (state);
        ASSERT_TRUE (controller.getBroadcaster().waitForDeliveries (2000));
        flushMessageThread();
    }

    TemporaryLibrary library;
    FakeLibraryController controller;
    std::unique_ptr<IRListComponent> list;
};
} // namespace

TEST_F (IRListComponentTest, RowsFollowTheDeviceState)
{
    struct Step
    {
        DeviceState state;
        int rows;
    };

    // Error and Loading come first to show that they keep the 12 rows of the setup. Disconnected
    // empties the table and Connected fills it again. The second Connected gives Unloading rows to
    // remove; without it a 0 there would prove nothing.
    const Step steps[] = {{DeviceState::Error, 12},          {DeviceState::Loading, 12},
                          {DeviceState::Disconnected, 0},    {DeviceState::Connected, 12},
                          {DeviceState::AllInitializing, 0}, {DeviceState::Offline, 0},
                          {DeviceState::Connected, 12},      {DeviceState::Unloading, 0}};

    for (const auto& step : steps)
    {
        SCOPED_TRACE (deviceStateName (step.state));
        setState (step.state);
        // Starting at -1 keeps a value that was never read from passing for an empty table.
        int rows = -1;
        runOnMessageThread ([&] { rows = list->getNumRows(); });
        EXPECT_EQ (rows, step.rows);
    }
}

TEST_F (IRListComponentTest, TilesBadgeAndEmptyNameArePaintedAtTheirPlaces)
{
    const auto image = snapshot();

    // The tiles, with a 4-pixel gap right of and below each.
    EXPECT_TRUE (near (image.getPixelAt (3, rowTop (0) + 3), 66, 92, 113))
        << rgb (image.getPixelAt (3, rowTop (0) + 3));
    // x 130 lies in the second column, which starts at 128, so the factory colour is checked in
    // another column as well as another row.
    EXPECT_TRUE (near (image.getPixelAt (130, rowTop (1) + 3), 66, 92, 113));
    EXPECT_TRUE (near (image.getPixelAt (3, rowTop (2) + 3), 96, 128, 154))
        << rgb (image.getPixelAt (3, rowTop (2) + 3));
    EXPECT_TRUE (near (image.getPixelAt (nameColumnX + 3, rowTop (2) + 3), 96, 128, 154));
    // x 126 is in the 4-pixel gap that ends the first column (124 to 127), and the next check, 54
    // pixels below the row's top, is in the gap that ends the row (52 to 55).
    EXPECT_FALSE (near (image.getPixelAt (126, rowTop (2) + 3), 96, 128, 154));
    EXPECT_FALSE (near (image.getPixelAt (3, rowTop (2) + rowHeight - 2), 96, 128, 154));

    // Row 4 is in use: the badge (64 x 24) at column 3's x + 256, 15 below the row's top; row 2
    // is not.
    const auto badgePixel = image.getPixelAt (nameColumnX + 256 + 2, rowTop (4) + 15 + 2);
    // The wider tolerance of 10 makes this stricter, as the pixel has to be clearly different from
    // the tile. The same place in row 2 and a point 2 pixels right of the badge in row 4 must
    // still show the tile.
    EXPECT_FALSE (near (badgePixel, 96, 128, 154, 10)) << rgb (badgePixel);
    EXPECT_TRUE (near (image.getPixelAt (nameColumnX + 256 + 2, rowTop (2) + 15 + 2), 96, 128, 154));
    EXPECT_TRUE (near (image.getPixelAt (nameColumnX + 256 + 66, rowTop (4) + 15 + 2), 96, 128, 154));

    // Row 3 has no name: "<EMPTY>" in white from column 3's x + 32.
    const auto whiteIn = [&] (int row)
    {
        // Counts the bright pixels instead of comparing glyphs, so the result does not hang on the
        // exact shape of the font. The area ends at 250, short of the badge at 256, and above the
        // gap at the bottom of the row.
        int white = 0;
        for (int x = nameColumnX + 32; x < nameColumnX + 250; ++x)
            for (int y = rowTop (row); y < rowTop (row) + rowHeight - 4; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.95f)
                    ++white;
        return white;
    };
    EXPECT_GT (whiteIn (3), 50);
}

TEST_F (IRListComponentTest, ADragOutlinesTheRowsItWillLoadOnlyOverUserRows)
{
    // Samples the row's left edge, 10 pixels below its top, in a new snapshot each time, so it
    // reflects the drag state at the moment of the call.
    const auto outlined = [&] (int row) { return near (snapshot().getPixelAt (0, rowTop (row) + 10), 246, 171, 109); };

    juce::StringArray twoFiles{"/a.wav", "/b.wav"};
    // 40 is past the row's middle at 28, so the drop index is the boundary below row 3, which is
    // 4. Loading starts in the row above it, and two files take rows 3 and 4.
    runOnMessageThread ([&] { list->fileDragEnter (twoFiles, 200, rowTop (3) + 40); }); // lower half of row 3
    EXPECT_EQ (list->getDropIndex(), 4);
    EXPECT_EQ (list->getDragCount(), 2);
    EXPECT_FALSE (outlined (2));
    EXPECT_TRUE (outlined (3));
    EXPECT_TRUE (outlined (4));
    EXPECT_FALSE (outlined (5));

    // 10 is above the middle, so the boundary is 2 and the target would be row 1, a factory row.
    // The index is still reported, but no row is outlined.
    runOnMessageThread ([&] { list->fileDragMove (twoFiles, 200, rowTop (2) + 10); }); // upper half of row 2: row 1
    EXPECT_EQ (list->getDropIndex(), 2);
    for (int row = 0; row < 4; ++row)
        EXPECT_FALSE (outlined (row)) << row;

    // The list is 1000 pixels wide, so x 1200 is outside it: the drop index goes to -1 although
    // the drag has not ended.
    runOnMessageThread ([&] { list->fileDragMove (twoFiles, 1200, rowTop (5)); });
    EXPECT_EQ (list->getDropIndex(), -1);

    runOnMessageThread ([&] { list->fileDragExit (twoFiles); });
    EXPECT_FALSE (list->isDragging());
    EXPECT_EQ (list->getDropIndex(), -1);
}

TEST_F (IRListComponentTest, NameCellsAreEditableOnUserRowsOnly)
{
    runOnMessageThread (
        [&]
        {
            // A slot without a name gives an empty text here; "<EMPTY>" exists only in the
            // painting. Columns without text and rows past the end also give an empty text.
            EXPECT_EQ (list->getCellText (3, 0), "F01");
            EXPECT_EQ (list->getCellText (3, 3), "");
            EXPECT_EQ (list->getCellText (1, 2), "");
            EXPECT_EQ (list->getCellText (3, 99), "");

            // These columns have no component of their own; their content is painted.
            for (int column : {1, 2})
                EXPECT_EQ (list->refreshComponentForCell (2, column, false, nullptr), nullptr);

            // Given no component to reuse, the call makes one and the caller owns it. In a running
            // table JUCE is that owner; here it is the unique_ptr.
            std::unique_ptr<juce::Component> factory (list->refreshComponentForCell (1, 3, false, nullptr));
            auto* factoryCell = dynamic_cast<SonxEditableLabelCellComponent*> (factory.get());
            ASSERT_NE (factoryCell, nullptr);
            EXPECT_FALSE (factoryCell->isEditableOnDoubleClick());
            EXPECT_FALSE (factoryCell->isEditableOnSingleClick());
            EXPECT_EQ (factoryCell->getText(), "F02");

            // The same component is set up again for a user row.
            auto* reused = list->refreshComponentForCell (2, 3, false, factory.get());
            // The same pointer has to come back, so ownership stays with the unique_ptr. All that
            // depends on the row must be set again on reuse, or a scrolled table would let a
            // factory name be edited.
            EXPECT_EQ (reused, factory.get());
            EXPECT_TRUE (factoryCell->isEditableOnDoubleClick());
            EXPECT_FALSE (factoryCell->isEditableOnSingleClick());
            EXPECT_EQ (factoryCell->getText(), "U03");
            // The left border of 32 puts the text where the painted "<EMPTY>" starts.
            EXPECT_EQ (factoryCell->getBorderSize(), juce::BorderSize<int> (10, 32, 10, 32));
        });
}

TEST_F (IRListComponentTest, ARenameShowsWhatTheControllerHoldsAfterwards)
{
    // Slot 6 refuses, so one of the renames below succeeds and the other one fails.
    controller.failImpulseResponsesTo (6);

    runOnMessageThread (
        [&]
        {
            // Each rename runs as a job, so the cells are read only after waitForJobs and a flush.
            // The name is cut to 9 characters, "Brand new", before it reaches the controller, as
            // the recorded call shows. The third call names another column and has no effect.
            list->setCellText (3, 5, "Brand new name");
            list->setCellText (3, 6, "Refused");
            list->setCellText (2, 7, "Not a name column");
        });
    ASSERT_TRUE (list->waitForJobs (5000));
    flushMessageThread();

    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (list->getCellText (3, 5), "Brand new");
            // After the refusal the cell shows the name the controller still holds, not the text
            // that was typed.
            EXPECT_EQ (list->getCellText (3, 6), "U07");
            EXPECT_EQ (list->getCellText (3, 7), "U08");
        });

    std::vector<std::string> renames;
    for (const auto& call : controller.getCalls())
        if (call.rfind ("analyze", 0) == 0)
            renames.push_back (call);
    // Sorted, so the comparison does not depend on the order in which the two calls were recorded.
    // Slot 7 is absent, as its edit was in the wrong column.
    std::sort (renames.begin(), renames.end());
    EXPECT_EQ (renames,
               (std::vector<std::string>{"analyzeImpulseResponse 5 Brand new", "analyzeImpulseResponse 6 Refused"}));
}

TEST_F (IRListComponentTest, DragsAreTakenOnlyWhileConnectedAndOnlyOfWavFilesOrPoolItems)
{
    // The description alone tells the list what is dragged; there is no source component and the
    // position is the origin.
    const auto details = [] (const char* description)
    { return juce::DragAndDropTarget::SourceDetails (juce::var (description), nullptr, {}); };

    struct Case
    {
        const char* what;
        juce::StringArray files;
        bool taken;
    };

    // The decision rests on the names. The extension may be in either case, one other file refuses
    // the whole list, and "wav" as a bare file name is not an extension.
    const Case cases[] = {
        {"WAV files", {"/x/a.wav", "/x/B.WAV"}, true},
        {"no file", {}, true},
        {"a mixed list", {"/x/a.wav", "/x/readme.txt"}, false},
        {"a file without extension", {"/x/wav"}, false},
    };

    runOnMessageThread (
        [&]
        {
            for (const auto& c : cases)
                EXPECT_EQ (list->isInterestedInFileDrag (c.files), c.taken) << c.what;

            EXPECT_TRUE (list->isInterestedInDragSource (details ("IRPoolItem")));
            EXPECT_TRUE (list->isInterestedInDragSource (details ("IRPoolGroup")));
            EXPECT_FALSE (list->isInterestedInDragSource (details ("PatchPoolItem")));
        });

    for (auto state : {DeviceState::Loading, DeviceState::Error, DeviceState::Offline, DeviceState::UpgradingFx,
                       DeviceState::Disconnected, DeviceState::AllInitializing})
    {
        // The state is set directly, without the fixture's wait for the announcement, and the list
        // is asked right after. Loading and Error refuse drags too, although the rows stay visible
        // in those states.
        controller.setState (state);
        runOnMessageThread (
            [&]
            {
                EXPECT_FALSE (list->isInterestedInFileDrag ({"/x/a.wav"})) << deviceStateName (state);
                EXPECT_FALSE (list->isInterestedInDragSource (details ("IRPoolItem"))) << deviceStateName (state);
            });
    }
}
