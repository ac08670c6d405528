/*
 * Draws the patch selected in the list as a strip of tiles and a row of pedals, and turns clicks,
 * drags and typed text into controller calls. Controller notices arrive through the relay on the
 * message thread, and a changed patch leads to refreshFromDevice, which discards the strip and
 * pedals and builds them again. Slow command sequences go to the runner while the header buttons
 * are disabled. The edit mode lives in modes, and applyModes copies it to the buttons and strip.
 * An open tuner view takes the strip's place and redirects button clicks.
 */
#include "editor/EditorPageComponent.h"

#include "app/DeviceStatusOverlay.h"
#include "app/MessageThreadCall.h"
#include "controller/PatchClip.h"
#include "controller/Sonx.h"
#include "editor/BWTunerComponent.h"
#include "editor/ClipFileNames.h"
#include "editor/ClipboardFolder.h"
#include "editor/ColorTunerComponent.h"
#include "editor/EditorChain.h"
#include "editor/EditorPageLayout.h"
#include "editor/EditorPagePictures.h"
#include "editor/EffectPickerComponent.h"

#include "device/AppUtils.h"
#include "device/Timing.h"

#include <cmath>

namespace
{
const juce::Colour headerText (225, 248, 254);
const juce::Colour captionColour (223, 248, 254);
// Also the resting caption colour of the save button while the patch has unsaved edits.
const juce::Colour captionDown (247, 170, 103);
const juce::Colour captionOver (255, 255, 255);
const juce::Colour captionDisabled (42, 46, 54);

// The characters a patch name may hold (the pedal's own character set).
const char* const patchNameCharacters =
    " !#$%~&'()+,-0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}.";

// Limits the name editor, and also serves as the number of command time-outs allowed for a rename.
constexpr int patchNameLength = 10;

const char* const emptyAmpSlotSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="68" height="96" viewBox="0 0 68 96">
<rect x="0" y="0" width="68" height="96" rx="10" ry="10" fill="#ffffff"/>
<rect x="1" y="1" width="66" height="94" rx="9" ry="9" fill="#4a5660"/>
<text x="34" y="54" font-family="Arial" font-size="20" font-weight="bold" fill="#ffffff" text-anchor="middle">AMP</text>
</svg>)svg";

// The button does not toggle itself on a click: the toggle state of the mode and tuner buttons is
// set from code, so it follows the page's state and not the mouse.
void setupPageButton (juce::Button::Listener* listener, juce::Component& page, SonxImageButton& button,
                      const juce::String& name, const EditorPagePictures::ButtonSet& pictures)
{
    button.setButtonText (name);
    button.showLabel = true;
    button.setImages (pictures.normal, pictures.over, pictures.down, pictures.disabled);
    button.setColour (SonxImageButton::textColourId, captionColour);
    button.setColour (SonxImageButton::textDownColourId, captionDown);
    button.setColour (SonxImageButton::textOverColourId, captionOver);
    button.setColour (SonxImageButton::textDisabledColourId, captionDisabled);
    page.addAndMakeVisible (button);
    button.addListener (listener);
}

void setupHeaderLabel (juce::Label& label, const juce::String& text, float height, bool bold)
{
    label.setJustificationType (juce::Justification::topLeft);
    label.setBorderSize ({0, 0, 0, 0});
    label.setColour (juce::Label::textColourId, headerText);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setText (text, juce::dontSendNotification);
    label.setFont (getAppFont (bold ? juce::Font::bold : juce::Font::plain, height));
}

/** A bound for a sequence of count commands with their usual time-out each. */
int commandsTimeout (int count)
{
    // The bound grows linearly: a sequence given 4 commands may take four times the default
    // time-out before it is given up.
    return Timing::get().defaultCommandTimeoutMs * count;
}
} // namespace

