// The effect strip driven by synthetic mouse events: hover values, clicks in each mode,
// reordering by drag and its cancel window, clip selection and its report, clip drops and
// their acceptance, one effectsChanged per batch, and pictures of each mode.
#include "tests/editor/EditorTestSupport.h"

#include "editor/EffectOverviewComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sonorix::test;

namespace
{
// Callbacks are written as text in arrival order, so one comparison checks the sequence, the
// arguments and that nothing else was reported. effectsChanged is counted apart because it arrives
// on a later message turn and would otherwise mix with the log.
struct Calls : EffectOverviewComponent::Listener
{
    std::vector<std::string> log;
    int changes = 0;

    void effectsChanged (EffectOverviewComponent*) override { ++changes; }
    void effectSlotClicked (int slot) override { log.push_back ("click " + std::to_string (slot)); }
    void clipRangeSelected (int first, int end) override
    {
        log.push_back ("range " + std::to_string (first) + " " + std::to_string (end));
    }
    void clipDropped (int index) override { log.push_back ("drop " + std::to_string (index)); }
    void effectDragStarted (EffectOverviewComponent*, int index) override
    {
        log.push_back ("start " + std::to_string (index));
    }
    void effectMoved (EffectOverviewComponent*, int from, int to) override
    {
        log.push_back ("moved " + std::to_string (from) + " " + std::to_string (to));
    }
};

/** What a clip drag brings, for the strip's drop test. */
struct FakeClip
{
    // With these defaults a strip of three single tiles accepts the clip: 3 + 1 units is within 9,
    // the load is under 100 and the clip is compatible. A test then spoils one value at a time.
    int usage = 1;
    float load = 50.0f;
    bool compatible = true;
    int generation = 1;
    // Just the address of this component matters; isClipboard compares pointers, so it needs no
    // size or parent.
    juce::Component clipboard;

    // The lambdas hold this and read the fields when called, so a test can change a field after
    // the strip is built. The FakeClip must stay at its address for as long as the strip lives.
    EffectOverviewComponent::ClipSource source()
    {
        EffectOverviewComponent::ClipSource s;
        s.isClipboard = [this] (juce::Component* c) { return c == &clipboard; };
        s.usage = [this] (juce::Component*) { return usage; };
        s.loadWithClip = [this] (juce::Component*) { return load; };
        s.compatible = [this] (juce::Component*) { return compatible; };
        s.maxUnits = [] { return 9; };
        s.generationIndex = [this] { return generation; };
        return s;
    }
};

// A rounded 64 x 88 block on a transparent 72 x 96 image. The clear margin lets a test tell a
// picture used as a mask from one drawn in its own colour.
juce::Image picture (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 72, 96, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillRoundedRectangle (4, 4, 64, 88, 8);
    return image;
}

/** A 600 x 60 strip of n picture-less tiles (48 wide each), slots 1 .. n. */
struct StripFixture
{
    // Members are destroyed in reverse order, so the strip goes first, while the clip source and
    // the listener it points to still exist. Keep strip last.
    FakeClip clip;
    Calls calls;
    std::unique_ptr<EffectOverviewComponent> strip;

    // doubleWidth lists slot numbers, not indices: {1, 2} makes the first two tiles double, so
    // each takes two units.
    explicit StripFixture (int n, std::vector<uint32_t> doubleWidth = {})
    {
        strip = std::make_unique<EffectOverviewComponent> (clip.source());
        strip->setSize (600, 60);
        strip->addListener (&calls);
        // Slots start at 1 because the strip reports slot 0 for "no tile". The tile at index i
        // therefore starts with slot i + 1, which matters where a test mixes the two, as in "start
        // 1" for the tile with slot 2.
        for (int i = 1; i <= n; ++i)
            strip->addTile ((uint32_t)i, {},
                            std::find (doubleWidth.begin(), doubleWidth.end(), (uint32_t)i) != doubleWidth.end(), false,
                            false, false);
    }

    // Tests take x positions from the model, so their offsets hold wherever the row of tiles
    // begins.
    int left (int index) const { return strip->getModel().leftOf (index); }

    // p and down are relative to the strip, which is both the event's component and its
    // originator. down is where the button was pressed and dragged tells a drag from a click, so
    // both must stay consistent through a press, drag and release sequence.
    juce::MouseEvent event (juce::Point<int> p, juce::Point<int> down, bool buttonDown, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto mods =
            buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, strip.get(), strip.get(), now,
                                 down.toFloat(), now, 1, dragged);
    }

    void move (int x, int y = 30) { strip->mouseMove (event ({x, y}, {x, y}, false, false)); }

