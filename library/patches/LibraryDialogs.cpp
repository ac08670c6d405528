#include "library/patches/LibraryDialogs.h"

#include "app/SonxDialogComponent.h"

namespace
{
constexpr int titleBarHeight = 24;
constexpr int noticeWidth = 352, noticeHeight = 124;
} // namespace

juce::DialogWindow* LibraryDialogs::makeWindow (const juce::String& title, juce::Component* content, int width,
                                                int height)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = SonxDialogComponent::backgroundColour();
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    content->setSize (width, height);
    options.content.setOwned (content);

    auto* window = options.create();
    if (window == nullptr)
        return nullptr;

    // The shorter title bar would give the content its two pixels: the content keeps its size.
    window->setTitleBarHeight (titleBarHeight);
    window->setTitleBarButtonsRequired (0, false);
    window->setContentComponentSize (width, height);
    return window;
}

int LibraryDialogs::runModal (juce::DialogWindow* window)
{
    juce::Component::SafePointer<juce::DialogWindow> safe (window);
    window->enterModalState (true, nullptr, true);
    return safe != nullptr ? safe->runModalLoop() : 0;
}

void LibraryDialogs::showNotice (const juce::String& message)
{
    SonxDialogComponent::show (new SonxDialogComponent (message, true, false), "QORV Sonorix", noticeWidth,
                               noticeHeight);
}

juce::Component* LibraryDialogs::showProgress (const juce::String& message)
{
    auto* notice = new SonxDialogComponent (message, false, false);
    SonxDialogComponent::show (notice, "QORV Sonorix", noticeWidth, noticeHeight);
    return notice->findParentComponentOfClass<juce::DialogWindow>();
}

void LibraryDialogs::closeProgress (juce::Component* window)
{
    if (auto* dialog = dynamic_cast<juce::DialogWindow*> (window))
        dialog->exitModalState (0);
}
