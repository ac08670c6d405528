/*
 * Draws the effect chain as a row of tiles and turns mouse and drag-and-drop input into listener
 * calls. Tile geometry, hover values and the clip selection are worked out by the strip model;
 * this component keeps the mode, the hover value and the drag state that the handlers and paint()
 * share. A tile drag runs from mouseDown(), which notes the grab offset, through mouseDrag(),
 * which creates the overlay and reorders the tiles, to mouseUp(), which reports the final index.
 * Changes to the tiles pass through tilesChanged(), so that several in a row reach the listeners
 * as one asynchronous call.
 */
#include "editor/EffectOverviewComponent.h"

#include "editor/ClipboardComponent.h"
#include "editor/EditorPictures.h"

#include "controller/Sonx.h"

#include "device/AppUtils.h"

namespace
{
const juce::Colour cableColour (40, 47, 57);
const juce::Colour extTextColour (216, 247, 255);
const juce::Colour clipColour = juce::Colour (30, 97, 134).withAlpha (0.66f);

using Picture = EditorPictures::Picture;
} // namespace

EffectOverviewComponent::DragOverlayComp::DragOverlayComp (juce::Image i) : image (std::move (i))
{
    setInterceptsMouseClicks (false, false);
}

void EffectOverviewComponent::DragOverlayComp::paint (juce::Graphics& g)
{
    g.drawImageAt (image, 0, 0);
}

EffectOverviewComponent::ClipSource EffectOverviewComponent::ClipSource::clipboardAndController()
{
    ClipSource s;
    s.isClipboard = [] (juce::Component* c) { return dynamic_cast<ClipboardComponent*> (c) != nullptr; };
    // The casts below are unchecked and need a component that isClipboard has accepted;
    // isInterestedInDragSource() asks that question before it calls them.
    s.usage = [] (juce::Component* c) { return static_cast<ClipboardComponent*> (c)->getSelectedUsage(); };
    s.loadWithClip = [] (juce::Component* c)
    { return static_cast<ClipboardComponent*> (c)->getDspUsageWithSelected(); };
    s.compatible = [] (juce::Component* c) { return static_cast<ClipboardComponent*> (c)->isSelectedClipCompatible(); };
    s.maxUnits = [] { return (int)Sonx::getInstance().getSettingsCopy().patchSupport.revision; };
    // The pictures follow the module-support record, not the patch-support one.
    s.generationIndex = [] { return Sonx::getInstance().moduleGenerationIndex(); };
    return s;
}

EffectOverviewComponent::EffectOverviewComponent (ClipSource source) : clipSource (std::move (source))
{
    setMode (OverviewStripModel::normal);
}

EffectOverviewComponent::~EffectOverviewComponent()
{
    cancelPendingUpdate();
}

void EffectOverviewComponent::setMode (int m)
{
    mode = m;
    model.resetClip();

    auto picture = Picture::cursorHand;

    if (m == OverviewStripModel::remove)
        picture = Picture::cursorBin;
    else if (m == OverviewStripModel::clip)
        picture = Picture::cursorScissors;
    else if (m == OverviewStripModel::add)
    {
        // The check runs on entering the mode: with a limit of 6 and 6 slots in use the mode drops
        // back to normal, and only the no-entry cursor shows why. Without a maxUnits callback the
        // limit is 0, so add mode is refused even for an empty strip.
        const int limit = clipSource.maxUnits ? clipSource.maxUnits() : 0;

        if (model.slotsInUse (true) >= limit)
        {
            picture = Picture::cursorNoEntry;
            mode = OverviewStripModel::normal;
        }
        else
            picture = Picture::cursorPlus;
    }

    modeCursor = juce::MouseCursor (EditorPictures::get (picture), 0, 0, 2.0f);
    setMouseCursor (modeCursor);
    repaint();
}

void EffectOverviewComponent::addTile (uint32_t slot, const juce::Image& picture, bool doubleWidth, bool notProcessed,
                                       bool ext, bool empty, int index)
{
    Tile tile;
    tile.slot = slot;
    tile.flags = OverviewStripModel::presentFlag | (doubleWidth ? OverviewStripModel::doubleWidthFlag : 0u) |
                 (notProcessed ? OverviewStripModel::notProcessedFlag : 0u) | (ext ? OverviewStripModel::extFlag : 0u) |
                 (empty ? OverviewStripModel::emptyFlag : 0u);

    // The picture is shrunk once here, not at each paint. The minimum of 1 keeps a picture one
    // pixel wide or high from ending up with a size of 0.
    if (picture.isValid())
        tile.image = picture.rescaled (juce::jmax (1, picture.getWidth() / 2), juce::jmax (1, picture.getHeight() / 2),
                                       juce::Graphics::mediumResamplingQuality);

    model.insertTile (std::move (tile), index);
    tilesChanged();
}

