/*
 * Offers blocking and non-blocking use of the program's dialog windows. runModal() holds its
 * caller until the window is dismissed, while the component returned by showProgress() is the
 * handle that closeProgress() later needs.
 */
#include "library/patches/LibraryDialogs.h"

#include "app/SonxDialogComponent.h"

namespace
{
constexpr int noticeWidth = 352, noticeHeight = 124;
} // namespace

int LibraryDialogs::runModal (juce::DialogWindow* window)
{
    // The last argument below has the window deleted on dismissal, so it may be gone before the
    // loop starts; the result is then 0.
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
    // Null or another kind of component is ignored, but a deleted window must not be passed, since
    // the cast reads the object.
    if (auto* dialog = dynamic_cast<juce::DialogWindow*> (window))
        dialog->exitModalState (0);
}
