// A strip of 11 tiles with pictures: one full repaint while a tile is dragged (its overlay up,
// the tile itself left out) beside one without a drag.
//
// The component runs on the main thread, which is the framework's message thread here.

#include "editor/EffectOverviewComponent.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// Each hook answers with a constant, so the strip can ask about the clipboard, the unit limit and
// the generation without a controller behind it. The limit of 11 equals the number of tiles
// makeStrip adds.
EffectOverviewComponent::ClipSource noClipboard()
{
    EffectOverviewComponent::ClipSource s;
    s.isClipboard = [] (juce::Component*) { return false; };
    s.maxUnits = [] { return 11; };
    s.generationIndex = [] { return 1; };
    return s;
}

/** The strip with 11 tiles of 72 x 96 pictures. */
std::unique_ptr<EffectOverviewComponent> makeStrip()
{
    auto strip = std::make_unique<EffectOverviewComponent> (noClipboard());
    strip->setSize (1100, 64);
    juce::Image picture (juce::Image::ARGB, 72, 96, true);
    {
        // The block ends the Graphics, and with it the drawing, before the picture goes to the
        // tiles.
        juce::Graphics g (picture);
        g.setColour (juce::Colours::orange);
        g.fillRoundedRectangle (4, 4, 64, 88, 8);
    }
    // Ids run from 1 to 11. Only tile 6 gets the first of the two varying flags and only tile 3
    // the second, so both states are painted too.
    for (uint32_t s = 1; s <= 11; ++s)
        strip->addTile (s, picture, false, s == 6, s == 3, false);
    return strip;
}

// p is the current position and down the press position. One time serves for both event and press,
// and the left button counts as held in each event, even a plain move.
juce::MouseEvent event (juce::Component& c, juce::Point<int> p, juce::Point<int> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &c, &c, now, down.toFloat(), now, 1,
                             dragged);
}

// Paints the component and its children straight into the image, so no window is needed; false
// keeps the component's own alpha in effect.
void paintOnce (EffectOverviewComponent& strip, juce::Image& target)
{
    juce::Graphics g (target);
    strip.paintEntireComponent (g, false);
}

void BM_StripRepaint (benchmark::State& state)
{
    auto strip = makeStrip();
    juce::Image target (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);

    for (auto _ : state)
        paintOnce (*strip, target);
}
BENCHMARK (BM_StripRepaint)->Unit (benchmark::kMicrosecond);

void BM_StripRepaintDuringDrag (benchmark::State& state)
{
    auto strip = makeStrip();
    juce::Image target (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
    // The press lands 20 px right of the left edge the model gives for index 4, and 30 px down in
    // the 64 px strip.
    const juce::Point<int> from (strip->getModel().leftOf (4) + 20, 30);
    // The order is that of a real gesture: move, press, then a drag 30 px to the right that still
    // reports the old press position. No mouseUp follows, so the drag stays under way while the
    // loop paints.
    strip->mouseMove (event (*strip, from, from, false));
    strip->mouseDown (event (*strip, from, from, false));
    strip->mouseDrag (event (*strip, from + juce::Point<int> (30, 0), from, true));

    // An error set before the loop makes it run no iterations, so a strip without its overlay is
    // never timed as a drag.
    if (strip->getDragOverlay() == nullptr || !strip->getDragOverlay()->isVisible())
        state.SkipWithError ("the drag did not start");

    for (auto _ : state)
        paintOnce (*strip, target);
}
BENCHMARK (BM_StripRepaintDuringDrag)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    // Must come before the benchmarks and outlive them, as they create components; it also makes
    // this thread the message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
