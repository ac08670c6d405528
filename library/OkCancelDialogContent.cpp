/*
 * Gives edit dialogs a shared pair of buttons and one way to close. Keys are turned into button
 * clicks, clicks arrive in buttonClicked, and finish passes the result to the enclosing dialog
 * window.
 */
#include "library/OkCancelDialogContent.h"

#include "app/SonxDialogComponent.h"

OkCancelDialogContent::OkCancelDialogContent (ReturnKey key) : returnKey (key)
{
    okButton.setButtonText (TRANS ("OK"));
    cancelButton.setButtonText (TRANS ("Cancel"));

    for (auto* button : {&okButton, &cancelButton})
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }
}

OkCancelDialogContent::~OkCancelDialogContent()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

void OkCancelDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (SonxDialogComponent::backgroundColour());
}

bool OkCancelDialogContent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        // triggerClick posts the click, so buttonClicked runs after this handler has returned.
        return true;
    }

    if (key == juce::KeyPress::returnKey && returnKey == ReturnKey::clicksOk)
    {
        okButton.triggerClick();
        return true;
    }

    return juce::Component::keyPressed (key);
}

void OkCancelDialogContent::buttonClicked (juce::Button* button)
{
    // accept runs while the window is still modal, and its answer becomes the modal result.
    if (button == &okButton)
        finish (accept());
    else if (button == &cancelButton)
        finish (0);
}

void OkCancelDialogContent::layOutButtons()
{
    // Taken from the current height, so call this again after a resize: at height 200 the row
    // spans 158 to 184.
    const int rowTop = getHeight() - 42;
    okButton.setBounds (108, rowTop, 44, 26);
    cancelButton.setBounds (198, rowTop, 80, 26);
}

void OkCancelDialogContent::finish (int result)
{
    // Outside a DialogWindow there is nothing to close, and the result is dropped.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