//==============================================================================
EditorPageComponent::EditorPageComponent()
{
    auto& sonx = Sonx::getInstance();

    addAndMakeVisible (pedalArea);
    // The false keeps ownership with the page: pedalArea is a member, so the viewport must not
    // delete it.
    pedalViewport.setViewedComponent (&pedalArea, false);
    pedalViewport.setScrollBarsShown (false, true);
    addAndMakeVisible (patchList);
    addAndMakeVisible (clipboard);
    addAndMakeVisible (pedalViewport);
    addAndMakeVisible (overview);
    overview.addListener (this);

    // Negative sizes are proportions of the row and positive ones are pixels: the list takes 50 to
    // 90 percent and prefers 75, the bar is 4 pixels wide and the clipboard is held at 430.
    layout.setItemLayout (0, -0.5, -0.9, -0.75);
    layout.setItemLayout (1, 4, 4, 4);
    layout.setItemLayout (2, 430, 430, 430);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);
    addAndMakeVisible (*resizerBar);

    setupHeaderLabel (patchNumberLabel, "---", 24.0f, true);
    setupHeaderLabel (patchNameLabel, "---", 24.0f, true);
    // A double click opens the editor, and losing the focus keeps the typed text, so
    // labelTextChanged runs for it too.
    patchNameLabel.setEditable (false, true, false);
    patchNameLabel.addListener (this);
    setupHeaderLabel (processorLabel, TRANS ("Processor") + " 0%", 14.0f, false);
    // 120 is only a starting text; refreshFromDevice puts the controller's tempo here once a patch
    // row is shown.
    setupHeaderLabel (bpmLabel, bpmLabelText (120), 12.0f, false);
    bpmLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::white);
    bpmLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colour (39, 45, 47));
    bpmLabel.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (52, 59, 61));
    bpmLabel.setJustificationType (juce::Justification::centredTop);
    bpmLabel.setEditable (false, true, false);
    bpmLabel.addListener (this);
    for (auto* label : {&patchNumberLabel, &patchNameLabel, &processorLabel, &bpmLabel})
        addAndMakeVisible (*label);

    levelKnob.setRange (0.0, 120.0, 1.0);
    levelKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    levelKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 30, 13);
    levelKnob.addListener (this);
    addAndMakeVisible (levelKnob);

    const auto full = EditorPagePictures::button (EditorPagePictures::Button::fullSize);
    fullSizeButton.setImages (full.normal, full.over, full.down, full.disabled);
    // Unlike the mode buttons this one flips its own state, which resized reads to lay out the
    // pedal row.
    fullSizeButton.setClickingTogglesState (true);
    addAndMakeVisible (fullSizeButton);
    fullSizeButton.addListener (this);

    using B = EditorPagePictures::Button;
    setupPageButton (this, *this, addButton, TRANS ("ADD"), EditorPagePictures::button (B::add));
    setupPageButton (this, *this, deleteButton, TRANS ("DELETE"), EditorPagePictures::button (B::remove));
    setupPageButton (this, *this, clipButton, TRANS ("CLIP"), EditorPagePictures::button (B::clip));
    setupPageButton (this, *this, saveButton, TRANS ("SAVE"), EditorPagePictures::button (B::save));
    setupPageButton (this, *this, tapButton, "TAP", EditorPagePictures::button (B::tap));
    setupPageButton (this, *this, tunerButton, TRANS ("TUNER"), EditorPagePictures::button (B::tuner));
    tapButton.showLabel = false;
    // Tempo is measured from the moment of the press, so the time the button is held down does not
    // enter into it.
    tapButton.setTriggeredOnMouseDown (true);

    // Created after the controls are set up, because the notices it passes on change those
    // controls.
    relay = std::make_unique<MessageThreadRelay> (sonx, *this);
    patchList.addChangeListener (this);
    // The unsaved-edits mark is polled twice a second, in addition to the updates made on rebuilds
    // and list changes.
    startTimer (500);

    // Without a pedal the page shows only the status notice.
    setChildrenVisible (sonx.getState() == DeviceState::Connected);
}

EditorPageComponent::~EditorPageComponent()
{
    // The sources of callbacks go first: timer, relay and runner are ended while the controls and
    // pedals they reach still exist. Only then are listeners removed and the tuner and pedals
    // destroyed.
    stopTimer();
    relay.reset();
    runner.shutdown();
    patchList.removeChangeListener (this);
    overview.removeListener (this);
    tuner.reset();
    removeAllPedals();
}

//==============================================================================
void EditorPageComponent::mouseDown (const juce::MouseEvent&)
{
    // A press on the page's own background leaves add, delete or clip mode.
    endActiveMode();
}

void EditorPageComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (26, 30, 36));

    auto& sonx = Sonx::getInstance();
    if (!sonx.isConnected())
    {
        // Without a connection the status notice is the whole picture; setChildrenVisible hides
        // the controls that would otherwise lie over it.
        drawDeviceStatusOverlay (g, w, h, sonx.getState());
        return;
    }

    const auto header = EditorPageLayout::header (w);
    // The panel picture is drawn at half its pixel size, so it must be twice as large as the area
    // it covers.
    g.drawImageTransformed (
        EditorPagePictures::headerPanel (generationIndex),
        juce::AffineTransform::scale (0.5f).translated ((float)header.panelOrigin.x, (float)header.panelOrigin.y));

    g.setColour (captionColour);
    g.setFont (getAppFont (juce::Font::bold, 12.0f));
    g.drawText (TRANS ("LEVEL"), header.levelCaption, juce::Justification::centred, false);

    // An unknown load is passed on as NAN, so that it stays distinct from a real load of 0.
    const auto [filled, rest] = EditorPageLayout::processorBar (dspLoadKnown ? dspLoad : NAN);
    const int x0 = processorLabel.getRight() + 8;
    g.setColour (juce::Colour (33, 145, 175));
    g.fillRect (x0, 75, filled, 7);
    g.setColour (juce::Colour (30, 97, 134));
    g.fillRect (x0 + filled, 75, rest, 7);

    if (overview.isVisible())
    {
        const float cx = (float)(w / 2);
        g.setColour (juce::Colour (40, 47, 57));
        // Two small arrows pointing right, 512 pixels apart. At a width of 1200 the centre is 600,
        // which puts their tips at x 420 and x 932.
        for (float dx : {0.0f, 512.0f})
        {
            juce::Path p;
            p.addTriangle (cx - 188 + dx, 56, cx - 180 + dx, 62, cx - 188 + dx, 70);
            g.fillPath (p);
        }
    }
}

void EditorPageComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto bottom = EditorPageLayout::bottomRow (w, h);
    juce::Component* row[] = {&patchList, resizerBar.get(), &clipboard};
    // The first flag, false, places the three side by side, and the second, true, gives them the
    // full height of the row.
    layout.layOutComponents (row, 3, bottom.getX(), bottom.getY(), bottom.getWidth(), bottom.getHeight(), false, true);

    // Needs the bar's new position, so it must come after the row has been laid out.
    fullSizeButton.setBounds (EditorPageLayout::fullSizeButton (w, resizerBar->getY()));

    const auto header = EditorPageLayout::header (w);
    addButton.setBounds (header.add);
    deleteButton.setBounds (header.remove);
    clipButton.setBounds (header.clip);
    saveButton.setBounds (header.save);
    tapButton.setBounds (header.tap);
    tunerButton.setBounds (header.tuner);
    bpmLabel.setBounds (header.bpm);
    overview.setBounds (header.overview);
    patchNumberLabel.setBounds (header.patchNumber);
    patchNameLabel.setBounds (header.patchName);
    processorLabel.setBounds (header.processor);
    levelKnob.setBounds (header.level);
    // The tuner covers the strip's area, so the strip's bounds have to be set first, even when it
    // is hidden.
    if (tuner != nullptr)
        tuner->setBounds (EditorPageLayout::tunerBounds (overview.getBounds()));

    // Kept and put back around the size changes, so that a rebuild or a window resize does not
    // lose the user's scroll position.
    const auto viewPosition = pedalViewport.getViewPosition();
    const auto pedalRow = EditorPageLayout::pedalRow (w, (int)pedals.size(), fullSizeButton.getToggleState());
    pedalViewport.setBounds (EditorPageLayout::pedalViewport (w));
    pedalArea.setSize (pedalRow.contentWidth, EditorPageLayout::pedalRowHeight);
    pedalViewport.setViewPosition (viewPosition);

    for (size_t i = 0; i < pedals.size(); ++i)
        pedals[i]->setBounds (pedalRow.pedal ((int)i));
}

//==============================================================================
void EditorPageComponent::refreshFromDevice()
{
    // This only posts a click, so a mode that is on here is switched off in buttonClicked after
    // the rebuild has returned.
    endActiveMode();

    auto& sonx = Sonx::getInstance();
    const int row = patchList.getSelectedRow();
    // Remembered so that followEditingPatch can tell whether the page still shows the row the list
    // has selected.
    shownRow = row;

    // The highlight marks the pedal whose effect picker is open. The pedals are about to be
    // destroyed, so its index is carried over to the new ones; -1 matches no index.
    int picked = -1;
    for (size_t i = 0; i < pedals.size(); ++i)
        if (pedals[i]->highlighted)
            picked = (int)i;

    overview.clear();
    removeAllPedals();

    // The rebuild works on a copy, so the row check and the reads below see one unchanging list.
    const auto patches = sonx.getPatchesCopy();
    generationIndex = sonx.moduleGenerationIndex();

    // Covers no selection (-1) as well as a row beyond a list that is empty or has become shorter:
    // the header falls back to neutral values and no tiles or pedals are made.
    if (row < 0 || row >= (int)patches.size())
    {
        patchNumberLabel.setText ({}, juce::dontSendNotification);
        patchNameLabel.setText ("---", juce::dontSendNotification);
        levelKnob.setValue (0.0, juce::dontSendNotification);
        processorLabel.setText (TRANS ("Processor") + " 0%", juce::dontSendNotification);
        dspLoad = 0.0f;
        dspLoadKnown = true;
        clipboard.setBaseDspUsage (0.0f);
    }
    else
    {
        const auto& p = patches[(size_t)row];
        // The lookup may find nothing. Such a unit still gets its tile, only without a picture.
        const auto chain = EditorChain::build (p, [&sonx] (uint32_t id) { return sonx.effectList.findById (id, 0); });

        for (const auto& t : chain.tiles)
        {
            juce::Image picture;
            // A known effect shows its image if it has one, and an empty amp slot shows the drawn
            // AMP picture. In the remaining cases the picture stays null and the tile is added all
            // the same, so the slots keep their places.
            if (t.effect != nullptr && !t.empty)
            {
                if (auto image = t.effect->getImage())
                    picture = *image;
            }
            else if (t.empty && t.amp)
            {
                picture = emptyAmpSlotPicture();
            }

            overview.addTile (t.slot, picture, t.doubleWidth, t.notCounted, t.ext, t.empty, -1);
        }

        const auto actions = EffectPedalComponent::Actions::controller();
        for (const auto& pedal : chain.pedals)
            addPedal (actions, pedal.effectIndex, pedal.unitIndex, pedal.half, picked);

        // There may be no fraction to give. The bar and the text then show the load as unknown,
        // while the clipboard has to calculate with a number and gets 0.
        const auto fraction = EditorChain::loadFraction (chain.loadSum, sonx.getProductInfoCopy().dspCapacity);
        dspLoadKnown = fraction.has_value();
        dspLoad = fraction.value_or (0.0f);
        clipboard.setBaseDspUsage (dspLoad);

        processorLabel.setText (EditorChain::processorText (fraction), juce::dontSendNotification);
        patchNumberLabel.setText (sonx.getPatchNumberLabel ((uint32_t)row), juce::dontSendNotification);
        patchNameLabel.setText (juce::String::fromUTF8 (p.name.c_str()), juce::dontSendNotification);
        // Set without a notification, because sliderValueChanged would otherwise send the value
        // just read back to the pedal as an edit.
        levelKnob.setValue ((double)p.values[DevicePatch::patchLevel], juce::dontSendNotification);
        bpmLabel.setText (bpmLabelText (sonx.getSettingsCopy().tempo), juce::dontSendNotification);
    }

    updateModifiedIndicator();
    pedalArea.repaint();
    repaint();
    // Called directly because the number of pedals may have changed while the page's size has not:
    // the new pedals have no bounds until this runs.
    resized();
}