    void click (int x, int y = 30)
    {
        // The pointer arrives before the button goes down, as with a real mouse, so the hover
        // state is current at the press.
        move (x, y);
        strip->mouseDown (event ({x, y}, {x, y}, true, false));
        strip->mouseUp (event ({x, y}, {x, y}, false, false));
    }

    /** Press at from, drag through the points, release at the last. */
    void drag (juce::Point<int> from, std::vector<juce::Point<int>> through)
    {
        move (from.x, from.y);
        strip->mouseDown (event (from, from, true, false));
        // The loop leaves out the last point, which serves just as the release position. To have a
        // drag event there as well, pass the point twice. The list must not be empty, since back()
        // needs an element.
        for (size_t i = 0; i + 1 < through.size(); ++i)
            strip->mouseDrag (event (through[i], from, true, true));
        strip->mouseUp (event (through.back(), from, false, true));
    }

    EffectOverviewComponent::SourceDetails details (juce::Component* source, int x)
    {
        return {"ClipboardItem", source, {x, 30}};
    }
};
} // namespace

TEST (EffectOverviewComponent, HoverFollowsThePointerInEachMode)
{
    runOnMessageThread (
        []
        {
            StripFixture f (3);
            const int o = f.left (0);

            // Tiles are 48 wide, so o + 60 lies 12 px inside the second tile, which is slot 2.
            f.move (o + 60);
            EXPECT_EQ (f.strip->getHoverSlot(), 2);
            f.move (o - 30);
            EXPECT_EQ (f.strip->getHoverSlot(), 1) << "left of the first tile counts as the first";
            // Three tiles end at o + 144, so 590 is to the right of the last one. Unlike the left
            // side, this side gives no tile.
            f.move (590);
            EXPECT_EQ (f.strip->getHoverSlot(), 0);

            // In add mode the hover value is a boundary number, not a slot: 0 is before the first
            // tile, 1 after it, and -1 means no insertion point is near.
            f.strip->setMode (OverviewStripModel::add);
            ASSERT_EQ (f.strip->getMode(), OverviewStripModel::add);
            // Boundary 1 is at o + 48. A distance of 8 px still counts as on it, while the 14 px
            // of the next move does not.
            f.move (o + 48 + 8);
            EXPECT_EQ (f.strip->getHoverSlot(), 1);
            f.move (o + 48 + 9 + 5);
            EXPECT_EQ (f.strip->getHoverSlot(), -1);
            // y = 70 is below the 60 px strip. The result is 0, not -1, although 0 is also the
            // number of the first boundary in this mode.
            f.move (o + 24, 70);
            EXPECT_EQ (f.strip->getHoverSlot(), 0) << "outside the strip";
            f.strip->mouseExit (f.event ({0, 0}, {0, 0}, false, false));
            EXPECT_EQ (f.strip->getHoverSlot(), 0);
        });
}

TEST (EffectOverviewComponent, ClicksReportTheSlotOrBoundary)
{
    runOnMessageThread (
        []
        {
            StripFixture f (3);
            const int o = f.left (0);

            // o + 100 is 4 px into the third tile, which spans o + 96 to o + 144, hence "click 3".
            f.click (o + 100);
            f.click (590); // beside the tiles
            f.strip->setMode (OverviewStripModel::remove);
            f.click (o + 10);
            f.strip->setMode (OverviewStripModel::add);
            // The mode holds across clicks, so one setMode serves the three that follow. 2 px from
            // the left edge is boundary 0, and 3 px past o + 96 is boundary 2.
            f.click (o + 2);
            f.click (o + 96 + 3);
            f.click (o + 24); // no insertion point: no click

            // Six clicks give five entries. The number is a slot in normal and remove mode but a
            // boundary in add mode, so the two "click 0" entries mean different things: beside the
            // tiles, then before the first tile.
            EXPECT_EQ (f.calls.log, (std::vector<std::string>{"click 3", "click 0", "click 1", "click 0", "click 2"}));
        });
}

TEST (EffectOverviewComponent, AddModeFallsBackWhenEveryUnitIsInUse)
{
    runOnMessageThread (
        []
        {
            // Five single tiles and two double ones make 5 + 2 * 2 = 9 units, the maximum of the
            // clip source, so there is no room for another and the request for add mode ends in
            // normal mode.
            StripFixture f (7, {1, 2}); // 9 units
            f.strip->setMode (OverviewStripModel::add);
            EXPECT_EQ (f.strip->getMode(), OverviewStripModel::normal);

            // Eight single tiles leave one unit free, which is enough for add mode.
            StripFixture g (8);
            g.strip->setMode (OverviewStripModel::add);
            EXPECT_EQ (g.strip->getMode(), OverviewStripModel::add);
        });
}

