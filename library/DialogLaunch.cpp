#include "library/DialogLaunch.h"

#include "app/SonxDialogComponent.h"

void DialogLaunch::launch (juce::Component* content, const juce::String& title, int width, int height,
                           std::function<void (int)> onResult)
{
    SonxDialogComponent::show (content, title, width, height);

    if (!onResult)
        return;

    // The window is modal by now; its result reaches the callback when it is dismissed.
    if (auto* window = content->findParentComponentOfClass<juce::DialogWindow>())
        juce::ModalComponentManager::getInstance()->attachCallback (
            window, juce::ModalCallbackFunction::create (std::move (onResult)));
}