// Pedals must be added in chain order: the size of the vector before the push is the new pedal's
// index, which is compared with picked and later used by the picker.
void EditorPageComponent::addPedal (const EffectPedalComponent::Actions& actions, uint32_t effectIndex,
                                    uint32_t unitIndex, int half, int picked)
{
    auto pedal = std::make_unique<EffectPedalComponent> (effectIndex, unitIndex, half, actions);
    pedal->addChangeListener (this);

    if ((int)pedals.size() == picked)
    {
        pedal->highlighted = true;
        pedal->repaint();
    }

    // pedalArea only displays the pedal. The vector owns it, so the pedal must be taken out of
    // pedalArea before it is destroyed.
    pedalArea.addAndMakeVisible (*pedal);
    pedals.push_back (std::move (pedal));
}

void EditorPageComponent::updateModifiedIndicator()
{
    const bool m = Sonx::getInstance().isEditingPatchModified();

    // The timer calls this twice a second, so the button is touched only when the state has
    // changed.
    if (m == patchModified)
        return;

    patchModified = m;
    const auto pictures = EditorPagePictures::button (EditorPagePictures::Button::save);
    // While there are edits to save, the pressed look is used as the button's resting look.
    saveButton.setColour (SonxImageButton::textColourId, m ? captionDown : captionColour);
    saveButton.setImages (m ? pictures.down : pictures.normal, pictures.over, pictures.disabled, pictures.disabled);
}

// Goes through a click and not through modes, so the button's usual path in buttonClicked does the
// switching. At most one mode is on, so the search ends at the first button found.
void EditorPageComponent::endActiveMode()
{
    for (auto* b : {&addButton, &deleteButton, &clipButton})
        if (b->getToggleState())
        {
            b->triggerClick();
            return;
        }
}

void EditorPageComponent::removeAllPedals()
{
    for (auto& pedal : pedals)
    {
        // Each pedal is cut off from the page and from pedalArea while it is still alive, and the
        // vector is emptied last.
        pedal->removeChangeListener (this);
        pedalArea.removeChildComponent (pedal.get());
        pedal.reset();
    }
    pedals.clear();
}

juce::Image EditorPageComponent::emptyAmpSlotPicture()
{
    // The picture is drawn once and then shared by all empty amp slots. If the SVG cannot be read
    // the image stays null, and the next call tries again.
    if (ampSlotPicture.isValid())
        return ampSlotPicture;

    if (auto xml = juce::parseXML (emptyAmpSlotSvg))
        if (auto drawable = juce::Drawable::createFromSVG (*xml))
        {
            const auto bounds = drawable->getDrawableBounds();
            // An image needs at least one pixel each way; a drawable 0.4 wide would be cut to 0 by
            // the cast and is raised to 1.
            ampSlotPicture = juce::Image (juce::Image::ARGB, juce::jmax (1, (int)bounds.getWidth()),
                                          juce::jmax (1, (int)bounds.getHeight()), true);
            juce::Graphics g (ampSlotPicture);
            drawable->drawAt (g, 0.0f, 0.0f, 1.0f);
        }

    return ampSlotPicture;
}

//==============================================================================
// The page's own controls.

void EditorPageComponent::applyModes()
{
    // Must follow each change of modes, since the buttons and the strip do not look at it
    // themselves. No notifications are sent, so setting a button does not count as a click.
    addButton.setToggleState (modes.isOn (EditorModes::add), juce::dontSendNotification);
    deleteButton.setToggleState (modes.isOn (EditorModes::remove), juce::dontSendNotification);
    clipButton.setToggleState (modes.isOn (EditorModes::clip), juce::dontSendNotification);
    // setTunerVisible comes through here too and sets the tuner button's real state afterwards.
    tunerButton.setToggleState (false, juce::dontSendNotification);
    overview.setMode (modes.stripMode());
}