TEST (EffectOverviewComponent, DragReordersAndReportsTheMove)
{
    runOnMessageThread (
        []
        {
            StripFixture f (3);
            const int o = f.left (0);
            // The overlay's left edge is the pointer less this grab offset, so adding grab to a
            // target x places the overlay edge there.
            const int grab = 24; // pressed in the middle of tile 1

            // The overlay's left edge 73 px right of the first tile's left edge: past 1.5 w.
            f.drag ({o + 48 + grab, 30}, {{o + 60 + grab, 30}, {o + 73 + grab, 30}, {o + 73 + grab, 30}});

            // The log holds tile indices, not slots. At 60 px the overlay is short of 1.5 * 48 =
            // 72 and nothing moves; at 73 it is past, and the tile goes from index 1 to 2.
            EXPECT_EQ (f.calls.log, (std::vector<std::string>{"start 1", "moved 1 2"}));
            EXPECT_EQ (f.strip->getModel().getTile (2).slot, 2u);
            EXPECT_EQ (f.strip->getDragSlot(), 0);
            EXPECT_EQ (f.strip->getDragOverlay(), nullptr) << "the overlay goes at the release";

            // The first tile moves once its overlay passes half of the next one; short of that it stays.
            f.calls.log.clear();
            // 23 px is just short of half a tile, 24. The end of the drag is still reported, with
            // from equal to to, so a listener gets a "moved" for this "start" as well.
            f.drag ({f.left (0) + grab, 30}, {{f.left (0) + 23 + grab, 30}});
            EXPECT_EQ (f.calls.log, (std::vector<std::string>{"start 0", "moved 0 0"}));
        });
}

TEST (EffectOverviewComponent, DragWindowAboveAndBelowTheStrip)
{
    runOnMessageThread (
        []
        {
            struct Case
            {
                int y;
                bool cancelled;
            };

            // The heights lie on both sides of each limit. With a 60 px strip, -50 and 109 keep
            // the drag, while -51 and 110 cancel it.
            for (const auto& c : {Case{-50, false}, Case{60 + 49, false}, Case{-51, true}, Case{60 + 50, true}})
            {
                SCOPED_TRACE (c.y);
                // A new strip for each height, because the drag changes the tile order and the
                // log.
                StripFixture f (3);
                const int o = f.left (0);
                const juce::Point<int> from (o + 24, 30);

                // The events are sent one by one instead of through drag(), since the state has to
                // be checked between them and before the release.
                f.move (from.x, from.y);
                f.strip->mouseDown (f.event (from, from, true, false));
                // The overlay's left edge is now at 130 - 24 = 106, past 72, so the first tile has
                // already moved to index 2. The model reorders during the drag, which gives the
                // cancel something to undo.
                f.strip->mouseDrag (f.event ({o + 130, 30}, from, true, true));
                ASSERT_EQ (f.strip->getModel().getTile (2).slot, 1u);
                // The x stays the same, so any difference between the cases comes from the height.
                f.strip->mouseDrag (f.event ({o + 130, c.y}, from, true, true));

                if (c.cancelled)
                {
                    // A cancel reports its "moved 0 0" at once, without waiting for the release,
                    // and the drag slot is cleared while the button is still down.
                    EXPECT_EQ (f.calls.log, (std::vector<std::string>{"start 0", "moved 0 0"}));
                    EXPECT_EQ (f.strip->getModel().getTile (0).slot, 1u) << "moved back";
                    EXPECT_EQ (f.strip->getDragSlot(), 0);
                    ASSERT_NE (f.strip->getDragOverlay(), nullptr) << "the overlay stays until the release";
                }
                else
                {
                    // Inside the window the drag goes on: no move has been reported yet and the
                    // dragged slot is still 1.
                    EXPECT_EQ (f.calls.log, (std::vector<std::string>{"start 0"}));
                    EXPECT_EQ (f.strip->getDragSlot(), 1);
                }

                f.strip->mouseUp (f.event ({o + 130, c.y}, from, false, true));
                EXPECT_EQ (f.strip->getDragOverlay(), nullptr);
            }
        });
}

