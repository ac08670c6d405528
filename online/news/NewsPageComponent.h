#pragma once

#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"
#include "online/ConnectionListener.h"
#include "online/PatchPackTarget.h"
#include "online/news/NewsNavComponent.h"
#include "online/news/NewsNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/** The news page: the web view on the left, a resizer bar, and the navigation panel of the
    server's news list on the right (256 pixels wide at first). When a pedal connects after a
    news list has arrived, the web view opens the connected model's default page.

    It hears the server connection directly (its news arrives on a list thread and is handed
    to the message thread as a copy of its own) and the controller through a
    MessageThreadRelay. Message thread, but for newsInfoReceived. */
class NewsPageComponent : public juce::Component, public ConnectionListener, public SonorixDeviceDelegate
{
public:
    /** The page with the news web view, which puts downloaded packs into pool (may be null). */
    explicit NewsPageComponent (PatchPackTarget* pool);

    /** The page with webView in place of the web view; webView implements NewsNavigator. */
    explicit NewsPageComponent (std::unique_ptr<juce::Component> webView);

    /** Leaves the server connection and the controller first. */
    ~NewsPageComponent() override;

    /** RGB 26, 30, 36. */
    void paint (juce::Graphics& g) override;

    /** The web view, the resizer bar and the navigation panel, left to right, full height. */
    void resized() override;

    /** A list thread: hands a copy of the tree to the message thread, where the navigation
        panel shows it. Never waits. */
    void newsInfoReceived (juce::ValueTree newsTree) override;

    /** Message thread (through the relay): Connected with news shown opens the model's page. */
    void deviceStateChanged() override;

    /** Sends the web view to the "defaultUrl" of the first model of the news tree whose
        "modelid" is the connected pedal's device word; stays where it is when none matches. */
    void showModelNews();

    /** A news tree has been installed. Any thread. */
    bool isNewsLoaded() const noexcept { return newsLoaded.load(); }

    /** The parts, for tests. */
    NewsNavComponent& getNavPanel() noexcept { return navPanel; }
    juce::Component& getWebView() noexcept { return *webView; }
    juce::StretchableLayoutResizerBar& getResizerBar() noexcept { return *resizerBar; }

    /** The page's colour. */
    static juce::Colour backgroundColour() { return juce::Colour (26, 30, 36); }

private:
    void installNewsTree (juce::ValueTree tree);

    std::unique_ptr<juce::Component> webView;
    NewsNavigator* navigator = nullptr;
    NewsNavComponent navPanel;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    std::atomic<bool> newsLoaded{false};

    // Made on the message thread, copied by the list thread (copies are thread-safe; the
    // listener removal in the destructor ends every list-thread use before it goes).
    const juce::Component::SafePointer<NewsPageComponent> self{this};
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsPageComponent)
};