void EffectOverviewComponent::clear()
{
    model.clear();
    tilesChanged();
}

// Requests a repaint but defers the listener call: clear() followed by five addTile() calls in one
// go triggers six updates that merge into a single effectsChanged().
void EffectOverviewComponent::tilesChanged()
{
    repaint();
    changed = true;
    triggerAsyncUpdate();
}

void EffectOverviewComponent::handleAsyncUpdate()
{
    if (!changed)
        return;

    changed = false;
    callListeners ([this] (Listener& l) { l.effectsChanged (this); });
}

void EffectOverviewComponent::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void EffectOverviewComponent::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void EffectOverviewComponent::callListeners (const std::function<void (Listener&)>& call)
{
    // From the last added to the first; a listener may remove itself meanwhile.
    for (int i = listeners.size(); --i >= 0;)
    {
        if (i >= listeners.size())
            continue;

        call (*listeners.getUnchecked (i));
    }
}

void EffectOverviewComponent::notifySlotClicked (int slot, juce::ModifierKeys)
{
    callListeners ([slot] (Listener& l) { l.effectSlotClicked (slot); });
}

void EffectOverviewComponent::resized()
{
    // The tiles are laid out again only when they change.
    model.setSize (getWidth(), getHeight());
}

//==============================================================================
void EffectOverviewComponent::setHover (int value, bool mouseDown)
{
    if (value == hoverSlot)
        return;

    const int previous = hoverSlot;
    hoverSlot = value;

    if (mode == OverviewStripModel::clip && mouseDown)
        model.updateClipSelection (hoverSlot, previous);

    repaint();
}

void EffectOverviewComponent::updateHover (juce::Point<int> position, bool mouseDown)
{
    const bool inside = getLocalBounds().contains (position);
    setHover (model.hoverValue ((Mode)mode, position.x, inside), mouseDown);
}

void EffectOverviewComponent::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.getPosition(), e.mods.isAnyMouseButtonDown());
}

void EffectOverviewComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateHover (e.getPosition(), e.mods.isAnyMouseButtonDown());
}

void EffectOverviewComponent::mouseExit (const juce::MouseEvent& e)
{
    setHover (0, e.mods.isAnyMouseButtonDown());
}

void EffectOverviewComponent::mouseDown (const juce::MouseEvent& e)
{
    if (mode == OverviewStripModel::clip)
        model.clipDragState = model.clipDragStateAt (e.x);

    repaint();
    dragSlot = 0;

    // Remembers how far into the tile the pointer grabbed it: a press at x 130 on a tile starting
    // at 100 gives 30, and mouseDrag() later subtracts this so that the overlay does not jump to
    // the pointer. A hover value that matches no tile falls back to the last one.
    if (hoverSlot != 0 && model.getNumTiles() > 0)
    {
        int index = model.indexOfSlot (hoverSlot);

        if (index < 0)
            index = model.getNumTiles() - 1;

        grabOffset = e.x - model.leftOf (index);
    }
}

void EffectOverviewComponent::startDrag (const juce::MouseEvent& e)
{
    // The tile is looked up where the button went down, not where the pointer is now, since the
    // pointer may already have left that tile when the drag is recognised.
    const auto index = model.tileIndexAt (e.getMouseDownX());

    if (!index)
        return;

    dragStartIndex = *index;
    const int left = model.leftOf (*index);
    const juce::Rectangle<int> area (left, 0, model.rightOf (*index) - left, getHeight());

    // The snapshot must come before dragSlot is set and the overlay shown, because paint() leaves
    // out the dragged tile from then on.
    auto image = createComponentSnapshot (area, false, 1.0f);
    image.multiplyAllAlphas (0.8f);

    dragOverlay = std::make_unique<DragOverlayComp> (image);
    dragOverlay->setAlwaysOnTop (true);
    addChildComponent (*dragOverlay);
    dragOverlay->setBounds (area);

    dragSlot = (int)model.getTile (*index).slot;
    callListeners ([this] (Listener& l) { l.effectDragStarted (this, dragStartIndex); });
}

void EffectOverviewComponent::cancelDrag()
{
    model.moveTile ((uint32_t)dragSlot, dragStartIndex);
    tilesChanged();
    dragSlot = 0;
    repaint();
    callListeners ([this] (Listener& l) { l.effectMoved (this, dragStartIndex, dragStartIndex); });
}

void EffectOverviewComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (mode == OverviewStripModel::clip)
    {
        updateHover (e.getPosition(), true);
        return;
    }

    if (mode != OverviewStripModel::normal)
        return;

    // The first event past the drag threshold starts the drag. startDrag() leaves dragSlot at 0
    // when no tile was under the press, and the handler then stops before it touches the overlay,
    // which does not exist in that case.
    if (dragSlot == 0)
    {
        if (!e.mouseWasDraggedSinceMouseDown())
            return;

        dragOverlay.reset();
        startDrag (e);

        if (dragSlot == 0)
            return;
    }

    if (!model.keepsDrag (e.y))
    {
        cancelDrag();
        return;
    }

    dragOverlay->setVisible (true);
    const int overlayWidth = dragOverlay->getWidth();
    // Keeps the overlay inside the strip: with a width of 400, an overlay of 60 and a grab offset
    // of 30, a pointer at 390 gives 360, which is limited to 340. The inner maximum avoids a
    // negative upper limit when the overlay is wider than the strip.
    const int x = juce::jlimit (0, juce::jmax (getWidth() - overlayWidth, 0), e.x - grabOffset);
    dragOverlay->setBounds (x, 0, overlayWidth, getHeight());

    if (model.settleDraggedTile ((uint32_t)dragSlot, x, overlayWidth))
        tilesChanged();
}

void EffectOverviewComponent::mouseUp (const juce::MouseEvent& e)
{
    // Handles the release position as a last drag step, so that the tile settles there, or the
    // drag is cancelled, before the final index is read.
    mouseDrag (e);
    repaint();

    if (dragSlot != 0)
    {
        const int finalIndex = model.indexOfSlot (dragSlot);
        // Cleared before the listeners run, so that one which rebuilds the strip finds no drag in
        // progress; the final index was read while the slot was still known.
        dragSlot = 0;
        repaint();
        callListeners ([this, finalIndex] (Listener& l) { l.effectMoved (this, dragStartIndex, finalIndex); });
    }

    updateHover (e.getPosition(), false);

    if (hoverSlot != -1 && !e.mouseWasDraggedSinceMouseDown())
    {
        if (mode == OverviewStripModel::clip)
        {
            // A click inside the selection confirms it with an exclusive end: first 2 and count 3
            // are reported as 2 and 5. A click elsewhere starts again with a count of one.
            if (model.hasClipSelection() && model.clipRect.contains (e.getPosition()))
            {
                const int first = model.clipFirst, end = model.clipFirst + model.clipCount;
                callListeners ([first, end] (Listener& l) { l.clipRangeSelected (first, end); });
            }
            else
            {
                model.clipCount = 1;
                model.updateClipSelection (hoverSlot, hoverSlot);
            }
        }

        notifySlotClicked (hoverSlot, e.mods);
    }

    dragOverlay.reset();
}

// Worked out on each query, because the resize cursor depends on where the pointer is; with a
// button held, the mode's own cursor stays.
juce::MouseCursor EffectOverviewComponent::getMouseCursor()
{
    if (mode == OverviewStripModel::clip && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() &&
        model.hasClipSelection() && model.isOnClipEdge (getMouseXYRelative().x))
        return juce::MouseCursor::LeftRightResizeCursor;

    return modeCursor;
}

//==============================================================================
bool EffectOverviewComponent::isInterestedInDragSource (const SourceDetails& details)
{
    auto* source = details.sourceComponent.get();

    // The order matters: the source may have been deleted during the drag, and the calls below may
    // cast it only after isClipboard has accepted it.
    if (details.description.toString() != "ClipboardItem" || source == nullptr || !clipSource.isClipboard ||
        !clipSource.isClipboard (source))
        return false;

    return model.acceptsClip (clipSource.usage (source), clipSource.loadWithClip (source),
                              clipSource.compatible (source), clipSource.maxUnits ? clipSource.maxUnits() : 0);
}

void EffectOverviewComponent::itemDragEnter (const SourceDetails& details)
{
    dropHover = true;
    itemDragMove (details);
    repaint();
}

