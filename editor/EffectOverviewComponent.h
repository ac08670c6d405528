#pragma once

#include "editor/OverviewStripModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ClipboardComponent;

/** The strip of the editing patch's effect chain on the editor page: one tile per effect,
    joined by a cable and centred. The user drags a tile to reorder the chain, points at an
    insertion point or an effect in add or delete mode, selects a run of at most four slots
    as a clip, and drops a clip from the clipboard. The strip changes nothing itself: it tells
    its listeners, which ask the controller and rebuild the tiles.

    Message thread only.
*/
class EffectOverviewComponent : public juce::Component, private juce::AsyncUpdater, public juce::DragAndDropTarget
{
public:
    using Tile = OverviewStripModel::Tile;
    using Mode = OverviewStripModel::Mode;

    /** What the strip reports, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The tiles changed (once per batch of changes, asynchronously). */
        virtual void effectsChanged (EffectOverviewComponent* strip) = 0;

        /** A click: in add mode the insertion boundary (0 before the first tile, k after the
            tile with slot k), else the slot of the clicked tile or 0 beside the tiles. */
        virtual void effectSlotClicked (int slot) {}

        /** A click inside the clip selection: its first index and end index (exclusive). */
        virtual void clipRangeSelected (int first, int end) {}

        /** A clip was dropped after the tile with the index (-1: before the first tile). */
        virtual void clipDropped (int index) {}

        /** A tile drag started at the index. */
        virtual void effectDragStarted (EffectOverviewComponent* strip, int index) {}

        /** A tile drag ended (or was cancelled: from equals to). */
        virtual void effectMoved (EffectOverviewComponent* strip, int from, int to) {}
    };

    /** The picture of the tile being dragged. */
    class DragOverlayComp : public juce::Component
    {
    public:
        explicit DragOverlayComp (juce::Image image);
        void paint (juce::Graphics& g) override;

        const juce::Image& getImage() const noexcept { return image; }

    private:
        juce::Image image;
    };

    /** What the clip drop asks of the clipboard and the controller; the defaults read the
        dragged ClipboardComponent and Sonx. Tests replace them. */
    struct ClipSource
    {
        std::function<bool (juce::Component* source)> isClipboard;
        std::function<int (juce::Component* source)> usage;
        std::function<float (juce::Component* source)> loadWithClip;
        std::function<bool (juce::Component* source)> compatible;
        std::function<int()> maxUnits;
        std::function<int()> generationIndex;

        static ClipSource clipboardAndController();
    };

    explicit EffectOverviewComponent (ClipSource source = ClipSource::clipboardAndController());
    ~EffectOverviewComponent() override;

    /** Switches the mode (discarding the clip selection); add mode falls back to normal when
        every unit is in use. */
    void setMode (int mode);
    int getMode() const noexcept { return mode; }

    /** Adds a tile (index -1 appends); picture is drawn at half size. */
    void addTile (uint32_t slot, const juce::Image& picture, bool doubleWidth, bool notProcessed, bool ext, bool empty,
                  int index = -1);

    /** Removes every tile. */
    void clear();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return false; }

    /** Tells every listener of a click on the slot value. */
    virtual void notifySlotClicked (int slot, juce::ModifierKeys modifiers);

    /** State for the page and tests. */
    const OverviewStripModel& getModel() const noexcept { return model; }
    int getHoverSlot() const noexcept { return hoverSlot; }
    int getDragSlot() const noexcept { return dragSlot; }
    bool isDropHover() const noexcept { return dropHover; }
    DragOverlayComp* getDragOverlay() const noexcept { return dragOverlay.get(); }

private:
    void handleAsyncUpdate() override;
    void tilesChanged();
    void setHover (int value, bool mouseDown);
    void updateHover (juce::Point<int> position, bool mouseDown);
    void startDrag (const juce::MouseEvent& e);
    void cancelDrag();
    void callListeners (const std::function<void (Listener&)>& call);

    ClipSource clipSource;
    int mode = 0;
    OverviewStripModel model;
    juce::Array<Listener*> listeners;
    std::unique_ptr<DragOverlayComp> dragOverlay;
    bool changed = false;
    int dragSlot = 0;
    int hoverSlot = -1;
    int grabOffset = 0;
    int dragStartIndex = 0;
    bool dropHover = false;
    juce::MouseCursor modeCursor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectOverviewComponent)
};
