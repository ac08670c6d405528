/*
 * Draws one effect unit, or one half of it, as a pedal with up to four knobs, a footswitch and a
 * display, and sends the user's changes out through the Actions callbacks. fetchEffect() fills the
 * view and refreshParameters() copies it to the sliders, so the two belong in that order; paint()
 * then reads the same view. A turned knob goes through turnKnob(), which may also raise the
 * parameter columns for a short while. Positions are given in units of 1/240 of the width, which
 * resized() turns into a scale.
 */
#include "editor/EffectPedalComponent.h"

#include "editor/EditorPictures.h"
#include "editor/KnobSetup.h"

#include "controller/Sonx.h"

#include "device/AppUtils.h"

#include <cmath>
#include <cstdio>

namespace
{
const juce::Colour bodyColour (54, 66, 80);
const juce::Colour panelColour (216, 247, 255);
const juce::Colour darkText (52, 59, 61);
const juce::Colour headerLine (26, 30, 36);
const juce::Colour captionColour (203, 218, 222);
const juce::Colour captionHighlight (247, 170, 103);

using Picture = EditorPictures::Picture;
} // namespace

EffectPedalComponent::Actions EffectPedalComponent::Actions::controller()
{
    Actions a;
    a.getEffect = [] (EffectView& v, uint8_t unit) { return Sonx::getInstance().GetEffect (v, unit, -1); };
    a.paramEdit = [] (uint8_t e, uint8_t p, uint32_t v) { Sonx::getInstance().effectParamEdit (e, p, v); };
    a.globalParam = [] (uint8_t p, uint32_t v) { Sonx::getInstance().SetGlobalParam (p, v); };
    a.setEnabled = [] (uint8_t u, uint32_t s, int32_t c, bool q) { Sonx::getInstance().setEffectEnabled (u, s, c, q); };
    a.tempo = [] { return (uint32_t)Sonx::getInstance().getSettingsCopy().tempo; };
    return a;
}

EffectPedalComponent::EffectPedalComponent (uint32_t effect, uint32_t unit, int h, Actions a)
    : actions (std::move (a)), effectIndex (effect), unitIndex (unit), half ((PedalDisplay::Half)h)
{
    for (auto& knob : knobs)
    {
        knob.setRange (0.0, 1.0, 0.0);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.addListener (this);
        knob.setScrollWheelEnabled (false);
        addAndMakeVisible (knob);
    }

    const auto up = EditorPictures::get (Picture::footswitchUp);
    const auto down = EditorPictures::get (Picture::footswitchDown);
    footswitch.setImages (up, up, down, up);
    // Starts by firing on the press; buttonClicked() then switches between press and release so
    // that both are reported.
    footswitch.setTriggeredOnMouseDown (true);
    footswitch.addListener (this);
    addAndMakeVisible (footswitch);

    // A button without text over the "TYPE" caption: it paints nothing but takes clicks.
    if (half != PedalDisplay::rightHalf)
    {
        typeButton.addListener (this);
        addAndMakeVisible (typeButton);
    }

    fetchEffect();
    refreshParameters();
}

EffectPedalComponent::~EffectPedalComponent()
{
    stopTimer();
}

void EffectPedalComponent::fetchEffect()
{
    if (actions.getEffect)
        actions.getEffect (view, (uint8_t)(unitIndex & 0xFF));
}

