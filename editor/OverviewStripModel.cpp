/*
 * Lays out a row of tiles centred in the strip and answers pointer questions from their running
 * widths. Inserting, moving or clearing tiles recomputes the shared left offset, which the edge
 * and hit tests start from; setSize only stores the size, so a new width reaches the offset at the
 * next such change. Pointer results are slot numbers, which indexOfSlot turns back into positions
 * in the row. The clip selection is held as tile indices, and a press sets its drag state through
 * clipDragStateAt before updateClipSelection reads it.
 */
#include "editor/OverviewStripModel.h"

#include <algorithm>
#include <cstdlib>

int OverviewStripModel::Tile::width() const
{
    if (has (notProcessedFlag))
        return 36;

    return image.getWidth() > 0 ? image.getWidth() + 12 : 48;
}

void OverviewStripModel::setSize (int w, int h)
{
    width = w;
    height = h;
}

void OverviewStripModel::insertTile (Tile tile, int index)
{
    if (index < 0 || index >= (int)tiles.size())
        tiles.push_back (std::move (tile));
    else
        tiles.insert (tiles.begin() + index, std::move (tile));

    recentre();
}

void OverviewStripModel::clear()
{
    tiles.clear();
    recentre();
}

bool OverviewStripModel::moveTile (uint32_t slot, int newIndex)
{
    const int from = indexOfSlot ((int)slot);

    if (from < 0 || newIndex == from)
        return false;

    // The target is the tile's final index, so it is limited to the last place. Erasing first
    // makes this work in both directions: moving A in A B C to 2 leaves B C, and inserting at 2
    // gives B C A.
    const int to = std::min (std::max (newIndex, 0), (int)tiles.size() - 1);

    if (to == from)
        return false;

    auto tile = std::move (tiles[(size_t)from]);
    tiles.erase (tiles.begin() + from);
    tiles.insert (tiles.begin() + to, std::move (tile));
    recentre();
    return true;
}

void OverviewStripModel::recentre()
{
    int sum = 0;

    for (const auto& t : tiles)
        sum += t.width();

    // Tiles wider than the strip start at 0 and run over the right side only. With width 400 and
    // tiles totalling 156 the offset is 122.
    offset = std::max ((width - sum) / 2, 0);
}

int OverviewStripModel::indexOfSlot (int slot) const
{
    for (size_t i = 0; i < tiles.size(); ++i)
        if ((int)tiles[i].slot == slot)
            return (int)i;

    return -1;
}

int OverviewStripModel::leftOf (int index) const
{
    int x = offset;

    for (int i = 0; i < index && i < (int)tiles.size(); ++i)
        x += tiles[(size_t)i].width();

    return x;
}

int OverviewStripModel::rightOf (int index) const
{
    // Needs a valid index, unlike leftOf, which stops at the end of the row.
    return leftOf (index) + tiles[(size_t)index].width();
}

int OverviewStripModel::slotsInUse (bool countEmpty) const
{
    int n = 0;

    for (const auto& t : tiles)
        if (countEmpty || !t.has (emptyFlag))
            n += t.slots();

    return n;
}

std::optional<int> OverviewStripModel::boundaryAt (int x) const
{
    if (x >= width)
        return std::nullopt;

    if (std::abs (x - offset) < boundaryReach)
        return 0;

    int right = offset;

    for (const auto& t : tiles)
    {
        right += t.width();

        // The leftmost edge within reach wins when two are close together.
        if (std::abs (x - right) < boundaryReach)
            return (int)t.slot;
    }

    return std::nullopt;
}

std::optional<int> OverviewStripModel::tileIndexAt (int x) const
{
    int right = offset;

    for (size_t i = 0; i < tiles.size(); ++i)
    {
        right += tiles[i].width();

        // There is no test against the left edge, so a point in the margin before the first tile
        // counts as that tile.
        if (right > x)
            return (int)i;
    }

    return std::nullopt;
}

int OverviewStripModel::hoverValue (Mode mode, int x, bool inside) const
{
    if (mode == add)
    {
        if (!inside)
            return 0;

        // In add mode -1 means no insertion point, while 0 stands for both the place before the
        // first tile and a pointer outside.
        return boundaryAt (x).value_or (-1);
    }

    if (!inside || x < 0)
        return 0;

    const auto index = tileIndexAt (x);
    return index ? (int)tiles[(size_t)*index].slot : 0;
}

bool OverviewStripModel::settleDraggedTile (uint32_t slot, int overlayLeft, int overlayWidth)
{
    const int n = (int)tiles.size();
    const int overlayRight = overlayLeft + overlayWidth;
    bool moved = false;

    // Each round moves the tile at most one place and measures again, since a move shifts the
    // edges. The cap on rounds ends the loop whatever the tile widths are.
    for (int round = 0; round < n; ++round)
    {
        const int i = indexOfSlot ((int)slot);

        if (i < 0)
            break;

        int c = i;

        // Steps left when the overlay's left edge is nearer the neighbour's left edge than its
        // right edge is to the tile's own. With 60 pixel tiles from 0, tile 1 under an overlay at
        // 20 to 80 compares 20 with 40 and moves to 0.
        if (i > 0 && std::abs (overlayLeft - leftOf (i - 1)) < std::abs (overlayRight - rightOf (i)))
            c = i - 1;

        // Tests from c, not i, so it can cancel the step left just chosen.
        if (c < n - 1 && std::abs (overlayLeft - leftOf (c)) > std::abs (overlayRight - rightOf (c + 1)))
            c = c + 1;

        if (c == i)
            break;

        // moveTile stands first so that it still runs once moved is true.
        moved = moveTile (slot, c) || moved;
    }

    return moved;
}