void EffectOverviewComponent::itemDragMove (const SourceDetails& details)
{
    setHover (model.boundaryAt (details.localPosition.x).value_or (-1),
              juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}

void EffectOverviewComponent::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    setHover (0, juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
    repaint();
}

void EffectOverviewComponent::itemDropped (const SourceDetails& details)
{
    // A drop with no insertion point under the pointer inserts nothing.
    if (const auto index = OverviewStripModel::dropIndexFor (model, hoverSlot))
        callListeners ([i = *index] (Listener& l) { l.clipDropped (i); });

    // JUCE may not send a drag exit after a drop, so the hover state is reset here, after
    // hoverSlot has served to find the index.
    itemDragExit (details);
}

//==============================================================================
void EffectOverviewComponent::paint (juce::Graphics& g)
{
    const int h = getHeight();
    // Top of the 6 pixel cable. Inside a tile the origin is moved down by 2, which is why the same
    // height appears there as yc - 2.
    const int yc = (h - 6) / 2;
    const auto area = g.getClipBounds();
    const bool ownColours = clipSource.generationIndex && clipSource.generationIndex() >= 2;
    const bool marking = mode == OverviewStripModel::add || dropHover;
    const bool overlayShown = dragOverlay != nullptr && dragOverlay->isVisible();

    g.setColour (cableColour);
    g.fillRect (0, yc, model.getOffset(), 6);

    // Starts before the first tile and moves to the right edge of the tile whose slot is hovered,
    // so boundary 0 leaves the marker at the front.
    int markerX = model.getOffset();
    int right = model.getOffset();

    for (int i = 0; i < model.getNumTiles(); ++i)
    {
        const auto& tile = model.getTile (i);
        const int x = right;
        const int w = tile.width();
        right = x + w;

        if (marking && (int)tile.slot == hoverSlot)
            markerX = right;

        if (right > area.getX() && !(overlayShown && (int)tile.slot == dragSlot))
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (x, 2);
            g.reduceClipRegion (0, 0, w, h);
            g.setColour (cableColour);

            if (tile.has (OverviewStripModel::notProcessedFlag))
            {
                const auto warning = EditorPictures::get (Picture::stripWarning);
                const int p = warning.getWidth();
                // The cable pieces reach 7 pixels under the half-size picture on each side: with w
                // = 60 and p = 40 the picture spans 20 to 40 and each piece is 27 long.
                const int s = (w - p / 2) / 2 + 7;
                g.fillRect (0, yc - 2, s, 6);
                g.fillRect (w - s, yc - 2, s, 6);
                g.drawImage (warning, (w - p / 2) / 2, 9, p / 2, warning.getHeight() / 2, 0, 0, p, warning.getHeight());
            }
            else if (tile.image.isValid())
            {
                // Passing true fills the picture's opaque area with the current colour, so that
                // below generation index 2 it appears in the cable colour.
                if (ownColours)
                    g.drawImageAt (tile.image, 6, 3);
                else
                    g.drawImageAt (tile.image, 6, 3, true);

                if (tile.has (OverviewStripModel::extFlag))
                {
                    g.fillRect (10, 3, w - 20, 10);
                    g.setColour (extTextColour);
                    g.setFont (getAppFont (juce::Font::bold, 9.0f));
                    g.drawText ("EXT", 8, 4, w - 16, 8, juce::Justification::centred);
                }

                g.fillRect (0, yc - 2, 6, 6);
                g.fillRect (w - 6, yc - 2, 6, 6);
            }
            else
            {
                g.fillRect (0, yc - 2, w, 6);
            }

            if (mode == OverviewStripModel::remove && (int)tile.slot == hoverSlot)
            {
                g.setColour (juce::Colours::red.withAlpha (0.3f));
                g.fillRect (2, 0, w - 4, h - 4);
                g.setColour (juce::Colours::red);
                g.drawRect (2, 0, w - 4, h - 4, 1);
            }
        }

        // Tiles further right lie outside the area to be redrawn, and so does the closing cable,
        // which then starts at or beyond its edge.
        if (right >= area.getRight())
            break;
    }

    if (mode == OverviewStripModel::clip && model.hasClipSelection())
    {
        g.setColour (clipColour);
        g.fillRect (model.clipRect);
        const auto scissors = EditorPictures::get (Picture::scissors);
        const auto c = model.clipRect.getCentre();
        g.drawImage (scissors, c.x - 16, c.y - 16, scissors.getWidth() / 2, scissors.getHeight() / 2, 0, 0,
                     scissors.getWidth(), scissors.getHeight());
    }

    g.setColour (cableColour);
    g.fillRect (right, yc, getWidth() - right, 6);

    if (marking && hoverSlot != -1)
    {
        const auto marker = EditorPictures::get (Picture::insertMarker);
        g.drawImage (marker, markerX - 6, 0, marker.getWidth() / 2, marker.getHeight() / 2, 0, 0, marker.getWidth(),
                     marker.getHeight());
    }
}