void EffectPedalComponent::refreshParameters()
{
    // While a knob is held its position belongs to the user, so the sliders are left alone and
    // only the display is redrawn.
    if (!dragging)
    {
        const uint32_t tempo = actions.tempo ? actions.tempo() : 0;

        for (size_t i = 0; i < knobs.size() && i < view.knobs.size(); ++i)
        {
            const auto& k = view.knobs[i];
            const auto s = KnobSetup::make (k, view.flags, tempo);
            auto& knob = knobs[i];

            // The range comes before the value because the slider snaps a value to the interval in
            // force when it is set.
            knob.setRange (0.0, 1.0, s.interval);
            knob.setVisible (s.visible);
            knob.setSkewFactor (1.0, s.symmetricSkew);
            knob.setVelocityModeParameters (0.5, 0, 0.0, true);
            knob.setMouseDragSensitivity (s.dragDistance);
            // Without a notification, since sliderValueChanged() would otherwise send the value
            // just fetched back as an edit.
            knob.setValue (s.position, juce::dontSendNotification);
        }

        footswitch.setVisible (view.footswitchShown);
    }

    repaint();
}

// Gives each knob a made-up mouse-up without buttons, so that a drag still under way ends through
// the slider's own handling.
void EffectPedalComponent::releaseKnobs()
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto mods = juce::ModifierKeys::getCurrentModifiers().withoutMouseButtons();

    for (auto& knob : knobs)
    {
        const juce::MouseEvent e (source, {}, mods, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, this,
                                  this, now, {}, now, 1, false);
        knob.mouseUp (e);
    }
}

int EffectPedalComponent::knobIndexOf (const juce::Slider* slider) const
{
    for (size_t i = 0; i < knobs.size(); ++i)
        if (&knobs[i] == slider)
            return (int)i;

    return -1;
}

void EffectPedalComponent::turnKnob (int i)
{
    // Covers both the -1 for an unknown slider and a knob for which the view holds no data, as the
    // view can list fewer than four.
    if (i < 0 || (size_t)i >= view.knobs.size())
        return;

    auto& k = view.knobs[(size_t)i];
    const uint32_t n = KnobSetup::turnValue (k, knobs[(size_t)i].getValue());

    // The tempo is a global parameter, not one of the effect. Its text is updated here at once,
    // and refreshParameters() redraws it, because the view is not fetched again.
    if (k.isTempo)
    {
        if (actions.globalParam)
            actions.globalParam (tempoParam, n);

        k.text = std::to_string (n);
        refreshParameters();
    }
    else if (actions.paramEdit)
    {
        // Parameter edits are addressed by the effect index, whereas the footswitch below uses the
        // unit index; the two must not be swapped.
        actions.paramEdit ((uint8_t)(effectIndex & 0xFF), k.paramNumber, n);
    }

    if (PedalDisplay::turnRaisesColumns (view))
    {
        popupActive = true;
        // Starting a running timer again restarts its period, so the columns stay up until popupMs
        // after the last turn.
        startTimer (PedalDisplay::popupMs);
    }
}

void EffectPedalComponent::sliderValueChanged (juce::Slider* slider)
{
    turnKnob (knobIndexOf (slider));
}

void EffectPedalComponent::sliderDragStarted (juce::Slider*)
{
    dragging.exchange (true);
}

void EffectPedalComponent::sliderDragEnded (juce::Slider* slider)
{
    // Sends the final value while the drag flag is still set; clearing it first would let the
    // refresh of a tempo knob move the slider.
    turnKnob (knobIndexOf (slider));
    dragging.exchange (false);
}

void EffectPedalComponent::timerCallback()
{
    // JUCE timers repeat, so it is stopped here to end the popup only once.
    stopTimer();
    popupActive = false;
    repaint();
}

void EffectPedalComponent::buttonClicked (juce::Button* button)
{
    if (button == &typeButton)
    {
        sendChangeMessage();
        return;
    }

    if (button != &footswitch)
        return;

    // A click fired by the press finds the button down and makes the next one fire on release;
    // that one finds it up and switches back to the press. A press and release over the button
    // therefore give two setEnabled calls, each with the state that the tracker returns.
    const bool pressed = footswitch.isDown();
    footswitch.setTriggeredOnMouseDown (!pressed);

    const auto event = footswitchTracker.click (pressed);

    if (actions.setEnabled)
        actions.setEnabled ((uint8_t)(unitIndex & 0xFF), event.state, (int32_t)view.category, true);

    if (event.repaint)
        repaint();
}

