#pragma once

#include "app/widgets/SonxImageButton.h"
#include "app/widgets/SonxTransparentButton.h"
#include "controller/EffectView.h"
#include "editor/FootswitchTracker.h"
#include "editor/PedalDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

/** One device unit of the patch being edited, drawn as a stomp box: slot number and "TYPE"
    caption, a display panel, four knobs, an LED and a footswitch. A double-width effect is
    drawn by two pedals, a left and a right half.

    The pedal keeps no patch data: it shows the EffectView that the controller last reported
    for its unit (fetchEffect) and sends knob turns, tempo changes and footswitch events to
    the controller, which only queues them. A click on "TYPE" sends a change message.

    Message thread only.
*/
class EffectPedalComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::Timer,
                             public juce::ChangeBroadcaster
{
public:
    /** What the pedal asks of the controller; controller() binds them to Sonx. Tests replace
        them to watch what is sent. */
    struct Actions
    {
        std::function<bool (EffectView&, uint8_t unit)> getEffect;
        std::function<void (uint8_t effect, uint8_t param, uint32_t value)> paramEdit;
        std::function<void (uint8_t param, uint32_t value)> globalParam;
        std::function<void (uint8_t unit, uint32_t state, int32_t category, bool queue)> setEnabled;
        std::function<uint32_t()> tempo;

        /** The process's controller (Sonx::getInstance). */
        static Actions controller();
    };

    /** The global parameter of the patch tempo. */
    static constexpr uint8_t tempoParam = 2;

    /** A pedal for the unit of the effect; half is a PedalDisplay::Half. Reads the view at
        once (fetchEffect, refreshParameters). */
    EffectPedalComponent (uint32_t effectIndex, uint32_t unitIndex, int half, Actions actions = Actions::controller());
    ~EffectPedalComponent() override;

    /** Re-reads the unit's view from the controller (a failure keeps the old view). */
    void fetchEffect();

    /** Sets the knobs and the footswitch from the view and repaints; during a knob drag only
        repaints. */
    void refreshParameters();

    /** Ends any knob drag (the dragged knob sends its final value once more). */
    void releaseKnobs();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void timerCallback() override;

    /** The slot number and "TYPE" caption are drawn in the highlight colour. */
    std::atomic<bool> highlighted{false};

    /** Accessors for the page and tests. */
    uint32_t getEffectIndex() const noexcept { return effectIndex; }
    uint32_t getUnitIndex() const noexcept { return unitIndex; }
    PedalDisplay::Half getHalf() const noexcept { return half; }
    const EffectView& getView() const noexcept { return view; }
    juce::Slider& getKnob (int i) { return knobs[(size_t)i]; }
    juce::Button& getFootswitch() { return footswitch; }
    juce::Button& getTypeButton() { return typeButton; }
    bool isPopupActive() const noexcept { return popupActive; }
    bool isDragging() const noexcept { return dragging; }
    double getScale() const noexcept { return scale; }

    /** Replaces the footswitch's clock (tests). */
    void setClock (FootswitchTracker::Clock clock) { footswitchTracker.setClock (std::move (clock)); }

private:
    void turnKnob (int index);
    int knobIndexOf (const juce::Slider* slider) const;
    void paintFrame (juce::Graphics& g);
    void paintSpecialState (juce::Graphics& g);
    void paintColumns (juce::Graphics& g);
    void paintFader (juce::Graphics& g, const KnobView& k);
    void paintNoteValue (juce::Graphics& g, const KnobView& k);
    void paintLooper (juce::Graphics& g);
    void paintPlay (juce::Graphics& g);

    juce::Rectangle<float> units (float x, float y, float w, float h) const;
    juce::Rectangle<int> unitsInt (float x, float y, float w, float h) const;
    void drawPicture (juce::Graphics& g, const juce::Image& image, float x, float y, float pictureScale = 0.5f) const;
    juce::Font font (float height, bool bold) const;

    Actions actions;
    uint32_t effectIndex;
    uint32_t unitIndex;
    double scale = 1.0;
    EffectView view;
    PedalDisplay::Half half;
    std::array<juce::Slider, 4> knobs;
    SonxImageButton footswitch{"footswitch"};
    SonxTransparentButton typeButton;
    std::atomic<bool> dragging{false};
    FootswitchTracker footswitchTracker;
    bool popupActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPedalComponent)
};