void EditorPageComponent::buttonClicked (juce::Button* b)
{
    auto& sonx = Sonx::getInstance();

    if (tuner != nullptr)
    {
        // While the tuner is shown, a click on a button asks the pedal to leave it and does
        // nothing else. The view stays until deviceModeChanged finds the controller's tuner record
        // off.
        sonx.setTunerMode (1);
        return;
    }

    if (b == &addButton)
    {
        modes.toggle (EditorModes::add);
        applyModes();
    }
    else if (b == &deleteButton)
    {
        modes.toggle (EditorModes::remove);
        applyModes();
    }
    else if (b == &clipButton)
    {
        const bool on = modes.isOn (EditorModes::clip);
        // With clip mode off, auto save off and an edited patch, the answer is yes. Switching clip
        // mode off never asks, because the first condition already fails.
        if (EditorModes::clipAsksToSave (on, sonx.getSettingsCopy().autoSave, sonx.isEditingPatchModified()))
        {
            // The dialog may outlive the page, so the callbacks hold a pointer that turns null
            // when the page is destroyed.
            juce::Component::SafePointer<EditorPageComponent> self (this);
            patchList.showSaveDialog (
                [self] (bool proceed)
                {
                    if (self == nullptr)
                        return;
                    if (!proceed)
                    {
                        // Clip mode has not been entered yet at this point, so there is nothing to
                        // undo in modes.
                        self->clipButton.setToggleState (false, juce::dontSendNotification);
                        return;
                    }
                    // The save ends with the controller announcing the editing patch it read
                    // back, and that rebuild ends every mode: clip mode starts after it.
                    self->afterControllerNotices (
                        [self]
                        {
                            if (self != nullptr)
                                self->startClipMode();
                        });
                });
            return;
        }
        modes.toggle (EditorModes::clip);
        applyModes();
    }
    else if (b == &saveButton)
    {
        patchList.showSaveDialog ([] (bool) {});
    }
    else if (b == &tapButton)
    {
        // A tap may give no tempo yet; the label and the pedal then keep the old one.
        if (const auto bpm = tapTempo.tap())
        {
            bpmLabel.setText (bpmLabelText (*bpm), juce::dontSendNotification);
            // Setting 2 is the tempo, the same one that a typed value in the tempo label writes.
            sonx.SetGlobalParam (2, (uint32_t)*bpm);
        }
    }
    else if (b == &tunerButton)
    {
        // The click does not change the toggle state; setTunerVisible sets it once the pedal has
        // reported its mode.
        if (!tunerButton.getToggleState())
            sonx.setTunerMode (0);
        repaint();
    }
    else if (b == &fullSizeButton)
    {
        resized();
    }
}

// Runs then on the message thread after the controller's pending notices have been handled, or at
// once if the runner does not take the job. The result is not examined, so a wait that runs out
// does not hold then back.
void EditorPageComponent::afterControllerNotices (std::function<void()> then)
{
    // The relay hands each notice to the message thread before its delivery ends, so a result
    // posted once the deliveries have ended runs after the notices' reactions.
    const bool posted = runner.post (
        this, commandsTimeout (2),
        []
        {
            auto& sonx = Sonx::getInstance();
            // Each wait may use one command time-out, and the two together fill the bound given to
            // post.
            sonx.waitForReplyFollowUps (commandsTimeout (1));
            sonx.waitForDeliveries (commandsTimeout (1));
        },
        [then] (EditorPageComponent&, DeviceSequenceRunner::Outcome<std::monostate>) { then(); });

    if (!posted)
        then();
}

void EditorPageComponent::startClipMode()
{
    // The tuner may have opened during the wait, and edit modes stay off while it is shown.
    if (tuner != nullptr)
        return;

    // toggle would switch a mode that is already on off again, so it is called only from the off
    // state.
    if (!modes.isOn (EditorModes::clip))
        modes.toggle (EditorModes::clip);
    applyModes();
}

void EditorPageComponent::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    if (label == &bpmLabel)
    {
        // The edit starts from the text bpmEditorText makes of the label, all selected so that
        // typing replaces it.
        editor.setText (bpmEditorText (editor.getText()), true);
        editor.selectAll();
    }
    else if (label == &patchNameLabel)
    {
        // The label makes a new text editor for each edit, so the limits have to be set each time.
        editor.setInputRestrictions (patchNameLength, patchNameCharacters);
    }
}

void EditorPageComponent::editorHidden (juce::Label*, juce::TextEditor&) {}

void EditorPageComponent::labelTextChanged (juce::Label* label)
{
    auto& sonx = Sonx::getInstance();

    if (label == &bpmLabel)
    {
        // The parse yields two values, one for the label and one for the pedal. Text that is no
        // tempo sends nothing, and showTempo brings back the controller's value.
        if (const auto typed = TypedTempo::parse (bpmLabel.getText()))
        {
            bpmLabel.setText (bpmLabelText (typed->shown), juce::dontSendNotification);
            sonx.SetGlobalParam (2, (uint32_t)typed->sent);
        }
        else
        {
            showTempo();
        }
    }
    else if (label == &patchNameLabel)
    {
        renameSelectedPatch (patchNameLabel.getText());
    }
}

void EditorPageComponent::renameSelectedPatch (const juce::String& name)
{
    const int row = patchList.getSelectedRow();
    if (row < 0)
        return;

    const auto text = name.toStdString();
    // Must be undone on both ways out: in the result callback, or right here when the runner does
    // not take the job.
    setBusy (true);
    const bool posted = runner.post (
        this, commandsTimeout (patchNameLength),
        [row, text]
        {
            auto& sonx = Sonx::getInstance();
            std::optional<DevicePatch> patch;
            {
                // The lock covers only the change and the copy. WritePatch works on the copy after
                // the lock is released, so other users of the patches do not wait for the pedal.
                const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);
                // Checked again because the list may have become shorter between the posting and
                // the run.
                if (row < (int)sonx.patches.size())
                {
                    sonx.patches[(size_t)row].name = text;
                    patch = sonx.patches[(size_t)row];
                }
            }
            // Without a copied patch the second half is not evaluated, so the empty optional is
            // never dereferenced.
            return patch.has_value() && sonx.WritePatch (&*patch, true, true, 0, true);
        },
        [] (EditorPageComponent& page, DeviceSequenceRunner::Outcome<bool>) { page.setBusy (false); });

    if (!posted)
        setBusy (false);
}