//==============================================================================
void EffectPedalComponent::resized()
{
    const auto b = getLocalBounds();
    const int w = b.getWidth();
    // The layout is 240 units wide. At 480 pixels the scale is 2, the margin 16, the step (480 -
    // 16) / 4 = 116 and a knob 108 wide, so the knobs start at 16, 132, 248 and 364.
    scale = w / 240.0;

    const int m = (int)(8 * scale);
    const int step = (int)((w - m) * 0.25);
    const int size = (int)(54 * scale);

    for (int i = 0; i < 4; ++i)
        knobs[(size_t)i].setBounds (m + i * step, (int)(104 * scale), size, size);

    footswitch.setBounds ((int)(b.getX() + w / 2.0 - 26 * scale), (int)(206 * scale), (int)(52 * scale),
                          (int)(52 * scale));
    typeButton.setBounds (unitsInt (100, 3, 60, 16));
}

juce::Rectangle<float> EffectPedalComponent::units (float x, float y, float w, float h) const
{
    const auto s = (float)scale;
    return {x * s, y * s, w * s, h * s};
}

juce::Rectangle<int> EffectPedalComponent::unitsInt (float x, float y, float w, float h) const
{
    // Each value is cut to a whole number separately, so x + w can fall short of the edge that
    // units() gives: at scale 1.5, x 1 and w 1 end at 2, not 3.
    const auto s = (float)scale;
    return {(int)(x * s), (int)(y * s), (int)(w * s), (int)(h * s)};
}

void EffectPedalComponent::drawPicture (juce::Graphics& g, const juce::Image& image, float x, float y,
                                        float pictureScale) const
{
    if (image.isNull())
        return;

    // Only the position is in units; the size comes from the picture's pixels. At scale 2 and a
    // picture scale of 0.5, a picture 48 pixels wide is drawn 48 wide.
    const auto s = (float)scale * pictureScale;
    g.drawImage (image, juce::Rectangle<float> (x * (float)scale, y * (float)scale, (float)image.getWidth() * s,
                                                (float)image.getHeight() * s));
}

juce::Font EffectPedalComponent::font (float height, bool bold) const
{
    return getAppFont (bold ? juce::Font::bold : juce::Font::plain, height * (float)scale);
}

void EffectPedalComponent::paintFrame (juce::Graphics& g)
{
    const auto s = (float)scale;
    const auto w = (float)getWidth();

    g.setColour (bodyColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, 168.0f * s, 4.0f);

    if (view.footswitchShown)
        g.fillRoundedRectangle (units (25, 204, 190, 48), 4.0f * s);

    g.setColour (panelColour);
    g.fillRoundedRectangle (units (10, 36, 220, 66), 4.0f);

    g.setColour (headerLine);
    g.drawLine (0.0f, 22.0f * s, w, 22.0f * s, 3.0f * s);

    g.setColour (highlighted ? captionHighlight : captionColour);
    g.setFont (font (15, true));
    g.drawText (juce::String (unitIndex + 1), units (8, 3, 16, 16), juce::Justification::centred);

    if (half != PedalDisplay::rightHalf)
    {
        g.drawLine (32 * s, 10 * s, 92 * s, 10 * s, 1.0f);
        g.drawLine (164 * s, 10 * s, 220 * s, 10 * s, 1.0f);
        g.drawText ("TYPE", units (100, 3, 40, 16), juce::Justification::centred);

        for (float y : {8.0f, 10.0f, 12.0f, 14.0f})
            g.drawLine (144 * s, y * s, 156 * s, y * s, 1.0f);
    }
}