void OverviewStripModel::resetClip()
{
    clipFirst = -1;
    clipCount = 0;
    clipDragState = 0;
    clipRect = {};
}

int OverviewStripModel::clipDragStateAt (int x) const
{
    if (x >= width)
        return 0;

    const auto b = boundaryAt (x);

    if (!b)
        return 0;

    // Compares a slot with a tile index. They match at the left edge when slots count 1, 2, 3 from
    // the left: a selection starting at index 2 has slot 2 just before it.
    return *b == clipFirst ? 1 : 2;
}

bool OverviewStripModel::isOnClipEdge (int x) const
{
    const auto b = boundaryAt (x);
    return b && (*b == clipFirst || *b == clipFirst + clipCount);
}

int OverviewStripModel::slotsBetween (int first, int last) const
{
    int n = 0;

    for (int i = std::max (first, 0); i <= last && i < (int)tiles.size(); ++i)
        n += tiles[(size_t)i].slots();

    return n;
}

bool OverviewStripModel::notProcessed (int index) const
{
    return index >= 0 && index < (int)tiles.size() && tiles[(size_t)index].has (notProcessedFlag);
}

void OverviewStripModel::updateClipSelection (int hoverSlot, int previous)
{
    const int n = (int)tiles.size();
    const int c = indexOfSlot (hoverSlot);

    if (clipDragState == 0)
    {
        // An absent or one-tile selection jumps to the hovered tile; clipCount is left as it is.
        if ((clipFirst == -1 || clipCount == 1) && c >= 0 && !notProcessed (c))
        {
            clipFirst = c;
        }
        else if (c >= 0 && clipCount > 0)
        {
            const int q = indexOfSlot (previous);
            // A longer selection shifts by as many tiles as the pointer did: from first tile 1,
            // moving from tile 2 to tile 3 gives 2. If the result breaks a limit, the selection
            // stays where it was.
            const int f = std::max (0, c - q + clipFirst);
            const int last = std::min (f + clipCount - 1, n - 1);

            if (f + clipCount <= n && f < n && slotsBetween (std::min (f, last), last) <= clipSlotLimit &&
                f + clipCount > 0 && !notProcessed (f) && !notProcessed (f + clipCount - 1))
                clipFirst = f;
        }
    }
    else if (clipDragState == 1)
    {
        // The right end e is exclusive and stays fixed while the left edge moves. With first 2 and
        // count 2, e is 4, so hovering tile 1 gives first 1 and count 3.
        const int e = clipFirst + clipCount;
        const int last = std::min (e - 1, n - 1);
        bool allProcessed = true;

        for (int i = c; i <= e - 1 && allProcessed; ++i)
            allProcessed = i >= 0 && i < n && !notProcessed (i);

        if (clipFirst >= 0 && c >= 0 && e <= n && c <= e && slotsBetween (std::min (c, last), last) <= clipSlotLimit &&
            allProcessed)
        {
            clipFirst = c;
            clipCount = e - c;
        }
    }
    else if (clipDragState == 2)
    {
        bool allProcessed = true;

        for (int i = clipFirst; i <= c && allProcessed; ++i)
            allProcessed = i >= 0 && i < n && !notProcessed (i);

        // The left end stays fixed. Hovering the tile just before it is allowed and gives a count
        // of 0, an empty selection.
        if (clipFirst >= 0 && c >= 0 && c < n && c >= clipFirst - 1 &&
            slotsBetween (std::min (clipFirst, c), c) <= clipSlotLimit && allProcessed)
            clipCount = c - clipFirst + 1;
    }

    // clipRect is refreshed only for a non-empty selection, so read it only while hasClipSelection
    // holds.
    if (hasClipSelection() && clipFirst < n)
    {
        const int l = leftOf (clipFirst);
        const int r = rightOf (std::min (clipFirst + clipCount - 1, n - 1));
        clipRect = {l, 0, r - l, height};
    }
}

bool OverviewStripModel::acceptsClip (int usage, float loadWithClip, bool compatible, int maxUnits) const
{
    return slotsInUse (false) + usage <= maxUnits && loadWithClip <= loadLimit && compatible;
}

std::optional<int> OverviewStripModel::dropIndexFor (const OverviewStripModel& model, int hoverSlot)
{
    if (hoverSlot == -1)
        return std::nullopt;

    // This -1 means before the first tile, whereas the incoming -1 meant no insertion point.
    if (hoverSlot == 0)
        return -1;

    const int index = model.indexOfSlot (hoverSlot);

    if (index < 0)
        return std::nullopt;

    return index;
}