// Runs during the drag, so the level is heard at once; the knob's step of 1 means the cast loses
// nothing.
void EditorPageComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &levelKnob)
        Sonx::getInstance().patchChange (0, (int32_t)levelKnob.getValue());
}

void EditorPageComponent::sliderDragEnded (juce::Slider* slider)
{
    // The final value is sent once more when the drag ends.
    if (slider == &levelKnob)
        Sonx::getInstance().patchChange (0, (int32_t)levelKnob.getValue());
}

void EditorPageComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change in the list affects only the unsaved-edits mark here; other sources are looked up
    // among the pedals.
    if (source == &patchList)
    {
        updateModifiedIndicator();
        return;
    }

    for (size_t i = 0; i < pedals.size(); ++i)
        if (pedals[i].get() == source)
        {
            showEffectPicker ((int)i);
            return;
        }
}

// The highlight stays on while the window is open. editingPatchChanged uses it to find out whether
// the unit being edited still exists.
void EditorPageComponent::showEffectPicker (int i)
{
    if (i < 0 || i >= (int)pedals.size())
        return;

    auto& pedal = *pedals[(size_t)i];
    pedal.highlighted = true;
    pedal.repaint();

    // The raw pointer is handed to the launch options below, so the window deletes the picker.
    auto* picker = new EffectPickerComponent (pedal.getView().effectId, (uint32_t)i);
    picker->setSize (409, 233);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Effect Type List";
    options.dialogBackgroundColour = juce::Colour (41, 47, 57);
    options.resizable = false;
    options.useNativeTitleBar = false;
    options.escapeKeyTriggersCloseButton = true;
    options.content.setOwned (picker);

    auto* window = options.create();
    window->setTitleBarHeight (24);

    juce::Component::SafePointer<EditorPageComponent> self (this);
    // The index is captured because a rebuild destroys the pedals. The new pedal at that index
    // inherits the highlight, so clearing by index reaches it. The final true makes the window
    // delete itself when it is dismissed.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [self, i] (int)
                                 {
                                     // The pedals may have been rebuilt while the window was open.
                                     if (self != nullptr && i < (int)self->pedals.size())
                                     {
                                         self->pedals[(size_t)i]->highlighted = false;
                                         self->pedals[(size_t)i]->repaint();
                                     }
                                 }),
                             true);
}

void EditorPageComponent::endModesForTuner()
{
    modes.clear();
    applyModes();
}

void EditorPageComponent::setTunerVisible (bool show)
{
    if (show)
    {
        // The modes end before the view exists. With a mode button still on, a later endActiveMode
        // would post a click that buttonClicked takes as a request to leave the tuner.
        endModesForTuner();
        overview.setVisible (false);

        std::unique_ptr<TunerComponent> view;
        // The kind of view is chosen each time the tuner opens, so a changed setting shows at the
        // next opening.
        if (Sonx::getInstance().getTunerSettings().colourTuner)
            view = std::make_unique<ColorTunerComponent>();
        else
            view = std::make_unique<BWTunerComponent>();

        view->setBounds (EditorPageLayout::tunerBounds (overview.getBounds()));
        tuner = std::move (view);
        addAndMakeVisible (*tuner);
    }
    else if (tuner != nullptr)
    {
        removeChildComponent (tuner.get());
        tuner.reset();
    }

    // The strip and the tuner share one place, so exactly one of them is made visible.
    overview.setVisible (!show);
    tunerButton.setToggleState (show, juce::dontSendNotification);
    repaint();
}

juce::Component* EditorPageComponent::getTuner() const noexcept
{
    return tuner.get();
}

// Answers from the controller's record, which may differ from what the page shows until
// deviceModeChanged brings the two together.
bool EditorPageComponent::pedalInTuner() const
{
    return Sonx::getInstance().isTunerActive();
}

//==============================================================================
// Device reactions (on the message thread, through the relay).

void EditorPageComponent::deviceStateChanged()
{
    handleDeviceState();
}

void EditorPageComponent::handleDeviceState()
{
    // The state is read now and not taken from the notice, so a late notice still leads to the
    // current state.
    const auto s = Sonx::getInstance().getState();

    if (s == DeviceState::Disconnected)
    {
        // The view is removed directly, without waiting for a mode notice from a pedal that is
        // gone.
        if (tuner != nullptr)
        {
            removeChildComponent (tuner.get());
            tuner.reset();
        }
        overview.setVisible (true);
        tunerButton.setToggleState (false, juce::dontSendNotification);
        repaint();
        refreshFromDevice();
    }
    else if (s == DeviceState::Loading)
    {
        repaint();
    }
    else if (s == DeviceState::Connected)
    {
        refreshFromDevice();
    }

    // Comes last, so the controls appear only after refreshFromDevice has filled them, and are
    // hidden in the other states.
    setChildrenVisible (s == DeviceState::Connected);
}

void EditorPageComponent::setChildrenVisible (bool v)
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &patchList, &clipboard, resizerBar.get(), &overview, &addButton, &deleteButton, &clipButton, &saveButton,
             &tapButton, &tunerButton, &fullSizeButton, &pedalArea, &pedalViewport, &bpmLabel, &patchNumberLabel,
             &patchNameLabel, &processorLabel, &levelKnob})
        c->setVisible (v);

    // A tuner view stands in for the strip.
    if (v && tuner != nullptr)
        overview.setVisible (false);
}