void EffectPedalComponent::paint (juce::Graphics& g)
{
    paintFrame (g);

    const auto s = (float)scale;

    if (view.footswitchShown)
    {
        const auto led = EditorPictures::get (PedalDisplay::ledLit (view, half) ? Picture::ledOn : Picture::ledOff);
        // Half the width converted back to units, as drawPicture() multiplies by the scale again;
        // with the scale set in resized() it is 120, putting the LED's left edge at 108.
        const float centre = (float)getWidth() / 2.0f / s;
        drawPicture (g, led, centre - 12, 174);
    }

    // Special states and the placeholder return early and so show neither the banner nor the split
    // name; the remaining kinds share both and differ only in the lower part.
    const auto content = PedalDisplay::choose (view, half, popupActive);

    if (content == PedalDisplay::Content::special)
    {
        paintSpecialState (g);
        return;
    }

    g.setColour (darkText);

    if (content == PedalDisplay::Content::placeholder)
    {
        drawPicture (g, EditorPictures::get (Picture::output), 40, 56, 1.0f);
        g.setFont (font (24, true));
        g.drawText (juce::String::fromUTF8 (view.name.c_str()), units (48, 60, 164, 24), juce::Justification::centred);
        return;
    }

    if (half == PedalDisplay::single)
        drawPicture (g, EditorPictures::get (Picture::bannerSingle), 104, 42);
    else if (half == PedalDisplay::leftHalf)
        drawPicture (g, EditorPictures::get (Picture::bannerLeft), 104, 42);
    else
    {
        drawPicture (g, EditorPictures::get (Picture::bannerRight), 16, 42);

        if ((view.flags & EffectView::abEffect) != 0)
        {
            g.setFont (font (15, true));
            g.drawText (view.isA ? "A" : "B", units (190, 42, 20, 16), juce::Justification::centred);
        }
    }

    g.setFont (font (15, true));
    g.setColour (panelColour);
    const auto name = juce::String::fromUTF8 (PedalDisplay::nameHalf (view.name, half).c_str());
    g.drawText (name, half == PedalDisplay::rightHalf ? units (32, 42, 96, 16) : units (110, 42, 96, 16),
                juce::Justification::centred);

    if (half != PedalDisplay::rightHalf)
    {
        g.setFont (font (14, true));
        g.setColour (darkText);
        g.drawText ("[" + juce::String::fromUTF8 (view.secondName.c_str()) + "]", units (10, 42, 96, 15),
                    juce::Justification::centred);
    }

    g.setColour (darkText);

    if (content == PedalDisplay::Content::looper)
        paintLooper (g);
    else if (content == PedalDisplay::Content::play)
        paintPlay (g);
    else
        paintColumns (g);
}

void EffectPedalComponent::paintSpecialState (juce::Graphics& g)
{
    // The flags are tested in order of precedence: an empty slot wins over a missing effect, and
    // what is left is drawn as a process overflow.
    if ((view.flags & EffectView::emptySlot) != 0)
    {
        drawPicture (g, EditorPictures::get (Picture::emptySlot), 18, 56);
        return;
    }

    g.setColour (darkText);
    g.drawRect (units (14, 40, 212, 58), 4.0f * (float)scale);
    g.setFont (font (15, true));

    if ((view.flags & EffectView::missingEffect) != 0)
    {
        drawPicture (g, EditorPictures::get (Picture::missingEffect), 26, 54);
        g.drawFittedText ("MISSING EFFECT\nNOT FOUND", unitsInt (52, 54, 160, 30), juce::Justification::centred, 2);
        return;
    }

    drawPicture (g, EditorPictures::get (Picture::overflow), 20, 48);
    g.drawText (juce::String::fromUTF8 (view.name.c_str()), units (52, 48, 160, 16), juce::Justification::centred);
    g.drawFittedText ("PROCESS OVERFLOW CHANGE EFFECT", unitsInt (52, 64, 160, 30), juce::Justification::centred, 2);
}

