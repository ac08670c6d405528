#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <vector>

/** The arithmetic of the effect overview strip, without a component: the tiles and their
    geometry, the boundaries between them, the hover value of each mode, the reordering of a
    dragged tile, the clip selection and the acceptance of a dropped clip.

    Coordinates are the strip's own pixels. Message thread (the strip's), no locks.
*/
class OverviewStripModel
{
public:
    /** Interaction modes. */
    enum Mode : int
    {
        normal = 0,
        add = 1,
        remove = 2,
        clip = 3
    };

    /** Tile flags. */
    static constexpr uint32_t presentFlag = 0x01;
    static constexpr uint32_t doubleWidthFlag = 0x02;
    static constexpr uint32_t notProcessedFlag = 0x04;
    static constexpr uint32_t extFlag = 0x08;
    static constexpr uint32_t emptyFlag = 0x10;

    /** A point closer than this to a tile edge is an insertion point. */
    static constexpr int boundaryReach = 9;

    /** The most slots a clip may take. */
    static constexpr int clipSlotLimit = 4;

    /** The highest processor load (percent) a dropped clip may bring. */
    static constexpr float loadLimit = 100.0f;

    /** One effect of the strip. */
    struct Tile
    {
        uint32_t slot = 0;
        uint32_t flags = presentFlag;
        juce::Image image; // the effect's picture at half size, or null

        /** 36 when not processed, else the picture's width + 12 (48 without a picture). */
        int width() const;

        /** 2 for a double-width tile, else 1. */
        int slots() const { return (flags & doubleWidthFlag) != 0 ? 2 : 1; }

        bool has (uint32_t flag) const { return (flags & flag) != 0; }
    };

    /** The strip's size; the tiles are centred in its width. */
    void setSize (int width, int height);
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    //==============================================================================
    /** Inserts a tile before index (appends when index is -1 or not below the count). */
    void insertTile (Tile tile, int index);

    /** Removes every tile. */
    void clear();

    /** Moves the tile with the slot to the index (the last index when beyond it); false when
        there is no such tile or it is already there. */
    bool moveTile (uint32_t slot, int newIndex);

    int getNumTiles() const noexcept { return (int)tiles.size(); }
    const Tile& getTile (int index) const { return tiles[(size_t)index]; }

    /** The index of the tile with the slot; -1 for none. */
    int indexOfSlot (int slot) const;

    /** x of the first tile's left edge. */
    int getOffset() const noexcept { return offset; }

    /** Left and right edges of tile i. */
    int leftOf (int index) const;
    int rightOf (int index) const;

    /** Slots taken by the tiles (2 for a double-width tile), counting empty tiles or not. */
    int slotsInUse (bool countEmpty) const;

    //==============================================================================
    /** The boundary at x: 0 before the first tile, the slot of the tile to its left after a
        tile; nothing at or beyond the strip's width or farther than 8 pixels from any edge. */
    std::optional<int> boundaryAt (int x) const;

    /** What the pointer is over in the mode (inside: the pointer is inside the strip): add
        mode 0 outside, else the boundary or -1; other modes 0 outside or at a negative x, else
        the slot of the first tile whose right edge lies beyond x, 0 beyond the last. */
    int hoverValue (Mode mode, int x, bool inside) const;

    /** The slot of the first tile whose right edge lies beyond x; nothing beyond the last. */
    std::optional<int> tileIndexAt (int x) const;

    //==============================================================================
    /** The index the dragged tile (slot) settles at for an overlay spanning overlayLeft ..
        overlayLeft + overlayWidth, moving it one place at a time (at most once per tile);
        true when it moved. */
    bool settleDraggedTile (uint32_t slot, int overlayLeft, int overlayWidth);

    /** Whether a drag event at y leaves the drag alive (within 50 pixels above or below). */
    bool keepsDrag (int y) const { return y >= -50 && y < height + 50; }

    //==============================================================================
    /** The clip selection: clipCount tiles from clipFirst (-1: none). */
    int clipFirst = -1;
    int clipCount = 0;
    int clipDragState = 0; // 0 moving or picking, 1 the left edge, 2 the right edge
    juce::Rectangle<int> clipRect;

    /** Forgets the selection and the edge state. */
    void resetClip();

    /** The edge state for a press at x: 1 on the selection's left edge, 2 on another
        boundary, 0 on none or at or beyond the width. */
    int clipDragStateAt (int x) const;

    /** Updates the selection for the pointer now over hoverSlot, previously over previous. */
    void updateClipSelection (int hoverSlot, int previous);

    /** Whether a selection exists (clipFirst >= 0 and clipCount not 0). */
    bool hasClipSelection() const { return clipFirst >= 0 && clipCount != 0; }

    /** Whether the boundary at x is one of the selection's edges. */
    bool isOnClipEdge (int x) const;

    //==============================================================================
    /** Whether a clip of usage slots with the pedal's load with it (percent) and its
        compatibility may be dropped on a patch of at most maxUnits units: empty tiles do not
        count. */
    bool acceptsClip (int usage, float loadWithClip, bool compatible, int maxUnits) const;

    /** The tile index reported for a drop with the hover value: -1 before the first tile, the
        index of the tile left of the insertion point, nothing without an insertion point. */
    static std::optional<int> dropIndexFor (const OverviewStripModel& model, int hoverSlot);

private:
    void recentre();
    int slotsBetween (int first, int last) const;
    bool notProcessed (int index) const;

    std::vector<Tile> tiles;
    int width = 0;
    int height = 0;
    int offset = 4;
};
