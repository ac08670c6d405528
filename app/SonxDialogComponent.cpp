#include "app/SonxDialogComponent.h"

#include "device/AppUtils.h"

namespace
{
constexpr int buttonRowFromBottom = 42;
constexpr int buttonHeight = 26;
constexpr int okWidth = 44;
constexpr int okXBesideCancel = 108;
constexpr int cancelX = 208;
constexpr int cancelWidth = 59;
constexpr int titleBarHeight = 24;
} // namespace

SonxDialogComponent::SonxDialogComponent (const juce::String& text, bool showOkButton, bool showCancelButton)
    : message (text)
{
    if (showOkButton)
    {
        addAndMakeVisible (okButton);
        okButton.setButtonText (juce::translate ("OK"));
        okButton.addListener (this);
    }
    if (showCancelButton)
    {
        addAndMakeVisible (cancelButton);
        cancelButton.setButtonText (juce::translate ("Cancel"));
        cancelButton.addListener (this);
    }
}

SonxDialogComponent::~SonxDialogComponent()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

juce::Colour SonxDialogComponent::backgroundColour()
{
    return juce::Colour ((juce::uint8)28, (juce::uint8)32, (juce::uint8)38);
}

void SonxDialogComponent::show (juce::Component* content, const juce::String& title, int width, int height,
                                std::function<void (int)> onResult)
{
    if (auto* window = createWindow (content, title, width, height))
        window->enterModalState (true, onResult ? juce::ModalCallbackFunction::create (std::move (onResult)) : nullptr,
                                 true);
}

juce::DialogWindow* SonxDialogComponent::createWindow (juce::Component* content, const juce::String& title, int width,
                                                       int height)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = backgroundColour();
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;
    options.componentToCentreAround = nullptr;

    content->setSize (width, height);
    options.content.setOwned (content);

    // The title bar is set up before the window turns modal: changing its buttons rebuilds the
    // window, and a modal window that is hidden even for a moment is dismissed.
    auto* window = options.create();
    if (window == nullptr)
        return nullptr;

    window->setTitleBarHeight (titleBarHeight);
    window->setTitleBarButtonsRequired (0, false);
    // The window was sized around the content for the default title bar; the shorter one would
    // otherwise leave the content taller than asked.
    window->setContentComponentSize (width, height);
    window->centreAroundComponent (nullptr, window->getWidth(), window->getHeight());
    return window;
}

juce::GlyphArrangement SonxDialogComponent::layOutMessage (const juce::String& text, int width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (getAppFont (juce::Font::bold, 15.0f), text, 8.0f, 32.0f, (float)(width - 16),
                             juce::Justification::horizontallyCentred, 0.0f);
    return glyphs;
}

void SonxDialogComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour());
    g.setColour (juce::Colour ((juce::uint8)212, (juce::uint8)236, (juce::uint8)243));
    layOutMessage (message, getWidth()).draw (g);
}

void SonxDialogComponent::resized()
{
    const int rowTop = getHeight() - buttonRowFromBottom;
    cancelButton.setBounds (cancelX, rowTop, cancelWidth, buttonHeight);
    const int okX = cancelButton.isVisible() ? okXBesideCancel : (getWidth() - okWidth) / 2;
    okButton.setBounds (okX, rowTop, okWidth, buttonHeight);
}

void SonxDialogComponent::buttonClicked (juce::Button* button)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (button == &okButton ? 1 : 0);
}