// Closes open dialogs when the highlighted pedal has no unit left in the new patch or its effect
// id is 1. With three units left, a highlighted index of 3 gives 3 >= 3 and the picker closes
// before the rebuild.
void EditorPageComponent::editingPatchChanged()
{
    auto& sonx = Sonx::getInstance();
    const auto p = sonx.getEditingPatchCopy();

    if (p.has_value() && !pedals.empty())
        for (size_t i = 0; i < pedals.size(); ++i)
            if (pedals[i]->highlighted && (i >= p->effectIds.size() || p->effectIds[i] == 1))
            {
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                break;
            }

    // Cleared directly, so that endActiveMode in the rebuild finds the clip button off and posts
    // no click.
    if (overview.getMode() == EditorModes::clip)
    {
        modes.clear();
        applyModes();
    }

    refreshFromDevice();
}

// Two passes: all pedals fetch their effect before the first one refreshes its parameters. The
// argument is not used, which is why deviceEvent may pass null.
void EditorPageComponent::displayParamsChanged (DevicePatch*)
{
    for (auto& pedal : pedals)
        pedal->fetchEffect();
    for (auto& pedal : pedals)
        pedal->refreshParameters();
}

void EditorPageComponent::deviceEvent (int code)
{
    // Returns before the clip check below, so a refresh of the patch list does not interrupt the
    // selection of a clip. The other codes, even unknown ones, end clip mode.
    if (code == 9)
    {
        patchList.patchesChanged();
        return;
    }

    if (overview.getMode() == EditorModes::clip)
    {
        modes.clear();
        applyModes();
    }

    switch (code)
    {
        case 1:
            for (auto& pedal : pedals)
                pedal->releaseKnobs();
            break;
        case 2:
            showPatchLevel();
            break;
        case 4:
            // The pedals are updated only if there is an editing patch; the tempo is a global
            // setting and is shown either way.
            if (Sonx::getInstance().getEditingPatchCopy().has_value())
                displayParamsChanged (nullptr);
            showTempo();
            break;
        case 6:
        case 11:
            // Dialogs are closed without looking at the highlight, unlike in editingPatchChanged,
            // which may leave them open.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            editingPatchChanged();
            break;
        case 7:
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            patchList.followEditingPatch (false);
            break;
        case 8:
            // The name comes from the editing patch, not from the list's row as in
            // showSelectedPatchName.
            if (const auto p = Sonx::getInstance().getEditingPatchCopy())
                patchNameLabel.setText (juce::String::fromUTF8 (p->name.c_str()), juce::dontSendNotification);
            break;
        default:
            break;
    }
}

void EditorPageComponent::showPatchLevel()
{
    if (const auto p = Sonx::getInstance().getEditingPatchCopy())
        levelKnob.setValue ((double)p->values[DevicePatch::patchLevel], juce::dontSendNotification);
}

void EditorPageComponent::showTempo()
{
    bpmLabel.setText (bpmLabelText (Sonx::getInstance().getSettingsCopy().tempo), juce::dontSendNotification);
}

void EditorPageComponent::deviceModeChanged (int mode)
{
    // The entry and exit notices may arrive in either order: the controller's record of the
    // pedal's tuner decides.
    if (mode != 2 && mode != 3)
        return;

    // Acts only on a difference, so repeated notices do nothing. An entry notice arriving after
    // the pedal has left finds no tuner on either side and opens no view.
    const bool inTuner = pedalInTuner();
    if (inTuner != (tuner != nullptr))
        setTunerVisible (inTuner);
}

void EditorPageComponent::patchesChanged()
{
    showSelectedPatchName();
}

void EditorPageComponent::showSelectedPatchName()
{
    const int row = patchList.getSelectedRow();
    const auto patches = Sonx::getInstance().getPatchesCopy();

    // Without a valid row the label keeps its text.
    if (row >= 0 && row < (int)patches.size())
        patchNameLabel.setText (juce::String::fromUTF8 (patches[(size_t)row].name.c_str()), juce::dontSendNotification);
}

void EditorPageComponent::timerCallback()
{
    updateModifiedIndicator();
}

//==============================================================================
// The strip and clips.

void EditorPageComponent::effectsChanged (EffectOverviewComponent*) {}

void EditorPageComponent::effectMoved (EffectOverviewComponent*, int from, int to)
{
    // Only passes the move on; the page's own tiles and pedals are not changed here.
    Sonx::getInstance().setGlobalParam9Async ((uint8_t)from, (uint8_t)to);
}

void EditorPageComponent::effectSlotClicked (int v)
{
    auto& sonx = Sonx::getInstance();

    // Both buttons are off after this block, so one click cannot also insert a unit below. With
    // neither mode on the click has no effect.
    if (deleteButton.getToggleState())
    {
        modes.clear();
        applyModes();
        // Tiles count from 1 here and units from 0: a click on 3 removes unit 2. A value of 0
        // removes nothing but still ends the mode.
        if (v > 0)
            sonx.setGlobalParam8Async ((uint8_t)(v - 1));
    }

    if (addButton.getToggleState())
    {
        modes.clear();
        applyModes();
        // In add mode the value is the insertion point itself and is passed on unchanged, so 0 is
        // the front.
        sonx.setGlobalParam7Async ((uint8_t)v);
    }
}

