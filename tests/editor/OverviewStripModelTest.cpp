// The strip's arithmetic: boundaries and hover values, reordering a dragged tile, the
// window of a live drag, the clip selection's limits, the acceptance of a dropped clip and
// the index a drop reports.
#include "editor/OverviewStripModel.h"

#include <gtest/gtest.h>

namespace
{
using M = OverviewStripModel;

/** A strip 600 wide and 60 high with tiles of the given flags, 48 pixels wide each (36 when
    not processed), numbered 1, 2, 3, ... */
M strip (std::initializer_list<uint32_t> flags, int width = 600)
{
    M m;
    m.setSize (width, 60);
    uint32_t slot = 1;

    for (auto f : flags)
    {
        M::Tile t;
        t.slot = slot++;
        t.flags = M::presentFlag | f;
        m.insertTile (t, -1);
    }

    return m;
}
} // namespace

TEST (OverviewStripModel, TilesAreCentredAndMeasured)
{
    auto m = strip ({0, M::notProcessedFlag, 0});
    EXPECT_EQ (m.getOffset(), (600 - 132) / 2);
    EXPECT_EQ (m.leftOf (1), m.getOffset() + 48);
    EXPECT_EQ (m.rightOf (1), m.getOffset() + 84);

    M::Tile pictured;
    pictured.image = juce::Image (juce::Image::ARGB, 30, 20, true);
    EXPECT_EQ (pictured.width(), 42);

    m.clear();
    EXPECT_EQ (m.getOffset(), 300);
    EXPECT_EQ (m.slotsInUse (true), 0);

    auto narrow = strip ({0, 0}, 50);
    EXPECT_EQ (narrow.getOffset(), 0) << "never negative";
}