TEST (EffectOverviewComponent, ClipSelectionByClicksAndItsReport)
{
    runOnMessageThread (
        []
        {
            StripFixture f (4);
            f.strip->setMode (OverviewStripModel::clip);
            const int o = f.left (0);

            f.click (o + 48 + 24); // selects tile 1
            // clipFirst is a tile index counted from 0, so the click in the second tile gives 1.
            EXPECT_EQ (f.strip->getModel().clipFirst, 1);
            EXPECT_EQ (f.strip->getModel().clipCount, 1);

            // Drag the right edge from tile 1 to tile 3.
            const juce::Point<int> edge (f.left (2) - 2, 30);
            // The point is 2 px inside tile 1, next to its right border, so the press takes hold
            // of the selection's edge and does not start a new selection.
            f.move (edge.x);
            f.strip->mouseDown (f.event (edge, edge, true, false));
            f.strip->mouseDrag (f.event ({f.left (2) + 20, 30}, edge, true, true));
            f.strip->mouseDrag (f.event ({f.left (3) + 20, 30}, edge, true, true));
            f.strip->mouseUp (f.event ({f.left (3) + 20, 30}, edge, false, true));
            // The edge was dragged into tile 3, and that tile is included: indices 1, 2 and 3.
            EXPECT_EQ (f.strip->getModel().clipCount, 3);

            f.calls.log.clear();
            // A click inside the selection reports it. The end is exclusive, so tiles 1 to 3 give
            // "range 1 4". The range comes before the click, which carries slot 3 for the tile at
            // index 2.
            f.click (f.left (2) + 24);
            EXPECT_EQ (f.calls.log, (std::vector<std::string>{"range 1 4", "click 3"}));

            // The strip is already in clip mode; setting the same mode again still clears the
            // selection.
            f.strip->setMode (OverviewStripModel::clip);
            EXPECT_FALSE (f.strip->getModel().hasClipSelection()) << "setMode discards the selection";
        });
}

TEST (EffectOverviewComponent, ClipDropsAndTheirAcceptance)
{
    runOnMessageThread (
        []
        {
            StripFixture f (3);
            const int o = f.left (0);
            auto& clip = f.clip;

            EXPECT_TRUE (f.strip->isInterestedInDragSource (f.details (&clip.clipboard, o)));
            juce::Component stranger;
            EXPECT_FALSE (f.strip->isInterestedInDragSource (f.details (&stranger, o)));
            // The component is the right one but the description differs, so both have to match.
            EXPECT_FALSE (f.strip->isInterestedInDragSource ({"PatchPoolItem", &clip.clipboard, {o, 30}}));
            clip.usage = 7;
            EXPECT_FALSE (f.strip->isInterestedInDragSource (f.details (&clip.clipboard, o))) << "3 + 7 > 9";
            // 3 + 6 = 9 fills the strip exactly and is accepted.
            clip.usage = 6;
            EXPECT_TRUE (f.strip->isInterestedInDragSource (f.details (&clip.clipboard, o)));
            // A load of 100.1 is over the limit although the units still fit. The load then goes
            // back to 20, so that the next refusal can come from compatibility alone.
            clip.load = 100.1f;
            EXPECT_FALSE (f.strip->isInterestedInDragSource (f.details (&clip.clipboard, o)));
            clip.load = 20.0f;
            clip.compatible = false;
            EXPECT_FALSE (f.strip->isInterestedInDragSource (f.details (&clip.clipboard, o)));

            // The calls come in the order a drag container makes them. The clip is still marked
            // incompatible here and the drops are reported all the same: acceptance is the job of
            // isInterestedInDragSource, which the container asks first.
            auto drop = [&f, &clip] (int x)
            {
                f.strip->itemDragEnter (f.details (&clip.clipboard, x));
                EXPECT_TRUE (f.strip->isDropHover());
                f.strip->itemDragMove (f.details (&clip.clipboard, x));
                f.strip->itemDropped (f.details (&clip.clipboard, x));
                EXPECT_FALSE (f.strip->isDropHover());
                EXPECT_EQ (f.strip->getHoverSlot(), 0);
            };

            // The reported index is the tile after which the clip goes, one less than the boundary
            // number of add mode: -1 is before the first tile and 2 is after the last. The third
            // drop is at the middle of a tile and reports nothing, yet it still clears the hover.
            drop (o + 3);      // the left edge
            drop (o + 48 - 3); // after the first tile
            drop (o + 24);     // no insertion point
            drop (o + 144 + 5);
            EXPECT_EQ (f.calls.log, (std::vector<std::string>{"drop -1", "drop 0", "drop 2"}));
        });
}