// Each call with true needs a matching false, or the header buttons stay disabled. The knob, the
// labels and the full-size button are not affected.
void EditorPageComponent::setBusy (bool isBusy)
{
    busy = isBusy;
    for (auto* b : {&addButton, &deleteButton, &clipButton, &saveButton, &tapButton, &tunerButton})
        b->setEnabled (!isBusy);
}

// Runs then at once for an unedited patch, after a store when the pedal saves by itself, and
// otherwise after the save dialog. It is dropped if the dialog is cancelled or the runner does not
// take the store.
void EditorPageComponent::whenSavedIfEdited (std::function<void()> then)
{
    auto& sonx = Sonx::getInstance();

    if (!sonx.isEditingPatchModified())
    {
        then();
        return;
    }

    if (sonx.getSettingsCopy().autoSave)
    {
        setBusy (true);
        const bool posted = runner.post (
            this, commandsTimeout (4), [] { Sonx::getInstance().Save (Sonx::SaveCommand::Store, -1); },
            [then] (EditorPageComponent& page, DeviceSequenceRunner::Outcome<std::monostate>)
            {
                page.setBusy (false);
                then();
            });
        if (!posted)
            setBusy (false);
        return;
    }

    juce::Component::SafePointer<EditorPageComponent> self (this);
    patchList.showSaveDialog (
        [self, then] (bool proceed)
        {
            if (self != nullptr && proceed)
                then();
        });
}

void EditorPageComponent::clipRangeSelected (int first, int end)
{
    // The mode ends as soon as a range is chosen, before a possible save dialog; the range itself
    // travels on in the lambda.
    modes.clear();
    applyModes();

    juce::Component::SafePointer<EditorPageComponent> self (this);
    whenSavedIfEdited (
        [self, first, end]
        {
            if (self != nullptr)
                self->exportClip (first, end);
        });
}

void EditorPageComponent::exportClip (int first, int end)
{
    // Counted before the new clip is added, so the names are made from the number of clips already
    // there.
    const int n = clipboard.getNumRows();
    const auto file =
        getClipboardFolder().getChildFile (ClipFileNames::newClipFileName (n, juce::Time::currentTimeMillis()));
    Sonx::getInstance().exportClip (file, ClipFileNames::newClipName (n).toStdString(), (uint8_t)first, (uint8_t)end);
    clipboard.addClip (file);
}

void EditorPageComponent::clipDropped (int index)
{
    // -1 is the left edge; anything else out of the pedal's range is no place.
    if (index < -1 || index > 254)
        return;

    juce::Component::SafePointer<EditorPageComponent> self (this);
    whenSavedIfEdited (
        [self, index]
        {
            if (self != nullptr)
                self->insertSelectedClip (index);
        });
}

void EditorPageComponent::insertSelectedClip (int index)
{
    // The selected file is settled here on the message thread and captured by value, so a later
    // selection does not change which clip is inserted.
    const auto file = getClipboardFolder().getChildFile (clipboard.getSelectedFilename());
    // The position is one byte without a sign: -1 becomes 255, while 0 to 254 stay as they are.
    const auto position = index == -1 ? (uint8_t)255 : (uint8_t)index;

    setBusy (true);
    const bool posted = runner.post (
        this, commandsTimeout (24),
        [file, position]
        {
            auto& sonx = Sonx::getInstance();
            PatchClip clip;
            sonx.readClipFile (file, clip);
            return sonx.insertClip (clip, position);
        },
        [] (EditorPageComponent& page, DeviceSequenceRunner::Outcome<bool>) { page.setBusy (false); });

    if (!posted)
        setBusy (false);
}

bool EditorPageComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                                juce::StringArray& files, bool& canMoveFiles)
{
    // A copy in the Temp folder is offered instead of the clip itself. The receiver is allowed to
    // move the file, and the clipboard's own file must stay where it is.
    const auto folder = getClipboardFolder();
    const auto temp = folder.getChildFile ("Temp");
    temp.createDirectory();

    const auto selected = clipboard.getSelectedFilename();
    const auto source = folder.getChildFile (selected);

    // Nothing to offer without a clip file (no row selected, or the copy failed).
    if (selected.isEmpty() || !source.existsAsFile())
        return false;

    // The copy is named after the clip's shown name, not after its file name in the folder.
    const auto target = ClipFileNames::dragOutTarget (temp, clipboard.getSelectedName());
    if (!source.copyFileTo (target))
        return false;

    files.add (target.getFullPathName());
    canMoveFiles = true;
    return true;
}

void EditorPageComponent::followEditingPatch (bool onlyIfDifferent)
{
    // On another thread this posts the same call to the message thread and returns. There it runs
    // again, the test is false, and the work below is done.
    if (postedToMessageThread (this, [onlyIfDifferent] (EditorPageComponent& page)
                               { page.followEditingPatch (onlyIfDifferent); }))
        return;

    patchList.followEditingPatch (onlyIfDifferent);

    // The pedal's announcement of the editing patch may have been rebuilt before the list chose
    // its row: the page then shows another row (or none) than the list, and draws it now.
    if (patchList.getSelectedRow() != shownRow)
        refreshFromDevice();
}

void EditorPageComponent::clearPatchSelection()
{
    patchList.clearSelection();
}