TEST (OverviewStripModel, BoundaryAndHoverTable)
{
    auto m = strip ({0, 0, 0}); // offset 228: edges 228, 276, 324, 372
    const int o = m.getOffset();
    ASSERT_EQ (o, 228);

    struct Case
    {
        const char* what;
        int x;
        bool inside;
        int addMode, otherModes;
    };

    const Case cases[] = {
        {"8 px left of the first edge", o - 8, true, 0, 1},
        {"9 px left of the first edge", o - 9, true, -1, 1},
        {"on the first edge", o, true, 0, 1},
        {"8 px right of the first edge", o + 8, true, 0, 1},
        {"middle of the first tile", o + 24, true, -1, 1},
        {"8 px left of the second edge", o + 40, true, 1, 1},
        {"on the second edge", o + 48, true, 1, 2},
        {"9 px right of the last edge", o + 153, true, -1, 0},
        {"8 px right of the last edge", o + 152, true, 3, 0},
        {"negative x, inside by its y", -1, true, -1, 0},
        {"outside the strip", o + 24, false, 0, 0},
        {"at the strip's width", 600, true, -1, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (m.hoverValue (M::add, c.x, c.inside), c.addMode);
        for (auto mode : {M::normal, M::remove, M::clip})
            EXPECT_EQ (m.hoverValue (mode, c.x, c.inside), c.otherModes) << "mode " << mode;
    }
}

TEST (OverviewStripModel, MiddleTileMovesPastOneAndAHalfWidths)
{
    auto m = strip ({0, 0, 0});
    const int o = m.getOffset(), w = 48;

    // Overlay left edge exactly 1.5 w right of the first tile's left edge: no move yet.
    EXPECT_FALSE (m.settleDraggedTile (2, o + 72, w));
    EXPECT_EQ (m.indexOfSlot (2), 1);

    EXPECT_TRUE (m.settleDraggedTile (2, o + 73, w));
    EXPECT_EQ (m.indexOfSlot (2), 2);
    EXPECT_EQ (m.getTile (1).slot, 3u);

    // Back to the far left: two steps in one event.
    EXPECT_TRUE (m.settleDraggedTile (2, o, w));
    EXPECT_EQ (m.indexOfSlot (2), 0);
}

TEST (OverviewStripModel, DragWindowAboveAndBelow)
{
    auto m = strip ({0});
    EXPECT_TRUE (m.keepsDrag (-50));
    EXPECT_TRUE (m.keepsDrag (60 + 49));
    EXPECT_FALSE (m.keepsDrag (-51));
    EXPECT_FALSE (m.keepsDrag (60 + 50));
}

TEST (OverviewStripModel, MoveTileClampsAndIgnoresUnknownSlots)
{
    auto m = strip ({0, 0, 0});
    EXPECT_FALSE (m.moveTile (9, 0));
    EXPECT_FALSE (m.moveTile (1, 0));
    EXPECT_TRUE (m.moveTile (1, 99));
    EXPECT_EQ (m.getTile (2).slot, 1u);
}

TEST (OverviewStripModel, ClipSelectionTakesAtMostFourSlots)
{
    auto m = strip ({0, 0, 0, 0, 0, 0});

    // A click on tile 1 (count 1), then its right edge dragged to tile 5: stops at 4 slots.
    m.clipCount = 1;
    m.updateClipSelection (2, 2);
    ASSERT_EQ (m.clipFirst, 1);

    m.clipDragState = 2;
    for (int slot = 3; slot <= 6; ++slot)
        m.updateClipSelection (slot, slot - 1);

    EXPECT_EQ (m.clipFirst, 1);
    EXPECT_EQ (m.clipCount, 4);
    EXPECT_EQ (m.clipRect, juce::Rectangle<int> (m.leftOf (1), 0, 4 * 48, 60));

    // Two double-width tiles already fill a clip.
    auto wide = strip ({M::doubleWidthFlag, M::doubleWidthFlag, 0});
    wide.clipCount = 1;
    wide.updateClipSelection (1, 1);
    wide.clipDragState = 2;
    wide.updateClipSelection (2, 1);
    EXPECT_EQ (wide.clipCount, 2);
    wide.updateClipSelection (3, 2);
    EXPECT_EQ (wide.clipCount, 2);
}

TEST (OverviewStripModel, ClipSelectionNeverEndsOrStartsOnAnUnprocessedTile)
{
    auto m = strip ({0, M::notProcessedFlag, 0, 0});

    // Picking the unprocessed tile selects nothing.
    m.updateClipSelection (2, -1);
    EXPECT_EQ (m.clipFirst, -1);

    // Growing across it is refused.
    m.clipCount = 1;
    m.updateClipSelection (1, 1);
    ASSERT_EQ (m.clipFirst, 0);
    m.clipDragState = 2;
    m.updateClipSelection (2, 1);
    EXPECT_EQ (m.clipCount, 1);
    m.updateClipSelection (3, 2);
    EXPECT_EQ (m.clipCount, 1);

    // The left edge of a selection at tile 3 may not move onto tile 2.
    m.resetClip();
    m.clipCount = 1;
    m.updateClipSelection (3, 3);
    ASSERT_EQ (m.clipFirst, 2);
    m.clipDragState = 1;
    m.updateClipSelection (2, 3);
    EXPECT_EQ (m.clipFirst, 2);

    // A two-tile selection moved with the pointer may not land with an end on it.
    m.resetClip();
    m.clipFirst = 2;
    m.clipCount = 2;
    m.updateClipSelection (2, 3);
    EXPECT_EQ (m.clipFirst, 2);
}

TEST (OverviewStripModel, ClipEdgesAndPressStates)
{
    auto m = strip ({0, 0, 0});
    m.clipFirst = 1;
    m.clipCount = 1;
    EXPECT_EQ (m.clipDragStateAt (m.leftOf (1)), 1);
    EXPECT_EQ (m.clipDragStateAt (m.rightOf (1)), 2);
    EXPECT_EQ (m.clipDragStateAt (m.leftOf (1) + 24), 0);
    EXPECT_EQ (m.clipDragStateAt (600), 0);
    EXPECT_TRUE (m.isOnClipEdge (m.leftOf (1) + 3));
    EXPECT_TRUE (m.isOnClipEdge (m.rightOf (1) - 3));
    EXPECT_FALSE (m.isOnClipEdge (m.rightOf (2)));
}

TEST (OverviewStripModel, DropAcceptance)
{
    auto m = strip ({0, M::doubleWidthFlag, M::emptyFlag, M::emptyFlag});
    // In use: 1 + 2 (the empty tiles do not count); add mode counts them.
    EXPECT_EQ (m.slotsInUse (false), 3);
    EXPECT_EQ (m.slotsInUse (true), 5);

    struct Case
    {
        const char* what;
        int usage;
        float load;
        bool compatible;
        bool accepted;
    };

    const Case cases[] = {
        {"fills the patch", 6, 80.0f, true, true},   {"one unit too many", 7, 80.0f, true, false},
        {"load exactly 100", 1, 100.0f, true, true}, {"load above 100", 1, 100.5f, true, false},
        {"incompatible", 1, 10.0f, false, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (m.acceptsClip (c.usage, c.load, c.compatible, 9), c.accepted) << c.what;

    EXPECT_TRUE (M().acceptsClip (4, 0.0f, true, 4)) << "an empty strip counts 0 slots";
}

TEST (OverviewStripModel, DropIndexMeansTheLeftEdgeOnlyForMinusOne)
{
    auto m = strip ({0, 0});
    EXPECT_EQ (M::dropIndexFor (m, 0), std::optional<int> (-1));
    EXPECT_EQ (M::dropIndexFor (m, 1), std::optional<int> (0));
    EXPECT_EQ (M::dropIndexFor (m, 2), std::optional<int> (1));
    EXPECT_EQ (M::dropIndexFor (m, -1), std::nullopt) << "no insertion point: no drop";
    EXPECT_EQ (M::dropIndexFor (m, 7), std::nullopt);
}
