#include "online/news/NewsPageComponent.h"

#include "controller/Sonx.h"
#include "device/DeviceState.h"
#include "online/ServerConnection.h"
#include "online/news/NewsBrowserComponent.h"

NewsPageComponent::NewsPageComponent (PatchPackTarget* pool)
    : NewsPageComponent (std::make_unique<NewsBrowserComponent> (pool))
{
}

NewsPageComponent::NewsPageComponent (std::unique_ptr<juce::Component> view)
    : webView (std::move (view)), navigator (dynamic_cast<NewsNavigator*> (webView.get())), navPanel (navigator)
{
    jassert (navigator != nullptr);

    // The web view takes half to nine tenths of the width (three quarters at first), the bar
    // 4 pixels, the panel 240 to 320 (256 at first).
    layout.setItemLayout (0, -0.5, -0.9, -0.75);
    layout.setItemLayout (1, 4, 4, 4);
    layout.setItemLayout (2, 240, 320, 256);
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);

    addAndMakeVisible (navPanel);
    addAndMakeVisible (*webView);
    addAndMakeVisible (*resizerBar);

    // The status that registration reports at once is of no interest here.
    ServerConnection::getInstance().addListener (this);
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

NewsPageComponent::~NewsPageComponent()
{
    // Waits for a news announcement inside newsInfoReceived; a hand-over already posted finds
    // the page gone (self is cleared with the page).
    ServerConnection::getInstance().removeListener (this);
    relay.reset();
}

void NewsPageComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour());
}

void NewsPageComponent::resized()
{
    juce::Component* items[] = {webView.get(), resizerBar.get(), &navPanel};
    layout.layOutComponents (items, 3, 0, 0, getWidth(), getHeight(), false, true);
}

void NewsPageComponent::newsInfoReceived (juce::ValueTree newsTree)
{
    // The announced tree is shared with the other listeners: the page's copy is its own, made
    // here, and from now on touched by the message thread only. Posting keeps the order of the
    // announcements and never waits for the message thread (which joins the server's work at
    // exit).
    auto copy = newsTree.createCopy();
    auto page = self;
    juce::MessageManager::callAsync (
        [page, copy]() mutable
        {
            if (auto* p = page.getComponent())
                p->installNewsTree (std::move (copy));
        });
}

void NewsPageComponent::installNewsTree (juce::ValueTree tree)
{
    navPanel.setNewsTree (tree);
    newsLoaded = true;
}

void NewsPageComponent::deviceStateChanged()
{
    if (Sonx::getInstance().getState() == DeviceState::Connected && newsLoaded)
        showModelNews();
}

void NewsPageComponent::showModelNews()
{
    const auto deviceWord = Sonx::getInstance().getDeviceWord();
    const auto tree = navPanel.getNewsTree();

    for (const auto& model : tree)
    {
        // The list's model ids are hexadecimal texts read as 32-bit numbers: compare the bits.
        const auto modelId = static_cast<uint32_t> (static_cast<juce::int64> (model.getProperty ("modelid")));
        if (model.hasProperty ("modelid") && modelId == deviceWord)
        {
            if (navigator != nullptr)
                navigator->goToNewsPage (model.getProperty ("defaultUrl").toString());
            return;
        }
    }
}