TEST (EffectOverviewComponent, EmptyTilesDoNotCountAgainstAClip)
{
    runOnMessageThread (
        []
        {
            FakeClip clip;
            EffectOverviewComponent strip (clip.source());
            strip.setSize (600, 60);
            // Slots 6 to 9 get the last flag, which marks a tile as empty, so five of the nine
            // count against a clip.
            for (uint32_t s = 1; s <= 9; ++s)
                strip.addTile (s, {}, false, false, false, s > 5);

            // 5 + 4 = 9 fits; with a usage of 5 the sum is 10 and the clip is refused.
            clip.usage = 4;
            EXPECT_TRUE (strip.isInterestedInDragSource ({"ClipboardItem", &clip.clipboard, {10, 10}}));
            clip.usage = 5;
            EXPECT_FALSE (strip.isInterestedInDragSource ({"ClipboardItem", &clip.clipboard, {10, 10}}));

            strip.setMode (OverviewStripModel::add);
            EXPECT_EQ (strip.getMode(), OverviewStripModel::normal) << "add mode counts them";
        });
}

TEST (EffectOverviewComponent, OneEffectsChangedPerBatch)
{
    // The fixture lives outside the blocks because it has to last through several message turns.
    // Changes made within one block count as one batch.
    Calls* calls = nullptr;
    std::unique_ptr<StripFixture> f;

    runOnMessageThread (
        [&]
        {
            f = std::make_unique<StripFixture> (3);
            calls = &f->calls;
        });
    // The notification is delivered after the block that caused it has returned. Without this
    // flush the count could still be 0 when it is read.
    ASSERT_TRUE (flushMessageThread());
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (calls->changes, 1) << "three tiles added in one turn";
            // Clearing and adding four tiles in the same turn gives one more notification, not
            // five, so the total becomes 2.
            f->strip->clear();
            for (uint32_t s = 1; s <= 4; ++s)
                f->strip->addTile (s, {}, false, false, false, false);
        });
    ASSERT_TRUE (flushMessageThread());
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (calls->changes, 2);
            // The strip is a component, so it is destroyed on the message thread and not when the
            // test body ends.
            f.reset();
        });
}

TEST (EffectOverviewComponent, PicturesAreMaskFilledBelowGenerationTwo)
{
    runOnMessageThread (
        []
        {
            const juce::Colour red (220, 30, 30);

            for (int generation : {1, 2})
            {
                // Declared before the strip, which calls into it while painting.
                FakeClip clip;
                clip.generation = generation;
                EffectOverviewComponent strip (clip.source());
                strip.setSize (600, 60);
                // The four tiles differ in picture, width and flags, so one snapshot runs several
                // drawing branches. Two of them have the red picture, and those supply the red
                // pixels counted below.
                strip.addTile (1, picture (red), false, false, false, false);
                strip.addTile (2, picture (red), true, false, true, false);
                strip.addTile (3, {}, false, true, false, false);
                strip.addTile (4, {}, false, false, false, true);

                const auto image = snapshot (strip, "strip-generation-" + std::to_string (generation));
                const int reds = countPixels (image, red, 10);
                if (generation < 2)
                    EXPECT_EQ (reds, 0) << "drawn as a mask in the cable colour";
                else
                    EXPECT_GT (reds, 1000) << "drawn in its own colours";
                EXPECT_GT (countPixels (image, juce::Colour (40, 47, 57), 2, {0, 0, 100, 60}), 300) << "the cable";
            }
        });
}

TEST (EffectOverviewComponent, PicturesOfEachMode)
{
    runOnMessageThread (
        []
        {
            StripFixture f (4);
            const int o = f.left (0);

            // Nothing is asserted on this picture; the call runs the painting of normal mode.
            snapshot (*f.strip, "strip-normal");

            f.strip->setMode (OverviewStripModel::remove);
            // The outline belongs to the hovered tile, so the pointer must be on one before the
            // snapshot.
            f.move (o + 60);
            const auto del = snapshot (*f.strip, "strip-delete");
            EXPECT_GT (countPixels (del, juce::Colours::red, 2), 50) << "the outline of the tile to delete";

            f.strip->setMode (OverviewStripModel::add);
            f.move (o + 48 + 2);
            const auto add = snapshot (*f.strip, "strip-add");
            {
                // The marker stands at the first tile's right edge: the pixels there change.
                StripFixture plain (4);
                // The same four tiles in normal mode with no pointer over them. Both strips have
                // the same size and tiles, so o fits both and the pictures can be compared pixel
                // by pixel.
                const auto without = snapshot (*plain.strip, "strip-plain");
                int changed = 0;
                for (int y = 0; y < 60; ++y)
                    for (int x = o + 48 - 8; x < o + 48 + 8; ++x)
                        changed += add.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
                EXPECT_GT (changed, 50) << "the marker";
            }

            f.strip->setMode (OverviewStripModel::clip);
            f.click (o + 60);
            const auto clipImage = snapshot (*f.strip, "strip-clip");
            EXPECT_GT (countPixels (clipImage, juce::Colour (30, 97, 134), 30, {}, 150), 500);
        });
}
