/*
 * Lets the user step a target slot and then runs two controller saves in the background. Next and
 * Prev change targetSlot and repaint; OK sets saving, disables itself and Cancel, and posts the
 * work to runner, whose completion handler calls saved. That either closes the dialog with 1 or
 * enables the buttons again and shows the failure. The painted texts are fetched from the
 * controller at each paint, so a repaint is enough to show a new slot.
 */
#include "library/patches/SavePatchDialogComponent.h"

#include "library/patches/PatchListRules.h"

#include "app/SonxDialogComponent.h"

#include "device/AppUtils.h"

#include "SonorixPictures.h"

namespace
{
// The image cache hands back an already decoded picture while it still holds it, so paint can ask
// for the arrow each time.
juce::Image picture (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

#define SONORIX_PICTURE(name) picture (SonorixPictures::name##_png, SonorixPictures::name##_pngSize)
} // namespace

SavePatchDialogComponent::SavePatchDialogComponent (LibraryController& c, int slot)
    : controller (c), sourceSlot (slot), targetSlot (slot)
{
    nextButton.setButtonText ("Next");
    nextButton.setImages (SONORIX_PICTURE (save_next_normal), SONORIX_PICTURE (save_next_over),
                          SONORIX_PICTURE (save_next_down), SONORIX_PICTURE (save_next_disabled));
    nextButton.setBounds (310, 48, 10, 6);
    // Holding the button down repeats the step after 500 ms, then at intervals that start at 250
    // ms and shrink to no less than 100 ms.
    nextButton.setRepeatSpeed (500, 250, 100);
    addAndMakeVisible (nextButton);
    nextButton.addListener (this);

    prevButton.setButtonText ("Prev");
    prevButton.setImages (SONORIX_PICTURE (save_prev_normal), SONORIX_PICTURE (save_prev_over),
                          SONORIX_PICTURE (save_prev_down), SONORIX_PICTURE (save_prev_disabled));
    prevButton.setBounds (310, 32, 10, 6);
    prevButton.setRepeatSpeed (500, 250, 100);
    addAndMakeVisible (prevButton);
    prevButton.addListener (this);

    okButton.setButtonText (TRANS ("OK"));
    cancelButton.setButtonText (TRANS ("Cancel"));
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
    okButton.addListener (this);
    cancelButton.addListener (this);
    setWantsKeyboardFocus (true);
}

SavePatchDialogComponent::~SavePatchDialogComponent()
{
    // The runner is shut down while the dialog's members still exist, because its completion
    // handler works on this dialog.
    runner.shutdown();
}

juce::StringArray SavePatchDialogComponent::getTexts()
{
    const auto list = controller.getPatchesCopy();
    juce::StringArray texts;

    // Source before target: paint matches these texts to its boxes by index.
    for (const int slot : {sourceSlot, targetSlot})
    {
        // A negative slot is raised to 0 before the cast, as -1 would otherwise become 4294967295.
        texts.add ("PATCH " +
                   juce::String::fromUTF8 (controller.getPatchSummary ((uint32_t)juce::jmax (0, slot)).c_str()));
        // A slot outside the list still adds an empty text, which keeps the count at four and the
        // later indexes right.
        texts.add (slot >= 0 && slot < (int)list.size()
                       ? juce::String::fromUTF8 (list[(size_t)slot].name.c_str()).trimEnd()
                       : juce::String());
    }

    return texts;
}

void SavePatchDialogComponent::paint (juce::Graphics& g)
{
    g.fillAll (SonxDialogComponent::backgroundColour());
    g.setFont (getAppFont (juce::Font::bold, 15.0f));
    g.setColour (juce::Colours::white);

    const auto texts = getTexts();
    const juce::Rectangle<int> boxes[] = {{32, 28, 105, 15}, {32, 43, 105, 15}, {195, 28, 105, 15}, {195, 43, 105, 15}};

    for (int i = 0; i < 4; ++i)
        g.drawText (texts[i], boxes[i], juce::Justification::topRight, false);

    // The 70 x 50 picture is drawn at half size, so it keeps its detail on high-density displays.
    g.drawImage (SONORIX_PICTURE (save_arrow), 155, 32, 35, 25, 0, 0, 70, 50);

    if (failure.isNotEmpty())
    {
        g.setFont (getAppFont (juce::Font::plain, 12.0f));
        g.setColour (juce::Colour ((juce::uint8)246, (juce::uint8)171, (juce::uint8)109));
        g.drawFittedText (failure, 8, 62, getWidth() - 16, 16, juce::Justification::centred, 1);
    }
}

void SavePatchDialogComponent::resized()
{
    okButton.setBounds (108, getHeight() - 42, 44, 26);
    cancelButton.setBounds (198, getHeight() - 42, 80, 26);
}

bool SavePatchDialogComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        // Going through the button keeps its rules: a disabled button ignores the triggered click,
        // so the keys do nothing while a save runs.
        cancelButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }

    return false;
}

void SavePatchDialogComponent::buttonClicked (juce::Button* button)
{
    // Read afresh for each click, so stepping and the range check use the list's present length.
    const int count = (int)controller.getPatchesCopy().size();

    if (button == &nextButton)
    {
        targetSlot = PatchListRules::nextSlot (targetSlot, count);
        repaint();
    }
    else if (button == &prevButton)
    {
        targetSlot = PatchListRules::previousSlot (targetSlot, count);
        repaint();
    }
    else if (button == &cancelButton)
    {
        if (!saving)
            close (0);
    }
    else if (button == &okButton)
    {
        if (saving || targetSlot < 0 || targetSlot >= count)
            return;

        saving = true;
        failure = {};
        okButton.setEnabled (false);
        cancelButton.setEnabled (false);
        repaint();

        // The job runs off the message thread, so it captures the controller and a copy of the
        // slot rather than the dialog. Next and Prev stay enabled during a save; the copy makes
        // both calls use the slot chosen at OK.
        auto& target = controller;
        const int slot = targetSlot;
        // The second Save runs only if the first returned true. In the handler, ok() is tested
        // before the value is read, since a failed outcome may hold none.
        runner.post (
            this, saveTimeoutMs, [&target, slot] { return target.Save (1, slot) && target.Save (2, slot); },
            [] (SavePatchDialogComponent& dialog, DeviceSequenceRunner::Outcome<bool> outcome)
            { dialog.saved (outcome.ok() && *outcome.value, outcome.error); });
    }
}

void SavePatchDialogComponent::saved (bool ok, const juce::String& error)
{
    saving = false;
    okButton.setEnabled (true);
    cancelButton.setEnabled (true);

    if (ok)
    {
        close (1);
        return;
    }

    // The user sees one fixed sentence whatever went wrong.
    juce::ignoreUnused (error);
    failure = TRANS ("The patch could not be saved. Your edits are kept.");
    repaint();
}

// Inside a dialog window the window's modal state has to end; without one, the component ends its
// own if it is modal.
void SavePatchDialogComponent::close (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
    else if (isCurrentlyModal())
        exitModalState (result);
}