void EffectPedalComponent::paintColumns (juce::Graphics& g)
{
    const uint32_t tempo = actions.tempo ? actions.tempo() : 0;
    const auto s = (float)scale;

    for (size_t i = 0; i < view.knobs.size() && i < 4; ++i)
    {
        const auto& k = view.knobs[i];

        // The column stays blank but keeps its place, since the origin depends on the index.
        if (k.name == "Dummy")
            continue;

        juce::Graphics::ScopedSaveState state (g);
        // Columns share the width right of a 16 unit margin. At 480 pixels they start at 32, 144,
        // 256 and 368, and everything drawn below is relative to that origin; the saved state
        // undoes the shift before the next column, also after a continue.
        const int originX = (int)(16 * s + (float)i * ((float)getWidth() - 16 * s) / 4.0f);
        g.setOrigin (originX, 0);
        g.setColour (darkText);
        g.setFont (font (13, false));

        if (KnobSetup::isFader (k, view.flags))
        {
            paintFader (g, k);
            continue;
        }

        const auto text = juce::String::fromUTF8 (k.text.c_str());

        // A note code takes precedence over large text, and the bar is the fallback.
        if (k.noteCode != 0)
        {
            paintNoteValue (g, k);
        }
        else if (k.largeText)
        {
            g.setFont (font (14, true));
            g.drawFittedText (text, unitsInt (0, 88, 42, 11), juce::Justification::centred, 1, 0.6f);
        }
        else
        {
            // The bar fills 42 units in proportion, so a position of 0.5 gives 21.
            const auto p = (float)KnobSetup::barPosition (k, tempo);
            g.drawRect (units (0, 74, 42, 10), 1.0f);
            g.fillRect (units (0, 74, p * 42, 10));
            g.setFont (font (13, false));
            g.drawFittedText (text, unitsInt (0, 88, 42, 11), juce::Justification::centred, 1, 0.6f);
        }

        g.setColour (darkText);

        // The mark takes the first 10 of the column's 42 units, leaving 32 for the name.
        if (k.pedalMark)
        {
            g.fillRect (units (0, 60, 10, 11));
            g.setColour (panelColour);
            g.setFont (font (13, false));
            g.drawText ("P", units (0, 61, 10, 11), juce::Justification::centred);
            g.setColour (darkText);
        }

        if (k.inverted)
        {
            g.fillRect (units (0, 60, 42, 11));
            g.setColour (panelColour);
        }

        g.setFont (font (13, false));
        g.drawFittedText (juce::String::fromUTF8 (k.name.c_str()),
                          k.pedalMark ? unitsInt (10, 61, 32, 11) : unitsInt (0, 61, 42, 11),
                          juce::Justification::centred, 1, 0.6f);
    }
}

void EffectPedalComponent::paintFader (juce::Graphics& g, const KnobView& k)
{
    const auto s = (float)scale;
    const auto p = (float)KnobSetup::faderPosition (k, actions.tempo ? actions.tempo() : 0);

    // The rail runs from 62 to 97, and the five marks are 35 / 4 = 8.75 apart, so the last one
    // sits at its lower end.
    g.fillRect (units (32, 62, 6, 35));

    for (int j = 0; j < 5; ++j)
    {
        const float y = (62.0f + (float)j * 8.75f) * s;
        g.drawLine (31 * s, y, 39 * s, y, 2 * s);
    }

    // Up is the larger value: p = 1 puts the 6 unit thumb at 62 and p = 0 at 91, where its lower
    // edge meets the end of the rail at 97.
    const float thumbY = 62 + 29 * (1 - p);
    g.drawRect (units (30, thumbY, 10, 6), 1 * s);
    g.setColour (panelColour);
    g.drawRect (units (31, thumbY + 1, 8, 4), 1 * s);

    g.setColour (darkText);
    g.drawFittedText (juce::String::fromUTF8 (k.name.c_str()), unitsInt (0, 61, 29.4f, 11),
                      juce::Justification::centredRight, 1, 0.0f);
    g.drawFittedText (juce::String::fromUTF8 (k.text.c_str()), unitsInt (0, 88, 29.4f, 11),
                      juce::Justification::centredRight, 1, 0.0f);
}

void EffectPedalComponent::paintNoteValue (juce::Graphics& g, const KnobView& k)
{
    const auto note = PedalDisplay::noteValue (k.noteCode);

    // An unknown code leaves the value area empty and prints the warning at every paint; the
    // caller still draws the name.
    if (!note)
    {
        std::fputs (PedalDisplay::unknownNoteWarning (k.noteCode).c_str(), stdout);
        std::fflush (stdout);
        return;
    }

    drawPicture (g, EditorPictures::note (note->picture), 12, 74);
    g.setFont (font (16, false));

    // A factor wins over the triplet sign; a multiplier of 3 shows as x3, while 0 lets the triplet
    // test decide.
    if (note->multiplied && k.multiplier != 0)
        g.drawText ("x" + juce::String ((int)k.multiplier), units (28, 78, 30, 16), juce::Justification::centredLeft);
    else if (note->triplet)
        g.drawText ("3", units (28, 78, 16, 16), juce::Justification::centred);
}

void EffectPedalComponent::paintLooper (juce::Graphics& g)
{
    const auto s = (float)scale;

    // The right half shows fixed key labels and ignores the looper's state, which only the left
    // half and the single pedal display.
    if (half == PedalDisplay::rightHalf)
    {
        g.setFont (font (24, true));
        g.drawText ("STOP", units (42, 72, 80, 20), juce::Justification::centredLeft);
        g.drawText ("CLEAR", units (146, 72, 80, 20), juce::Justification::centredLeft);
        drawPicture (g, EditorPictures::get (Picture::press), 16, 74);
        drawPicture (g, EditorPictures::get (Picture::hold), 120, 85);
        g.setFont (font (10, false));
        g.fillRect (units (114, 68, 26, 12));
        g.setColour (panelColour);
        g.drawFittedText ("HOLD", unitsInt (114, 68, 26, 12), juce::Justification::centred, 1, 0.0f);
        g.setColour (darkText);
        return;
    }

    const auto state = view.displayState;
    const auto box = half == PedalDisplay::single ? units (16, 62, 164, 37) : units (40, 62, 164, 37);
    g.setFont (font (30, true));
    g.drawText (PedalDisplay::looperText (state, half), box, juce::Justification::centred);

    if (PedalDisplay::looperShowsPress (state, half))
        drawPicture (g, EditorPictures::get (Picture::press), 70, 68);
    else
        g.drawRect (box, 4 * s);

    if (half != PedalDisplay::single)
        return;

    drawPicture (g, EditorPictures::get (Picture::press), 192, 74);
    g.setFont (font (13, false));

    // State 8 offers CLEAR on a held press, while the other states offer STOP with two press
    // pictures, the first drawn above.
    if (state == 8)
    {
        g.drawText ("CLEAR", units (188, 62, 40, 12), juce::Justification::centred);
        g.setFont (font (10, false));
        g.fillRect (units (208, 80, 20, 12));
        g.setColour (panelColour);
        g.drawFittedText ("HOLD", unitsInt (208, 80, 20, 12), juce::Justification::centred, 1, 0.0f);
        g.setColour (darkText);
    }
    else
    {
        g.drawText ("STOP", units (188, 62, 40, 12), juce::Justification::centred);
        drawPicture (g, EditorPictures::get (Picture::press), 212, 74);
    }
}

void EffectPedalComponent::paintPlay (juce::Graphics& g)
{
    // Same box and font height as the left half of the looper, so the two displays line up.
    const auto box = units (40, 62, 164, 37);
    g.setFont (font (30, true));
    g.drawText ("PLAY", box, juce::Justification::centred);
    g.drawRect (box, 4 * (float)scale);
}
